/*
 * Finds cupsd's JobRetryInterval by reading cupsd.conf whole and scanning it line by line for the
 * key. The last accepted setting wins; otherwise the default of 30 seconds stands.
 */
#include "faxservice/backend/retry_interval.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <string>

#include "common/unique_fd.h"

namespace tamberlo::fax {
namespace {

// cupsd's default when cupsd.conf says nothing.
constexpr int kCupsdDefaultInterval = 30;
// A config file larger than this is not read: the default stands.
constexpr std::size_t kMostConfigBytes = 1 << 20;

std::string_view Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  // Both ends are trimmed of spaces, tabs and carriage returns, so CRLF line endings do not reach
  // the parsed value.
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

int RetryIntervalIn(std::string_view config) {
  constexpr std::string_view kKey = "JobRetryInterval";
  int interval = kCupsdDefaultInterval;
  while (!config.empty()) {
    const auto end = config.find('\n');
    const std::string_view line = Trimmed(config.substr(0, end));
    config = end == std::string_view::npos ? std::string_view{} : config.substr(end + 1);
    // The key must be followed by a space or a tab, so "JobRetryIntervalX 5" and a bare
    // "JobRetryInterval" are skipped.
    if (line.size() <= kKey.size() || line.substr(0, kKey.size()) != kKey ||
        (line[kKey.size()] != ' ' && line[kKey.size()] != '\t'))
      continue;
    const std::string_view value = Trimmed(line.substr(kKey.size()));
    int seconds = 0;
    const auto [stop, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    // cupsd takes the last setting; one it would not accept leaves what came before.
    if (error == std::errc() && stop == value.data() + value.size() && seconds > 0)
      interval = seconds;
  }
  return interval;
}

int CupsdRetryInterval() {
  const char* root = std::getenv("CUPS_SERVERROOT");
  const std::string path =
      std::string(root != nullptr && *root != '\0' ? root : "/etc/cups") + "/cupsd.conf";
  const UniqueFd file(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  std::string text;
  if (file.Valid()) {
    char buffer[8192];
    // Reading stops once text reaches kMostConfigBytes. A file of 1 MiB or more thus leaves text
    // at least that long, and the test below passes an empty view, giving the default.
    for (ssize_t got;
         text.size() < kMostConfigBytes && (got = read(file.Get(), buffer, sizeof buffer)) > 0;)
      text.append(buffer, static_cast<std::size_t>(got));
  }
  return RetryIntervalIn(text.size() < kMostConfigBytes ? text : std::string_view{});
}

}  // namespace tamberlo::fax
