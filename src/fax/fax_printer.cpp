#include "fax/fax_printer.h"

#include <QLatin1String>

namespace tamberlo {
namespace {

bool IsFaxPort(const Printer& printer) { return printer.Port == QLatin1String("FAX:"); }

}  // namespace

bool FaxPrinterExists(PrinterList& printers) {
  for (const Printer& printer : printers.Printers())
    if (IsFaxPort(printer)) return true;
  return false;
}

std::optional<Printer> FindFaxPrinter(PrinterList& printers) {
  for (const Printer& printer : printers.Printers())
    if (IsFaxPort(printer)) return printer;
  return std::nullopt;
}

}  // namespace tamberlo
