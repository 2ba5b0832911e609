// Sends over a SIP account: T.38, or G.711 audio when the far end has no T.38.
#include <cmath>

#include "faxservice/backend/sip_accounts.h"
#include "faxservice/backend/sip_call_slots.h"
#include "faxservice/backend/transports.h"
#include "faxservice/cancel/job_cancel.h"
#include "faxservice/message/job_message.h"
#include "faxservice/sip/sip_call.h"

namespace tamberlo::fax {
namespace {

// How long a job waits for the account's other calls to end before it is tried again later.
constexpr std::chrono::minutes kSlotWait{2};

class SipTransport : public Transport {
 public:
  SipTransport(SipAccountEntry entry, const std::string& key)
      : account_(std::move(entry.account)), slots_(key, entry.calls) {}

  std::string Send(const FaxJob& job, const WorkFolder& work) override {
    const SipCallSlots::Taken slot = slots_.Take(kSlotWait);
    StopIfCanceled();
    SipCallSettings settings;
    settings.account = account_;
    settings.number = job.number;
    settings.faxPages = work.PathOf(job.faxPages);
    settings.canceled = JobCanceled;
    // localId stays empty: the queue names no station id of ours, and T.30 then sends none.
    const SipCallReport report = PlaceSipFaxCall(settings);
    const FaxOutcome& fax = report.fax;
    return SentFaxMessage({fax.pages, report.dialled, report.overT38, fax.remoteId, fax.bitRate,
                           fax.ecm, static_cast<int>(std::lround(fax.lineSeconds))});
  }

 private:
  SipAccount account_;
  SipCallSlots slots_;
};

}  // namespace

std::unique_ptr<Transport> MakeSipTransport(const std::string& user, const std::string& host,
                                            int port) {
  const std::string path = SipAccountsPath();
  SipAccountEntry entry = FindSipAccount(ReadSipAccountsFile(path), path, user, host);
  entry.account.port = port;
  return std::make_unique<SipTransport>(std::move(entry), user + "@" + host);
}

}  // namespace tamberlo::fax
