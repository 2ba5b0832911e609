#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "faxservice/sip/fax_media.h"

// A fax call over a SIP account: INVITE with G.711 audio, T.38 when either end re-INVITEs to it,
// the pages sent by the media side, BYE. Runs on the calling thread until the call is over.

namespace tamberlo::fax {

inline constexpr int kSipPort = 5060;

// A SIP account's user, as a queue's sip: value names it and the call puts it into From and the
// digest: 1 to 64 letters, digits and "-._~".
bool IsSipUser(std::string_view user);

struct SipAccount {
  std::string user;
  std::string host;  // a name or IPv4 address
  int port = kSipPort;
  std::string password;  // never written anywhere: not to a log, a message or a command
};

struct SipCallSettings {
  SipAccount account;
  std::string number;    // the checked fax number; only its digits and a leading '+' are dialled
  std::string faxPages;  // TIFF/F to send
  std::string localId;   // our station id (TSI)
  std::chrono::seconds answerBound{60};  // CANCEL when nobody has answered by then
  // After the answer, how long the far end has to re-INVITE to T.38 before we do.
  std::chrono::milliseconds t38Wait{1500};
  std::chrono::seconds callBound{30 * 60};  // the whole call, from the INVITE to the BYE
  T38Settings t38;
  // Looked at a few times a second: once it says so, the call is hung up (CANCEL or BYE) and
  // kJobCanceled raised, so that a canceled job does not leave the far end on the line.
  std::function<bool()> canceled = [] { return false; };
};

struct SipCallReport {
  FaxOutcome fax;  // ended, T30_ERR_OK, pages confirmed
  bool overT38 = false;
  std::string dialled;  // the number as it went into the request URI
};

// Places the call and sends the pages. Raises ComponentError numbered as SipRefusalOf says for a
// final answer that is not 2xx; kLineBusy when nobody answered within answerBound;
// kServerUnreachable when the account's host cannot be reached or does not answer; kCallFailed
// (retry) or kFarEndRefused (fail) when the T.30 session failed.
SipCallReport PlaceSipFaxCall(const SipCallSettings& settings);

// What a final SIP answer other than 2xx means for the job: busy 486/600, 408, 480, 503 and
// other 5xx → retry (kLineBusy / kServerBusy); 404, 484, 403, 488 and other 4xx/6xx → fail
// (kFarEndRefused); 401/407 to our credentials → hold (kInvalidTransport: the account's
// password is wrong). The reason names the answer: "The far end is busy (SIP 486 Busy Here)".
struct SipRefusal {
  int errorNumber;
  std::string reason;
};
SipRefusal SipRefusalOf(int status, std::string_view phrase);

}  // namespace tamberlo::fax
