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
  const char* message;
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

const HylafaxJobState kDone{"DONE", ""};
const HylafaxJobState kKilled{"FAILED", "Kill time expired"};
const HylafaxJobState kSleeping{"SLEEPING", "Busy signal detected"};
const HylafaxJobState kReady{"READY", ""};

INSTANTIATE_TEST_SUITE_P(
    Faxes, FaxProgressInWords,
    ::testing::Values(
        Row{"HeldWithoutNumber", 4, "", "The fax waits for a number: give the job its phone option "
            "and release it.", std::nullopt, FaxStage::WaitingForNumber, "Waiting for a number"},
        Row{"Queued", 3, "123", "", std::nullopt, FaxStage::Queued, "Queued"},
        Row{"TriedAndQueuedAgain", 3, "123", "The fax server cannot be reached.", std::nullopt,
            FaxStage::Retrying, "Retrying soon: The fax server cannot be reached."},
        // cupsd holds a fax it requeued; the backend's note says until when (in UTC; shown in
        // the user's zone, which the test sets to UTC+1).
        Row{"HeldForItsNextTry", 4, "123", "cannot connect to the fax server 127.0.0.1 port 9: "
            "Connection refused Next try at 2026-12-13T22:55:07Z.", std::nullopt,
            FaxStage::Retrying, "Retrying at 23:55: cannot connect to the fax server 127.0.0.1 "
            "port 9: Connection refused"},
        Row{"PendingAgainAfterItsTry", 3, "123", "The line is busy. Next try at "
            "2026-12-13T23:59:59Z.", std::nullopt, FaxStage::Retrying,
            "Retrying at 00:59: The line is busy."},
        Row{"HeldByHand", 4, "123", "", std::nullopt, FaxStage::Queued, "Held"},
        Row{"NoteNotAtTheEnd", 4, "123", "Next try at 2026-12-13T22:55:07Z. and more",
            std::nullopt, FaxStage::Queued, "Held: Next try at 2026-12-13T22:55:07Z. and more"},
        Row{"Sending", 5, "123", "", std::nullopt, FaxStage::Sending, "Sending"},
        Row{"Aborted", 8, "12a", "The number holds the letter a.", std::nullopt,
            FaxStage::Failed, "Failed: The number holds the letter a."},
        Row{"Canceled", 7, "123", "", std::nullopt, FaxStage::Canceled, "Canceled"},
        Row{"CanceledWhileWaitingToRetry", 7, "123", "The line is busy. Next try at "
            "2026-12-13T23:59:59Z.", std::nullopt, FaxStage::Canceled, "Canceled"},
        Row{"EndedUnsent", 7, "12a", "The fax number may not contain \"a\". The fax was not sent.",
            std::nullopt, FaxStage::Failed, "Failed: The fax number may not contain \"a\"."},
        Row{"ReceivedOverTheLine", 9, "123", "Fax of 3 pages received as /r/fax-4.tif",
            std::nullopt, FaxStage::Delivered, "Delivered: Fax of 3 pages received as /r/fax-4.tif"},
        Row{"ServerNotAsked", 9, "123", "HylaFAX job 7", std::nullopt, FaxStage::Queued,
            "Handed to the fax server (HylaFAX job 7)"},
        Row{"ServerQueued", 9, "123", "HylaFAX job 7", kReady, FaxStage::Queued,
            "Queued at the fax server (HylaFAX job 7)"},
        Row{"ServerNamedQueued", 9, "123", "HylaFAX job 7 at fax.example.org:4559", kReady,
            FaxStage::Queued, "Queued at the fax server (HylaFAX job 7)"},
        Row{"ServerRetrying", 9, "123", "HylaFAX job 7", kSleeping, FaxStage::Retrying,
            "Waiting to retry: Busy signal detected"},
        Row{"ServerDone", 9, "123", "HylaFAX job 7", kDone, FaxStage::Delivered,
            "Delivered (HylaFAX job 7)"},
        Row{"ServerFailed", 9, "123", "HylaFAX job 7", kKilled, FaxStage::Failed,
            "Failed: Kill time expired"}),
    [](const auto& row) { return std::string(row.param.label); });

TEST(FaxMessages, NameTheServerJobOrTheFileAndNothingElse) {
  QueuedFax fax;
  fax.message = "HylaFAX job 12";
  EXPECT_EQ(HylafaxJobOf(fax).toStdString(), "12");
  EXPECT_TRUE(DeliveredFileOf(fax).isEmpty());
  EXPECT_EQ(PagesOf(fax), 0);
  fax.message = "Fax of 2 pages left in /srv/out/job-3.tif";
  EXPECT_EQ(DeliveredFileOf(fax).toStdString(), "/srv/out/job-3.tif");
  EXPECT_EQ(PagesOf(fax), 2);
  fax.pages = 5;  // cupsd's own count comes first
  EXPECT_EQ(PagesOf(fax), 5);
  EXPECT_TRUE(HylafaxJobOf(fax).isEmpty());
  fax.message = "HylaFAX job 12; rm -rf /";
  EXPECT_TRUE(HylafaxJobOf(fax).isEmpty());
  fax.pages = 0;
  fax.message = "Fax of 1 page received as /r/fax-9.tif";
  EXPECT_EQ(DeliveredFileOf(fax).toStdString(), "/r/fax-9.tif");
  EXPECT_EQ(PagesOf(fax), 1);
  fax.message = "Fax of 2 pages sent through /dev/ttyS0";
  EXPECT_TRUE(DeliveredFileOf(fax).isEmpty());
}

// The server a job is at comes from the message when it names one; what it names passes the
// checks of a queue's own value before anything connects to it.
TEST(FaxMessages, NameTheServerTheJobIsAt) {
  struct {
    const char* message;
    const char* job;
    const char* host;  // nullptr: no server is taken from it
    int port;
  } const cases[] = {
      {"HylaFAX job 12 at 127.0.0.1:4559", "12", "127.0.0.1", 4559},
      {"HylaFAX job 3 at [::1]:4560", "3", "::1", 4560},
      {"HylaFAX job 3 at fax.example.org:4600", "3", "fax.example.org", 4600},
      {"HylaFAX job 3 at -oProxyCommand:4559", "3", nullptr, 0},
      {"HylaFAX job 3 at host:99999", "3", nullptr, 0},
      {"HylaFAX job 3 at two words:1", "", nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    QueuedFax fax;
    fax.message = c.message;
    EXPECT_EQ(HylafaxJobOf(fax).toStdString(), c.job);
    TransportChoice server;
    const bool named = IgnoringErrors([&] { server = HylafaxServerOf(fax); });
    EXPECT_EQ(named, c.host != nullptr);
    if (named && c.host != nullptr) {
      EXPECT_EQ(server.kind, TransportKind::Hylafax);
      EXPECT_EQ(server.where, c.host);
      EXPECT_EQ(server.port, c.port);
    }
  }
}

}  // namespace
}  // namespace tamberlo::fax
