/*
 * Checks the queue's fax-transport-default text and turns it into a TransportChoice, then turns a
 * choice into an open Transport. ParseTransport bounds the value, picks a parser by its scheme
 * prefix, and each parser either fills the choice or calls Invalid, which raises kInvalidTransport
 * quoting the value. OpenTransport switches on the checked kind and hands the choice's fields to
 * the matching Make function, so parsing must come first.
 */
#include "faxservice/backend/transport_choice.h"

#include <algorithm>

#include "common/component_error.h"
#include "faxservice/backend/transports.h"
#include "faxservice/fax_errors.h"
#include "faxservice/message/job_message.h"
#include "faxservice/sip/sip_call.h"

namespace tamberlo::fax {
namespace {

constexpr std::size_t kMaxValue = 1024;

[[noreturn]] void Invalid(std::string_view value, const char* why) {
  // Quotes at most 200 characters, so a value longer than kMaxValue still gives a short message.
  const std::string shown(value.substr(0, 200));
  throw ComponentError(faxerr::kInvalidTransport,
                       "The queue's fax-transport-default \"" + shown + "\" " + why + ".");
}

bool Printable(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    // Rejects control bytes below 0x20 and DEL; bytes from 0x80 up pass, so UTF-8 text is
    // accepted.
    return byte >= 0x20 && byte != 0x7f;
  });
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool AllOf(std::string_view text, std::string_view allowed) {
  // An empty text fails, so a bare "/" prefix alone never makes an empty name pass.
  return !text.empty() && text.find_first_not_of(allowed) == std::string_view::npos;
}

constexpr std::string_view kAlnum =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// The server in the same form a job's message names it.
TransportChoice ParseHylafax(std::string_view value, std::string_view server) {
  const HylafaxServerReading named = ReadHylafaxServer(server);
  if (named.fault != nullptr) Invalid(value, named.fault);
  return {TransportKind::Hylafax, named.server.host, named.server.port, {}};
}

// The account as the accounts file keys it; the port is only where to call.
TransportChoice ParseSip(std::string_view value, std::string_view account) {
  const std::size_t at = account.find('@');
  // With no '@', substr(0, npos) is the whole account; the npos test below rejects that case.
  const std::string_view user = account.substr(0, at);
  if (at == std::string_view::npos || !IsSipUser(user))
    Invalid(value, "names no valid SIP user before the @");
  const std::string_view server = account.substr(at + 1);
  // A bracketed host is refused here, before ReadHylafaxServer reads it.
  if (StartsWith(server, "[")) Invalid(value, "names no valid host");
  const HylafaxServerReading named = ReadHylafaxServer(server);
  if (named.fault != nullptr) Invalid(value, named.fault);
  // The port is taken only when a colon is written: "sip:desk@host" gets kSipPort,
  // "sip:desk@host:5070" gets 5070.
  const bool portNamed = server.find(':') != std::string_view::npos;
  return {TransportKind::Sip, named.server.host, portNamed ? named.server.port : kSipPort,
          std::string(user)};
}

TransportChoice ParsePath(std::string_view value, TransportKind kind, std::string_view path) {
  if (!StartsWith(path, "/")) Invalid(value, "needs an absolute path");
  // A device must start with /dev/, hold only letters, digits and "/._-", and contain no "..":
  // /dev/ttyS0 passes, /dev/../etc/x fails.
  if (kind == TransportKind::Efax &&
      (!StartsWith(path, "/dev/") || !AllOf(path, std::string(kAlnum) + "/._-") ||
       path.find("..") != std::string_view::npos))
    Invalid(value, "names no device under /dev");
  return {kind, std::string(path), 0, {}};
}

}  // namespace

TransportChoice ParseTransport(std::string_view value) {
  if (value.empty())
    throw ComponentError(faxerr::kNoTransport,
                         "The fax queue has no transport; set one with "
                         "lpadmin -p QUEUE -o fax-transport-default=VALUE (hylafax://HOST[:PORT], "
                         "efax:DEVICE, outbox:DIR, loopback:DIR or sip:USER@HOST[:PORT]).");
  // Length and text are checked before any prefix, so every parser below sees bounded, printable
  // input.
  if (value.size() > kMaxValue || !Printable(value)) Invalid(value, "is too long or not text");
  if (StartsWith(value, "hylafax://")) return ParseHylafax(value, value.substr(10));
  if (StartsWith(value, "efax:")) return ParsePath(value, TransportKind::Efax, value.substr(5));
  if (StartsWith(value, "outbox:")) return ParsePath(value, TransportKind::Outbox, value.substr(7));
  if (StartsWith(value, "loopback:"))
    return ParsePath(value, TransportKind::Loopback, value.substr(9));
  if (StartsWith(value, "sip:")) return ParseSip(value, value.substr(4));
  Invalid(value,
          "is not one of hylafax://HOST[:PORT], efax:DEVICE, outbox:DIR, loopback:DIR, "
          "sip:USER@HOST[:PORT]");
}

std::unique_ptr<Transport> OpenTransport(const TransportChoice& choice, const Identity& writer) {
  switch (choice.kind) {
    case TransportKind::Hylafax: return MakeHylafaxTransport(choice.where, choice.port);
    case TransportKind::Efax: return MakeEfaxTransport(choice.where);
    case TransportKind::Outbox: return MakeOutboxTransport(choice.where, writer);
    case TransportKind::Loopback: return MakeLoopbackTransport(choice.where, writer);
    case TransportKind::Sip: return MakeSipTransport(choice.user, choice.where, choice.port);
  }
  // Reached only for a kind outside the enum; Invalid never returns, so no value is returned here.
  Invalid(choice.where, "is of no known kind");
}

}  // namespace tamberlo::fax
