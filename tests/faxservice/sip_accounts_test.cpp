// The SIP accounts file and the accounts' call slots: which lines give an account, which files
// the backend refuses to read a password from, and how many calls an account has at a time.
// Needs root: the file and the lock folder must be root's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "common/component_error.h"
#include "common/error_number.h"
#include "faxservice/backend/sip_accounts.h"
#include "faxservice/backend/sip_call_slots.h"
#include "faxservice/fax_errors.h"

namespace tamberlo::fax {
namespace {

namespace fs = std::filesystem;
using tamberlo::ErrorNumberOf;

// Appears only in reasons: FindSipAccount gets the text and this path separately, and every
// refusal must name the path.
constexpr const char* kPath = "/etc/tamberlo/sip-accounts";
// Holds '#' and '=', and the rows expect it to be read whole; it is also checked to be absent from
// every reason.
constexpr const char* kPassword = "s3cr#t=pw";

// What `call` raises: its number and reason; number 0 when it raises nothing.
struct Raised {
  int number = 0;
  std::string reason;
};
// Catches only ComponentError; anything else passes through and fails the test. Number 0 means the
// call raised nothing.
template <typename Call>
Raised RaisedBy(Call&& call) {
  try {
    call();
  } catch (const ComponentError& error) {
    return {error.Number(), error.what()};
  }
  return {};
}

struct AccountsText {
  const char* label;
  std::string text;
  std::optional<SipAccountEntry> found;  // none: refused
  std::string inReason = {};             // part of the reason when refused
};
void PrintTo(const AccountsText& row, std::ostream* out) { *out << row.label; }
class AccountsFileText : public ::testing::TestWithParam<AccountsText> {};

TEST_P(AccountsFileText, GivesTheQueuesAccountOrIsRefused) {
  const AccountsText& row = GetParam();
  SipAccountEntry entry;
  const Raised raised =
      RaisedBy([&] { entry = FindSipAccount(row.text, kPath, "fax", "pbx.example"); });
  // User and host must match the arguments given; only the password and the call count come from
  // the row.
  if (row.found) {
    EXPECT_EQ(raised.number, 0) << raised.reason;
    EXPECT_EQ(entry.account.user, "fax");
    EXPECT_EQ(entry.account.host, "pbx.example");
    EXPECT_EQ(entry.account.password, row.found->account.password);
    EXPECT_EQ(entry.calls, row.found->calls);
    return;
  }
  // Every refusal raises kInvalidTransport, with a reason that names the path and contains
  // inReason.
  EXPECT_EQ(raised.number, faxerr::kInvalidTransport);
  EXPECT_NE(raised.reason.find(kPath), std::string::npos) << raised.reason;
  EXPECT_NE(raised.reason.find(row.inReason), std::string::npos) << raised.reason;
  // A bad line may be a password mistyped: its words never reach the reason.
  EXPECT_EQ(raised.reason.find(kPassword), std::string::npos) << raised.reason;
}

// A default of 1 call is what a line without calls= gives.
SipAccountEntry Entry(const std::string& password, int calls = 1) {
  SipAccountEntry entry;
  entry.account.password = password;
  entry.calls = calls;
  return entry;
}

AccountsText Refused(const char* label, std::string text, std::string inReason) {
  return {label, std::move(text), std::nullopt, std::move(inReason)};
}

// The queue's own line: the key user@host, then the password.
const std::string kOurs = std::string("fax@pbx.example ") + kPassword;

// The rows show the rules. Only a line whose key matches exactly counts, and comment lines, blank
// lines and surrounding tabs or spaces are skipped. Calls must be 1 to 64, with no leading zero.
// The password is at most 128 printable ASCII octets. A bad line refuses the whole file, even
// another account's, with lines counted from 1 including comments. A second line for the same
// account is refused as "twice".
INSTANTIATE_TEST_SUITE_P(
    Lines, AccountsFileText,
    ::testing::Values(
        AccountsText{"OneLine", kOurs + "\n", Entry(kPassword)},
        AccountsText{"WithoutTheLastLineBreak", kOurs, Entry(kPassword)},
        AccountsText{"AmongOthersAndComments",
                     "# the office's accounts\n\n  # indented comment\nother@pbx.example pw1 "
                     "calls=2\nfax@other.example pw2\n\t" +
                         kOurs + "\t  \nfax@pbx.example.org pw3\n",
                     Entry(kPassword)},
        AccountsText{"CommentInUtf8", "# B\xc3\xbcro, 2. Stock\n" + kOurs, Entry(kPassword)},
        AccountsText{"CallsAllowed", kOurs + " calls=3\n", Entry(kPassword, 3)},
        AccountsText{"MostCalls", kOurs + " calls=64\n", Entry(kPassword, 64)},
        AccountsText{"LongestPassword", "fax@pbx.example " + std::string(128, 'p'),
                     Entry(std::string(128, 'p'))},
        Refused("Empty", "", "no line for the account fax@pbx.example"),
        Refused("OnlyOtherAccounts", "other@pbx.example pw\nfax@pbx.example.org pw\n",
                "no line for the account fax@pbx.example"),
        Refused("CommentedOut", "#" + kOurs + "\n", "no line for the account"),
        Refused("NoPassword", "fax@pbx.example\n", "bad line 1"),
        Refused("PasswordWithASpace", "# ok\n" + kOurs + " more words\n", "bad line 2"),
        Refused("CallsZero", kOurs + " calls=0\n", "bad line 1"),
        Refused("CallsBeyondTheMost", kOurs + " calls=65\n", "bad line 1"),
        Refused("CallsWithALeadingZero", kOurs + " calls=02\n", "bad line 1"),
        Refused("CallsNotANumber", kOurs + " calls=two\n", "bad line 1"),
        Refused("OtherOption", kOurs + " lines=2\n", "bad line 1"),
        Refused("PortInTheKey", "fax@pbx.example:5060 pw\n", "bad line 1"),
        Refused("NoUser", "@pbx.example pw\n", "bad line 1"),
        Refused("NoHost", "fax@ pw\n", "bad line 1"),
        Refused("NoAt", "pbx.example pw\n", "bad line 1"),
        Refused("ControlInAPassword", "fax@pbx.example pw\x1b[2J\n", "bad line 1"),
        Refused("WindowsLineEnds", kOurs + "\r\n", "bad line 1"),
        Refused("NulInALine", std::string("fax@pbx.example p\0w\n", 19), "bad line 1"),
        Refused("HighBytes", "fax@pbx.example p\xc3\xa4w\n", "bad line 1"),
        Refused("PasswordOf129", "fax@pbx.example " + std::string(129, 'p'), "bad line 1"),
        Refused("BadLineOfAnotherAccount", kOurs + "\nother@pbx.example\n", "bad line 2"),
        Refused("TwoPasswords", kOurs + "\nfax@pbx.example other\n", "twice")),
    [](const auto& row) { return std::string(row.param.label); });

// A file of the test's own, made as the row says.
struct FileCase {
  const char* label;
  int number;            // 0: read
  const char* inReason;  // part of the reason when refused
  // Builds whatever the row needs at the path, or nothing at all for Missing.
  void (*make)(const fs::path&);
};
void PrintTo(const FileCase& row, std::ostream* out) { *out << row.label; }
class AccountsFileOnDisk : public ::testing::TestWithParam<FileCase> {};

// The temporary stream is flushed and closed at the end of its statement, so chmod then sets the
// exact mode, whatever the umask. ASSERT_EQ here returns only from Write.
void Write(const fs::path& path, const std::string& text, mode_t mode) {
  std::ofstream(path) << text;
  ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

TEST_P(AccountsFileOnDisk, IsReadOnlyWhenRootsAlone) {
  QTemporaryDir dir;
  // The file sits in a fresh folder, which is root's because the test runs as root.
  const fs::path path = dir.path().toStdString() + "/sip-accounts";
  GetParam().make(path);
  std::string text;
  const Raised raised = RaisedBy([&] { text = ReadSipAccountsFile(path.string()); });
  EXPECT_EQ(raised.number, GetParam().number) << raised.reason;
  if (GetParam().number == 0) {
    // Reading gives the text unchanged, final line break included.
    EXPECT_EQ(text, kOurs + "\n");
    return;
  }
  EXPECT_NE(raised.reason.find(path.string()), std::string::npos) << raised.reason;
  EXPECT_NE(raised.reason.find(GetParam().inReason), std::string::npos) << raised.reason;
}

// A uid other than root's; given to the file, it makes the owner check fail while the mode stays
// 0600.
constexpr uid_t kNobody = 65534;

INSTANTIATE_TEST_SUITE_P(
    Files, AccountsFileOnDisk,
    ::testing::Values(
        FileCase{"RootsWithMode0600", 0, "",
                 [](const fs::path& p) { Write(p, kOurs + "\n", 0600); }},
        FileCase{"RootsReadOnly", 0, "", [](const fs::path& p) { Write(p, kOurs + "\n", 0400); }},
        FileCase{"Missing", faxerr::kInvalidTransport, "does not exist", [](const fs::path&) {}},
        FileCase{"ReadableByOthers", faxerr::kInvalidTransport, "mode 0600",
                 [](const fs::path& p) { Write(p, kOurs + "\n", 0644); }},
        FileCase{"ReadableByItsGroup", faxerr::kInvalidTransport, "mode 0600",
                 [](const fs::path& p) { Write(p, kOurs + "\n", 0640); }},
        FileCase{"NotRoots", faxerr::kInvalidTransport, "not root's",
                 [](const fs::path& p) {
                   Write(p, kOurs + "\n", 0600);
                   ASSERT_EQ(chown(p.c_str(), kNobody, kNobody), 0);
                 }},
        FileCase{"LinkToRootsFile", faxerr::kInvalidTransport, "symbolic link",
                 [](const fs::path& p) {
                   // The link's target is root's with mode 0600, so the refusal comes from the
                   // link itself.
                   Write(p.string() + ".real", kOurs + "\n", 0600);
                   fs::create_symlink(p.string() + ".real", p);
                 }},
        FileCase{"Folder", faxerr::kInvalidTransport, "not a regular file",
                 [](const fs::path& p) { fs::create_directory(p); }},
        FileCase{"Fifo", faxerr::kInvalidTransport, "not a regular file",
                 [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
        FileCase{"Oversize", faxerr::kInvalidTransport, "larger than 64 KiB",
                 [](const fs::path& p) { Write(p, std::string(64 * 1024 + 1, '#'), 0600); }}),
    [](const auto& row) { return std::string(row.param.label); });

TEST(AccountsFilePath, IsTheEnvironmentsWhenAbsolute) {
  // Unset first, so the default path is seen whatever the environment held.
  unsetenv("TAMBERLO_SIP_ACCOUNTS");
  EXPECT_EQ(SipAccountsPath(), kPath);
  setenv("TAMBERLO_SIP_ACCOUNTS", "/srv/tamberlo/accounts", 1);
  EXPECT_EQ(SipAccountsPath(), "/srv/tamberlo/accounts");
  // A relative path is refused, not resolved; the variable is unset again at the end so later
  // tests see the default.
  setenv("TAMBERLO_SIP_ACCOUNTS", "accounts", 1);
  EXPECT_EQ(ErrorNumberOf([] { SipAccountsPath(); }), faxerr::kInvalidTransport);
  unsetenv("TAMBERLO_SIP_ACCOUNTS");
}

class CallSlots : public ::testing::Test {
 protected:
  // The lock folder lies under the fresh temporary folder and does not exist yet; taking a slot
  // creates it, with the mode checked below.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    folder_ = dir_.path().toStdString() + "/locks";
    setenv("TAMBERLO_SIP_LOCKS", folder_.c_str(), 1);
  }
  // Unset so that no later test uses a folder QTemporaryDir has removed.
  void TearDown() override { unsetenv("TAMBERLO_SIP_LOCKS"); }

  QTemporaryDir dir_;
  std::string folder_;
};

// With zero wait, Take raises kLineBusy at once instead of waiting for a slot to free.
constexpr std::chrono::milliseconds kNoWait{0};

TEST_F(CallSlots, AnAccountHasAsManyCallsAsItsLineAllows) {
  // Each job's backend opens the slots of its own and takes one: a job is an opener.
  const SipCallSlots first("fax@pbx.example", 2), second("fax@pbx.example", 2);
  const SipCallSlots third("fax@pbx.example", 2), other("fax@other.example", 1);
  // Each Taken holds its slot until it goes out of scope. The count is shared between separate
  // SipCallSlots objects for the same account.
  const SipCallSlots::Taken one = first.Take(kNoWait);
  const SipCallSlots::Taken two = second.Take(kNoWait);
  // calls=2 admits two openers, so the third is busy, while the other account has a count of its
  // own.
  EXPECT_EQ(ErrorNumberOf([&] { third.Take(kNoWait); }), faxerr::kLineBusy);
  EXPECT_EQ(ErrorNumberOf([&] { other.Take(kNoWait); }), errnum::kNone);
  struct stat status {};
  ASSERT_EQ(stat(folder_.c_str(), &status), 0);
  // Masking with 07777 keeps the setuid, setgid and sticky bits too, so the folder the slots
  // created must be exactly 0700.
  EXPECT_EQ(status.st_mode & 07777, 0700u);
}

TEST_F(CallSlots, ASlotGivenBackIsFreeAgain) {
  const SipCallSlots first("fax@pbx.example", 1), second("fax@pbx.example", 1);
  {
    // The slot is held only until this block ends; the Take after it shows the slot was given
    // back.
    const SipCallSlots::Taken taken = first.Take(kNoWait);
    EXPECT_EQ(ErrorNumberOf([&] { second.Take(kNoWait); }), faxerr::kLineBusy);
  }
  EXPECT_EQ(ErrorNumberOf([&] { second.Take(kNoWait); }), errnum::kNone);
}

TEST_F(CallSlots, AFolderOpenToOthersOrALinkIsRefused) {
  ASSERT_EQ(mkdir(folder_.c_str(), 0755), 0);
  // mkdir's mode is narrowed by the umask, so chmod sets 0755 for certain; a folder open to others
  // is refused when the slots are opened.
  ASSERT_EQ(chmod(folder_.c_str(), 0755), 0);
  EXPECT_EQ(ErrorNumberOf([] { SipCallSlots("fax@pbx.example", 1); }), faxerr::kInvalidTransport);
  fs::remove(folder_);
  fs::create_directory(folder_ + ".real");
  fs::permissions(folder_ + ".real", fs::perms::owner_all);
  // The link points to a folder of mode 0700, so this refusal comes from the link itself.
  fs::create_directory_symlink(folder_ + ".real", folder_);
  EXPECT_EQ(ErrorNumberOf([] { SipCallSlots("fax@pbx.example", 1); }), faxerr::kInvalidTransport);
}

}  // namespace
}  // namespace tamberlo::fax
