#pragma once

#include <optional>

#include "components/printer_list.h"

namespace tamberlo {

// The fax printer is the first printer of the platform's list whose port is exactly "FAX:".
bool FaxPrinterExists();
std::optional<Printer> FindFaxPrinter();

}  // namespace tamberlo
