// Documents one local user prints to the fax queue to crash it, hold it or flood a line: each is
// refused with its reason within bounded time, and the next user's fax goes through.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bilevel_tiff.h"
#include "fax_test_files.h"
#include "hostile_pdfs.h"
#include "private_cupsd.h"
#include "test_account.h"

namespace tamberlo {
namespace {

using testing::BilevelPage;
using testing::PrivateCupsd;

constexpr int kCanceled = 7;
constexpr int kCompleted = 9;
// Refusals come long before this: the documents are refused before their pages are made.
constexpr std::chrono::seconds kBound{60};

std::string Write(const QTemporaryDir& dir, const char* name, const std::string& bytes) {
  const std::string path = dir.filePath(name).toStdString();
  std::ofstream(path, std::ios::binary) << bytes;
  // The users print it with their own rights.
  std::filesystem::permissions(path, std::filesystem::perms::all);
  return path;
}

// `pages` white pages of 8 x 11,600 pixels at 50 dpi: each 58 metres long, 20 fax pages once
// split; 1000 of them are a TIFF of a megabyte or two that asks for 20,000 fax pages.
std::string LongPagesTiff(const QTemporaryDir& dir, int pages) {
  const std::string path = dir.filePath("long.tif").toStdString();
  testing::WriteBilevelTiff(path, std::vector<BilevelPage>(static_cast<std::size_t>(pages),
                                                           testing::WhitePage(8, 11600, 50, 50)));
  std::filesystem::permissions(path, std::filesystem::perms::all);
  return path;
}

std::string ScanFile(const QTemporaryDir& dir) {
  const std::string path = dir.filePath("scan.tif").toStdString();
  testing::WriteBilevelTiff(path, {testing::TextLikePage(1654, 2339, 200, 200, 7)});
  std::filesystem::permissions(path, std::filesystem::perms::all);
  return path;
}

void SetQueueOption(const std::string& option) {
  ASSERT_EQ(QProcess::execute("lpadmin", {"-p", "Fax", "-o", QString::fromStdString(option)}), 0);
}

class Attack : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // The users reach their documents in it, and nothing else.
    std::filesystem::permissions(dir.path().toStdString(), std::filesystem::perms::owner_all |
                                                               std::filesystem::perms::group_exec |
                                                               std::filesystem::perms::others_exec);
  }

  // A folder of the user's own for the queue's outbox while the user's job runs: the backend
  // writes only into the job owner's folders.
  std::string OutboxOf(const testing::TestAccount& user) {
    const std::string path = dir.filePath(QString::fromStdString(user.Name())).toStdString();
    std::filesystem::create_directory(path);
    const passwd* account = getpwnam(user.Name().c_str());
    EXPECT_NE(account, nullptr);
    if (account != nullptr) {
      EXPECT_EQ(chown(path.c_str(), account->pw_uid, account->pw_gid), 0);
    }
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
  }

  // Prints as `user` into the user's outbox; returns the job once it is in `state`.
  testing::JobStatus PrintAs(const testing::TestAccount& user, const std::string& document,
                             const std::vector<std::string>& options, int state) {
    cupsd.SetTransport("outbox:" + OutboxOf(user));
    const int job = cupsd.SubmitAs(user.Name(), document, options);
    return cupsd.WaitForState(job, state, kBound);
  }

  // The attacker's document ends refused with `reason` within the bound, nothing reaches the
  // outbox, and the victim's fax printed after it is sent.
  void ExpectRefusedAndTheQueueMovesOn(const std::string& document, const std::string& reason,
                                       const std::vector<std::string>& options = {}) {
    std::vector<std::string> arguments = {"-o", "phone=0301234567"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    const auto start = std::chrono::steady_clock::now();
    const testing::JobStatus ended = PrintAs(attacker, document, arguments, kCanceled);
    EXPECT_EQ(ended.state, kCanceled) << ended.message;
    EXPECT_LT(std::chrono::steady_clock::now() - start, kBound);
    EXPECT_NE(ended.message.find(reason), std::string::npos) << ended.message;
    EXPECT_TRUE(std::filesystem::is_empty(OutboxOf(attacker)));

    const testing::JobStatus sent =
        PrintAs(victim, ScanFile(dir), {"-o", "phone=0307654321"}, kCompleted);
    EXPECT_EQ(sent.state, kCompleted) << sent.message;
    EXPECT_EQ(sent.pages, 1);
    EXPECT_FALSE(std::filesystem::is_empty(OutboxOf(victim)));
  }

  QTemporaryDir dir;
  testing::TestAccount attacker{"tdoa"};
  testing::TestAccount victim{"tdov"};
  PrivateCupsd cupsd;  // the queue "Fax", into the outbox of whoever prints
};

TEST_F(Attack, APdfWithADeepPageTreeCrashesTheBackend) {
  ExpectRefusedAndTheQueueMovesOn(
      Write(dir, "deep.pdf", testing::DeepPageTreePdf(120000)),
      "The PDF's page tree is deeper than 64 levels. The fax was not sent.");
}

TEST_F(Attack, ATiffOfLongPagesBecomesTwentyThousandFaxPages) {
  ExpectRefusedAndTheQueueMovesOn(LongPagesTiff(dir, 1000),
                                  "more than 250 pages (an administrator may allow up to 5000: "
                                  "lpadmin -p QUEUE -o fax-max-pages-default=N)");
}

// The bound is the queue's: a job's own option does not raise it.
TEST_F(Attack, AJobRaisesTheFaxPageBoundItself) {
  ExpectRefusedAndTheQueueMovesOn(LongPagesTiff(dir, 20), "more than 250 pages",
                                  {"-o", "fax-max-pages-default=5000"});
}

// What the administrator sets is the bound, either way, and a value past the most allowed is
// brought within it.
TEST_F(Attack, TheQueuesBoundIsTheOneThatHolds) {
  SetQueueOption("fax-max-pages-default=59");
  ExpectRefusedAndTheQueueMovesOn(LongPagesTiff(dir, 3), "more than 59 pages");

  SetQueueOption("fax-max-pages-default=100000");
  const testing::JobStatus sent =
      PrintAs(attacker, LongPagesTiff(dir, 20), {"-o", "phone=0301234"}, kCompleted);
  EXPECT_EQ(sent.state, kCompleted) << sent.message;
  EXPECT_EQ(sent.pages, 400);
}

}  // namespace
}  // namespace tamberlo
