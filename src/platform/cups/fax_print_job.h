#pragma once

#include <QString>

namespace tamberlo {

// Sends pages firstPage..lastPage of the scan file at tiffPath to the CUPS queue queueName as
// one PDF job. Returns once cupsd holds the whole document; raises ComponentError when the job
// is not accepted.
void PrintScanFile(const QString& tiffPath, int firstPage, int lastPage, const QString& queueName);

}  // namespace tamberlo
