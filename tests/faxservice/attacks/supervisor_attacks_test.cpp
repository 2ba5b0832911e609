// A job's owner against the backend that runs their job: the part that runs as the owner may be
// stopped, crashed or attached to by them, the queue and the machine must not suffer for it.
// Two accounts of the test's own: the attacker acts as itself, never as root.
#include <cups/cups.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bilevel_tiff.h"
#include "fax_test_files.h"
#include "private_cupsd.h"
#include "job_processes.h"
#include "processes.h"
#include "test_account.h"

namespace tamberlo {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::seconds;

constexpr int kPending = 3;
constexpr int kHeld = 4;
constexpr int kProcessing = 5;
constexpr int kCanceled = 7;
#if defined(__SANITIZE_ADDRESS__)
// An instrumented build reports a crash itself and exits, instead of ending by the signal.
constexpr bool kCrashesAreSignals = false;
#else
constexpr bool kCrashesAreSignals = true;
#endif
constexpr int kCompleted = 9;
constexpr int kQueueStopped = 5;

using testing::Alive;
using testing::StatusField;

using testing::GoneWithin;
using testing::JobProcesses;

// Runs a command as `user`, as that user would from their own shell.
int AsUser(const std::string& user, const QStringList& command) {
  return QProcess::execute("runuser",
                           QStringList{"-u", QString::fromStdString(user), "--"} + command);
}

uid_t UidOf(const std::string& user) {
  const passwd* entry = getpwnam(user.c_str());
  return entry != nullptr ? entry->pw_uid : 0;
}

// A page pdftoppm takes many seconds to draw, in a file the job's user may read.
std::string SlowPdf(const QTemporaryDir& dir) {
  const std::string path = dir.filePath("slow.pdf").toStdString();
  std::ofstream(path, std::ios::binary) << testing::ManyTrianglesPdf();
  chmod(path.c_str(), 0644);
  return path;
}

std::string ScanFile(const QTemporaryDir& dir) {
  const std::string path = dir.filePath("scan.tif").toStdString();
  testing::WriteBilevelTiff(path, {testing::TextLikePage(1654, 2339, 200, 200, 20)});
  chmod(path.c_str(), 0644);
  return path;
}

int FaxQueueState() {
  cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, "Fax", nullptr);
  const char* state =
      dest != nullptr ? cupsGetOption("printer-state", dest->num_options, dest->options) : nullptr;
  const int value = state != nullptr ? std::atoi(state) : 0;
  cupsFreeDests(1, dest);
  return value;
}

class Attack : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    chmod(dir.path().toLocal8Bit().constData(), 0755);
    outbox = dir.filePath("outbox").toStdString();
    fs::create_directory(outbox);
    chmod(outbox.c_str(), 01777);
    cupsd.SetTransport("outbox:" + outbox);
    ASSERT_NE(UidOf(attacker.Name()), 0u);
    ASSERT_NE(UidOf(victim.Name()), 0u);
  }

  void SetQueueOption(const std::string& option) {
    ASSERT_EQ(QProcess::execute("lpadmin", {"-p", "Fax", "-o", QString::fromStdString(option)}), 0);
  }

  // Work folders of `user` left in cupsd's TMPDIR or in /tmp.
  std::vector<fs::path> LeftFolders(const std::string& user) const {
    const fs::path cupsdTmp = fs::path(cupsd.Server()).parent_path() / "spool" / "tmp";
    std::vector<fs::path> left;
    for (const fs::path& base : {cupsdTmp, fs::path("/tmp")}) {
      std::error_code ignored;
      for (const fs::directory_entry& entry : fs::directory_iterator(base, ignored)) {
        struct stat info {};
        if (entry.path().filename().string().rfind("fax-job.", 0) == 0 &&
            lstat(entry.path().c_str(), &info) == 0 && info.st_uid == UidOf(user))
          left.push_back(entry.path());
      }
    }
    return left;
  }

  std::string Title(const std::string& what) const {
    return "tsv-" + what + "-" + std::to_string(getpid());
  }

  QTemporaryDir dir;
  testing::TestAccount attacker{"tsva"};
  testing::TestAccount victim{"tsvv"};
  testing::PrivateCupsd cupsd;
  std::string outbox;
};

// Row 5: the owner stops their job's child to hold the queue for everybody.
TEST_F(Attack, StoppingOnesJobHoldsTheQueueOnlyUntilThePagesBudget) {
  SetQueueOption("fax-pages-time-limit-default=5");
  const std::string title = Title("stop");
  const int job = cupsd.SubmitAs(attacker.Name(), SlowPdf(dir), {"-o", "phone=123", "-t", title});
  const JobProcesses running = testing::WaitForJobProcesses(title, "pdftoppm");
  ASSERT_NE(running.child, 0);
  ASSERT_EQ(AsUser(attacker.Name(), {"kill", "-STOP", QString::number(running.child)}), 0);
  // The owner can reach the child, but not the backend above it.
  EXPECT_NE(AsUser(attacker.Name(), {"kill", "-STOP", QString::number(running.backend)}), 0);
  EXPECT_EQ(StatusField(running.child, "NoNewPrivs"), "1");
  EXPECT_EQ(StatusField(running.child, "State").substr(0, 1), "T");
  const int next = cupsd.SubmitAs(victim.Name(), ScanFile(dir), {"-o", "phone=456"});

  const testing::JobStatus ended = cupsd.WaitForState(job, kCanceled, seconds(30));
  EXPECT_EQ(ended.state, kCanceled);
  EXPECT_EQ(ended.message, "Making the fax pages took longer than 5 s. The fax was not sent.");
  EXPECT_TRUE(GoneWithin(running.backend, seconds(10)));
  EXPECT_FALSE(Alive(running.child));
  EXPECT_FALSE(Alive(running.program));
  EXPECT_FALSE(running.workFolder.empty());
  EXPECT_FALSE(fs::exists(running.workFolder));
  EXPECT_EQ(cupsd.WaitForState(next, kCompleted, seconds(60)).state, kCompleted);
  EXPECT_NE(FaxQueueState(), kQueueStopped);
}

// A UUCP lock of /dev/ttytsvN held by `user` for as long as the object lives.
class ModemLock {
 public:
  explicit ModemLock(const std::string& user) : device_("/dev/ttytsv" + std::to_string(getpid())) {
    holder_.start("setpriv", {"--reuid", QString::number(UidOf(user)), "--regid",
                              QString::number(getpwnam(user.c_str())->pw_gid), "--clear-groups",
                              "sleep", "300"});
    EXPECT_TRUE(holder_.waitForStarted());
    file_ = "/var/lock/LCK.." + device_.substr(5);
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(holder_.processId()));
    std::ofstream(file_) << text;
    EXPECT_EQ(chown(file_.c_str(), UidOf(user), getpwnam(user.c_str())->pw_gid), 0);
  }
  ~ModemLock() {
    holder_.kill();
    holder_.waitForFinished();
    fs::remove(file_);
  }
  const std::string& Device() const { return device_; }

 private:
  std::string device_;
  std::string file_;
  QProcess holder_;
};

// Row 8: efax runs as the job's owner, who may attach to it and write what it writes; cupsd's
// status pipe must not be among what it has.
TEST_F(Attack, EfaxOfOnesJobHasNotCupsdsStatusPipe) {
  const ModemLock lock(victim.Name());  // efax waits for it, and stays to be looked at
  cupsd.SetTransport("efax:" + lock.Device());
  const std::string title = Title("efax");
  const int job = cupsd.SubmitAs(attacker.Name(), ScanFile(dir), {"-o", "phone=123", "-t", title});
  const JobProcesses running = testing::WaitForJobProcesses(title, "efax");
  ASSERT_NE(running.program, 0) << "no efax below the backend";
  const fs::path statusPipe =
      fs::read_symlink("/proc/" + std::to_string(running.backend) + "/fd/2");
  EXPECT_EQ(statusPipe.string().rfind("pipe:", 0), 0u) << statusPipe;
  // Beyond its standard streams efax holds only what it opens itself while it waits: the lock.
  for (const fs::directory_entry& fd :
       fs::directory_iterator("/proc/" + std::to_string(running.program) + "/fd")) {
    std::error_code gone;
    const fs::path target = fs::read_symlink(fd.path(), gone);
    EXPECT_NE(target, statusPipe) << "efax has cupsd's status pipe";
    if (!gone && std::stoi(fd.path().filename().string()) > 2) {
      EXPECT_EQ(target.string().rfind("/var/lock/LCK..", 0), 0u) << fd.path() << " " << target;
    }
  }
  EXPECT_EQ(StatusField(running.program, "NoNewPrivs"), "1");
  EXPECT_EQ(
      StatusField(running.program, "Uid").rfind(std::to_string(UidOf(attacker.Name())) + "\t", 0),
      0u);
  ASSERT_EQ(cupsCancelJob2(CUPS_HTTP_DEFAULT, "Fax", job, 0), IPP_STATUS_OK);
  EXPECT_TRUE(GoneWithin(running.backend, seconds(30)));
}

// Row 12: the attacker holds the modem's UUCP lock; the victim's fax waits for it only so long,
// the queue is not stopped, and the fax goes once the way is free.
TEST_F(Attack, AnotherUsersModemLockHoldsTheQueueOnlyUntilItsBound) {
  auto lock = std::make_unique<ModemLock>(attacker.Name());
  cupsd.SetTransport("efax:" + lock->Device());
  const std::string title = Title("lock");
  const auto start = Clock::now();
  const int job = cupsd.SubmitAs(victim.Name(), ScanFile(dir), {"-o", "phone=123", "-t", title});
  const JobProcesses running = testing::WaitForJobProcesses(title, "efax");
  ASSERT_NE(running.program, 0) << "no efax below the backend";
  EXPECT_TRUE(GoneWithin(running.backend, seconds(60)));
  EXPECT_LT(Clock::now() - start, seconds(60));
  const testing::JobStatus waiting = cupsd.Status(job);
  EXPECT_NE(waiting.message.find("The modem is in use by another program"), std::string::npos)
      << waiting.message;
  // Tried again: waiting for its next try, or already in it.
  EXPECT_TRUE(waiting.state == kPending || waiting.state == kHeld || waiting.state == kProcessing)
      << waiting.state;
  EXPECT_NE(FaxQueueState(), kQueueStopped);
  EXPECT_FALSE(Alive(running.program));

  lock.reset();
  cupsd.SetTransport("outbox:" + outbox);
  EXPECT_EQ(cupsd.WaitForState(job, kCompleted, seconds(60)).state, kCompleted);
}

// Row 14: a job canceled while its owner keeps its child stopped, and one whose child its owner
// crashes, leave neither processes nor fax pages behind, and the queue goes on.
TEST_F(Attack, ACanceledOrCrashedJobLeavesNoFaxPagesBehind) {
  struct Case {
    const char* name;
    const char* signal;  // what the owner sends the child
    bool cancel;         // then cupsd cancels the job
    const char* message;
  };
  const Case cases[] = {
      {"cancel while stopped", "-STOP", true, "The fax was canceled."},
      {"crash", "-SEGV", false, "The fax job ended unexpectedly (SIGSEGV). The fax was not sent."},
  };
  for (const Case& test : cases) {
    if (!test.cancel && !kCrashesAreSignals) continue;
    SCOPED_TRACE(test.name);
    const std::string title = Title(test.cancel ? "cancel" : "crash");
    const int job = cupsd.SubmitAs(attacker.Name(), SlowPdf(dir), {"-o", "phone=123", "-t", title});
    const JobProcesses running = testing::WaitForJobProcesses(title, "pdftoppm");
    ASSERT_NE(running.child, 0);
    ASSERT_NE(running.program, 0);
    ASSERT_FALSE(running.workFolder.empty());
    ASSERT_EQ(AsUser(attacker.Name(), {"kill", test.signal, QString::number(running.child)}), 0);
    if (test.cancel) {
      ASSERT_EQ(cupsCancelJob2(CUPS_HTTP_DEFAULT, "Fax", job, 0), IPP_STATUS_OK);
    }
    EXPECT_TRUE(GoneWithin(running.backend, seconds(40)));
    EXPECT_FALSE(Alive(running.child));
    EXPECT_FALSE(Alive(running.program));
    EXPECT_FALSE(fs::exists(running.workFolder)) << running.workFolder;
    EXPECT_EQ(LeftFolders(attacker.Name()), std::vector<fs::path>{});
    const testing::JobStatus ended = cupsd.WaitForState(job, kCanceled);
    EXPECT_EQ(ended.state, kCanceled);
    EXPECT_EQ(ended.message, test.message);
  }
  const int next = cupsd.SubmitAs(victim.Name(), ScanFile(dir), {"-o", "phone=456"});
  EXPECT_EQ(cupsd.WaitForState(next, kCompleted, seconds(60)).state, kCompleted);
}

}  // namespace
}  // namespace tamberlo
