#pragma once

#include <QString>
#include <functional>

namespace tamberlo {

// Sends pages firstPage..lastPage of the scan file at tiffPath to the print queue queueName as
// one job. Returns once the queue holds the whole document; raises ComponentError when the job
// is not accepted. The edit component is made with the one it prints through.
using PrintJob = std::function<void(const QString& tiffPath, int firstPage, int lastPage,
                                    const QString& queueName)>;

}  // namespace tamberlo
