/*
 * Pure string functions for the HylaFAX client protocol, with no state kept between calls. Reply
 * lines are checked for a three-digit code and the mark that says whether the reply continues.
 * Values meant for commands are checked against character rules. Replies are searched for the data
 * port, the name of the stored file and the job id, and each parser gives nothing rather than a
 * guess when the text does not match.
 */
#include "faxservice/hylafax/client_protocol.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace tamberlo::fax::hylafax {
namespace {

// The most characters a word or quoted value may have.
constexpr std::size_t kMaxValue = 100;
// A server's job ids are unsigned integers; the client keeps them as text, up to 64 bits' worth.
constexpr std::size_t kMaxJobIdDigits = 20;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Printable ASCII except the quote and the backslash, the two characters a quoted string of
// the protocol gives a meaning.
bool IsPlainCharacter(char c) { return c >= ' ' && c <= '~' && c != '"' && c != '\\'; }

// from_chars must take every character and accept no sign, so "2121" gives 2121 while "21x",
// "+21", 0 and 70000 give nothing.
std::optional<int> ParsePort(std::string_view digits) {
  int port = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  if (error != std::errc() || end != digits.data() + digits.size() || port < 1 || port > 65535)
    return std::nullopt;
  return port;
}

// The text between the first `open` and the next `close` after it.
std::optional<std::string_view> Between(std::string_view text, char open, char close) {
  const std::size_t begin = text.find(open);
  if (begin == std::string_view::npos) return std::nullopt;
  // The close is searched for only after the open, so a close that comes earlier is skipped.
  const std::size_t end = text.find(close, begin + 1);
  if (end == std::string_view::npos) return std::nullopt;
  return text.substr(begin + 1, end - begin - 1);
}

}  // namespace

std::optional<int> ReplyCode(std::string_view line) {
  if (line.size() < 4 || !IsDigit(line[0]) || !IsDigit(line[1]) || !IsDigit(line[2]) ||
      (line[3] != ' ' && line[3] != '-'))
    return std::nullopt;
  // "213 text" gives 2*100 + 1*10 + 3 = 213.
  return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

bool EndsReply(std::string_view line, int code) {
  // An empty optional never equals code, so line[3] is read only once ReplyCode has made sure it
  // exists; "214-" continues the reply and "214 " ends it.
  return ReplyCode(line) == code && line[3] == ' ';
}

std::string Printable(std::string_view line) {
  // Only one trailing CR is removed.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::string text(line);
  std::replace_if(
      text.begin(), text.end(), [](char c) { return c < ' ' || c > '~'; }, '?');
  return text;
}

std::string ReplyValue(const Reply& reply) {
  // The code and its separator are skipped; a reply of four characters or fewer gives an empty
  // value.
  return reply.text.size() > 4 ? reply.text.substr(4) : std::string();
}

bool IsSafeQuoted(std::string_view value) {
  return !value.empty() && value.size() <= kMaxValue &&
         std::all_of(value.begin(), value.end(), IsPlainCharacter);
}

bool IsSafeWord(std::string_view value) {
  return IsSafeQuoted(value) && value.find(' ') == std::string_view::npos;
}

bool IsJobId(std::string_view value) {
  return !value.empty() && value.size() <= kMaxJobIdDigits &&
         std::all_of(value.begin(), value.end(), IsDigit);
}

std::optional<std::string> RelativeTime(std::chrono::minutes time) {
  const long minutes = static_cast<long>(time.count());
  // The limit is 100 days, which is 144000 minutes; so the day field never exceeds two digits, and
  // the result with its NUL fits in text.
  if (minutes < 1 || minutes >= 100L * 24 * 60) return std::nullopt;
  char text[8];
  // For example, 1500 minutes is 1 day, 25 % 24 = 1 hour and 0 minutes, so it gives "010100".
  std::snprintf(text, sizeof text, "%02ld%02ld%02ld", minutes / (24 * 60), minutes / 60 % 24,
                minutes % 60);
  return std::string(text);
}

std::optional<int> ExtendedPassivePort(std::string_view text) {
  // "(|||port|)": the delimiter is the first character inside the parentheses.
  const std::optional<std::string_view> inside = Between(text, '(', ')');
  // At least five characters, three delimiters, one digit and the closing delimiter, as in
  // "|||1|".
  if (!inside || inside->size() < 5) return std::nullopt;
  const char delimiter = inside->front();
  // "(|||2121|)" has "|||2121|" inside: the first three characters and the last must all be the
  // delimiter, and substr(3, 8 - 4) gives "2121".
  if (inside->substr(0, 3) != std::string(3, delimiter) || inside->back() != delimiter)
    return std::nullopt;
  return ParsePort(inside->substr(3, inside->size() - 4));
}

std::optional<int> PassivePort(std::string_view text) {
  std::optional<std::string_view> inside = Between(text, '(', ')');
  if (!inside) return std::nullopt;
  int numbers[6];
  for (int& number : numbers) {
    // Reads each of the six numbers in turn; "(10,0,0,1,8,75)" gives port 8*256 + 75 = 2123, and a
    // negative or over-255 number fails the whole reply.
    const auto [end, error] =
        std::from_chars(inside->data(), inside->data() + inside->size(), number);
    if (error != std::errc() || number < 0 || number > 255) return std::nullopt;
    inside->remove_prefix(static_cast<std::size_t>(end - inside->data()));
    if (!inside->empty() && inside->front() == ',') inside->remove_prefix(1);
  }
  const int port = numbers[4] * 256 + numbers[5];
  // Anything left after the sixth number, or a port of 0, gives nothing.
  if (!inside->empty() || port == 0) return std::nullopt;
  return port;
}

std::optional<std::string> UploadedFileName(std::string_view text) {
  constexpr std::string_view kMarker = "FILE: ";
  const std::size_t at = text.find(kMarker);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view name = text.substr(at + kMarker.size());
  // The name ends at the first space or ')', or runs to the end when neither follows: "FILE:
  // /tmp/doc7.tif (x)" gives "/tmp/doc7.tif".
  name = name.substr(0, std::min(name.find(' '), name.find(')')));
  if (!IsSafeWord(name)) return std::nullopt;
  return std::string(name);
}

std::optional<std::string> SubmittedJobId(std::string_view text) {
  constexpr std::string_view kMarker = "Job ";
  const std::size_t at = text.find(kMarker);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(at + kMarker.size());
  const std::size_t end = rest.find(' ');
  // The id must be followed directly by " submitted", checked by rfind at 0 as a prefix test: "Job
  // 7 submitted." gives "7".
  if (end == std::string_view::npos || rest.substr(end).rfind(" submitted", 0) != 0)
    return std::nullopt;
  const std::string_view id = rest.substr(0, end);
  if (!IsJobId(id)) return std::nullopt;
  return std::string(id);
}

}  // namespace tamberlo::fax::hylafax
