#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "faxservice/backend/identity.h"
#include "faxservice/backend/transport.h"

namespace tamberlo::fax {

enum class TransportKind { Hylafax, Efax, Outbox, Loopback, Sip };

// The queue's transport value taken apart; nothing of it is used before it passes here.
struct TransportChoice {
  TransportKind kind = TransportKind::Outbox;
  std::string where;  // host, device or folder
  int port = 0;       // hylafax and sip only
  std::string user;   // sip only: the account's user at `where`
};

// Raises kNoTransport for an empty value, kInvalidTransport (naming the value) for one that is
// not hylafax://HOST[:PORT], efax:/dev/DEVICE, outbox:/FOLDER, loopback:/FOLDER or
// sip:USER@HOST[:PORT] (USER of letters, digits and "-._~"; HOST a name or IPv4 address; PORT
// 5060 when left out).
TransportChoice ParseTransport(std::string_view value);

// Opens the transport for a job handled as `writer`; folders are opened here, without links.
std::unique_ptr<Transport> OpenTransport(const TransportChoice& choice, const Identity& writer);

}  // namespace tamberlo::fax
