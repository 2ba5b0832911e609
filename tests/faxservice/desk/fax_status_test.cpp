// The state of a fax in words, from what cupsd and the fax server say of it.
#include <gtest/gtest.h>

#include "common/component_error.h"
#include "faxservice/desk/fax_status.h"

namespace tamberlo::fax {
namespace {

struct Row {
  const char* label;
  int state;
  const char* phone;
  std::string message;
  std::optional<HylafaxJobState> server;
  FaxStage stage;
  const char* words;
};

class FaxProgressInWords : public ::testing::TestWithParam<Row> {};

TEST_P(FaxProgressInWords, NamesTheStageAndTheReason) {
  const Row& row = GetParam();
  QueuedFax fax;
  fax.state = row.state;
  fax.phone = row.phone;
  fax.message = row.message;
  const FaxProgress progress = ProgressOf(fax, row.server);
  EXPECT_EQ(progress.stage, row.stage);
  EXPECT_EQ(progress.words.toStdString(), row.words);
}

// The backend's messages, as it writes them.
constexpr std::time_t kDecember13At2255 = 1797202507;  // 2026-12-13T22:55:07Z
constexpr std::time_t kDecember13At2359 = 1797206399;  // 2026-12-13T23:59:59Z
const std::string kBusyUntilMidnight = NextTryMessage({"The line is busy.", kDecember13At2359});

const HylafaxJobState kDone{"DONE", ""};
const HylafaxJobState kKilled{"FAILED", "Kill time expired"};
const HylafaxJobState kSleeping{"SLEEPING", "Busy signal detected"};
const HylafaxJobState kReady{"READY", ""};

INSTANTIATE_TEST_SUITE_P(
    Faxes, FaxProgressInWords,
    ::testing::Values(
        Row{"HeldWithoutNumber", 4, "",
            "The fax waits for a number: give the job its phone option "
            "and release it.",
            std::nullopt, FaxStage::WaitingForNumber, "Waiting for a number"},
        Row{"Queued", 3, "123", "", std::nullopt, FaxStage::Queued, "Queued"},
        Row{"TriedAndQueuedAgain", 3, "123", "The fax server cannot be reached.", std::nullopt,
            FaxStage::Retrying, "Retrying soon: The fax server cannot be reached."},
        // cupsd holds a fax it requeued; the backend's note says until when (in UTC; shown in
        // the user's zone, which the test sets to UTC+1).
        Row{"HeldForItsNextTry", 4, "123",
            NextTryMessage({"Cannot connect to the fax server "
                            "127.0.0.1 port 9: Connection refused.",
                            kDecember13At2255}),
            std::nullopt, FaxStage::Retrying,
            "Retrying at 23:55: Cannot connect to the fax server 127.0.0.1 "
            "port 9: Connection refused."},
        Row{"PendingAgainAfterItsTry", 3, "123", kBusyUntilMidnight, std::nullopt,
            FaxStage::Retrying, "Retrying at 00:59: The line is busy."},
        Row{"HeldByHand", 4, "123", "", std::nullopt, FaxStage::Queued, "Held"},
        Row{"NoteNotAtTheEnd", 4, "123", "Next try at 2026-12-13T22:55:07Z. and more", std::nullopt,
            FaxStage::Queued, "Held: Next try at 2026-12-13T22:55:07Z. and more"},
        Row{"Sending", 5, "123", "", std::nullopt, FaxStage::Sending, "Sending"},
        Row{"Aborted", 8, "12a", "The number holds the letter a.", std::nullopt, FaxStage::Failed,
            "Failed: The number holds the letter a."},
        Row{"Canceled", 7, "123", "", std::nullopt, FaxStage::Canceled, "Canceled"},
        Row{"CanceledWhileWaitingToRetry", 7, "123", kBusyUntilMidnight, std::nullopt,
            FaxStage::Canceled, "Canceled"},
        Row{"EndedUnsent", 7, "12a", NotSentMessage("The fax number may not contain \"a\"."),
            std::nullopt, FaxStage::Failed, "Failed: The fax number may not contain \"a\"."},
        Row{"SentOverSip", 9, "+4930123",
            SentFaxMessage({3, "+4930123", true, "+49 30 123", 14400, true, 52}), std::nullopt,
            FaxStage::Delivered, "Delivered: 3 pages to +4930123, taken by \"+49 30 123\""},
        Row{"SentOverSipToAFarEndWithoutId", 9, "030123",
            SentFaxMessage({1, "030123", false, "", 9600, false, 40}), std::nullopt,
            FaxStage::Delivered, "Delivered: 1 page to 030123"},
        // Not as the backend writes it: shown as it stands, not read for its pages or id.
        Row{"SentOverSipWithAFakeId", 9, "123",
            "Fax of 3 pages sent to 123 over T.38; the far end is \"a\"b\"; 14400 bit/s with "
            "ECM, 5 s on the line.",
            std::nullopt, FaxStage::Delivered,
            "Delivered: Fax of 3 pages sent to 123 over T.38; the far end is \"a\"b\"; 14400 "
            "bit/s with ECM, 5 s on the line."},
        Row{"ReceivedOverTheLine", 9, "123",
            DeliveredMessage({3, FaxDelivery::ReceivedAs, "/r/fax-4.tif"}), std::nullopt,
            FaxStage::Delivered, "Delivered: Fax of 3 pages received as /r/fax-4.tif"},
        // An earlier backend named no server with the job.
        Row{"ServerNotAsked", 9, "123", "HylaFAX job 7", std::nullopt, FaxStage::Queued,
            "Handed to the fax server (HylaFAX job 7)"},
        Row{"ServerQueued", 9, "123", "HylaFAX job 7", kReady, FaxStage::Queued,
            "Queued at the fax server (HylaFAX job 7)"},
        Row{"ServerNamedQueued", 9, "123", HylafaxJobMessage("7", {"fax.example.org", 4559}),
            kReady, FaxStage::Queued, "Queued at the fax server (HylaFAX job 7)"},
        Row{"ServerRetrying", 9, "123", "HylaFAX job 7", kSleeping, FaxStage::Retrying,
            "Waiting to retry: Busy signal detected"},
        Row{"ServerDone", 9, "123", "HylaFAX job 7", kDone, FaxStage::Delivered,
            "Delivered (HylaFAX job 7)"},
        Row{"ServerFailed", 9, "123", "HylaFAX job 7", kKilled, FaxStage::Failed,
            "Failed: Kill time expired"},
        Row{"ServerJobBeyond32Bits", 9, "123",
            HylafaxJobMessage("12345678901", {"127.0.0.1", 4559}), kReady, FaxStage::Queued,
            "Queued at the fax server (HylaFAX job 12345678901)"}),
    [](const auto& row) { return std::string(row.param.label); });

TEST(FaxMessages, NameTheServerJobOrTheFileAndNothingElse) {
  QueuedFax fax;
  fax.message = "HylaFAX job 12";
  EXPECT_EQ(HylafaxJobOf(fax).toStdString(), "12");
  EXPECT_TRUE(DeliveredFileOf(fax).isEmpty());
  EXPECT_EQ(PagesOf(fax), 0);
  fax.message = DeliveredMessage({2, FaxDelivery::LeftIn, "/srv/out/job-3.tif"});
  EXPECT_EQ(DeliveredFileOf(fax).toStdString(), "/srv/out/job-3.tif");
  EXPECT_EQ(PagesOf(fax), 2);
  fax.pages = 5;  // cupsd's own count comes first
  EXPECT_EQ(PagesOf(fax), 5);
  EXPECT_TRUE(HylafaxJobOf(fax).isEmpty());
  fax.message = "HylaFAX job 12; rm -rf /";
  EXPECT_TRUE(HylafaxJobOf(fax).isEmpty());
  fax.pages = 0;
  fax.message = DeliveredMessage({1, FaxDelivery::ReceivedAs, "/r/fax-9.tif"});
  EXPECT_EQ(DeliveredFileOf(fax).toStdString(), "/r/fax-9.tif");
  EXPECT_EQ(PagesOf(fax), 1);
  fax.message = DeliveredMessage({2, FaxDelivery::SentThrough, "/dev/ttyS0"});
  EXPECT_TRUE(DeliveredFileOf(fax).isEmpty());
  EXPECT_EQ(PagesOf(fax), 2);
  const SentFax sent{4, "+4930123", true, "+49 30 123", 14400, true, 52};
  fax.message = SentFaxMessage(sent);
  EXPECT_TRUE(DeliveredFileOf(fax).isEmpty());
  EXPECT_TRUE(HylafaxJobOf(fax).isEmpty());
  EXPECT_EQ(PagesOf(fax), 4);
  EXPECT_TRUE(SentFaxOf(fax) == sent);
}

// The server a job is at comes from the message alone, never from the queue's setting of
// today; what it names passes the checks of a queue's own value before anything connects to
// it, and the backend's "localhost" is the print server's machine.
TEST(FaxMessages, NameTheServerTheJobIsAt) {
  struct {
    std::string message;
    const char* printServer;  // as libcups names the cupsd asked
    const char* job;
    const char* host;  // nullptr: no server is asked
    int port;
  } const cases[] = {
      {HylafaxJobMessage("12", {"127.0.0.1", 4559}), "/run/cups/cups.sock", "12", "127.0.0.1",
       4559},
      {HylafaxJobMessage("3", {"::1", 4560}), "localhost", "3", "::1", 4560},
      {HylafaxJobMessage("3", {"fax.example.org", 4600}), "/run/cups/cups.sock", "3",
       "fax.example.org", 4600},
      {HylafaxJobMessage("3", {"fax.example.org", 4600}), "print.example.org", "3",
       "fax.example.org", 4600},
      // The office: the backend ran on the print server, whose own HylaFAX it names.
      {HylafaxJobMessage("3", {"localhost", 4559}), "print.example.org", "3", "print.example.org",
       4559},
      {HylafaxJobMessage("3", {"127.0.0.2", 4559}), "192.0.2.7", "3", "192.0.2.7", 4559},
      {HylafaxJobMessage("3", {"::1", 4559}), "[2001:db8::7]", "3", "2001:db8::7", 4559},
      {HylafaxJobMessage("3", {"localhost", 4559}), "127.0.0.1", "3", "localhost", 4559},
      // Beyond 32 bits: read as the text it is.
      {HylafaxJobMessage("12345678901", {"127.0.0.1", 4559}), "/run/cups/cups.sock", "12345678901",
       "127.0.0.1", 4559},
      // An earlier backend named no server: the job is asked of none.
      {"HylaFAX job 3", "/run/cups/cups.sock", "3", nullptr, 0},
      {"HylaFAX job 3 at -oProxyCommand:4559", "/run/cups/cups.sock", "3", nullptr, 0},
      {"HylaFAX job 3 at host:99999", "/run/cups/cups.sock", "3", nullptr, 0},
      {"HylaFAX job 3 at two words:1", "/run/cups/cups.sock", "", nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message + " asked through " + c.printServer);
    QueuedFax fax;
    fax.queue = "Fax";
    fax.message = c.message;
    EXPECT_EQ(HylafaxJobOf(fax).toStdString(), c.job);
    HylafaxServer server;
    const bool named = IgnoringErrors([&] { server = HylafaxServerOf(fax, c.printServer); });
    EXPECT_EQ(named, c.host != nullptr);
    if (named && c.host != nullptr) {
      EXPECT_EQ(server.host, c.host);
      EXPECT_EQ(server.port, c.port);
    }
  }
}

// cupsd holds a job whose documents are still being printed to it ("job-incoming"): nobody is
// asked for its number until it is whole.
TEST(FaxMessages, AFaxStillBeingPrintedWaitsForNothing) {
  QueuedFax fax;
  fax.state = 4;
  for (const char* reasons : {"job-incoming", "job-hold-until-specified,job-incoming"}) {
    SCOPED_TRACE(reasons);
    fax.reasons = reasons;
    EXPECT_FALSE(WaitsForNumber(fax));
    const FaxProgress progress = ProgressOf(fax, std::nullopt);
    EXPECT_EQ(progress.stage, FaxStage::Queued);
    EXPECT_EQ(progress.words.toStdString(), "Still being printed");
  }
  fax.reasons = "job-hold-until-specified";
  EXPECT_TRUE(WaitsForNumber(fax));
  EXPECT_EQ(ProgressOf(fax, std::nullopt).stage, FaxStage::WaitingForNumber);
}

}  // namespace
}  // namespace tamberlo::fax
