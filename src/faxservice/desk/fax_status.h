#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

#include "faxservice/desk/fax_jobs.h"
#include "faxservice/hylafax/hylafax_client.h"
#include "faxservice/message/job_message.h"

namespace tamberlo::fax {

// Where a fax stands, as the user sees it.
enum class FaxStage { WaitingForNumber, Queued, Sending, Retrying, Delivered, Failed, Canceled };

struct FaxProgress {
  FaxStage stage = FaxStage::Queued;
  QString words;  // the state in words, with the reason when it failed or waits for a retry
};

// The HylaFAX job id the backend reported in the job's message; empty when it names none.
QString HylafaxJobOf(const QueuedFax& fax);
// The HylaFAX server that job is at, as the message names it with the job; a name of the
// backend's own machine (localhost) stands for the print server's (`printServer`, PrintServer())
// when that is another machine. Raises kInvalidTransport when the message names no valid one
// (that of an earlier backend names none: such a job is asked of no server).
HylafaxServer HylafaxServerOf(const QueuedFax& fax, const std::string& printServer);
// Cancels a fax cupsd handed to a HylaFAX server: kills its job there as `user`, its owner.
// Raises as KillHylafaxJob does.
void CancelAtServer(const QueuedFax& fax, const std::string& user);
// The file the fax was received or left as, from the job's message; empty when it names none.
QString DeliveredFileOf(const QueuedFax& fax);

// The fax the far end confirmed over a SIP call, with its id and the call's figures; none when
// the message is not of such a fax.
std::optional<SentFax> SentFaxOf(const QueuedFax& fax);

// When the queue tries the fax again, as the backend noted it after a failure that may pass;
// invalid when it noted none.
QDateTime NextTryOf(const QueuedFax& fax);

// The fax's pages: cupsd's count, else the count the backend reported; 0 when neither knows.
int PagesOf(const QueuedFax& fax);

// The fax's state from cupsd's view and, for a fax handed to a HylaFAX server, the server's.
FaxProgress ProgressOf(const QueuedFax& fax, const std::optional<HylafaxJobState>& server);

}  // namespace tamberlo::fax
