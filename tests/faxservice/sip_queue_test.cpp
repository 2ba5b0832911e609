// A queue on a SIP account under a private cupsd, its jobs printed by ordinary users: a job is
// held, saying which file to mend, while the accounts file is missing or not root's alone; a job
// goes to the far end over T.38 with the account's password, and that password shows nowhere:
// not in a job's message, not in cupsd's log (at debug level), not in any process's arguments.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "bilevel_tiff.h"
#include "fax_test_files.h"
#include "loopback_socket.h"
#include "faxservice/message/job_message.h"
#include "private_cupsd.h"
#include "processes.h"
#include "sip_answerer.h"
#include "test_account.h"

namespace tamberlo {
namespace {

namespace fs = std::filesystem;
using testing::PrivateCupsd;

constexpr int kHeld = 4;
constexpr int kProcessing = 5;
constexpr int kCompleted = 9;
constexpr const char* kPassword = "pw-Never-Shown-7q";

// A UDP port of 127.0.0.1 where nobody listens: taken from the system, then given back.
int ClosedPort() { return ntohs(testing::LoopbackSocket().Address().sin_port); }

std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

uid_t UidOf(const std::string& user) {
  const passwd* account = getpwnam(user.c_str());
  EXPECT_NE(account, nullptr) << user;
  return account != nullptr ? account->pw_uid : 0;
}

class SipQueue : public ::testing::Test {
 public:  // the rows of a table arrange the fixture
  SipQueue()
      : accounts(dir.filePath("sip-accounts").toStdString()),
        cupsd(PrivateCupsd::Queues::FaxQueue, "sip:fax@127.0.0.1:" + std::to_string(ClosedPort()),
              {},
              {{{"TAMBERLO_SIP_ACCOUNTS", accounts},
                {"TAMBERLO_SIP_LOCKS", dir.filePath("locks").toStdString()}},
               true}) {}

  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // lp, run as the users, reads the document through the test's folder.
    chmod(dir.path().toLocal8Bit().constData(), 0711);
    scan = dir.filePath("scan.tif").toStdString();
    testing::WriteBilevelTiff(scan, {testing::TextLikePage(1728, 1143, 204, 98, 7)});
    chmod(scan.c_str(), 0644);
  }

  void WriteAccounts(mode_t mode) {
    std::ofstream(accounts) << "# the office's line\nfax@127.0.0.1 " << kPassword << "\n";
    ASSERT_EQ(chmod(accounts.c_str(), mode), 0);
  }

  int Print(const std::string& user) { return cupsd.SubmitAs(user, scan, {"-o", "phone=030123"}); }

  void ExpectNoPasswordInTheLog() {
    const std::string log = Contents(cupsd.ErrorLog());
    EXPECT_NE(log.find("\nD ["), std::string::npos) << "cupsd logged nothing at debug level";
    EXPECT_EQ(log.find(kPassword), std::string::npos) << "the password is in cupsd's log";
  }

  QTemporaryDir dir;
  std::string accounts;
  PrivateCupsd cupsd;
  std::string scan;
  // Two workstations' users share the office's queue.
  const testing::TestAccount alice{"tsipa"};
  const testing::TestAccount bob{"tsipb"};
};

struct BadFile {
  const char* label;
  std::function<void(SipQueue&)> arrange;
  const char* inReason;
};
void PrintTo(const BadFile& row, std::ostream* out) { *out << row.label; }

class SipQueueAccountsFile : public SipQueue, public ::testing::WithParamInterface<BadFile> {};

TEST_P(SipQueueAccountsFile, HoldsEachUsersJobNamingTheFile) {
  GetParam().arrange(*this);
  for (const testing::TestAccount* user : {&alice, &bob}) {
    const int job = Print(user->Name());
    const testing::JobStatus held = cupsd.WaitForState(job, kHeld);
    EXPECT_EQ(held.state, kHeld) << user->Name() << ": " << held.message;
    EXPECT_NE(held.message.find("The SIP account file " + accounts), std::string::npos)
        << held.message;
    EXPECT_NE(held.message.find(GetParam().inReason), std::string::npos) << held.message;
    EXPECT_EQ(held.message.find(kPassword), std::string::npos) << held.message;
  }
  ExpectNoPasswordInTheLog();
}

INSTANTIATE_TEST_SUITE_P(
    Files, SipQueueAccountsFile,
    ::testing::Values(BadFile{"Missing", [](SipQueue&) {}, "does not exist"},
                      BadFile{"ReadableByOthers",
                              [](SipQueue& queue) { queue.WriteAccounts(0644); },
                              "make it root's with mode 0600"},
                      BadFile{"AUsersOwn",
                              [](SipQueue& queue) {
                                queue.WriteAccounts(0600);
                                const uid_t uid = UidOf(queue.alice.Name());
                                ASSERT_EQ(chown(queue.accounts.c_str(), uid, uid), 0);
                              },
                              "is not root's"}),
    [](const auto& row) { return std::string(row.param.label); });

// Follows a job until `done` says its status is final (or `bound` passes), looking meanwhile at
// every process's arguments for the password. Returns the last status.
testing::JobStatus FollowWatchingArguments(
    const PrivateCupsd& cupsd, int job, std::chrono::seconds bound,
    const std::function<bool(const testing::JobStatus&)>& done) {
  int scansWhileTheBackendRan = 0;
  testing::JobStatus status;
  const auto end = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < end) {
    bool backendSeen = false;
    for (const pid_t pid : testing::Processes()) {
      const std::string line = testing::CommandLineOf(pid);
      EXPECT_EQ(line.find(kPassword), std::string::npos) << "in the arguments of " << line;
      backendSeen = backendSeen || line.rfind("FAX:", 0) == 0;
    }
    scansWhileTheBackendRan += backendSeen ? 1 : 0;
    status = cupsd.Status(job);
    if (done(status)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_GT(scansWhileTheBackendRan, 0) << "the backend was never seen running";
  EXPECT_EQ(status.message.find(kPassword), std::string::npos) << status.message;
  return status;
}

// The call fails (nobody listens at the account's host): the job is tried again later, and
// while it ran no process carried the password in its arguments.
TEST_F(SipQueue, AFailedCallShowsThePasswordNowhere) {
  WriteAccounts(0600);
  const int job = Print(alice.Name());
  const testing::JobStatus status =
      FollowWatchingArguments(cupsd, job, std::chrono::seconds(90), [](const auto& s) {
        return s.state != kProcessing && s.message.find("Next try at") != std::string::npos;
      });
  EXPECT_NE(status.message.find("Next try at"), std::string::npos) << status.message;
  ExpectNoPasswordInTheLog();
}

// The whole road: an ordinary user's job, the account's digest checked by the far end, the page
// over T.38 after our re-INVITE, received as it was printed, and the far end's id in the job's
// message.
TEST_F(SipQueue, AJobReachesTheFarEndOverT38) {
  WriteAccounts(0600);
  // A fine page already on the fax grid goes as it is; a few lines of text keep the call short.
  const testing::BilevelPage text = testing::TextLikePage(1728, 2287, 204, 196, 8);
  testing::BilevelPage page = testing::WhitePage(1728, 2287, 204, 196);
  for (std::uint32_t y = 300; y < 420; ++y)
    for (std::uint32_t x = 0; x < page.width; ++x)
      if (testing::IsBlack(text, x, y)) testing::Blacken(page, x, y);
  testing::WriteBilevelTiff(scan, {page});
  const std::string received = dir.filePath("received.tif").toStdString();
  testing::SipAnswerer answerer({"auth401", kPassword, received, 0});
  ASSERT_GT(answerer.Port(), 0);
  cupsd.SetTransport("sip:fax@127.0.0.1:" + std::to_string(answerer.Port()));

  const int job = Print(bob.Name());
  const testing::JobStatus status = FollowWatchingArguments(
      cupsd, job, std::chrono::seconds(120), [](const auto& s) { return s.state > kProcessing; });
  ASSERT_EQ(status.state, kCompleted) << status.message;
  const std::optional<fax::SentFax> sent = fax::ReadSentFaxMessage(status.message);
  ASSERT_TRUE(sent) << status.message;
  EXPECT_EQ(sent->pages, 1);
  EXPECT_EQ(sent->number, "030123");
  EXPECT_TRUE(sent->overT38);
  EXPECT_EQ(sent->remoteId, "ANSWERER");
  EXPECT_TRUE(answerer.Saw("auth ok")) << ::testing::PrintToString(answerer.Events());
  EXPECT_TRUE(answerer.WaitFor("bye", std::chrono::seconds(2)));
  const std::vector<testing::StoredPage> printed = testing::ReadTiffPages(scan);
  const std::vector<testing::StoredPage> arrived = testing::ReadTiffPages(received);
  ASSERT_EQ(arrived.size(), 1u);
  EXPECT_EQ(arrived[0].pixels.height, printed[0].pixels.height);
  EXPECT_TRUE(arrived[0].pixels.bits == printed[0].pixels.bits);
  ExpectNoPasswordInTheLog();
}

}  // namespace
}  // namespace tamberlo
