#pragma once

#include <memory>

#include "components/printer_list.h"

namespace tamberlo {

// The printer list of the CUPS server that libcups selects (CUPS_SERVER, ...).
std::unique_ptr<PrinterList> MakeCupsPrinterList();

}  // namespace tamberlo
