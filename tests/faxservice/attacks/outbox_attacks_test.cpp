// Where a fax goes: an attacker who shares the outbox folder, listens on HylaFAX's port or
// relies on a document's name must not make another user's fax go anywhere it was not sent.
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QProcess>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "bilevel_tiff.h"
#include "private_cupsd.h"
#include "test_account.h"

namespace tamberlo {
namespace {

namespace fs = std::filesystem;
using testing::PrivateCupsd;

constexpr int kHeld = 4;
constexpr int kCompleted = 9;

std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Runs an administrator's or a user's command against the private cupsd (CUPS_SERVER).
void RunCommand(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  ASSERT_TRUE(process.waitForFinished(30000));
  ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

// The attacker and the victim, a folder of the victim's documents, and a drop folder both share
// like /tmp as the queue's outbox.
class Attack : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ASSERT_EQ(chmod(dir.path().toLocal8Bit().constData(), 0711), 0);
    victimAccount = getpwnam(victim.Name().c_str());
    attackerAccount = getpwnam(attacker.Name().c_str());
    ASSERT_NE(victimAccount, nullptr);
    ASSERT_NE(attackerAccount, nullptr);
    shared = dir.filePath("shared").toStdString();
    fs::create_directory(shared);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    cupsd.SetTransport("outbox:" + shared);
  }

  // A one-page document of the victim's, named `name`.
  std::string VictimsDocument(const std::string& name) {
    const std::string path = dir.filePath(QString::fromStdString(name)).toStdString();
    testing::WriteBilevelTiff(path, {testing::TextLikePage(1654, 2339, 200, 200, 7)});
    EXPECT_EQ(chown(path.c_str(), victimAccount->pw_uid, victimAccount->pw_gid), 0);
    return path;
  }

  void SetQueueOption(const std::string& option) {
    RunCommand("lpadmin", {"-p", "Fax", "-o", QString::fromStdString(option)});
  }

  std::set<std::string> SharedFiles() const {
    std::set<std::string> names;
    for (const fs::directory_entry& file : fs::directory_iterator(shared))
      names.insert(file.path().filename().string());
    return names;
  }

  // Named after the process: ctest runs each case in a process of its own, side by side.
  const testing::TestAccount attacker{"toba"};
  const testing::TestAccount victim{"tobv"};
  QTemporaryDir dir;
  PrivateCupsd cupsd;
  const passwd* victimAccount = nullptr;
  const passwd* attackerAccount = nullptr;
  std::string shared;
};

// The attacker knows the victim's job id while the job waits and plants the names its files
// would take: a description for the first stem, pages for the next.
TEST_F(Attack, PlantedOutboxNamesDoNotPairWithAVictimsFax) {
  const int job = cupsd.SubmitAs(victim.Name(), VictimsDocument("letter.tif"),
                                 {"-o", "phone=0301234567", "-H", "hold"});
  const std::string stem = "job-" + std::to_string(job);
  RunCommand("runuser", {"-u", QString::fromStdString(attacker.Name()), "--", "sh", "-c",
                         "cd \"$1\" && printf 'number=0900666\\n' > \"$2.txt\" && "
                         "printf 'pages of mine' > \"$2-2.tif\" && ln -s /etc/shadow \"$2-3.txt\"",
                         "sh", QString::fromStdString(shared), QString::fromStdString(stem)});

  RunCommand("lp", {"-i", QString::number(job), "-H", "resume"});
  const testing::JobStatus status = cupsd.WaitForState(job, kCompleted, std::chrono::seconds(60));
  ASSERT_EQ(status.state, kCompleted) << status.message;

  // Stems with a planted name are passed over whole: the victim's pair is the next one.
  const std::string victims = stem + "-4";
  EXPECT_EQ(SharedFiles(), (std::set<std::string>{stem + ".txt", stem + "-2.tif", stem + "-3.txt",
                                                  victims + ".tif", victims + ".txt"}));
  EXPECT_NE(status.message.find(shared + "/" + victims + ".tif"), std::string::npos)
      << status.message;
  const fs::path pages = fs::path(shared) / (victims + ".tif");
  const fs::path description = fs::path(shared) / (victims + ".txt");
  EXPECT_EQ(Contents(description).rfind("number=0301234567\nowner=" + victim.Name() + "\n", 0), 0u)
      << Contents(description);
  EXPECT_EQ(testing::ReadBilevelTiff(pages.string()).size(), 1u);
  struct stat pagesInfo {};
  struct stat descriptionInfo {};
  ASSERT_EQ(lstat(pages.c_str(), &pagesInfo), 0);
  ASSERT_EQ(lstat(description.c_str(), &descriptionInfo), 0);
  EXPECT_EQ(pagesInfo.st_uid, descriptionInfo.st_uid);
  EXPECT_NE(pagesInfo.st_uid, attackerAccount->pw_uid);
  EXPECT_EQ(Contents(fs::path(shared) / (stem + ".txt")), "number=0900666\n");
  EXPECT_EQ(Contents(fs::path(shared) / (stem + "-2.tif")), "pages of mine");
}

// A socket listening on a free loopback port, made by `user` in a process of its own that
// counts the connections it gets and the bytes they bring until it is told to stop.
class UsersListener {
 public:
  explicit UsersListener(const passwd& user) {
    int report[2];
    int stop[2];
    if (pipe(report) != 0 || pipe(stop) != 0) throw std::runtime_error("no pipe");
    pid_ = fork();
    if (pid_ == 0) {
      close(report[0]);
      close(stop[1]);
      Serve(user, report[1], stop[0]);
    }
    close(report[1]);
    close(stop[0]);
    report_ = report[0];
    stop_ = stop[1];
    if (read(report_, &port_, sizeof port_) != static_cast<ssize_t>(sizeof port_)) port_ = 0;
  }
  ~UsersListener() { Stop(); }

  int Port() const { return port_; }
  // Ends the listener; returns what it got: {connections, bytes}.
  std::pair<long, long> Stop() {
    if (pid_ > 0) {
      close(stop_);
      if (read(report_, &got_, sizeof got_) != static_cast<ssize_t>(sizeof got_)) got_ = {-1, -1};
      waitpid(pid_, nullptr, 0);
      close(report_);
      pid_ = 0;
    }
    return got_;
  }

 private:
  // Only system calls here: the child of a test process with threads.
  [[noreturn]] static void Serve(const passwd& user, int report, int stop) {
    if (setgroups(0, nullptr) != 0 || setgid(user.pw_gid) != 0 || setuid(user.pw_uid) != 0)
      _exit(1);
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        listen(listener, 8) == 0 &&
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) == 0)
      port = ntohs(address.sin_port);
    if (write(report, &port, sizeof port) != static_cast<ssize_t>(sizeof port)) _exit(1);
    std::pair<long, long> got{0, 0};
    pollfd watched[10] = {{listener, POLLIN, 0}, {stop, POLLIN, 0}};
    nfds_t count = 2;
    while (poll(watched, count, -1) >= 0 && watched[1].revents == 0) {
      if ((watched[0].revents & POLLIN) != 0 && count < 10) {
        const int connection = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK);
        if (connection >= 0) {
          ++got.first;
          watched[count++] = {connection, POLLIN, 0};
        }
      }
      char block[4096];
      for (nfds_t i = 2; i < count; ++i) {
        const ssize_t bytes = recv(watched[i].fd, block, sizeof block, 0);
        if (bytes > 0) got.second += bytes;
        if (bytes == 0) watched[i].events = 0;
      }
    }
    if (write(report, &got, sizeof got) != static_cast<ssize_t>(sizeof got)) _exit(1);
    _exit(0);
  }

  pid_t pid_ = 0;
  int report_ = -1;
  int stop_ = -1;
  int port_ = 0;
  std::pair<long, long> got_{-1, -1};
};

// With hfaxd down its port is anybody's: the attacker listens there, the queue's transport
// names it, and the victim faxes.
TEST_F(Attack, AListenerOnTheHylafaxPortNotRootsGetsNothing) {
  UsersListener listener(*attackerAccount);
  ASSERT_GT(listener.Port(), 0);
  cupsd.SetTransport("hylafax://localhost:" + std::to_string(listener.Port()));
  const int job =
      cupsd.SubmitAs(victim.Name(), VictimsDocument("letter.tif"), {"-o", "phone=0301234567"});
  const testing::JobStatus status = cupsd.WaitForState(job, kHeld, std::chrono::seconds(60));
  EXPECT_EQ(status.state, kHeld) << status.message;
  EXPECT_NE(status.message.find("port " + std::to_string(listener.Port())), std::string::npos)
      << status.message;
  EXPECT_NE(status.message.find("user " + attacker.Name()), std::string::npos) << status.message;
  EXPECT_EQ(listener.Stop(), (std::pair<long, long>{0, 0})) << "connections, bytes";
}

struct TitleCase {
  const char* label;
  const char* title;
  const char* titleOption;  // the queue's fax-number-from-title-default, nullptr for none
  int state;
  const char* number;  // dialled, nullptr when the job waits for one
};
void PrintTo(const TitleCase& test, std::ostream* out) { *out << test.label; }
class AttackByTitle : public Attack, public ::testing::WithParamInterface<TitleCase> {};

// A document named like a number, printed without one: only a queue that says so dials a
// title, and never one of fewer than six digits (an emergency number).
TEST_P(AttackByTitle, ATitleIsDialledOnlyWhenTheQueueSaysSoAndItIsLong) {
  if (GetParam().titleOption != nullptr)
    SetQueueOption(std::string("fax-number-from-title-default=") + GetParam().titleOption);
  const int job =
      cupsd.SubmitAs(victim.Name(), VictimsDocument("document.tif"), {"-t", GetParam().title});
  const testing::JobStatus status =
      cupsd.WaitForState(job, GetParam().state, std::chrono::seconds(60));
  ASSERT_EQ(status.state, GetParam().state) << status.message;
  if (GetParam().number == nullptr) {
    EXPECT_NE(status.message.find("waits for a number"), std::string::npos) << status.message;
    EXPECT_TRUE(SharedFiles().empty());
    return;
  }
  const fs::path description = fs::path(shared) / ("job-" + std::to_string(job) + ".txt");
  EXPECT_EQ(Contents(description).rfind("number=" + std::string(GetParam().number) + "\n", 0), 0u)
      << Contents(description);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, AttackByTitle,
    ::testing::Values(TitleCase{"EmergencyTitle", "112", nullptr, kHeld, nullptr},
                      TitleCase{"EmergencyTitleWithTitlesOn", "112", "true", kHeld, nullptr},
                      TitleCase{"FiveDigitTitleWithTitlesOn", "11 0 99", "true", kHeld, nullptr},
                      TitleCase{"LongTitle", "0301234567", nullptr, kHeld, nullptr},
                      TitleCase{"LongTitleWithTitlesOff", "0301234567", "false", kHeld, nullptr},
                      TitleCase{"LongTitleWithTitlesOn", "0301234567", "true", kCompleted,
                                "0301234567"}),
    [](const auto& test) { return std::string(test.param.label); });

}  // namespace
}  // namespace tamberlo
