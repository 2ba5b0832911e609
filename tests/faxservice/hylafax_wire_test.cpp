// The HylaFAX client against a stand-in server that records every byte it is sent: the exact
// commands, values that must never reach the wire, refusals, and servers that say nothing or
// something else than the protocol.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/unique_fd.h"
#include "common/error_number.h"
#include "fake_hylafax_server.h"
#include "faxservice/cancel/job_cancel.h"
#include "faxservice/fax_errors.h"
#include "faxservice/hylafax/client_protocol.h"
#include "faxservice/hylafax/hylafax_client.h"
#include "faxservice/hylafax/step_timeout.h"

namespace tamberlo::fax {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using tamberlo::ErrorNumberOf;

// Each FakeServer listens on the loopback address, and the client connects to it there.
constexpr char kLocalhost[] = "127.0.0.1";
using testing::FakeServer;
using testing::kGreeting;

// Each test gets its own page file, named after the process id, filled with 150,000 bytes from a
// generator seeded with 7. The contents are therefore the same on every run and can be compared
// byte for byte with what the server received. The file is removed in the destructor.
class HylafaxWireTest : public ::testing::Test {
 protected:
  HylafaxWireTest()
      : pages_(fs::temp_directory_path() /
               ("tamberlo-wire-" + std::to_string(::getpid()) + ".tif")) {
    // Bytes of every value, more than one block of the upload; the stand-in does not read TIFF.
    std::mt19937 random(7);
    content_.resize(150 * 1000);
    for (char& byte : content_) byte = static_cast<char>(random());
    std::ofstream(pages_, std::ios::binary) << content_;
  }
  ~HylafaxWireTest() override { fs::remove(pages_); }

  // Standard resolution and a one-minute kill time; on the wire these appear as "JPARM VRES 98"
  // and "JPARM LASTTIME 000001".
  HylafaxSubmission Job() const {
    return {"alice", "+49 (30) 1234-567", pages_.string(), FaxResolution::Standard,
            std::chrono::minutes(1)};
  }

  fs::path pages_;
  std::string content_;
};

// Splits the recorded bytes at each CRLF. A tail without CRLF is dropped, so "USER alice\r\nQUIT"
// gives only {"USER alice"}.
std::vector<std::string> Lines(const std::string& wire) {
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = wire.find("\r\n", at)) != std::string::npos; at = end + 2)
    lines.push_back(wire.substr(at, end - at));
  return lines;
}

TEST_F(HylafaxWireTest, SubmissionSendsTheJobAsCommandsAndThePagesUnchanged) {
  // With EPSV refused the client falls back to PASV, so the expected session below has EPSV
  // followed by PASV.
  const std::vector<FakeServer::Reply> noEpsv = {{"EPSV", "500 EPSV not understood.\r\n"}};
  struct {
    const char* name;
    std::vector<FakeServer::Reply> replies;
    const char* passive;
    // The address the FakeServer puts into its PASV reply; it is empty for the EPSV case, whose
    // reply names no host.
    const char* passiveHost;
  } const cases[] = {
      {"extended passive mode", {}, "EPSV", ""},
      {"plain passive mode", noEpsv, "PASV", "127,0,0,1"},
      // The data goes to the server already connected, never where a reply points.
      {"plain passive mode naming another host", noEpsv, "PASV", "192,0,2,1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServer server(kGreeting, c.replies, c.passiveHost);

    // The test expects the id 17 from the FakeServer's default replies.
    EXPECT_EQ(SubmitToHylafax(kLocalhost, server.Port(), Job()), "17");

    std::vector<std::string> expected = {"USER alice", "FORM TIFF", "TYPE I", "EPSV"};
    if (std::string(c.passive) == "PASV") expected.push_back("PASV");
    // The rest of the session has one fixed order, and the DOCUMENT parameter carries the file
    // name the server reported for the upload.
    for (const char* line :
         {"STOT", "JNEW", "JPARM FROMUSER \"alice\"", "JPARM LASTTIME 000001", "JPARM MAXDIALS 12",
          "JPARM MAXTRIES 3", "JPARM DIALSTRING \"+49 (30) 1234-567\"", "JPARM VRES 98",
          "JPARM PAGEWIDTH 209", "JPARM PAGELENGTH 296", "JPARM NOTIFY \"none\"",
          "JPARM DOCUMENT /tmp/doc1.tif", "JSUBM", "QUIT"})
      expected.push_back(line);
    EXPECT_EQ(Lines(server.Received()), expected);
    // EXPECT_TRUE on == reports only true or false; EXPECT_EQ would print both 150,000-byte
    // strings on a mismatch.
    EXPECT_TRUE(server.Uploaded() == content_) << "the pages changed on the way";
  }
}

// A server whose job ids have grown past 32 bits: the job it took is reported as taken, by its
// id, and that id reaches the wire as it is when the job is followed or killed.
TEST_F(HylafaxWireTest, AnElevenDigitJobIdIsTheJobs) {
  // Eleven digits exceed the largest 32-bit unsigned value, 4294967295.
  const std::string id = "12345678901";
  {
    // The inner scope ends this FakeServer before the next two are made.
    FakeServer server(kGreeting, {{"JSUBM", "200 Job " + id + " submitted.\r\n"}});
    EXPECT_EQ(SubmitToHylafax(kLocalhost, server.Port(), Job()), id);
  }
  FakeServer server;
  QueryHylafaxJob(kLocalhost, server.Port(), "alice", id);
  EXPECT_EQ(Lines(server.Received()).at(1), "JOB " + id);
  FakeServer killer;
  KillHylafaxJob(kLocalhost, killer.Port(), "alice", id);
  EXPECT_EQ(Lines(killer.Received()).at(1), "JKILL " + id);
}

TEST_F(HylafaxWireTest, QueryReadsStateAndStatusAsTheUser) {
  FakeServer server;
  const HylafaxJobState job = QueryHylafaxJob(kLocalhost, server.Port(), "alice", "17");
  EXPECT_EQ(job.state, "SLEEPING");
  EXPECT_EQ(job.status, "Busy signal detected");
  // The whole session is checked, so any extra command sent by the query fails the test.
  EXPECT_EQ(
      Lines(server.Received()),
      (std::vector<std::string>{"USER alice", "JOB 17", "JPARM STATE", "JPARM STATUS", "QUIT"}));
}

TEST_F(HylafaxWireTest, KillLogsInAsTheOwnerAndKillsTheJob) {
  FakeServer server;
  KillHylafaxJob(kLocalhost, server.Port(), "alice", "17");
  EXPECT_EQ(Lines(server.Received()), (std::vector<std::string>{"USER alice", "JKILL 17", "QUIT"}));
}

TEST_F(HylafaxWireTest, AKillTheServerRefusesSaysWhy) {
  FakeServer server(kGreeting, {{"JKILL", "504 Job 17 is not yours.\r\n"}});
  try {
    KillHylafaxJob(kLocalhost, server.Port(), "alice", "17");
    FAIL() << "the refusal went unnoticed";
  } catch (const ComponentError& error) {
    EXPECT_EQ(error.Number(), faxerr::kServerRefused);
    EXPECT_STREQ(error.what(), "504 Job 17 is not yours.");
  }
}

struct CancelCase {
  const char* name;
  std::vector<FakeServer::Reply> replies;
  // canceledOn also decides whether JSUBM must appear on the wire; see the last check of the test.
  const char* canceledOn;              // the command cupsd's SIGTERM arrives with
  std::vector<std::string> lastLines;  // what the session ends with
  std::string reason;                  // PORT stands for the server's port
};

class HylafaxCancelTest : public HylafaxWireTest,
                          public ::testing::WithParamInterface<CancelCase> {};

// The submission runs in a child that takes SIGTERM as the backend does; it reports the error
// number and reason it ended with on a pipe.
TEST_P(HylafaxCancelTest, SendsNothingMoreAndKillsWhatTheServerTook) {
  const CancelCase& c = GetParam();
  FakeServer server(kGreeting, c.replies);
  // The child writes "number reason" into report and the parent reads it until end of file.
  int report[2];
  int go[2];  // the child starts once the server knows whom to cancel
  ASSERT_EQ(pipe(report), 0);
  ASSERT_EQ(pipe(go), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // In the child: the read end of report is closed, the term handling is installed before any
  // work, and the submission starts only after one byte arrives on go.
  if (child == 0) {
    close(report[0]);
    CancelJobOnTerm();
    char start = 0;
    // A failed read means the parent never gave the go, so the child exits without reporting.
    if (read(go[0], &start, 1) != 1) _exit(1);
    // number stays 0 and reason stays empty when the submission ends without an exception.
    int number = 0;
    std::string reason;
    try {
      SubmitToHylafax(kLocalhost, server.Port(), Job());
    } catch (const ComponentError& error) {
      number = error.Number();
      reason = error.what();
    }
    const std::string said = std::to_string(number) + " " + reason;
    // _exit leaves without running destructors or exit handlers, and the exit status tells whether
    // the whole report was written.
    _exit(write(report[1], said.data(), said.size()) == static_cast<ssize_t>(said.size()) ? 0 : 1);
  }
  // The parent closes its write end so that reading report ends once the child has exited.
  close(report[1]);
  // The FakeServer is given the command and the child's pid before the child is released, so the
  // cancel is armed before the first command can arrive.
  server.CancelOn(c.canceledOn, child);
  ASSERT_EQ(write(go[1], "g", 1), 1);
  close(go[0]);
  close(go[1]);
  std::string said;
  char block[512];
  // Reads until end of file; with both write ends closed, that comes when the child exits.
  for (ssize_t got; (got = read(report[0], block, sizeof block)) > 0;)
    said.append(block, static_cast<std::size_t>(got));
  close(report[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);

  // The port is known only once the server runs, so the expected reason is completed here; only
  // the first occurrence is replaced.
  std::string reason = c.reason;
  if (const std::size_t at = reason.find("PORT"); at != std::string::npos)
    reason.replace(at, 4, std::to_string(server.Port()));
  EXPECT_EQ(said, std::to_string(faxerr::kJobCanceled) + " " + reason);
  const std::vector<std::string> lines = Lines(server.Received());
  // The size check comes first so that the iterator arithmetic below never goes before begin.
  ASSERT_GE(lines.size(), c.lastLines.size());
  EXPECT_EQ(std::vector<std::string>(lines.end() - c.lastLines.size(), lines.end()), c.lastLines);
  // JSUBM must be on the wire exactly when the cancel came with JSUBM; a cancel before it must
  // stop the session before the job is submitted.
  EXPECT_EQ(server.Received().find("JSUBM") != std::string::npos,
            std::string(c.canceledOn) == "JSUBM");
}

void PrintTo(const CancelCase& c, std::ostream* out) { *out << c.name; }

// Canceled before JSUBM, the session ends at the dialstring, with no JKILL and no QUIT. Canceled
// at JSUBM, job 17 is killed and the session quits, and the reason reports either the removal or,
// when JKILL is refused, that the job is still queued.
INSTANTIATE_TEST_SUITE_P(
    Moments, HylafaxCancelTest,
    ::testing::Values(
        CancelCase{"before_the_job_is_submitted",
                   {},
                   "JPARM DIALSTRING",
                   {"JPARM DIALSTRING \"+49 (30) 1234-567\""},
                   "The fax was canceled."},
        CancelCase{"while_the_server_takes_the_job",
                   {},
                   "JSUBM",
                   {"JSUBM", "JKILL 17", "QUIT"},
                   "The fax was canceled; HylaFAX job 17 was removed from the fax server "
                   "127.0.0.1:PORT."},
        CancelCase{"when_the_server_will_not_kill_it",
                   {{"JKILL", "504 Job 17 is being sent.\r\n"}},
                   "JSUBM",
                   {"JSUBM", "JKILL 17", "QUIT"},
                   "The fax was canceled, but HylaFAX job 17 is still queued at the fax server "
                   "127.0.0.1:PORT."}),
    [](const ::testing::TestParamInfo<CancelCase>& row) { return row.param.name; });

struct HostileCase {
  const char* name;
  std::string user;
  std::string number;
  // An empty jobId selects a submission with user and number; any other value selects a query for
  // that id as that user.
  std::string jobId;
  int error;
};

class HylafaxHostileValueTest : public HylafaxWireTest,
                                public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HylafaxHostileValueTest, NeverReachesTheWire) {
  const HostileCase& c = GetParam();
  FakeServer server;
  HylafaxSubmission job = Job();
  job.user = c.user;
  job.number = c.number;

  if (c.jobId.empty())
    EXPECT_EQ(ErrorNumberOf([&] { SubmitToHylafax(kLocalhost, server.Port(), job); }), c.error);
  else
    EXPECT_EQ(ErrorNumberOf([&] { QueryHylafaxJob(kLocalhost, server.Port(), c.user, c.jobId); }),
              c.error);
  // No connection and no bytes means every value below is rejected before the client opens a
  // socket.
  EXPECT_EQ(server.Connections(), 0);
  EXPECT_EQ(server.Received(), "");
}

void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }

// Bad numbers, including an empty one, give kInvalidNumber; a bad user or job id gives
// kServerRefused. overlong_user is 101 letters long.
INSTANTIATE_TEST_SUITE_P(
    Values, HylafaxHostileValueTest,
    ::testing::Values(
        HostileCase{"quote_in_number", "alice", "555\" JSUBM", "", faxerr::kInvalidNumber},
        HostileCase{"line_break_in_number", "alice", "555\r\nJSUBM", "", faxerr::kInvalidNumber},
        HostileCase{"backslash_in_number", "alice", "555\\", "", faxerr::kInvalidNumber},
        HostileCase{"escape_in_number", "alice", "555\x1b[2J", "", faxerr::kInvalidNumber},
        HostileCase{"empty_number", "alice", "", "", faxerr::kInvalidNumber},
        HostileCase{"quote_in_user", "al\"ice", "555", "", faxerr::kServerRefused},
        HostileCase{"line_break_in_user", "alice\r\nJNEW", "555", "", faxerr::kServerRefused},
        HostileCase{"space_in_user", "alice JNEW", "555", "", faxerr::kServerRefused},
        HostileCase{"empty_user", "", "555", "", faxerr::kServerRefused},
        HostileCase{"overlong_user", std::string(101, 'a'), "555", "", faxerr::kServerRefused},
        HostileCase{"line_break_in_job_id", "alice", "", "17\r\nJSUBM", faxerr::kServerRefused},
        HostileCase{"letters_in_job_id", "alice", "", "17a", faxerr::kServerRefused},
        HostileCase{"line_break_in_user_of_query", "alice\nJOB 1", "", "17",
                    faxerr::kServerRefused}),
    [](const ::testing::TestParamInfo<HostileCase>& row) { return row.param.name; });

struct RefusalCase {
  const char* name;
  std::string greeting;
  std::vector<FakeServer::Reply> replies;
  std::string reason;
  // An empty stopsAfter means nothing was sent, which is the case when the greeting already
  // refuses.
  std::string stopsAfter;              // the last command sent
  int error = faxerr::kServerRefused;  // a 4xx reply says try later
};

class HylafaxRefusalTest : public HylafaxWireTest,
                           public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(HylafaxRefusalTest, FailsWithTheServersReplyAsTheReason) {
  const RefusalCase& c = GetParam();
  FakeServer server(c.greeting, c.replies);
  try {
    SubmitToHylafax(kLocalhost, server.Port(), Job());
    FAIL() << "the refusal went unnoticed";
  } catch (const ComponentError& error) {
    EXPECT_EQ(error.Number(), c.error);
    EXPECT_EQ(error.what(), c.reason);
  }
  const std::vector<std::string> sent = Lines(server.Received());
  // The last line sent must be the refused command itself, with nothing after it.
  EXPECT_EQ(sent.empty() ? "" : sent.back(), c.stopsAfter) << "the client went on after a refusal";
}

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

// A multi-line reply is joined with spaces. In the control-character case the expected reason
// shows the escape as '?' and ends before the bare line feed. A 200 reply without a job id still
// fails, with the reply quoted after a prefix.
INSTANTIATE_TEST_SUITE_P(
    Replies, HylafaxRefusalTest,
    ::testing::Values(
        RefusalCase{"greeting_says_try_later",
                    "421 Service not available, closing control connection.\r\n",
                    {},
                    "421 Service not available, closing control connection.",
                    "",
                    faxerr::kServerBusy},
        RefusalCase{"greeting_refuses",
                    "530 Service closed to you.\r\n",
                    {},
                    "530 Service closed to you.",
                    ""},
        RefusalCase{"login_refused",
                    kGreeting,
                    {{"USER", "530 User alice access denied.\r\n"}},
                    "530 User alice access denied.",
                    "USER alice"},
        RefusalCase{"password_wanted",
                    kGreeting,
                    {{"USER", "331 Password required for alice.\r\n"}},
                    "331 Password required for alice.",
                    "USER alice"},
        RefusalCase{
            "no_passive_mode",
            kGreeting,
            {{"EPSV", "500 EPSV not understood.\r\n"}, {"PASV", "502 PASV not implemented.\r\n"}},
            "502 PASV not implemented.",
            "PASV"},
        RefusalCase{"upload_put_off",
                    kGreeting,
                    {{"STOT", "452 Insufficient storage space, try later.\r\n"}},
                    "452 Insufficient storage space, try later.",
                    "STOT",
                    faxerr::kServerBusy},
        RefusalCase{"upload_refused",
                    kGreeting,
                    {{"STOT", "553 Cannot create temporary file.\r\n"}},
                    "553 Cannot create temporary file.",
                    "STOT"},
        RefusalCase{"number_refused",
                    kGreeting,
                    {{"JPARM DIALSTRING", "503 Permission denied: number not allowed.\r\n"}},
                    "503 Permission denied: number not allowed.",
                    "JPARM DIALSTRING \"+49 (30) 1234-567\""},
        RefusalCase{"full_queue_says_try_later",
                    kGreeting,
                    {{"JSUBM", "451 Failed to submit job 17: the queue is full.\r\n"}},
                    "451 Failed to submit job 17: the queue is full.",
                    "JSUBM",
                    faxerr::kServerBusy},
        RefusalCase{
            "multi_line_refusal",
            kGreeting,
            {{"JSUBM", "504-Cannot submit job 17;\r\n504-the queue is full\r\n504 try later.\r\n"}},
            "504-Cannot submit job 17; 504-the queue is full 504 try later.",
            "JSUBM"},
        RefusalCase{"reply_with_control_characters",
                    kGreeting,
                    {{"JSUBM", "554 no\x1b[2J\nATTR: job-state=done\r\n"}},
                    "554 no?[2J",
                    "JSUBM"},
        RefusalCase{"no_job_id",
                    kGreeting,
                    {{"JSUBM", "200 Fine.\r\n"}},
                    "the fax server gave no job id: 200 Fine.",
                    "JSUBM"}),
    [](const ::testing::TestParamInfo<RefusalCase>& row) { return row.param.name; });

struct UnreachableCase {
  const char* name;
  std::string greeting;
  // An empty greeting or an empty reply means the FakeServer says nothing at that point.
  std::vector<FakeServer::Reply> replies;
};

class HylafaxUnreachableTest : public HylafaxWireTest,
                               public ::testing::WithParamInterface<UnreachableCase> {};

TEST_P(HylafaxUnreachableTest, IsUnreachableWithinTheStepTimeout) {
  const UnreachableCase& c = GetParam();
  FakeServer server(c.greeting, c.replies);
  const auto start = Clock::now();
  EXPECT_EQ(ErrorNumberOf([&] { SubmitToHylafax(kLocalhost, server.Port(), Job()); }),
            faxerr::kServerUnreachable);
  // Every case must end within one step timeout plus two seconds, including a 100,000-byte line
  // without CRLF and a reply of 1000 continuation lines that never ends.
  EXPECT_LT(Clock::now() - start, kHylafaxStepTimeout + std::chrono::seconds(2));
}

void PrintTo(const UnreachableCase& c, std::ostream* out) { *out << c.name; }

INSTANTIATE_TEST_SUITE_P(
    Servers, HylafaxUnreachableTest,
    ::testing::Values(
        UnreachableCase{"silent_from_the_start", "", {}},
        UnreachableCase{"silent_after_the_document", kGreeting, {{"JPARM DOCUMENT", ""}}},
        UnreachableCase{
            "silent_after_the_upload", kGreeting, {{"STOT", "150 FILE: /tmp/doc1.tif\r\n"}}},
        UnreachableCase{"another_protocol", "SSH-2.0-OpenSSH_9.2\r\n", {}},
        UnreachableCase{"endless_line", std::string(100 * 1000, 'x'), {}},
        UnreachableCase{"endless_reply",
                        [] {
                          std::string lines;
                          for (int i = 0; i < 1000; ++i) lines += "220-more\r\n";
                          return lines;
                        }(),
                        {}}),
    [](const ::testing::TestParamInfo<UnreachableCase>& row) { return row.param.name; });

TEST(HylafaxProtocolTest, ReadsWhatTheServerNames) {
  using namespace hylafax;
  // The EPSV port sits between the delimiters, whatever character they are. Port 0, ports above
  // 65535 and ports that are not digits give no port.
  EXPECT_EQ(ExtendedPassivePort("229 Entering Extended Passive Mode (|||36707|)"), 36707);
  EXPECT_EQ(ExtendedPassivePort("229 Entering Extended Passive Mode (!!!4559!)"), 4559);
  EXPECT_EQ(ExtendedPassivePort("229 (|||0|)"), std::nullopt);
  EXPECT_EQ(ExtendedPassivePort("229 (|||65536|)"), std::nullopt);
  EXPECT_EQ(ExtendedPassivePort("229 (|||12x|)"), std::nullopt);
  // The PASV port is the fifth field times 256 plus the sixth, so 17,203 gives 4555. A field above
  // 255 or a missing field gives no port.
  EXPECT_EQ(PassivePort("227 Entering Passive Mode (127,0,0,1,17,203)"), 17 * 256 + 203);
  EXPECT_EQ(PassivePort("227 (127,0,0,1,256,1)"), std::nullopt);
  EXPECT_EQ(PassivePort("227 (127,0,0,1,17)"), std::nullopt);
  // The file name follows "FILE: " in both the 150 and the 226 replies, and a name containing a
  // quote is rejected.
  EXPECT_EQ(UploadedFileName("226 Transfer complete (FILE: /tmp/doc1.tif)."), "/tmp/doc1.tif");
  EXPECT_EQ(UploadedFileName("150 FILE: /tmp/doc1.tif (Opening new data connection)."),
            "/tmp/doc1.tif");
  EXPECT_EQ(UploadedFileName("226 (FILE: /tmp/doc\"1.tif)."), std::nullopt);
  // The id must be all digits and be followed by "submitted".
  EXPECT_EQ(SubmittedJobId("200 Job 17 submitted."), "17");
  EXPECT_EQ(SubmittedJobId("200 Job 17x submitted."), std::nullopt);
  EXPECT_EQ(SubmittedJobId("200 Job 17 created."), std::nullopt);
  // Job ids beyond 32 bits are the server's to give; the client keeps them as text.
  EXPECT_EQ(SubmittedJobId("200 Job 12345678901 submitted."), "12345678901");
  // Twenty digits, here 2^64 - 1, are still taken; the 21-digit id below is not.
  EXPECT_EQ(SubmittedJobId("200 Job 18446744073709551615 submitted."), "18446744073709551615");
  EXPECT_EQ(SubmittedJobId("200 Job 123456789012345678901 submitted."), std::nullopt);
}

TEST(HylafaxProtocolTest, WritesTheKillTimeAsDaysHoursMinutes) {
  using hylafax::RelativeTime;
  using std::chrono::minutes;
  // The output is days, hours and minutes, two digits each: 26 * 60 + 3 minutes is 1 day 2 hours 3
  // minutes, giving "010203".
  EXPECT_EQ(RelativeTime(minutes(1)), "000001");
  EXPECT_EQ(RelativeTime(minutes(3 * 60)), "000300");
  EXPECT_EQ(RelativeTime(minutes(26 * 60 + 3)), "010203");
  // One minute short of 100 days is the largest value that fits, 99 days 23 hours 59 minutes; 100
  // days and zero minutes give no value.
  EXPECT_EQ(RelativeTime(minutes(100 * 24 * 60 - 1)), "992359");
  EXPECT_EQ(RelativeTime(minutes(100 * 24 * 60)), std::nullopt);
  EXPECT_EQ(RelativeTime(minutes(0)), std::nullopt);
}

}  // namespace
}  // namespace tamberlo::fax
