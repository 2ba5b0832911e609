/*
 * Maps SANE statuses to the component's error numbers: success gives 0, busy and access denied
 * both give kBusy, jammed, cover open, no documents and I/O errors get their own numbers, and
 * every other status gives kDeviceFailure.
 */
#include "platform/sane/sane_errors.h"

#include <sane/sane.h>

namespace tamberlo::sane_errors {

int ForStatus(int saneStatus) {
  switch (static_cast<SANE_Status>(saneStatus)) {
    case SANE_STATUS_GOOD: return 0;
    case SANE_STATUS_DEVICE_BUSY:
    case SANE_STATUS_ACCESS_DENIED: return kBusy;
    case SANE_STATUS_JAMMED: return kJammed;
    case SANE_STATUS_COVER_OPEN: return kCoverOpen;
    case SANE_STATUS_NO_DOCS: return kNoDocuments;
    case SANE_STATUS_IO_ERROR: return kIoError;
    case SANE_STATUS_UNSUPPORTED:
    case SANE_STATUS_CANCELLED:
    case SANE_STATUS_INVAL:
    case SANE_STATUS_EOF:
    case SANE_STATUS_NO_MEM: break;
  }
  return kDeviceFailure;
}

}  // namespace tamberlo::sane_errors
