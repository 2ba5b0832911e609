// The backend's decisions that need no cupsd: what an error does to the job, which transport a
// queue's value names, what efax's exit status means, whose account a job runs as, and how
// files reach a folder.
#include <cups/backend.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/component_error.h"
#include "common/error_number.h"
#include "fake_hylafax_server.h"
#include "faxservice/backend/exit_codes.h"
#include "faxservice/backend/hylafax_listener.h"
#include "faxservice/backend/identity.h"
#include "faxservice/backend/queued_job.h"
#include "faxservice/backend/retry_interval.h"
#include "faxservice/backend/safe_folder.h"
#include "faxservice/backend/supervisor.h"
#include "faxservice/backend/transport_choice.h"
#include "faxservice/backend/transports.h"
#include "faxservice/fax_errors.h"

namespace tamberlo::fax {
namespace {

namespace fs = std::filesystem;
using tamberlo::ErrorNumberOf;

// Names each instance by its row's label, so a failure reads like
// "Table/ExitCodeOfError.NoNumberHolds"; labels must therefore be unique within a table and made
// only of letters, digits and underscores.
template <class Case>
std::string LabelOf(const ::testing::TestParamInfo<Case>& test) {
  return test.param.label;
}

// One row of the table: an error number and the CUPS backend exit code it must turn into.
struct ExitCase {
  const char* label;
  int errorNumber;
  int exitCode;
};
// Lets gtest print a failing row by its label instead of dumping the struct's bytes.
void PrintTo(const ExitCase& test, std::ostream* out) { *out << test.label; }
class ExitCodeOfError : public ::testing::TestWithParam<ExitCase> {};

// Hold and cancel both end the run for this job, while retry leaves it for cupsd to run again, so
// each row pins what cupsd does next with the job.
TEST_P(ExitCodeOfError, SaysWhatBecomesOfTheJob) {
  EXPECT_EQ(BackendExitCode(GetParam().errorNumber), GetParam().exitCode);
}

// The last row uses an error number from outside the fax set: anything unknown is retried rather
// than ending or holding the job.
INSTANTIATE_TEST_SUITE_P(
    Table, ExitCodeOfError,
    ::testing::Values(ExitCase{"NoNumberHolds", faxerr::kNoNumber, CUPS_BACKEND_HOLD},
                      ExitCase{"NoTransportHolds", faxerr::kNoTransport, CUPS_BACKEND_HOLD},
                      ExitCase{"InvalidTransportHolds", faxerr::kInvalidTransport,
                               CUPS_BACKEND_HOLD},
                      ExitCase{"ServerDownRetries", faxerr::kServerUnreachable, CUPS_BACKEND_RETRY},
                      ExitCase{"ServerBusyRetries", faxerr::kServerBusy, CUPS_BACKEND_RETRY},
                      // cupsd has set the state of a job it canceled, held or stopped.
                      ExitCase{"CanceledChangesNothing", faxerr::kJobCanceled, CUPS_BACKEND_OK},
                      ExitCase{"BusyRetries", faxerr::kLineBusy, CUPS_BACKEND_RETRY},
                      ExitCase{"BrokenCallRetries", faxerr::kCallFailed, CUPS_BACKEND_RETRY},
                      ExitCase{"LocalFailureRetries", faxerr::kLocalFailure, CUPS_BACKEND_RETRY},
                      ExitCase{"DeadModemStopsTheQueue", faxerr::kModemDead, CUPS_BACKEND_STOP},
                      ExitCase{"BadNumberEnds", faxerr::kInvalidNumber, CUPS_BACKEND_CANCEL},
                      ExitCase{"BadDocumentEnds", faxerr::kUnreadableDocument, CUPS_BACKEND_CANCEL},
                      ExitCase{"ServerRefusalEnds", faxerr::kServerRefused, CUPS_BACKEND_CANCEL},
                      ExitCase{"FarEndRefusalEnds", faxerr::kFarEndRefused, CUPS_BACKEND_CANCEL},
                      ExitCase{"UnsafeFolderEnds", faxerr::kUnsafeDestination, CUPS_BACKEND_CANCEL},
                      // Over a time budget or crashed: the queue goes on with the next job.
                      ExitCase{"StoppedJobEnds", faxerr::kJobStopped, CUPS_BACKEND_CANCEL},
                      ExitCase{"UnknownRetries", errnum::kOperationFailed, CUPS_BACKEND_RETRY}),
    LabelOf<ExitCase>);

// A cupsd.conf text and the retry interval, in seconds, expected from it.
struct IntervalCase {
  const char* label;
  const char* config;
  int seconds;
};
void PrintTo(const IntervalCase& test, std::ostream* out) { *out << test.label; }
class CupsdRetryIntervalIn : public ::testing::TestWithParam<IntervalCase> {};

// From the rows, 30 s is the default when the key is missing, zero, not a number or too large; a
// line may be indented and end in "\r"; of several valid lines the last wins, but an invalid later
// line ("9x") leaves the earlier value (2); a longer key or a commented line does not count.
TEST_P(CupsdRetryIntervalIn, IsWhatCupsdWouldUse) {
  EXPECT_EQ(RetryIntervalIn(GetParam().config), GetParam().seconds);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CupsdRetryIntervalIn,
    ::testing::Values(IntervalCase{"Unset", "LogLevel warn\nJobRetryLimit 5\n", 30},
                      IntervalCase{"Set", "Listen /s\n  JobRetryInterval\t120 \r\nBrowsing No",
                                   120},
                      IntervalCase{"LastWins", "JobRetryInterval 5\nJobRetryInterval 7", 7},
                      IntervalCase{"NotANumber", "JobRetryInterval 2\nJobRetryInterval 9x", 2},
                      IntervalCase{"Zero", "JobRetryInterval 0", 30},
                      IntervalCase{"OtherKey", "JobRetryIntervalX 9\n#JobRetryInterval 8", 30},
                      IntervalCase{"Overflow", "JobRetryInterval 99999999999999", 30}),
    LabelOf<IntervalCase>);

// The two queue option texts, for the page-making and the whole-job budget, and the seconds
// expected from each.
struct BudgetCase {
  const char* label;
  const char* pages;
  const char* job;
  long long pagesSeconds;
  long long jobSeconds;
};
void PrintTo(const BudgetCase& test, std::ostream* out) { *out << test.label; }
class QueueBudgets : public ::testing::TestWithParam<BudgetCase> {};

// From the rows, an unset or non-numeric value takes 300 s and 7200 s; values are clamped into
// 5..86400 for pages and 10..604800 for the job, so "86401" gives 86400 and a 20-digit number
// gives the upper bound too.
TEST_P(QueueBudgets, AreTheQueuesWithinBounds) {
  const JobBudgets budgets = BudgetsOf(GetParam().pages, GetParam().job);
  EXPECT_EQ(budgets.pages.count(), GetParam().pagesSeconds);
  EXPECT_EQ(budgets.job.count(), GetParam().jobSeconds);
}

INSTANTIATE_TEST_SUITE_P(Table, QueueBudgets,
                         ::testing::Values(BudgetCase{"Unset", "", "", 300, 7200},
                                           BudgetCase{"Set", "600", "10800", 600, 10800},
                                           BudgetCase{"NotANumber", "5m", "abc", 300, 7200},
                                           BudgetCase{"TooSmall", "0", "-4", 5, 10},
                                           BudgetCase{"TooLarge", "86401", "99999999999999999999",
                                                      86400, 604800}),
                         LabelOf<BudgetCase>);

// RunSupervised with the test's stderr caught in a file, as cupsd's status pipe would take it.
struct Supervised {
  // Stays -1 when RunSupervised throws instead of returning.
  int exitCode = -1;
  // Zero unless RunSupervised threw; then the thrown error's number.
  int errorNumber = 0;
  // Everything that reached stderr during the run, at most the first 8192 bytes.
  std::string statusLines;
};

// Swaps stderr for a temporary file around one RunSupervised call with default budgets, then reads
// back what was written to it.
Supervised RunCaught(const std::function<int()>& job) {
  Supervised result;
  char path[] = "/tmp/tsv-status.XXXXXX";
  // The file is created and opened here, then unlinked at once: it lives only through the
  // descriptor and vanishes at close, even if an assertion stops the test early.
  const int caught = mkstemp(path);
  unlink(path);
  // Keeps the real stderr so it can be put back; without the restore, gtest's own later output
  // would land in the file too.
  const int saved = dup(STDERR_FILENO);
  dup2(caught, STDERR_FILENO);
  // ErrorNumberOf turns an error thrown out of RunSupervised into its number, so both outcomes end
  // up in the result.
  result.errorNumber = ErrorNumberOf([&] { result.exitCode = RunSupervised(JobBudgets{}, job); });
  dup2(saved, STDERR_FILENO);
  close(saved);
  char block[8192];
  // pread from offset 0 because the shared file position now sits at the end of what was written;
  // a failed read gives an empty string.
  const ssize_t got = pread(caught, block, sizeof block, 0);
  result.statusLines.assign(block, got > 0 ? static_cast<std::size_t>(got) : 0);
  close(caught);
  return result;
}

// Whatever the job's child writes, cupsd gets only whole status lines of the backend's kinds.
TEST(SupervisedJob, PassesOnlyTheBackendsStatusLinesAndItsExitCode) {
  // The child writes fourteen lines; only four may come through, in their order.
  const Supervised result = RunCaught([] {
    // Dropped, from the expectation: STATE and ATTR lines, PAGE lines other than "PAGE: total"
    // with a plain number, a line with an escape character, a 2000-character line, a line of no
    // kind, and the last line because no newline ends it.
    const std::string written =
        "INFO: drawing\n"
        "STATE: +paused\n"         // a printer state the job may not set
        "ATTR: marker-levels=1\n"  // nor printer attributes
        "PAGE: 4242\n"             // only the total, as a number
        "PAGE: total 12x\n"
        "ERROR: a \x1b[2Jterminal trick\n"  // no control characters
        "WARNING: " +
        std::string(2000, 'w') + "\n" +  // nor endless lines
        "no kind at all\n"
        "PAGE: total 3\n"
        "DEBUG: efax: ok\n"
        "WARNING: Fax of 3 pages left in /x\n"
        "ERROR: never ended";
    // Returns retry only after the write got through, so the exit code check also shows the
    // child's code passed through unchanged.
    return write(STDERR_FILENO, written.data(), written.size()) > 0 ? CUPS_BACKEND_RETRY : 0;
  });
  EXPECT_EQ(result.errorNumber, 0);
  EXPECT_EQ(result.exitCode, CUPS_BACKEND_RETRY);
  // Only these four lines, each whole and newline-ended, may reach cupsd's status pipe.
  EXPECT_EQ(result.statusLines,
            "INFO: drawing\nPAGE: total 3\nDEBUG: efax: ok\nWARNING: Fax of 3 pages left in /x\n");
}

// A child killed by a signal becomes an error of the job, and what it wrote before dying is still
// passed on.
TEST(SupervisedJob, ACrashedChildEndsTheJobAfterWhatItSaidSoFar) {
#if defined(__SANITIZE_ADDRESS__)
  // Under AddressSanitizer the crash is reported and the process exits instead of dying by
  // SIGSEGV, which this test depends on.
  GTEST_SKIP() << "an instrumented build reports a crash itself and exits, not by the signal";
#endif
  const Supervised result = RunCaught([] {
    // Written before the crash; it must still reach the status lines.
    std::fputs("PAGE: total 1\n", stderr);
    const rlimit noCore{0, 0};
    // A core size limit of zero keeps the crash from leaving a core file behind.
    setrlimit(RLIMIT_CORE, &noCore);
    // The return after this line is never reached.
    raise(SIGSEGV);
    return 0;
  });
  // kJobStopped, which the exit code table above turns into a cancel, so the queue moves on to its
  // next job.
  EXPECT_EQ(result.errorNumber, faxerr::kJobStopped);
  EXPECT_EQ(result.statusLines, "PAGE: total 1\n");
}

// One queue value and how it must be taken apart; for refused rows the fields after the error
// number are not compared.
struct TransportCase {
  const char* label;
  std::string value;
  // On refusal only this number is checked.
  int errorNumber;  // 0: accepted as below
  TransportKind kind;
  std::string where;
  int port;
  // Only the sip rows set a user; the other kinds must leave it empty.
  std::string user = {};
};
void PrintTo(const TransportCase& test, std::ostream* out) { *out << test.label; }
class QueueTransportValue : public ::testing::TestWithParam<TransportCase> {};

TEST_P(QueueTransportValue, IsTakenApartOrRefused) {
  const TransportCase& test = GetParam();
  TransportChoice choice;
  // ErrorNumberOf gives 0 when ParseTransport returns normally, and the thrown number otherwise.
  EXPECT_EQ(ErrorNumberOf([&] { choice = ParseTransport(test.value); }), test.errorNumber);
  if (test.errorNumber != 0) return;
  EXPECT_EQ(choice.kind, test.kind);
  EXPECT_EQ(choice.where, test.where);
  EXPECT_EQ(choice.port, test.port);
  EXPECT_EQ(choice.user, test.user);
}

// Short names keep each row of the table on a line or two.
constexpr auto H = TransportKind::Hylafax;
constexpr auto O = TransportKind::Outbox;
constexpr auto S = TransportKind::Sip;
constexpr int kBad = faxerr::kInvalidTransport;
// From the rows, hylafax defaults to port 4559 and sip to 5060; a bracketed IPv6 host is taken
// apart for hylafax but refused for sip; efax must name something under /dev without "..", outbox
// needs an absolute path, and line breaks, 2000-character values and a 65-character sip user are
// all refused.
INSTANTIATE_TEST_SUITE_P(
    Values, QueueTransportValue,
    ::testing::Values(
        TransportCase{"HylafaxDefaultPort", "hylafax://localhost", 0, H, "localhost", 4559},
        TransportCase{"HylafaxPort", "hylafax://fax.example.org:4600", 0, H, "fax.example.org",
                      4600},
        TransportCase{"HylafaxIpv4", "hylafax://127.0.0.1:4559", 0, H, "127.0.0.1", 4559},
        TransportCase{"HylafaxIpv6", "hylafax://[::1]:4560", 0, H, "::1", 4560},
        TransportCase{"Efax", "efax:/dev/ttyS0", 0, TransportKind::Efax, "/dev/ttyS0", 0},
        TransportCase{"Outbox", "outbox:/var/spool/fax", 0, O, "/var/spool/fax", 0},
        TransportCase{"Loopback", "loopback:/home/a/Faxes", 0, TransportKind::Loopback,
                      "/home/a/Faxes", 0},
        TransportCase{"Empty", "", faxerr::kNoTransport, O, "", 0},
        TransportCase{"UnknownScheme", "smtp://mail", faxerr::kInvalidTransport, O, "", 0},
        TransportCase{"HylafaxNoHost", "hylafax://", faxerr::kInvalidTransport, O, "", 0},
        TransportCase{"HylafaxPortZero", "hylafax://h:0", faxerr::kInvalidTransport, O, "", 0},
        TransportCase{"HylafaxPortTooBig", "hylafax://h:65536", faxerr::kInvalidTransport, O, "",
                      0},
        TransportCase{"HylafaxEmptyPort", "hylafax://h:", faxerr::kInvalidTransport, O, "", 0},
        TransportCase{"HylafaxPath", "hylafax://h/x", faxerr::kInvalidTransport, O, "", 0},
        TransportCase{"HylafaxOptionLikeHost", "hylafax://-oProxy", faxerr::kInvalidTransport, O,
                      "", 0},
        TransportCase{"HylafaxUserPart", "hylafax://u@h", faxerr::kInvalidTransport, O, "", 0},
        TransportCase{"EfaxOutsideDev", "efax:/etc/passwd", faxerr::kInvalidTransport, O, "", 0},
        TransportCase{"EfaxGoesUp", "efax:/dev/../etc/shadow", faxerr::kInvalidTransport, O, "", 0},
        TransportCase{"EfaxSpace", "efax:/dev/tty S0", faxerr::kInvalidTransport, O, "", 0},
        TransportCase{"OutboxRelative", "outbox:spool", faxerr::kInvalidTransport, O, "", 0},
        TransportCase{"LineBreak", "outbox:/tmp/a\nb", faxerr::kInvalidTransport, O, "", 0},
        TransportCase{"TooLong", "outbox:/" + std::string(2000, 'a'), faxerr::kInvalidTransport, O,
                      "", 0},
        TransportCase{"SipDefaultPort", "sip:fax@pbx.example", 0, S, "pbx.example", 5060, "fax"},
        TransportCase{"SipPort", "sip:fax@pbx.example:5080", 0, S, "pbx.example", 5080, "fax"},
        TransportCase{"SipUnreservedUser", "sip:Fax.1-a_b~c@10.0.0.2:1", 0, S, "10.0.0.2", 1,
                      "Fax.1-a_b~c"},
        TransportCase{"SipNoUser", "sip:@pbx", kBad, O, "", 0},
        TransportCase{"SipNoAt", "sip:pbx.example", kBad, O, "", 0},
        TransportCase{"SipNoHost", "sip:fax@", kBad, O, "", 0},
        TransportCase{"SipTwoAts", "sip:fax@a@pbx", kBad, O, "", 0},
        TransportCase{"SipUserWithColon", "sip:fax:secret@pbx", kBad, O, "", 0},
        TransportCase{"SipUserWithSpace", "sip:f x@pbx", kBad, O, "", 0},
        TransportCase{"SipUserEscaped", "sip:f%40x@pbx", kBad, O, "", 0},
        TransportCase{"SipUserTooLong", "sip:" + std::string(65, 'u') + "@pbx", kBad, O, "", 0},
        TransportCase{"SipIpv6", "sip:fax@[::1]:5060", kBad, O, "", 0},
        TransportCase{"SipPortZero", "sip:fax@pbx:0", kBad, O, "", 0},
        TransportCase{"SipPortTooBig", "sip:fax@pbx:65536", kBad, O, "", 0},
        TransportCase{"SipParameters", "sip:fax@pbx;transport=tcp", kBad, O, "", 0},
        TransportCase{"SipOptionLikeHost", "sip:fax@-pbx", kBad, O, "", 0},
        TransportCase{"SipSchemeSlashes", "sip://fax@pbx", kBad, O, "", 0}),
    LabelOf<TransportCase>);

// An empty value must be refused with a message that shows both the lpadmin command and the sip
// form; returning normally fails the test.
TEST(QueueTransportValue, WithoutOneTheMessageSaysHowToSetIt) {
  try {
    ParseTransport("");
    ADD_FAILURE() << "accepted";
  } catch (const ComponentError& error) {
    EXPECT_NE(std::string(error.what()).find("lpadmin -p QUEUE -o fax-transport-default="),
              std::string::npos)
        << error.what();
    EXPECT_NE(std::string(error.what()).find("sip:USER@HOST[:PORT]"), std::string::npos)
        << error.what();
  }
}

// An exit status of efax, the error number it must map to, and the backend exit code that error
// gives.
struct EfaxCase {
  const char* label;
  int exitStatus;
  int errorNumber;
  int exitCode;
};
void PrintTo(const EfaxCase& test, std::ostream* out) { *out << test.label; }
class EfaxExitStatus : public ::testing::TestWithParam<EfaxCase> {};

// The exit code is checked only when there is an error, so the Sent row's CUPS_BACKEND_OK is never
// compared.
TEST_P(EfaxExitStatus, BecomesWhatHappensToTheJob) {
  const EfaxOutcome outcome = EfaxOutcomeOf(GetParam().exitStatus);
  EXPECT_EQ(outcome.errorNumber, GetParam().errorNumber);
  if (outcome.errorNumber != 0) {
    EXPECT_EQ(BackendExitCode(outcome.errorNumber), GetParam().exitCode);
  }
}

// Only 1 (busy) is retried and only 4 stops the queue; 2, 3, 5 and any unknown status end the job
// as refused by the far end.
INSTANTIATE_TEST_SUITE_P(
    Table, EfaxExitStatus,
    ::testing::Values(EfaxCase{"Sent", 0, 0, CUPS_BACKEND_OK},
                      EfaxCase{"BusyRetries", 1, faxerr::kLineBusy, CUPS_BACKEND_RETRY},
                      EfaxCase{"FailedEnds", 2, faxerr::kFarEndRefused, CUPS_BACKEND_CANCEL},
                      EfaxCase{"ProtocolErrorEnds", 3, faxerr::kFarEndRefused, CUPS_BACKEND_CANCEL},
                      EfaxCase{"ModemDeadStopsTheQueue", 4, faxerr::kModemDead, CUPS_BACKEND_STOP},
                      EfaxCase{"SignalEnds", 5, faxerr::kFarEndRefused, CUPS_BACKEND_CANCEL},
                      EfaxCase{"UnknownEnds", 77, faxerr::kFarEndRefused, CUPS_BACKEND_CANCEL}),
    LabelOf<EfaxCase>);

// A job runs as its owner only where cupsd authenticated the owner: the queue's policy is the
// project's and the job came from this machine; it goes out under the owner's name wherever
// cupsd authenticated it. "nobody" stands for any local account.
struct IdentityCase {
  // The row's name, used as the test name.
  const char* label;
  // The queue's policy name; the owner's account is used only under "tamberlo-fax".
  std::string policy;
  // The job's owner as cupsd names it; empty for a job with none.
  std::string owner;
  // Where the job came from; only "localhost" counts as this machine in the rows.
  std::string host;
  // The local account the job must run as.
  std::string account;
  // The name the fax must go out under.
  std::string sender;
};
void PrintTo(const IdentityCase& test, std::ostream* out) { *out << test.label; }
class JobIdentity : public ::testing::TestWithParam<IdentityCase> {};

// QueuedJob is built from owner, title and phone, as the number rows show; the host is set
// afterwards.
TEST_P(JobIdentity, IsTheAuthenticatedLocalOwnerElseLp) {
  QueuedJob job{GetParam().owner, "Fax", ""};
  job.host = GetParam().host;
  const Identity identity = IdentityForJob(job, GetParam().policy);
  EXPECT_EQ(identity.name, GetParam().account);
  EXPECT_EQ(identity.sender, GetParam().sender);
}

// From the rows, the owner's account is used only with the project's policy, host "localhost", and
// an owner that is neither root nor empty, and lp otherwise; the sender is the owner under the
// project's policy whatever the host, root and account-less names included, and lp when the policy
// differs or no owner is known.
INSTANTIATE_TEST_SUITE_P(
    Owners, JobIdentity,
    ::testing::Values(
        IdentityCase{"LocalOwnerUnderThePolicy", "tamberlo-fax", "nobody", "localhost", "nobody",
                     "nobody"},
        IdentityCase{"ClaimedNameUnderAnotherPolicy", "default", "nobody", "localhost", "lp", "lp"},
        IdentityCase{"NoPolicyKnown", "", "nobody", "localhost", "lp", "lp"},
        IdentityCase{"RemoteUser", "tamberlo-fax", "nobody", "ws7.office.lan", "lp", "nobody"},
        IdentityCase{"RemoteAddress", "tamberlo-fax", "nobody", "192.168.1.7", "lp", "nobody"},
        IdentityCase{"NoHostKnown", "tamberlo-fax", "nobody", "", "lp", "nobody"},
        IdentityCase{"Root", "tamberlo-fax", "root", "localhost", "lp", "root"},
        IdentityCase{"RemoteUserWithoutAccount", "tamberlo-fax", "towz-nobody", "ws7.office.lan",
                     "lp", "towz-nobody"},
        IdentityCase{"NoOwnerKnown", "tamberlo-fax", "", "localhost", "lp", "lp"}),
    LabelOf<IdentityCase>);

// A job as owner, title and phone, and the queue's switch for taking the number from a title.
struct NumberSource {
  const char* label;
  QueuedJob job;
  bool titleIsNumber;  // the queue's fax-number-from-title-default
  // kNoNumber holds the job, kInvalidNumber cancels it, 0 accepts it.
  int errorNumber;
  // The number expected back; empty whenever NumberOf throws.
  std::string number;
};
void PrintTo(const NumberSource& test, std::ostream* out) { *out << test.label; }
class JobNumber : public ::testing::TestWithParam<NumberSource> {};

// Starts empty, so an error leaves it empty and the last check also covers the thrown cases.
TEST_P(JobNumber, ComesFromThePhoneElseANumericTitleWhenTheQueueSaysSo) {
  std::string number;
  EXPECT_EQ(ErrorNumberOf([&] { number = NumberOf(GetParam().job, GetParam().titleIsNumber); }),
            GetParam().errorNumber);
  EXPECT_EQ(number, GetParam().number);
}

constexpr bool kTitles = true;
constexpr bool kNoTitles = false;

// From the rows, a phone wins over any title; a title counts only when the queue says so and it
// has at least six digits ("110-99" and "112" hold); a phone of "12" cancels while "112" is taken;
// "/" becomes "-"; a "Custom." prefix is stripped, and "None" counts as no phone, so the title can
// still be used.
INSTANTIATE_TEST_SUITE_P(
    Sources, JobNumber,
    ::testing::Values(
        NumberSource{"Phone", {"a", "Fax", "+49 30 1234"}, kNoTitles, 0, "+49 30 1234"},
        NumberSource{"PhoneBeforeTitle", {"a", "5551234", "123"}, kTitles, 0, "123"},
        NumberSource{"ShortPhone", {"a", "Fax", "112"}, kNoTitles, 0, "112"},
        NumberSource{"NumericTitle", {"a", "030-1234", ""}, kTitles, 0, "030-1234"},
        NumberSource{"NumericTitleOfSixDigits", {"a", "12 34 56", ""}, kTitles, 0, "12 34 56"},
        NumberSource{"NumericTitleHoldsUnlessTheQueueSays",
                     {"a", "030-1234", ""},
                     kNoTitles,
                     faxerr::kNoNumber,
                     ""},
        NumberSource{"EmergencyTitleHolds", {"a", "112", ""}, kTitles, faxerr::kNoNumber, ""},
        NumberSource{"TitleOfFiveDigitsHolds", {"a", "110-99", ""}, kTitles, faxerr::kNoNumber, ""},
        NumberSource{"TextTitleHolds", {"a", "Fax", ""}, kTitles, faxerr::kNoNumber, ""},
        NumberSource{"NothingHolds", {"a", "", ""}, kTitles, faxerr::kNoNumber, ""},
        NumberSource{
            "BadPhoneEnds", {"a", "123", "123\nJSUBM"}, kNoTitles, faxerr::kInvalidNumber, ""},
        NumberSource{
            "PhoneIsNormalized", {"a", "Fax", "030/123 4567"}, kNoTitles, 0, "030-123 4567"},
        NumberSource{"ShortPhoneEnds", {"a", "0301234", "12"}, kTitles, faxerr::kInvalidNumber, ""},
        // A GTK print dialog sends a typed value as Custom.<value>, and None for nothing typed.
        NumberSource{
            "DialogCustom", {"a", "Fax", "Custom.030/1234567"}, kNoTitles, 0, "030-1234567"},
        NumberSource{
            "DialogCustomBad", {"a", "Fax", "Custom.12ab"}, kNoTitles, faxerr::kInvalidNumber, ""},
        NumberSource{"DialogNoneHolds", {"a", "Fax", "None"}, kTitles, faxerr::kNoNumber, ""},
        NumberSource{"DialogNoneTakesTheTitle", {"a", "030 1234", "None"}, kTitles, 0, "030 1234"},
        NumberSource{
            "DialogEmptyCustomHolds", {"a", "Fax", "Custom."}, kTitles, faxerr::kNoNumber, ""}),
    LabelOf<NumberSource>);

// Folders as the backend finds them: made under a private temp dir owned by root.
class Folders : public ::testing::Test {
 protected:
  // Each test gets a fresh temporary folder, removed with its contents when the fixture goes.
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }
  std::string Path(const std::string& name) const {
    return dir.filePath(name.c_str()).toStdString();
  }
  // Every path the cases build lives under this folder.
  QTemporaryDir dir;
};

// The writer's own folder opens, also when the path has doubled slashes, "." and a trailing slash.
TEST_F(Folders, ARealFolderOfTheWriterOpens) {
  fs::create_directories(Path("a/b"));
  EXPECT_EQ(ErrorNumberOf([&] { OpenSafeFolder(Path("a/b"), getuid()); }), 0);
  EXPECT_EQ(ErrorNumberOf([&] { OpenSafeFolder(Path("a//./b/"), getuid()); }), 0);
}

// A situation built under the test's folder, and the path to open in it.
struct UnsafeCase {
  const char* label;
  std::function<std::string(const std::string& root)> arrange;  // returns the path to open
};
void PrintTo(const UnsafeCase& test, std::ostream* out) { *out << test.label; }
class UnsafeFolder : public Folders, public ::testing::WithParamInterface<UnsafeCase> {};

// Uid 65534 writes here, which is not the test's own uid, so the owner of each folder on the path
// matters.
TEST_P(UnsafeFolder, IsRefused) {
  const std::string path = GetParam().arrange(dir.path().toStdString());
  // Root's folders are trusted; the writer here is another user, so ownership counts.
  EXPECT_EQ(ErrorNumberOf([&] { OpenSafeFolder(path, 65534); }), faxerr::kUnsafeDestination);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnsafeFolder,
    ::testing::Values(
        UnsafeCase{"LinkAtTheEnd",
                   [](const std::string& root) {
                     // A symlink as the last part of the path.
                     fs::create_directory(root + "/real");
                     fs::create_directory_symlink(root + "/real", root + "/link");
                     return root + "/link";
                   }},
        UnsafeCase{"LinkOnTheWay",
                   [](const std::string& root) {
                     // A symlink in the middle of the path; the folder it leads to is real.
                     fs::create_directories(root + "/real/inner");
                     fs::create_directory_symlink(root + "/real", root + "/link");
                     return root + "/link/inner";
                   }},
        UnsafeCase{"AFile",
                   [](const std::string& root) {
                     // A regular file where a folder is expected.
                     std::ofstream(root + "/file") << "x";
                     return root + "/file";
                   }},
        UnsafeCase{"GoingUp", [](const std::string& root) { return root + "/../etc"; }},
        UnsafeCase{"Relative", [](const std::string&) { return std::string("tmp"); }},
        UnsafeCase{"Missing", [](const std::string& root) { return root + "/gone"; }}),
    LabelOf<UnsafeCase>);

// Who owns a folder and who may write to it: the folders of the writer and root that nobody
// else may write to, and folders shared like /tmp whoever owns them, take files; the rest not.
constexpr uid_t kWriter = 65534;  // nobody
// Owns some folders below; it is neither the writer nor root.
constexpr uid_t kOther = 1;       // daemon

// The drop folder's owner and mode, whether OpenSafeFolder accepts it, and whether the writer can
// then really publish there.
struct SharingCase {
  const char* label;
  uid_t owner;
  mode_t mode;
  // False means the open throws kUnsafeDestination.
  bool accepted;
  // The writer can make files there once root is given up: a file is published to check it.
  bool writable;
};
void PrintTo(const SharingCase& test, std::ostream* out) { *out << test.label; }
class FolderSharing : public Folders, public ::testing::WithParamInterface<SharingCase> {};

// Publishes a file as the writer, in a child that gives root up as the backend does.
bool PublishAsWriter(int folder) {
  // Only the child gives up root, so the test process keeps its rights for the checks after it.
  const pid_t child = fork();
  if (child == 0) {
    // Supplementary groups are dropped first and the group before the user, since once setuid
    // gives up root the process may no longer change its groups; each call must succeed before the
    // next is tried.
    const bool made = setgroups(0, nullptr) == 0 && setgid(kWriter) == 0 && setuid(kWriter) == 0 &&
                      IgnoringErrors([&] {
                        PublishFile(folder, "job-1", ".tif", [](int fd) {
                          // A short write throws, so the publish fails and the child exits 1.
                          if (write(fd, "pages", 5) != 5) throw ComponentError(1);
                        });
                      });
    // _exit keeps the forked child from running gtest's exit handlers and flushing stdio buffers
    // it shares with the parent.
    _exit(made ? 0 : 1);
  }
  // False if fork failed, or the child died by a signal or exited non-zero.
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// Whether the folder opens, and for writable rows also that a file made there as the writer ends
// up private to it.
TEST_P(FolderSharing, DecidesWhetherTheFolderTakesFiles) {
  const SharingCase& test = GetParam();
  const std::string path = Path("drop");
  ASSERT_TRUE(fs::create_directory(path));
  // Owner and group both set to the same id.
  ASSERT_EQ(chown(path.c_str(), test.owner, test.owner), 0);
  ASSERT_EQ(chmod(path.c_str(), test.mode), 0);
  UniqueFd folder;
  EXPECT_EQ(ErrorNumberOf([&] { folder = OpenSafeFolder(path, kWriter); }),
            test.accepted ? 0 : faxerr::kUnsafeDestination);
  // A folder refused, or one the writer cannot create files in, ends the row here.
  if (!test.accepted || !test.writable) return;
  ASSERT_TRUE(PublishAsWriter(folder.Get()));
  struct stat info {};
  // lstat, so a symlink under that name would not count as the published file.
  ASSERT_EQ(lstat((path + "/job-1.tif").c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_uid, kWriter);
  // Owned by the writer, mode 0600, with the 5 bytes "pages".
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(info.st_size, 5);
}

// From the rows, the writer's and root's own folders are taken even when their group may write;
// 01777 is taken whoever owns it; 0777 without the sticky bit is refused for every owner; another
// user's folder is refused unless sticky and shared, and with 01770 it is taken but the writer
// cannot create files there.
INSTANTIATE_TEST_SUITE_P(
    Cases, FolderSharing,
    ::testing::Values(SharingCase{"TheWritersOwn", kWriter, 0700, true, true},
                      // The group is one the owner chose to trust; as before, accepted.
                      SharingCase{"TheWritersGroupWritable", kWriter, 0770, true, true},
                      SharingCase{"RootsOwn", 0, 0755, true, false},
                      SharingCase{"RootsGroupWritable", 0, 0775, true, false},
                      SharingCase{"RootsSharedLikeTmp", 0, 01777, true, true},
                      SharingCase{"AnotherUsersSharedLikeTmp", kOther, 01777, true, true},
                      SharingCase{"TheWritersSharedLikeTmp", kWriter, 01777, true, true},
                      SharingCase{"AnotherUsersSharedWithItsGroup", kOther, 01770, true, false},
                      SharingCase{"WritableByAnyone", 0, 0777, false, false},
                      SharingCase{"TheWritersWritableByAnyone", kWriter, 0777, false, false},
                      SharingCase{"AnotherUsersWritableByAnyone", kOther, 0777, false, false},
                      SharingCase{"AnotherUsersFolder", kOther, 0755, false, false},
                      SharingCase{"AnotherUsersGroupWritable", kOther, 0775, false, false},
                      SharingCase{"AnotherUsersStickyButNotShared", kOther, 01755, false, false}),
    LabelOf<SharingCase>);

// The whole file as bytes; empty when it cannot be opened.
std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The assertion only returns from this helper, so a short write does not stop the calling test by
// itself.
void Write(int fd, const std::string& text) {
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

TEST_F(Folders, PublishedFilesNeverReplaceOneAnother) {
  const UniqueFd folder = OpenSafeFolder(dir.path().toStdString(), getuid());
  std::ofstream(Path("job-7.tif")) << "earlier";
  EXPECT_EQ(PublishFile(folder.Get(), "job-7", ".tif", [](int fd) { Write(fd, "first"); }),
            "job-7-2.tif");
  EXPECT_EQ(PublishFile(folder.Get(), "job-7", ".tif", [](int fd) { Write(fd, "second"); }),
            "job-7-3.tif");
  EXPECT_EQ(Contents(Path("job-7.tif")), "earlier");
  EXPECT_EQ(Contents(Path("job-7-2.tif")), "first");
  EXPECT_EQ(Contents(Path("job-7-3.tif")), "second");
  struct stat info {};
  ASSERT_EQ(stat(Path("job-7-2.tif").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// The writer throws after writing part: the same error number comes out of PublishFile, and no
// file under any name stays in the folder.
TEST_F(Folders, AFileThatFailsHalfWayNeverAppears) {
  const UniqueFd folder = OpenSafeFolder(dir.path().toStdString(), getuid());
  EXPECT_EQ(ErrorNumberOf([&] {
              PublishFile(folder.Get(), "job-8", ".tif", [](int fd) {
                Write(fd, "half");
                throw ComponentError(faxerr::kLocalFailure, "disk full");
              });
            }),
            faxerr::kLocalFailure);
  EXPECT_TRUE(fs::is_empty(dir.path().toStdString()));
}

// Only the listening sockets of the port count: not the server's own end of a connection (a
// session of any user), not a client whose remote port it is, not another port.
TEST(HylafaxListener, OwnersAreThoseOfTheSocketsListeningOnThePort) {
  // Lines in the kernel's /proc/net/tcp form, ports in hex (11CF is 4559, 11D0 is 4560), 0A
  // listening and 01 connected; only entry 0, root's listener on 4559, counts, and the line that
  // is not an entry is skipped.
  std::istringstream ip4(
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
      "inode\n"
      "   0: 00000000:11CF 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 "
      "262 1 0 100 0 0 10 0\n"
      "   1: 0100007F:11CF 0100007F:D431 01 00000000:00000000 00:00000000 00000000  1000        0 "
      "263 1 0 20 4 30 10 -1\n"
      "   2: 0100007F:D431 0100007F:11CF 01 00000000:00000000 00:00000000 00000000  1001        0 "
      "264 1 0 20 4 30 10 -1\n"
      "   3: 0100007F:11D0 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1002        0 "
      "265 1 0 100 0 0 10 0\n"
      "   4: not an entry\n");
  // Root's listener only: the server end of a connection (uid 1000) and the client whose remote
  // port is 4559 (uid 1001) are left out.
  EXPECT_EQ(ListenerOwners(ip4, 4559), std::vector<uid_t>{0});
  std::istringstream ip6(
      "  sl  local_address                         remote_address                        st\n"
      "   0: 00000000000000000000000001000000:11CF 00000000000000000000000000000000:0000 0A "
      "00000000:00000000 00:00000000 00000000 65534        0 1030967 1 0 100 0 0 10 0\n"
      "   1: 00000000000000000000000000000000:11CF 00000000000000000000000000000000:0000 0A "
      "00000000:00000000 00:00000000 00000000    10        0 1030968 1 0 100 0 0 10 0\n");
  // Both IPv6 listeners count, owners in the order of the lines.
  EXPECT_EQ(ListenerOwners(ip6, 4559), (std::vector<uid_t>{65534, 10}));
  EXPECT_TRUE(ListenerOwners(ip6, 4560).empty());
}

// An IPv4 address of this machine's own besides loopback, empty when it has none.
std::string OwnAddress() {
  // getifaddrs fills a list that must be freed; on failure nothing is allocated and the answer is
  // empty.
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return {};
  std::string found;
  // Stops at the first IPv4 address that does not start with "127.".
  for (const ifaddrs* own = list; own != nullptr && found.empty(); own = own->ifa_next) {
    char text[NI_MAXHOST];
    // The length passed is sockaddr_in's, which matches because the family was checked for AF_INET
    // first.
    if (own->ifa_addr != nullptr && own->ifa_addr->sa_family == AF_INET &&
        getnameinfo(own->ifa_addr, sizeof(sockaddr_in), text, sizeof text, nullptr, 0,
                    NI_NUMERICHOST) == 0 &&
        std::string(text).rfind("127.", 0) != 0)
      found = text;
  }
  freeifaddrs(list);
  return found;
}

// Root's listener passes; nothing listening on this machine is a server down (tried again);
// a server elsewhere is not this machine's to check.
TEST(HylafaxListener, ALocalServerIsCheckedByWhatListensOnItsPort) {
  int rootsPort = 0;
  // The descriptor is kept, so something is listening on rootsPort for the whole test.
  const UniqueFd roots = testing::Listen(rootsPort);
  int freePort = 0;
  // The result is not kept, so by the checks below nothing listens on freePort any more.
  testing::Listen(freePort);
  // Listening on the port under the test's own account, which the header comment counts as root's,
  // passes by IP address and by name.
  EXPECT_EQ(ErrorNumberOf([&] { CheckLocalHylafaxServer("127.0.0.1", rootsPort); }), 0);
  EXPECT_EQ(ErrorNumberOf([&] { CheckLocalHylafaxServer("localhost", rootsPort); }), 0);
  // Each of these spellings, the wildcard and an IPv4-mapped loopback address among them, counts
  // as this machine, so nothing listening there is a server down.
  for (const std::string host : {"localhost", "::1", "0.0.0.0", "::ffff:127.0.0.2"})
    EXPECT_EQ(ErrorNumberOf([&] { CheckLocalHylafaxServer(host, freePort); }),
              faxerr::kServerUnreachable)
        << host;
  // A machine with only loopback addresses skips this part.
  if (const std::string own = OwnAddress(); !own.empty()) {
    EXPECT_EQ(ErrorNumberOf([&] { CheckLocalHylafaxServer(own, freePort); }),
              faxerr::kServerUnreachable)
        << own;
  }
  // An address that is not this machine's is not checked here, even with nothing listening on the
  // port.
  EXPECT_EQ(ErrorNumberOf([&] { CheckLocalHylafaxServer("198.51.100.1", freePort); }), 0);
}

}  // namespace
}  // namespace tamberlo::fax
