/*
 * Finds the fax printer by searching the platform's printer list again on each call; whether one
 * exists is just whether that search finds one.
 */
#include "fax/fax_printer.h"

#include <QLatin1String>

#include "components/platform_services.h"

namespace tamberlo {
namespace {

bool IsFaxPort(const Printer& printer) { return printer.Port == QLatin1String("FAX:"); }

}  // namespace

bool FaxPrinterExists() { return FindFaxPrinter().has_value(); }

std::optional<Printer> FindFaxPrinter() {
  for (const Printer& printer : Platform().printers->Printers())
    if (IsFaxPort(printer)) return printer;
  return std::nullopt;
}

}  // namespace tamberlo
