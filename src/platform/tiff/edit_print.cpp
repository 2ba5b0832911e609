#include "platform/cups/fax_print_job.h"
#include "platform/tiff/edit_admin_components.h"

namespace tamberlo {

// The fax queue is addressed by its device name; format, annotations, driver and port do not
// apply to it.
void TiffEditComponent::PrintImage(qint16 startPage, qint32 endPage, qint16, bool,
                                   const QString& deviceName, const QString&, const QString&) {
  PrintScanFile(Image(), startPage, endPage, deviceName);
}

}  // namespace tamberlo
