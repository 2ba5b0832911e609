/*
 * Tests SipRefusalOf, which turns a SIP final status code and its reason phrase into the job's
 * error number and a reason text. Rows check single codes, 502 grouped with 503 as a busy server,
 * an unlisted 4xx such as 415 and a 603 falling to the general refusal, and 401 and 407 as
 * password failures. Other rows check how the far end's phrase enters the text: placed after the
 * code, left out with its space when empty, stripped of control characters, and cut short.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "fax_test_files.h"
#include "faxservice/fax_errors.h"
#include "faxservice/sip/sip_call.h"

namespace tamberlo::fax {
namespace {

struct RefusalCase {
  const char* name;
  // The SIP final status code as received, for example 486.
  int status;
  const char* phrase;
  // The error number the job is expected to end with; the test compares it with the refusal's
  // errorNumber.
  int errorNumber;
  // The exact reason text expected, code and cleaned phrase included.
  const char* reason;
};

// Lets gtest print a row by its name in failure output.
void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class SipRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(SipRefusalTest, AnswerDecidesTheJob) {
  const RefusalCase& c = GetParam();
  // Both outputs come from the code and phrase alone, so each row is a pure input-to-output check.
  const SipRefusal refusal = SipRefusalOf(c.status, c.phrase);
  EXPECT_EQ(refusal.errorNumber, c.errorNumber);
  EXPECT_EQ(refusal.reason, c.reason);
}

// Worked cleanup: "Busy\r\nX-Injected: 1" loses its CR and LF and becomes "BusyX-Injected: 1". The
// 70-character phrase is cut to its first 60 characters. An empty phrase, as with 502, leaves
// "(SIP 502)" with no trailing space.
INSTANTIATE_TEST_SUITE_P(
    Answers, SipRefusalTest,
    ::testing::Values(
        RefusalCase{"Busy486", 486, "Busy Here", faxerr::kLineBusy,
                    "The far end is busy (SIP 486 Busy Here)"},
        RefusalCase{"Busy600", 600, "Busy Everywhere", faxerr::kLineBusy,
                    "The far end is busy (SIP 600 Busy Everywhere)"},
        RefusalCase{"Timeout408", 408, "Request Timeout", faxerr::kLineBusy,
                    "Nobody answered (SIP 408 Request Timeout)"},
        RefusalCase{"Unavailable480", 480, "Temporarily Unavailable", faxerr::kLineBusy,
                    "Nobody answered (SIP 480 Temporarily Unavailable)"},
        RefusalCase{"Unavailable503", 503, "Service Unavailable", faxerr::kServerBusy,
                    "The SIP server cannot take the call now (SIP 503 Service Unavailable)"},
        RefusalCase{"ServerError502", 502, "", faxerr::kServerBusy,
                    "The SIP server cannot take the call now (SIP 502)"},
        RefusalCase{"NotFound404", 404, "Not Found", faxerr::kFarEndRefused,
                    "The number is not in service (SIP 404 Not Found)"},
        RefusalCase{"Incomplete484", 484, "Address Incomplete", faxerr::kFarEndRefused,
                    "The number is not in service (SIP 484 Address Incomplete)"},
        RefusalCase{"Forbidden403", 403, "Forbidden", faxerr::kFarEndRefused,
                    "The SIP server forbids the call (SIP 403 Forbidden)"},
        RefusalCase{"NotAcceptable488", 488, "Not Acceptable Here", faxerr::kFarEndRefused,
                    "The far end takes neither G.711 audio nor T.38 (SIP 488 Not Acceptable "
                    "Here)"},
        RefusalCase{"Other4xx", 415, "Unsupported Media Type", faxerr::kFarEndRefused,
                    "The far end refused the call (SIP 415 Unsupported Media Type)"},
        RefusalCase{"Decline603", 603, "Decline", faxerr::kFarEndRefused,
                    "The far end refused the call (SIP 603 Decline)"},
        RefusalCase{"Unauthorized401", 401, "Unauthorized", faxerr::kInvalidTransport,
                    "The SIP server does not take the account's password (SIP 401 "
                    "Unauthorized)"},
        RefusalCase{"ProxyAuth407", 407, "Proxy Authentication Required", faxerr::kInvalidTransport,
                    "The SIP server does not take the account's password (SIP 407 Proxy "
                    "Authentication Required)"},
        // The phrase is the far end's: control characters go, and it stays short.
        RefusalCase{"PhraseWithControls", 486, "Busy\r\nX-Injected: 1", faxerr::kLineBusy,
                    "The far end is busy (SIP 486 BusyX-Injected: 1)"},
        RefusalCase{"LongPhrase", 486,
                    "0123456789012345678901234567890123456789012345678901234567890123456789",
                    faxerr::kLineBusy,
                    "The far end is busy (SIP 486 "
                    "012345678901234567890123456789012345678901234567890123456789)"}),
    tamberlo::testing::RowName<RefusalCase>);

}  // namespace
}  // namespace tamberlo::fax
