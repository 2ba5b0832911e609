#include "faxservice/backend/exit_codes.h"

#include <cups/backend.h>

#include "faxservice/fax_errors.h"

namespace tamberlo::fax {

int BackendExitCode(int errorNumber) {
  switch (errorNumber) {
    // Waits for its owner or the administrator; nothing was sent.
    case faxerr::kNoNumber:
    case faxerr::kNoTransport:
    case faxerr::kInvalidTransport: return CUPS_BACKEND_HOLD;
    // May pass by itself: the job stays queued and is tried again.
    case faxerr::kServerUnreachable:
    case faxerr::kServerBusy:
    case faxerr::kLineBusy:
    case faxerr::kCallFailed:
    case faxerr::kLocalFailure: return CUPS_BACKEND_RETRY;
    case faxerr::kModemDead: return CUPS_BACKEND_STOP;
    // cupsd canceled, held or stopped the job and set its state itself: nothing to change.
    case faxerr::kJobCanceled: return CUPS_BACKEND_OK;
    // Trying again cannot help: the job ends, kept in the history with its reason.
    case faxerr::kInvalidNumber:
    case faxerr::kUnreadableDocument:
    case faxerr::kServerRefused:
    case faxerr::kFarEndRefused:
    case faxerr::kUnsafeDestination:
    case faxerr::kJobStopped: return CUPS_BACKEND_CANCEL;
    default:
      // A failure nobody named is not known to be permanent.
      return CUPS_BACKEND_RETRY;
  }
}

}  // namespace tamberlo::fax
