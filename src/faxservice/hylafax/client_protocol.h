#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// The text side of the HylaFAX client protocol: what may be written into a command and what is
// read out of a reply. No sockets here.
namespace tamberlo::fax::hylafax {

// One complete reply: its three-digit code and its lines, joined by spaces, control characters
// replaced, so it can go into a job's message as it is.
struct Reply {
  int code = 0;
  std::string text;
};

inline constexpr std::size_t kMaxReplyLine = 2048;
inline constexpr int kMaxReplyLines = 64;

// The code of a reply line: "213 text" or "214-text" gives 213 or 214; anything else nothing.
std::optional<int> ReplyCode(std::string_view line);
// True when `line` ends the reply that began with `code`: the same code followed by a space.
bool EndsReply(std::string_view line, int code);
// The reply line as it may be shown: trailing CR gone, other control characters as '?'.
std::string Printable(std::string_view line);
// What follows the code in a one-line reply ("213 SLEEPING" gives "SLEEPING").
std::string ReplyValue(const Reply& reply);

// A value that goes into a command as a bare word (a user name, a document name): printable
// ASCII, no space, quote or backslash, 1 to 100 characters.
bool IsSafeWord(std::string_view value);
// A value that goes into a command as a quoted string: printable ASCII with spaces, no quote or
// backslash, 1 to 100 characters.
bool IsSafeQuoted(std::string_view value);
// A job id as the server hands them out: 1 to 20 digits, kept as the text it is.
bool IsJobId(std::string_view value);

// The kill time relative to submission as the protocol writes it (DDHHMM); nothing when it is
// under a minute or over 99 days.
std::optional<std::string> RelativeTime(std::chrono::minutes time);

// The data port of a "229 Entering Extended Passive Mode (|||port|)" reply.
std::optional<int> ExtendedPassivePort(std::string_view text);
// The data port of a "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)" reply; the address part
// is not used (the data connection goes to the server already connected).
std::optional<int> PassivePort(std::string_view text);
// The name the server gave an uploaded file: "FILE: /tmp/doc7.tif" in its reply.
std::optional<std::string> UploadedFileName(std::string_view text);
// The job id of a "200 Job 7 submitted." reply.
std::optional<std::string> SubmittedJobId(std::string_view text);

}  // namespace tamberlo::fax::hylafax
