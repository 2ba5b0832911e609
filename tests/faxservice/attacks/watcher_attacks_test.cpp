// Attacks on a user's fax watcher through the faxes it offers: documents another user made to
// crash or stall whatever draws them, and a fax offered before its owner has finished printing
// it. The watcher runs as the victim, as the victim's desktop session starts it: this program,
// started as the victim with kWatcherArgument, reports what its window's thread sees.
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string_view>
#include <thread>

#include "common/cups_request.h"
#include "faxservice/desk/address_window.h"
#include "faxservice/desk/fax_jobs.h"
#include "faxservice/desk/held_fax_watch.h"
#include "faxservice/desk/preview_maker.h"
#include "fax_test_files.h"
#include "hostile_pdfs.h"
#include "private_cupsd.h"
#include "test_account.h"

namespace {

using namespace std::chrono_literals;
using namespace tamberlo::fax;
using std::chrono::milliseconds;
using std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr char kWatcherArgument[] = "--watch-as-this-user";
constexpr int kHeld = 4;
// The longest the window's thread may go without answering while a preview is being made.
constexpr milliseconds kMostStall = 1500ms;

// The watcher, with a probe on its window's thread that reports one line each:
// "offered JOB" when an addressing window opens, and "preview JOB GAP TEXT" once the window
// shows the first page (TEXT "picture") or why it cannot; GAP is the longest, in ms, the
// thread has gone without running the probe's 50 ms timer.
int RunWatcher(int argc, char** argv) {
  QApplication app(argc, argv);
  SetPreviewProgram(AWSNTO32_PROGRAM);
  HeldFaxWatch watch(CurrentUser());
  AddressEachWaitingFax(watch);
  std::set<int> offered;
  std::set<int> shown;
  auto last = steady_clock::now();
  milliseconds gap{0};
  QTimer probe;
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const auto now = steady_clock::now();
    gap = std::max(gap, std::chrono::duration_cast<milliseconds>(now - last));
    last = now;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      const auto* window = qobject_cast<AddressWindow*>(widget);
      if (window == nullptr) continue;
      if (offered.insert(window->Job()).second) std::printf("offered %d\n", window->Job());
      const auto* picture = window->findChild<QLabel*>("thumbnail");
      const bool settled = !picture->pixmap().isNull() || picture->text().startsWith("No preview");
      if (settled && shown.insert(window->Job()).second)
        std::printf(
            "preview %d %lld %s\n", window->Job(), static_cast<long long>(gap.count()),
            picture->pixmap().isNull() ? qPrintable(picture->text().simplified()) : "picture");
    }
    std::fflush(stdout);
  });
  probe.start(50);
  watch.Start();
  return app.exec();
}

std::string ThisProgram() { return fs::read_symlink("/proc/self/exe").string(); }

QStringList AsUser(const std::string& user, const QStringList& command) {
  const QString name = QString::fromStdString(user);
  return QStringList{"--reuid", name, "--regid", name, "--init-groups", "--"} + command;
}

// The live processes whose real user is `uid` (a process that is not dumpable shows its folder
// in /proc as root's: its status says whose it is).
std::set<pid_t> ProcessesOf(uid_t uid) {
  std::set<pid_t> found;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream status(entry.path() / "status");
    std::string line;
    char state = 'Z';
    long owner = -1;
    while (std::getline(status, line)) {
      if (line.rfind("State:", 0) == 0 && line.size() > 7) state = line[7];
      if (line.rfind("Uid:", 0) == 0) owner = std::stol(line.substr(4));
    }
    if (owner == static_cast<long>(uid) && state != 'Z') found.insert(std::stoi(name));
  }
  return found;
}

// The victim's watcher, started as the victim; killed when the object goes.
class VictimsWatcher {
 public:
  VictimsWatcher(const std::string& user, const fs::path& home) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("HOME", QString::fromStdString(home.string()));
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString((home / "config").string()));
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString((home / "runtime").string()));
    process_.setProcessEnvironment(environment);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start("setpriv",
                   AsUser(user, {QString::fromStdString(ThisProgram()), kWatcherArgument}));
    process_.waitForStarted(5000);
  }
  ~VictimsWatcher() {
    process_.kill();
    process_.waitForFinished(5000);
  }
  VictimsWatcher(const VictimsWatcher&) = delete;
  VictimsWatcher& operator=(const VictimsWatcher&) = delete;

  // The first line it reports that starts with `start`, within `timeout`; empty when none.
  std::string WaitFor(const std::string& start, milliseconds timeout) {
    const auto end = steady_clock::now() + timeout;
    while (steady_clock::now() < end) {
      while (process_.canReadLine()) {
        const std::string line = process_.readLine().trimmed().toStdString();
        if (line.rfind(start, 0) == 0) return line;
      }
      process_.waitForReadyRead(100);
    }
    return {};
  }

  bool Alive() {
    // Lets QProcess notice a death before it is asked.
    process_.waitForFinished(0);
    return process_.state() == QProcess::Running;
  }
  pid_t Pid() const { return static_cast<pid_t>(process_.processId()); }

 private:
  QProcess process_;
};

std::string ReasonsOf(int job) {
  ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  const std::string uri = "ipp://localhost/jobs/" + std::to_string(job);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  const tamberlo::IppPtr answer(cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/"));
  std::string reasons;
  ipp_attribute_t* found =
      answer ? ippFindAttribute(answer.get(), "job-state-reasons", IPP_TAG_KEYWORD) : nullptr;
  for (int i = 0; i < ippGetCount(found); ++i)
    reasons += std::string(reasons.empty() ? "" : ",") + ippGetString(found, i, nullptr);
  return reasons;
}

class Attack : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/twa-attack.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    // A folder both users may write in, as /tmp is: where the attacker leaves the document.
    fs::create_directory(dir_ / "shared");
    fs::permissions(dir_ / "shared", fs::perms::all | fs::perms::sticky_bit);
    ASSERT_NE(getpwnam(attacker_.Name().c_str()), nullptr);
    const passwd* victim = getpwnam(victim_.Name().c_str());
    ASSERT_NE(victim, nullptr);
    victimUid_ = victim->pw_uid;
    for (const fs::path& folder : {dir_ / "home", dir_ / "home" / "runtime"}) {
      fs::create_directory(folder);
      fs::permissions(folder, fs::perms::owner_all);
      ASSERT_EQ(chown(folder.c_str(), victim->pw_uid, victim->pw_gid), 0);
    }
    cupsd_ = std::make_unique<tamberlo::testing::PrivateCupsd>();
    // The folder of cupsd's socket, for the users to pass through (as SubmitAs opens it).
    fs::permissions(fs::path(cupsd_->Server()).parent_path(),
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  }
  void TearDown() override {
    cupsd_.reset();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // A file the attacker writes, as itself, where the victim will find it.
  std::string Planted(const std::string& name, const std::string& bytes) {
    const std::string path = (dir_ / "shared" / name).string();
    QProcess writer;
    writer.start("setpriv", AsUser(attacker_.Name(),
                                   {"sh", "-c", "cat > \"$0\"", QString::fromStdString(path)}));
    writer.write(bytes.data(), static_cast<qint64>(bytes.size()));
    writer.closeWriteChannel();
    EXPECT_TRUE(writer.waitForFinished(60000) && writer.exitCode() == 0);
    return path;
  }

  // The victim prints the attacker's document without a number; the victim's watcher must
  // offer it, answer on its window's thread throughout, say why it shows no first page within
  // the preview's time, and live on with nothing of the preview left running.
  void ExpectOfferedWithoutPreview(const std::string& document, const std::string& why) {
    const int job = cupsd_->SubmitAs(victim_.Name(), Planted("letter.pdf", document));
    VictimsWatcher watcher(victim_.Name(), dir_ / "home");
    const std::string offered = watcher.WaitFor("offered ", 10s);
    const auto offeredAt = steady_clock::now();
    EXPECT_EQ(offered, "offered " + std::to_string(job));

    const std::string preview = watcher.WaitFor("preview ", kPreviewTime + 10s);
    RecordProperty("watcher_saw", preview);
    EXPECT_LE(steady_clock::now() - offeredAt, kPreviewTime + 5s);
    long long stall = -1;
    int words = 0;
    std::sscanf(preview.c_str(), "preview %*d %lld %n", &stall, &words);
    ASSERT_GT(words, 0) << "no preview line: " << preview;
    const std::string shown = preview.substr(static_cast<std::size_t>(words));
    EXPECT_EQ(shown.rfind("No preview: " + why, 0), 0u) << shown;
    EXPECT_GT(shown.size(), std::string("No preview: ").size()) << "no reason given";
    EXPECT_GE(stall, 0);
    EXPECT_LT(stall, kMostStall.count()) << "the window's thread stood still";

    // The preview maker and whatever it started are gone; the watcher is not, seconds later.
    const std::set<pid_t> watcherOnly{watcher.Pid()};
    for (int i = 0; i < 30 && ProcessesOf(victimUid_) != watcherOnly; ++i)
      std::this_thread::sleep_for(100ms);
    EXPECT_EQ(ProcessesOf(victimUid_), watcherOnly);
    std::this_thread::sleep_for(3s);
    EXPECT_TRUE(watcher.Alive());
    EXPECT_EQ(cupsd_->Status(job).state, kHeld);
  }

  fs::path dir_;
  tamberlo::testing::TestAccount attacker_{"twaa"};
  tamberlo::testing::TestAccount victim_{"twav"};
  uid_t victimUid_ = 0;
  std::unique_ptr<tamberlo::testing::PrivateCupsd> cupsd_;
};

// A page tree 150,000 levels deep (12 MB): read by recursion, it overflowed the watcher's
// stack, again after every restart.
TEST_F(Attack, DeepPageTreeTriesToCrashTheVictimsWatcher) {
  ExpectOfferedWithoutPreview(tamberlo::testing::DeepPageTreePdf(150000), "");
}

// A 2 KB page that takes pdftoppm minutes to draw: drawn on the window's thread, it stopped
// the watcher for over a minute.
TEST_F(Attack, SlowPdfTriesToFreezeTheVictimsWatcher) {
  ExpectOfferedWithoutPreview(tamberlo::testing::SlowToDrawPdf(7),
                              "the document takes too long to draw");
}

// While lp is still sending a fax's document, cupsd shows the job held without a number: the
// watcher offered it, and its window read a document that was not whole. Either way of
// printing: the one document streamed from lp's standard input, or the second of two still to
// come (a named pipe lp waits on).
TEST_F(Attack, FaxStillBeingPrintedIsNotOffered) {
  const std::string letter = (dir_ / "letter.pdf").string();
  const std::string whole = tamberlo::testing::DrawnPdf("0 0 0 rg 100 500 300 200 re f");
  tamberlo::testing::WriteFile(letter, whole);
  fs::permissions(letter, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const std::string pipe = (dir_ / "shared" / "second.pdf").string();
  ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
  struct {
    const char* name;
    QStringList lp;   // what lp prints
    QString release;  // the shell command that lets it finish
    bool offeredOnceWhole;
  } const cases[] = {
      {"streamed", {"lp", "-d", "Fax"}, "", true},
      {"second of two",
       {"lp", "-d", "Fax", "--", QString::fromStdString(letter), QString::fromStdString(pipe)},
       "cat \"$0\" > \"$1\"",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QProcess lp;
    lp.start("setpriv", AsUser(victim_.Name(), c.lp));
    ASSERT_TRUE(lp.waitForStarted(5000));
    if (c.release.isEmpty()) lp.write(whole.data(), 100);
    const int job = cupsd_->WaitForHeldJob(10s);
    ASSERT_NE(job, 0);
    ASSERT_NE(ReasonsOf(job).find("job-incoming"), std::string::npos) << ReasonsOf(job);

    VictimsWatcher watcher(victim_.Name(), dir_ / "home");
    EXPECT_EQ(watcher.WaitFor("offered ", 3s), "");
    // It was still arriving the whole time the watcher looked.
    EXPECT_NE(ReasonsOf(job).find("job-incoming"), std::string::npos) << ReasonsOf(job);

    if (c.release.isEmpty()) {
      lp.write(whole.data() + 100, static_cast<qint64>(whole.size()) - 100);
      lp.closeWriteChannel();
    } else {
      QProcess::execute(
          "sh", {"-c", c.release, QString::fromStdString(letter), QString::fromStdString(pipe)});
    }
    EXPECT_TRUE(lp.waitForFinished(30000));
    // Whole now, and held for its number: offered. (A job of several documents is not held:
    // cupsd ends it when the backend holds its first.)
    if (c.offeredOnceWhole) {
      EXPECT_EQ(watcher.WaitFor("offered ", 10s), "offered " + std::to_string(job));
    }
    QProcess::execute("cancel", {"-a", "Fax"});
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == kWatcherArgument) return RunWatcher(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
