#include "platform/cups/printer_list.h"

#include "common/component_error.h"
#include "common/cups_request.h"

namespace tamberlo {
namespace {

QString DestOption(const cups_dest_t& dest, const char* name) {
  return QString::fromUtf8(cupsGetOption(name, dest.num_options, dest.options));
}

// Not cupsGetNamedDest: when cupsd does not answer, it searches again on libcups's own
// connection, where no time limit of ours applies.
bool QueueExists(const QString& name) {
  const CupsdTalk cupsd(errnum::kOperationFailed);
  return DestList(cupsd.get()).Contains(name.toUtf8().constData());
}

class CupsPrinterList final : public PrinterList {
 public:
  std::vector<Printer> Printers() override {
    // The completion looks before the hand-off, and a person waits for the look's end.
    const CupsdTalk cupsd(errnum::kOperationFailed);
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
