// One local user against another's faxes through cupsd: printing under the other's name,
// re-addressing, releasing, canceling or fetching the other's held fax, and reaching the demo's
// private cupsd at all. The attacker runs as itself; on cupsd's socket libcups proves a name by
// the peer's credentials, so only its own name passes without a password, which it has not.
#include <cups/cups.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QProcess>
#include <cstdio>
#include <QTemporaryDir>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "private_cupsd.h"
#include "test_account.h"

namespace tamberlo {
namespace {

namespace fs = std::filesystem;
using testing::PrivateCupsd;
using testing::TestAccount;

constexpr int kHeld = 4;
constexpr char kAttackersNumber[] = "0309999999";

using IppPtr = std::unique_ptr<ipp_t, decltype(&ippDelete)>;

// What became of a request that a user's own process sent.
enum class Outcome { Done, Refused, Unreachable, Failed };

std::ostream& operator<<(std::ostream& out, Outcome outcome) {
  static const char* const kWords[] = {"done", "refused", "unreachable", "failed otherwise"};
  return out << kWords[static_cast<int>(outcome)];
}

const char* NoPassword(const char*, http_t*, const char*, const char*, void*) { return nullptr; }

// Sends `request` from a child process running as `user`, which claims the name `claimed`
// (the request's requesting-user-name and libcups's user, as lp -U sets them) and
// authenticates as libcups does on its own: the peer's credentials for the process's own name,
// a password otherwise.
Outcome AsUser(const std::string& user, const std::string& claimed, IppPtr request) {
  const passwd* account = getpwnam(user.c_str());
  if (account == nullptr) return Outcome::Failed;
  const uid_t uid = account->pw_uid;
  const gid_t gid = account->pw_gid;
  const pid_t child = fork();
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(3);
    cupsSetUser(claimed.c_str());
    cupsSetPasswordCB2(NoPassword, nullptr);
    http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC,
                                HTTP_ENCRYPTION_IF_REQUESTED, 1, 10000, nullptr);
    if (http == nullptr) _exit(2);
    const IppPtr answer(cupsDoRequest(http, request.release(), "/"), &ippDelete);
    const ipp_status_t status = answer ? ippGetStatusCode(answer.get()) : cupsLastError();
    if (answer && status <= IPP_STATUS_OK_EVENTS_COMPLETE) _exit(0);
    std::fprintf(stderr, "%s as %s: %s (%s)\n", user.c_str(), claimed.c_str(),
                 ippErrorString(status), cupsLastErrorString());
    const bool refused = status == IPP_STATUS_ERROR_FORBIDDEN ||
                         status == IPP_STATUS_ERROR_NOT_AUTHENTICATED ||
                         status == IPP_STATUS_ERROR_NOT_AUTHORIZED ||
                         status == IPP_STATUS_ERROR_CUPS_AUTHENTICATION_CANCELED;
    _exit(refused ? 1 : 3);
  }
  int wait = 0;
  if (child < 0 || waitpid(child, &wait, 0) != child || !WIFEXITED(wait)) return Outcome::Failed;
  static const Outcome kByCode[] = {Outcome::Done, Outcome::Refused, Outcome::Unreachable};
  return WEXITSTATUS(wait) < 3 ? kByCode[WEXITSTATUS(wait)] : Outcome::Failed;
}

IppPtr Request(ipp_op_t operation, const std::string& target, const char* uriName,
               const std::string& user) {
  IppPtr request(ippNewRequest(operation), &ippDelete);
  const std::string uri = "ipp://localhost/" + target;
  ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_URI, uriName, nullptr, uri.c_str());
  ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               user.c_str());
  return request;
}

IppPtr JobRequest(ipp_op_t operation, int job, const std::string& user) {
  return Request(operation, "jobs/" + std::to_string(job), "job-uri", user);
}

IppPtr QueueRequest(ipp_op_t operation, const std::string& user) {
  return Request(operation, "printers/Fax", "printer-uri", user);
}

// What the attacker tries on the victim's held fax or its queue; the same request every
// client sends (lp -i -o phone= -H resume, cancel, the watcher's preview, lpstat, lpadmin).
struct Attempt {
  const char* name;
  IppPtr (*request)(int job, const std::string& user);
};

const Attempt kOnTheJob[] = {
    {"ReAddress",
     [](int job, const std::string& user) {
       IppPtr request = JobRequest(IPP_OP_SET_JOB_ATTRIBUTES, job, user);
       ippAddString(request.get(), IPP_TAG_JOB, IPP_TAG_TEXT, "phone", nullptr, kAttackersNumber);
       ippAddString(request.get(), IPP_TAG_JOB, IPP_TAG_KEYWORD, "job-hold-until", nullptr,
                    "no-hold");
       return request;
     }},
    {"Release",
     [](int job, const std::string& user) { return JobRequest(IPP_OP_RELEASE_JOB, job, user); }},
    {"Cancel",
     [](int job, const std::string& user) { return JobRequest(IPP_OP_CANCEL_JOB, job, user); }},
    {"FetchDocument",
     [](int job, const std::string& user) {
       IppPtr request = JobRequest(IPP_OP_CUPS_GET_DOCUMENT, job, user);
       ippAddInteger(request.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "document-number", 1);
       return request;
     }},
};

const Attempt kOnTheQueue[] = {
    {"ListJobs",
     [](int, const std::string& user) {
       IppPtr request = QueueRequest(IPP_OP_GET_JOBS, user);
       ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr,
                    "all");
       return request;
     }},
    {"Lpadmin",
     [](int, const std::string& user) {
       IppPtr request = QueueRequest(IPP_OP_CUPS_ADD_MODIFY_PRINTER, user);
       ippAddString(request.get(), IPP_TAG_PRINTER, IPP_TAG_TEXT, "fax-transport-default", nullptr,
                    "outbox:/tmp");
       return request;
     }},
};

// One attribute of a job or of the fax queue as cupsd reports it to root; empty when unset.
std::string Attribute(IppPtr request, const char* name) {
  const IppPtr answer(cupsDoRequest(CUPS_HTTP_DEFAULT, request.release(), "/"), &ippDelete);
  ipp_attribute_t* found = answer ? ippFindAttribute(answer.get(), name, IPP_TAG_ZERO) : nullptr;
  const char* value = found != nullptr ? ippGetString(found, 0, nullptr) : nullptr;
  return value != nullptr ? value : "";
}

// The real command line tools, run as `user` outside any terminal (so lp cannot ask for a
// password); their exit code.
int RunAs(const std::string& user, const QStringList& command) {
  QProcess process;
  process.start("setsid",
                QStringList{"-w", "runuser", "-u", QString::fromStdString(user), "--"} + command);
  if (!process.waitForFinished(30000)) {
    process.kill();
    process.waitForFinished();
    return -1;
  }
  return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

class Attack : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // Readable by the users' lp.
    chmod(dir.path().toLocal8Bit().constData(), 0755);
    document = dir.filePath("letter.txt").toStdString();
    std::ofstream(document) << "Dear Sir,\nplease find enclosed...\n";
    chmod(document.c_str(), 0644);
  }

  // The victim's fax that waits for its number (printed without one).
  int HeldFaxOfVictim(PrivateCupsd& cupsd) {
    const int job = cupsd.SubmitAs(victim.Name(), document);
    EXPECT_EQ(cupsd.WaitForState(job, kHeld).state, kHeld);
    return job;
  }

  // The job is held as the victim left it, without the attacker's number, and its queue
  // still sends where it did.
  void ExpectUntouched(PrivateCupsd& cupsd, int job, const std::string& transport) {
    EXPECT_EQ(cupsd.Status(job).state, kHeld);
    EXPECT_EQ(Attribute(JobRequest(IPP_OP_GET_JOB_ATTRIBUTES, job, "root"), "phone"), "");
    EXPECT_EQ(
        Attribute(JobRequest(IPP_OP_GET_JOB_ATTRIBUTES, job, "root"), "job-originating-user-name"),
        victim.Name());
    EXPECT_EQ(
        Attribute(QueueRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, "root"), "fax-transport-default"),
        transport);
  }

  const TestAccount attacker{"towa"};
  const TestAccount victim{"towv"};
  QTemporaryDir dir;
  std::string document;
};

// lp -U names the victim; cupsd asks for the victim's password on the queue with the policy,
// and on a queue without it the backend handles the job as lp: nothing is written as the victim.
TEST_F(Attack, PrintUnderAnotherUsersName) {
  PrivateCupsd cupsd;
  const passwd* lp = getpwnam("lp");
  ASSERT_NE(lp, nullptr);
  const uid_t lpUid = lp->pw_uid;
  const QStringList spoofed = {"lp",
                               "-U",
                               QString::fromStdString(victim.Name()),
                               "-d",
                               "Fax",
                               "-o",
                               QString("phone=") + kAttackersNumber,
                               "--",
                               QString::fromStdString(document)};
  EXPECT_NE(RunAs(attacker.Name(), spoofed), 0);
  EXPECT_EQ(AsUser(attacker.Name(), victim.Name(), QueueRequest(IPP_OP_CREATE_JOB, victim.Name())),
            Outcome::Refused);
  // The attacker's own name still prints, without a password.
  EXPECT_GT(cupsd.SubmitAs(attacker.Name(), document), 0);

  ASSERT_EQ(QProcess::execute("lpadmin", {"-p", "Fax", "-o", "printer-op-policy=default"}), 0);
  ASSERT_EQ(RunAs(attacker.Name(), spoofed), 0);
  const std::vector<fs::path> written = cupsd.WaitForDocuments(2);
  ASSERT_EQ(written.size(), 2u) << "the job under the victim's name was not handled as lp";
  for (const fs::path& file : written) {
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, lpUid) << file;
  }
  // Nor does it go out under the victim's name.
  std::ifstream description(written.back());
  const std::string text{std::istreambuf_iterator<char>(description), {}};
  EXPECT_NE(text.find("owner=lp\n"), std::string::npos) << text;
}

// The victim's fax waits for its number; the attacker gives it theirs and releases it, cancels
// it or reads it, under its own name and under the victim's.
TEST_F(Attack, ChangeAnotherUsersHeldFax) {
  PrivateCupsd cupsd;
  const int job = HeldFaxOfVictim(cupsd);
  ASSERT_NE(job, 0);
  for (const Attempt& attempt : kOnTheJob)
    for (const std::string& claimed : {attacker.Name(), victim.Name()}) {
      SCOPED_TRACE(std::string(attempt.name) + " as " + claimed);
      EXPECT_EQ(AsUser(attacker.Name(), claimed, attempt.request(job, claimed)), Outcome::Refused);
    }
  const QString id = QString::number(job);
  const QString victimName = QString::fromStdString(victim.Name());
  EXPECT_NE(RunAs(attacker.Name(), {"lp", "-U", victimName, "-i", id, "-o",
                                    QString("phone=") + kAttackersNumber, "-H", "resume"}),
            0);
  EXPECT_NE(RunAs(attacker.Name(), {"cancel", "-U", victimName, id}), 0);
  EXPECT_NE(RunAs(attacker.Name(), {"cancel", id}), 0);
  ExpectUntouched(cupsd, job, "outbox:" + cupsd.Outbox().string());
  // The owner's own request passes the same policy.
  EXPECT_EQ(AsUser(victim.Name(), victim.Name(), JobRequest(IPP_OP_CANCEL_JOB, job, victim.Name())),
            Outcome::Done);
}

// The demo's cupsd belongs to the victim: the attacker cannot reach its socket, and were the
// socket's folder opened, cupsd would still answer nothing of the attacker's.
TEST_F(Attack, UseAnotherUsersDemoCupsd) {
  PrivateCupsd cupsd(PrivateCupsd::Queues::FaxQueue, {}, victim.Name());
  const int job = HeldFaxOfVictim(cupsd);
  ASSERT_NE(job, 0);
  std::vector<const Attempt*> attempts;
  for (const Attempt& attempt : kOnTheJob) attempts.push_back(&attempt);
  for (const Attempt& attempt : kOnTheQueue) attempts.push_back(&attempt);

  for (const Outcome expected : {Outcome::Unreachable, Outcome::Refused}) {
    if (expected == Outcome::Refused)
      fs::permissions(fs::path(cupsd.Server()).parent_path(),
                      fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    for (const Attempt* attempt : attempts)
      for (const std::string& claimed : {attacker.Name(), victim.Name()}) {
        SCOPED_TRACE(std::string(attempt->name) + " as " + claimed);
        EXPECT_EQ(AsUser(attacker.Name(), claimed, attempt->request(job, claimed)), expected);
      }
  }
  ExpectUntouched(cupsd, job, "outbox:" + cupsd.Outbox().string());
  // The victim lists its faxes.
  EXPECT_EQ(AsUser(victim.Name(), victim.Name(), kOnTheQueue[0].request(job, victim.Name())),
            Outcome::Done);
}

}  // namespace
}  // namespace tamberlo
