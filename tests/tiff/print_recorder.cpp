/*
 * PrintScanFile here only records its four arguments in lastPrintCall, which tests read back
 * afterwards.
 */
#include "print_recorder.h"

#include "platform/cups/fax_print_job.h"

namespace tamberlo {
namespace testing {
PrintCall lastPrintCall;
}  // namespace testing

void PrintScanFile(const QString& tiffPath, int firstPage, int lastPage, const QString& queueName) {
  testing::lastPrintCall = {tiffPath, firstPage, lastPage, queueName};
}

}  // namespace tamberlo
