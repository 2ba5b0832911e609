#include "faxservice/backend/transport.h"

#include <algorithm>

#include "common/component_error.h"
#include "faxservice/backend/transports.h"
#include "faxservice/fax_errors.h"

namespace tamberlo::fax {
namespace {

constexpr std::size_t kMaxValue = 1024;
constexpr std::size_t kMaxHost = 253;

[[noreturn]] void Invalid(std::string_view value, const char* why) {
  // Keeps the message bounded, since the value may be up to kMaxValue (1024) bytes long.
  const std::string shown(value.substr(0, 200));
  throw ComponentError(faxerr::kInvalidTransport,
                       "The queue's fax-transport-default \"" + shown + "\" " + why + ".");
}

// Admits space and every byte from 0x80 up; only control bytes and DEL fail.
bool Printable(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte != 0x7f;
  });
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// False on empty text, so an empty host, "[]" and a ':' with no digits are all rejected.
bool AllOf(std::string_view text, std::string_view allowed) {
  return !text.empty() && text.find_first_not_of(allowed) == std::string_view::npos;
}

constexpr std::string_view kAlnum =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// HOST is a name or IPv4 address of letters, digits, dots and dashes, or [IPv6]; PORT digits.
TransportChoice ParseHylafax(std::string_view value, std::string_view rest) {
  std::string_view host;
  if (StartsWith(rest, "[")) {
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos) Invalid(value, "has an unclosed [");
    // "[::1]:4559" gives close = 4, host "::1" and rest ":4559"; only the characters are checked,
    // not the address's shape.
    host = rest.substr(1, close - 1);
    if (!AllOf(host, "0123456789abcdefABCDEF:.")) Invalid(value, "has a bad IPv6 address");
    rest.remove_prefix(close + 1);
  } else {
    // The host runs to the first ':': "fax.local:4559" gives host "fax.local" and rest ":4559".
    host = rest.substr(0, rest.find(':'));
    rest.remove_prefix(host.size());
    if (!AllOf(host, std::string(kAlnum) + ".-") || host.front() == '-')
      Invalid(value, "names no valid host");
  }
  if (host.size() > kMaxHost) Invalid(value, "names no valid host");
  // Used when no port follows the host.
  int port = kHylafaxPort;
  if (!rest.empty()) {
    const std::string_view digits = rest.substr(1);
    // Rest must be ':' and one to five digits, which keeps stoi within int; "99999" parses and is
    // then rejected by the range check, as is "0".
    if (rest.front() != ':' || digits.size() > 5 || !AllOf(digits, "0123456789"))
      Invalid(value, "has a bad port");
    port = std::stoi(std::string(digits));
    if (port < 1 || port > 65535) Invalid(value, "has a bad port");
  }
  return {TransportKind::Hylafax, std::string(host), port};
}

TransportChoice ParsePath(std::string_view value, TransportKind kind, std::string_view path) {
  if (!StartsWith(path, "/")) Invalid(value, "needs an absolute path");
  // Only efax is held to a name under /dev of letters, digits and "/._-" without ".."; outbox and
  // loopback need only a leading '/'.
  if (kind == TransportKind::Efax &&
      (!StartsWith(path, "/dev/") || !AllOf(path, std::string(kAlnum) + "/._-") ||
       path.find("..") != std::string_view::npos))
    Invalid(value, "names no device under /dev");
  // Path kinds carry port 0.
  return {kind, std::string(path), 0};
}

}  // namespace

std::string FaxOfPages(int pages) {
  // 1 gives "Fax of 1 page"; 0 or 3 give "Fax of 0 pages" or "Fax of 3 pages".
  return "Fax of " + std::to_string(pages) + (pages == 1 ? " page" : " pages");
}

TransportChoice ParseTransport(std::string_view value) {
  if (value.empty())
    throw ComponentError(faxerr::kNoTransport,
                         "The fax queue has no transport; set one with "
                         "lpadmin -p QUEUE -o fax-transport-default=VALUE (hylafax://HOST[:PORT], "
                         "efax:DEVICE, outbox:DIR or loopback:DIR).");
  if (value.size() > kMaxValue || !Printable(value)) Invalid(value, "is too long or not text");
  // The substr offsets 10, 5, 7 and 9 are the lengths of the matching prefixes.
  if (StartsWith(value, "hylafax://")) return ParseHylafax(value, value.substr(10));
  if (StartsWith(value, "efax:")) return ParsePath(value, TransportKind::Efax, value.substr(5));
  if (StartsWith(value, "outbox:")) return ParsePath(value, TransportKind::Outbox, value.substr(7));
  if (StartsWith(value, "loopback:"))
    return ParsePath(value, TransportKind::Loopback, value.substr(9));
  Invalid(value, "is not one of hylafax://HOST[:PORT], efax:DEVICE, outbox:DIR, loopback:DIR");
}

// The writer's identity is passed only to the outbox and loopback transports.
std::unique_ptr<Transport> OpenTransport(const TransportChoice& choice, const Identity& writer) {
  switch (choice.kind) {
    case TransportKind::Hylafax:
      return MakeHylafaxTransport(choice.where, choice.port);
    case TransportKind::Efax:
      return MakeEfaxTransport(choice.where);
    case TransportKind::Outbox:
      return MakeOutboxTransport(choice.where, writer);
    case TransportKind::Loopback:
      return MakeLoopbackTransport(choice.where, writer);
  }
  // Reached only when kind holds a value outside the enumerators; the message quotes choice.where.
  Invalid(choice.where, "is of no known kind");
}

}  // namespace tamberlo::fax
