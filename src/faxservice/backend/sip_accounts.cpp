/*
 * Finds the password line of one SIP account in a root-only account file. SipAccountsPath picks
 * the file from the environment or the default. ReadSipAccountsFile opens it without following a
 * link, checks the open descriptor and reads the file whole. FindSipAccount walks the text one
 * line at a time through ReadLine, which splits each line into words and checks it, and keeps the
 * single entry whose key is USER@HOST. Each failure raises kInvalidTransport with a message that
 * names the file and says what to do.
 */
#include "faxservice/backend/sip_accounts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "common/component_error.h"
#include "common/unique_fd.h"
#include "faxservice/fax_errors.h"

namespace tamberlo::fax {
namespace {

// Compared with st_size before the buffer is allocated, so reading the file never allocates more
// than this.
constexpr off_t kMostFileBytes = 64 * 1024;
constexpr std::size_t kMostPasswordBytes = 128;
constexpr std::string_view kCalls = "calls=";
// Only space and tab separate words; any other control byte, such as the CR of a CRLF line end,
// fails the check in ReadLine and makes the line bad.
constexpr std::string_view kBlanks = " \t";

[[noreturn]] void Unusable(const std::string& path, const std::string& what) {
  throw ComponentError(faxerr::kInvalidTransport, "The SIP account file " + path + " " + what);
}

std::string MakeItRootsOnly(const std::string& path) {
  return "; make it root's with mode 0600 (chown root:root " + path + "; chmod 600 " + path + ").";
}

// Only the line's number goes into the message, never its text, since the line may hold a
// password.
[[noreturn]] void BadLine(const std::string& path, int number) {
  Unusable(path, "has a bad line " + std::to_string(number) +
                     "; write each account as USER@HOST PASSWORD, optionally followed by calls=N "
                     "(N from 1 to " +
                     std::to_string(kMostCallsPerAccount) + ").");
}

// The words of a line split at blanks.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  // Each round skips blanks and takes a word up to the next blank: " a  b\t" gives "a", then "b",
  // then ends when only the tab is left.
  while (true) {
    const std::size_t start = line.find_first_not_of(kBlanks);
    if (start == std::string_view::npos) return words;
    line.remove_prefix(start);
    words.push_back(line.substr(0, line.find_first_of(kBlanks)));
    line.remove_prefix(words.back().size());
  }
}

// Space (0x20) and DEL fall outside this range; ReadLine admits space and tab on their own.
bool Printable(char c) { return c > 0x20 && c < 0x7f; }

// An account key: one '@' between a user and a host, no port.
bool IsAccountKey(std::string_view key) {
  // "u@h" passes; "@h" fails on at == 0, "u@" fails on at + 1 < size, and "u@h:5060" or "u@h@x"
  // fails on the later ':' or '@'.
  const std::size_t at = key.find('@');
  return at != 0 && at != std::string_view::npos && at + 1 < key.size() &&
         key.find_first_of("@:", at + 1) == std::string_view::npos;
}

// N of calls=N, from 1 to kMostCallsPerAccount without a leading zero; 0 when it is none.
int CallsOf(std::string_view word) {
  if (!word.starts_with(kCalls)) return 0;
  word.remove_prefix(kCalls.size());
  int calls = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), calls);
  // The whole rest must be the number, and a leading zero turns down "calls=07" and "calls=0".
  if (error != std::errc() || end != word.data() + word.size() || word.starts_with('0')) return 0;
  return calls <= kMostCallsPerAccount ? calls : 0;
}

// The line's account key and entry; none for a blank or comment line. Raises for a bad line.
struct Line {
  std::string_view key;
  SipAccountEntry entry;
};
std::optional<Line> ReadLine(std::string_view text, const std::string& path, int number) {
  const std::vector<std::string_view> words = Words(text);
  // A comment is the administrator's, in any script.
  if (words.empty() || words.front().starts_with('#')) return std::nullopt;
  // The raw line is checked, not only its words, so a control byte anywhere rejects it; two words,
  // or three with calls=N, are the only shapes taken.
  if (!std::all_of(text.begin(), text.end(),
                   [](char c) { return Printable(c) || c == ' ' || c == '\t'; }) ||
      words.size() < 2 || words.size() > 3 || !IsAccountKey(words[0]) ||
      words[1].size() > kMostPasswordBytes)
    BadLine(path, number);
  // The key is a view into the caller's text, so it is only valid while that text lives;
  // FindSipAccount compares it inside its loop.
  Line line{words[0], {}};
  line.entry.account.password = words[1];
  // With two words, calls keeps SipAccountEntry's default of 1; a third word that CallsOf refuses
  // leaves 0, which the next line rejects.
  if (words.size() == 3) line.entry.calls = CallsOf(words[2]);
  if (line.entry.calls == 0) BadLine(path, number);
  return line;
}

}  // namespace

std::string SipAccountsPath() {
  const char* named = std::getenv("TAMBERLO_SIP_ACCOUNTS");
  // An empty variable counts as unset.
  if (named == nullptr || *named == '\0') return kSipAccountsFile;
  if (*named != '/')
    throw ComponentError(faxerr::kInvalidTransport,
                         "TAMBERLO_SIP_ACCOUNTS names no absolute path; name the SIP account file "
                         "by its absolute path in cups-files.conf (SetEnv).");
  return named;
}

std::string ReadSipAccountsFile(const std::string& path) {
  // Not blocking: a FIFO put there would hold the job until someone writes to it.
  const UniqueFd file(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  // Checked right after open: a missing file, then a link in the last component (O_NOFOLLOW gives
  // ELOOP), then any other error.
  if (!file.Valid() && errno == ENOENT)
    Unusable(path, "does not exist; write the account there as USER@HOST PASSWORD" +
                       MakeItRootsOnly(path));
  if (!file.Valid() && errno == ELOOP)
    Unusable(path, "is a symbolic link; put the file itself there" + MakeItRootsOnly(path));
  if (!file.Valid()) Unusable(path, std::string("cannot be opened: ") + std::strerror(errno) + ".");
  struct stat status {};
  // All checks go through fstat on the open descriptor, so the file that was checked is the file
  // that gets read.
  if (fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode))
    Unusable(path, "is not a regular file; put the accounts there" + MakeItRootsOnly(path));
  if (status.st_uid != 0) Unusable(path, "is not root's" + MakeItRootsOnly(path));
  if ((status.st_mode & 077) != 0)
    Unusable(path, "is open to others than root" + MakeItRootsOnly(path));
  if (status.st_size > kMostFileBytes) Unusable(path, "is larger than 64 KiB.");
  std::string text(static_cast<std::size_t>(status.st_size), '\0');
  // pread from offset 0 must return exactly st_size bytes; a short read, for example of a file
  // that shrank, is refused rather than returned in part.
  if (pread(file.Get(), text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()))
    Unusable(path, "cannot be read whole.");
  return text;
}

SipAccountEntry FindSipAccount(std::string_view text, const std::string& path,
                               const std::string& user, const std::string& host) {
  const std::string key = user + "@" + host;
  std::optional<SipAccountEntry> found;
  int number = 0;
  // Every line is parsed, even after a match and on lines of other accounts, so a bad line
  // anywhere rejects the file; lines are numbered from 1.
  while (!text.empty()) {
    const std::string_view line = text.substr(0, text.find('\n'));
    // Skips the line and its '\n'. For the text "a\nb", the first round takes "a" and removes 2
    // bytes; the last round takes "b" and removes min(2, 1) = 1. A final '\n' adds no empty line.
    text.remove_prefix(std::min(line.size() + 1, text.size()));
    const std::optional<Line> read = ReadLine(line, path, ++number);
    if (!read || read->key != key) continue;
    // Two passwords for one account: which one the administrator meant is not for us to guess.
    if (found) Unusable(path, "names the account " + key + " twice; keep one line of it.");
    found = read->entry;
  }
  if (!found)
    Unusable(path, "has no line for the account " + key + "; add one as " + key + " PASSWORD.");
  // User and host come from the arguments, which the matched key spelled exactly.
  found->account.user = user;
  found->account.host = host;
  return *found;
}

}  // namespace tamberlo::fax
