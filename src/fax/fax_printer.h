#pragma once

#include <optional>

#include "platform/cups/printer_list.h"

namespace tamberlo {

// The fax printer is the first printer of the list whose port is exactly "FAX:".
bool FaxPrinterExists(PrinterList& printers);
std::optional<Printer> FindFaxPrinter(PrinterList& printers);

}  // namespace tamberlo
