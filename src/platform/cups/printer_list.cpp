#include "platform/cups/printer_list.h"

#include "common/component_error.h"
#include "platform/cups/cups_connection.h"

namespace tamberlo {
namespace {

// How long one look at cupsd's printers may take in all: the completion looks before the
// hand-off, and a person waits for its end.
constexpr std::chrono::milliseconds kLookupLimit{5000};

QString DestOption(const cups_dest_t& dest, const char* name) {
  return QString::fromUtf8(cupsGetOption(name, dest.num_options, dest.options));
}

// Not cupsGetNamedDest: when cupsd does not answer, it searches again on libcups's own
// connection, where no time limit of ours applies.
bool QueueExists(const QString& name) {
  const DeadlineConnection cupsd(kLookupLimit);
  return DestList(cupsd.get()).Contains(name.toUtf8().constData());
}

class CupsPrinterList final : public PrinterList {
 public:
  std::vector<Printer> Printers() override {
    const DeadlineConnection cupsd(kLookupLimit);
    std::vector<Printer> printers;
    for (const cups_dest_t& dest : DestList(cupsd.get())) {
      // An instance (lpoptions "queue/instance") is the same queue again.
      if (dest.instance != nullptr) continue;
      printers.push_back({QString::fromUtf8(dest.name), DestOption(dest, "printer-make-and-model"),
                          DestOption(dest, "device-uri")});
    }
    return printers;
  }

  void SetCurrentPrinter(const std::optional<Printer>& printer) override {
    if (!printer || !QueueExists(printer->DeviceName))
      throw ComponentError(errnum::kOperationFailed, "no such printer");
    current_ = printer;
  }

  Printer CurrentPrinter() override {
    if (!current_) throw ComponentError(errnum::kOperationFailed, "no current printer");
    return *current_;
  }

 private:
  std::optional<Printer> current_;
};

}  // namespace

std::unique_ptr<PrinterList> MakeCupsPrinterList() { return std::make_unique<CupsPrinterList>(); }

}  // namespace tamberlo
