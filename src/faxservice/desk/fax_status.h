#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

#include "faxservice/desk/fax_jobs.h"
#include "faxservice/hylafax/hylafax_client.h"

namespace tamberlo::fax {

// Where a fax stands, as the user sees it.
enum class FaxStage { WaitingForNumber, Queued, Sending, Retrying, Delivered, Failed, Canceled };

struct FaxProgress {
  FaxStage stage = FaxStage::Queued;
  QString words;  // the state in words, with the reason when it failed or waits for a retry
};

// The HylaFAX job id the backend reported in the job's message; empty when it names none.
QString HylafaxJobOf(const QueuedFax& fax);
// The file the fax was received or left as, from the job's message; empty when it names none.
QString DeliveredFileOf(const QueuedFax& fax);

// When the queue tries the fax again, as the backend noted it after a failure that may pass;
// invalid when it noted none.
QDateTime NextTryOf(const QueuedFax& fax);

// The fax's pages: cupsd's count, else the count the backend reported; 0 when neither knows.
int PagesOf(const QueuedFax& fax);

// The fax's state from cupsd's view and, for a fax handed to a HylaFAX server, the server's.
FaxProgress ProgressOf(const QueuedFax& fax, const std::optional<HylafaxJobState>& server);

}  // namespace tamberlo::fax
