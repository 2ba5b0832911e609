// The scanning tests and benchmarks never print. The component meta-objects they share with the
// image-edit component pull in its print call, which the program takes from the CUPS library;
// here it refuses.
#include "common/component_error.h"
#include "platform/cups/fax_print_job.h"

namespace tamberlo {

void PrintScanFile(const QString&, int, int, const QString&) {
  throw ComponentError(errnum::kOperationFailed);
}

}  // namespace tamberlo
