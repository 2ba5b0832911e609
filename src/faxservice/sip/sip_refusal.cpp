/*
 * Turns a final SIP answer other than 2xx into the job's error number and a reason text.
 * ErrorNumberOf and Meaning each switch on the status with matching groups of codes. Shown cleans
 * the far end's phrase before SipRefusalOf appends it, with the status, in parentheses.
 */
#include <string>
#include <string_view>

#include "faxservice/fax_errors.h"
#include "faxservice/sip/sip_call.h"

namespace tamberlo::fax {
namespace {

// The far end's reason phrase is its own text: shown only as printable ASCII and kept short.
std::string Shown(std::string_view phrase) {
  // The phrase is cut to 60 characters before filtering, so one holding control characters comes
  // out shorter than 60. An empty or all-unprintable phrase gives an empty string.
  constexpr std::size_t kLongest = 60;
  std::string shown;
  for (const char c : phrase.substr(0, kLongest))
    if (c >= ' ' && c <= '~') shown += c;
  return shown;
}

int ErrorNumberOf(int status) {
  switch (status) {
    case 401:
    case 407: return faxerr::kInvalidTransport;
    case 408:
    case 480:
    case 486:
    case 600: return faxerr::kLineBusy;
    // Codes not listed fall to their class: 502 or 599 give kServerBusy, and any other unlisted
    // code outside 500–599, such as 400 or 699, gives kFarEndRefused.
    default: return status >= 500 && status < 600 ? faxerr::kServerBusy : faxerr::kFarEndRefused;
  }
}

std::string_view Meaning(int status) {
  switch (status) {
    case 401:
    case 407: return "The SIP server does not take the account's password";
    case 408:
    case 480: return "Nobody answered";
    case 486:
    case 600: return "The far end is busy";
    case 404:
    case 484: return "The number is not in service";
    case 403: return "The SIP server forbids the call";
    case 488: return "The far end takes neither G.711 audio nor T.38";
    default:
      return status >= 500 && status < 600 ? "The SIP server cannot take the call now"
                                           : "The far end refused the call";
  }
}

}  // namespace

// Example: status 486 with phrase "Busy Here" gives {kLineBusy, "The far end is busy (SIP 486 Busy
// Here)"}. With an empty phrase the reason ends "(SIP 486)" with no trailing space.
SipRefusal SipRefusalOf(int status, std::string_view phrase) {
  std::string reason(Meaning(status));
  reason += " (SIP " + std::to_string(status);
  const std::string shown = Shown(phrase);
  if (!shown.empty()) reason += " " + shown;
  reason += ")";
  return {ErrorNumberOf(status), reason};
}

}  // namespace tamberlo::fax
