/*
 * Tests PlaceSipFaxCall against a scripted SipAnswerer on loopback. Each mode makes the answerer
 * reply in a set way, and each test checks the error number the call ends with and the events the
 * answerer recorded. SparsePage builds a real one-page fax file through MakeFaxFile. CallTo fills
 * the settings that point at the answerer, using the shared password. Further cases cover the
 * answer bound, the call bound, cancellation while ringing and while sending, unreachable servers,
 * and numbers or account fields that are refused with their own error numbers.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "common/error_number.h"
#include "fax_test_files.h"
#include "faxservice/fax_errors.h"
#include "faxservice/sip/sip_call.h"
#include "loopback_socket.h"
#include "sip_answerer.h"

namespace tamberlo::testing {
namespace {

using namespace std::chrono_literals;

// Every call here authenticates with this password; the answerer is given either this password or
// another one to expect.
constexpr const char* kPassword = "right-pw-7";

// One standard-resolution page with a few dots on it: the shortest real call.
std::string SparsePage(const TempDir& dir) {
  BilevelPage page = WhitePage(1654, 2339, 200, 200);
  // Forty dots on a diagonal that steps 37 px right and 53 px down; the last is at (1543, 2267),
  // inside the 1654 by 2339 page.
  for (std::uint32_t i = 0; i < 40; ++i) Blacken(page, 100 + 37 * i, 200 + 53 * i);
  WriteBilevelTiff(dir.File("scan.tif"), {page});
  // MakeFaxFile returns the page count, which is one here.
  EXPECT_EQ(MakeFaxFile(dir.File("scan.tif"), dir.File("fax.tif"), fax::FaxResolution::Standard),
            1);
  return dir.File("fax.tif");
}

fax::SipCallSettings CallTo(const SipAnswerer& answerer, const std::string& pages) {
  fax::SipCallSettings settings;
  settings.account = {"fax", "127.0.0.1", answerer.Port(), kPassword};
  // Spaces, brackets and hyphens are accepted and stripped: the INVITE check below expects
  // +49301234567.
  settings.number = "+49 (30) 123-4567";
  settings.faxPages = pages;
  settings.localId = "+49 30 7654321";
  // answerBound limits the ringing; callBound limits the whole call, pages included.
  settings.answerBound = 5s;
  settings.callBound = 120s;
  return settings;
}

struct AnswerCase {
  const char* name;
  const char* mode;
  const char* password;
  int errorNumber;
  const char* event;  // what the answerer saw of it
};

void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.name; }

class SipAnswerTest : public ::testing::TestWithParam<AnswerCase> {};

// Without a fax to take the answerer hangs up after answering, so a call it answers breaks off.
TEST_P(SipAnswerTest, AnswerBecomesTheJobsOutcome) {
  const AnswerCase& c = GetParam();
  TempDir dir;
  SipAnswerer answerer({c.mode, c.password, ""});
  ASSERT_GT(answerer.Port(), 0);

  EXPECT_EQ(ErrorNumberOf([&] { fax::PlaceSipFaxCall(CallTo(answerer, SparsePage(dir))); }),
            c.errorNumber);
  // WaitFor allows for events the answerer records after PlaceSipFaxCall has returned.
  EXPECT_TRUE(answerer.WaitFor(c.event, 2s)) << ::testing::PrintToString(answerer.Events());
  // The number dialled as its digits and leading '+', at the account's host; the account in From.
  const std::string host = "127.0.0.1:" + std::to_string(answerer.Port());
  EXPECT_TRUE(answerer.Saw("invite sip:+49301234567@" + host + " from sip:fax@127.0.0.1"))
      << ::testing::PrintToString(answerer.Events());
}

// Worked mapping: busy486 gives kLineBusy and notfound404 gives kFarEndRefused. With the right
// password the call is answered and then broken off, giving kCallFailed. A wrong password gives
// kInvalidTransport, like a 401 refusal.
INSTANTIATE_TEST_SUITE_P(
    Answers, SipAnswerTest,
    ::testing::Values(AnswerCase{"Busy", "busy486", "", faxerr::kLineBusy, "invite"},
                      AnswerCase{"NotFound", "notfound404", "", faxerr::kFarEndRefused, "invite"},
                      AnswerCase{"RightPassword", "auth401", kPassword, faxerr::kCallFailed,
                                 "auth ok"},
                      AnswerCase{"WrongPassword", "auth401", "other-pw", faxerr::kInvalidTransport,
                                 "auth refused"}),
    RowName<AnswerCase>);

TEST(SipCallTest, CancelReachesTheFarEndWhenNobodyAnswers) {
  TempDir dir;
  SipAnswerer answerer({"never", "", ""});
  ASSERT_GT(answerer.Port(), 0);
  fax::SipCallSettings settings = CallTo(answerer, SparsePage(dir));
  // The "never" answerer only rings, so after 2 s the call gives up with kLineBusy and must send a
  // CANCEL; the last check confirms it waited at least the bound.
  settings.answerBound = 2s;

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ErrorNumberOf([&] { fax::PlaceSipFaxCall(settings); }), faxerr::kLineBusy);
  EXPECT_TRUE(answerer.Saw("ringing"));
  ASSERT_TRUE(answerer.WaitFor("cancel", 1s)) << ::testing::PrintToString(answerer.Events());
  EXPECT_GE(std::chrono::steady_clock::now() - start, settings.answerBound);
}

// The call's bound covers the pages too: a call still sending when it passes is hung up.
TEST(SipCallTest, CallBoundHangsUpWithBye) {
  TempDir dir;
  SipAnswerer answerer({"g711-only", "", dir.File("received.tif")});
  ASSERT_GT(answerer.Port(), 0);
  fax::SipCallSettings settings = CallTo(answerer, SparsePage(dir));
  settings.t38Wait = 10s;
  // The call bound is set well below t38Wait, so it passes while the answered call is still up and
  // must end with a BYE.
  settings.callBound = 3s;

  EXPECT_EQ(ErrorNumberOf([&] { fax::PlaceSipFaxCall(settings); }), faxerr::kCallFailed);
  EXPECT_TRUE(answerer.Saw("answered"));
  EXPECT_TRUE(answerer.WaitFor("bye", 1s)) << ::testing::PrintToString(answerer.Events());
}

// A job canceled while its call rings, or while its pages go, leaves nobody on the line.
TEST(SipCallTest, CancelHangsUp) {
  struct Case {
    const char* mode;
    const char* hangup;  // what the answerer hears
  };
  // "never" is canceled while ringing, which needs a CANCEL; "g711-only" answers, so a cancel
  // during the pages needs a BYE.
  for (const Case c : {Case{"never", "cancel"}, Case{"g711-only", "bye"}}) {
    SCOPED_TRACE(c.mode);
    TempDir dir;
    SipAnswerer answerer({c.mode, "", dir.File("received.tif")});
    ASSERT_GT(answerer.Port(), 0);
    fax::SipCallSettings settings = CallTo(answerer, SparsePage(dir));
    settings.t38Wait = 10s;
    const auto cancelAt = std::chrono::steady_clock::now() + 2s;
    // From 2 s on, the callback reports the job canceled.
    settings.canceled = [&] { return std::chrono::steady_clock::now() > cancelAt; };

    EXPECT_EQ(ErrorNumberOf([&] { fax::PlaceSipFaxCall(settings); }), faxerr::kJobCanceled);
    EXPECT_TRUE(answerer.WaitFor(c.hangup, 1s)) << ::testing::PrintToString(answerer.Events());
  }
}

TEST(SipCallTest, SilentServerIsUnreachable) {
  TempDir dir;
  fax::SipCallSettings settings;
  // A port of ours that nobody reads: the INVITE goes nowhere.
  const LoopbackSocket silent;
  // Address() holds the port in network byte order, while the account takes it in host order,
  // hence ntohs.
  settings.account = {"fax", "127.0.0.1", ntohs(silent.Address().sin_port), kPassword};
  settings.number = "12345";
  settings.faxPages = dir.File("fax.tif");
  settings.answerBound = 1s;

  EXPECT_EQ(ErrorNumberOf([&] { fax::PlaceSipFaxCall(settings); }), faxerr::kServerUnreachable);
}

TEST(SipCallTest, UnknownServerNameIsUnreachable) {
  fax::SipCallSettings settings;
  // The .invalid top-level domain never resolves, so name lookup must fail.
  settings.account = {"fax", "no-such-host.invalid", fax::kSipPort, kPassword};
  settings.number = "12345";

  EXPECT_EQ(ErrorNumberOf([&] { fax::PlaceSipFaxCall(settings); }), faxerr::kServerUnreachable);
}

TEST(SipCallTest, NumbersAndAccountsThatCannotGoIntoTheRequest) {
  const struct {
    const char* number;
    const char* user;
    const char* host;
    int errorNumber;
  } cases[] = {
      {"12*34", "fax", "127.0.0.1", faxerr::kInvalidNumber},
      {"123,4", "fax", "127.0.0.1", faxerr::kInvalidNumber},
      {"12+34", "fax", "127.0.0.1", faxerr::kInvalidNumber},
      {"+", "fax", "127.0.0.1", faxerr::kInvalidNumber},
      {"1234", "fax>\r\nX: y", "127.0.0.1", faxerr::kInvalidTransport},
      {"1234", "fax", "pbx;transport=tcp", faxerr::kInvalidTransport},
  };
  for (const auto& c : cases) {
    fax::SipCallSettings settings;
    settings.account = {c.user, c.host, 5060, kPassword};
    settings.number = c.number;
    EXPECT_EQ(ErrorNumberOf([&] { fax::PlaceSipFaxCall(settings); }), c.errorNumber)
        << c.number << " " << c.user << " " << c.host;
  }
}

}  // namespace
}  // namespace tamberlo::testing
