/*
 * Holds the control connection to a HylaFAX server: it resolves and connects, reads replies line
 * by line and opens passive data connections for uploads. Every blocking step goes through WaitFor
 * with a deadline, so a silent server surfaces as kServerUnreachable instead of hanging. Command
 * and Expect pass replies through Accepted, which turns refusals into errors, while Ask returns
 * any reply so that the caller can decide. Bytes received past a reply's end stay in pending_ for
 * the next ReadLine, so replies must be read in the order their commands were sent.
 */
#include "faxservice/hylafax/server_connection.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>

#include "common/component_error.h"
#include "faxservice/fax_errors.h"
#include "faxservice/hylafax/step_timeout.h"

namespace tamberlo::fax::hylafax {
namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void Unreachable(const std::string& why) {
  throw ComponentError(faxerr::kServerUnreachable, why);
}

[[noreturn]] void Refused(const std::string& why) {
  throw ComponentError(faxerr::kServerRefused, why);
}

// A reply that goes on (1xx, 2xx); anything else is the server saying no, in its own words:
// for now (4xx: a full queue, a service that is going down) or for good.
Reply Accepted(Reply reply) {
  // Checked before the >= 300 test so a 4xx becomes kServerBusy and not kServerRefused; 3xx and
  // 5xx and anything above are refused.
  if (reply.code >= 400 && reply.code < 500) throw ComponentError(faxerr::kServerBusy, reply.text);
  if (reply.code >= 300) Refused(reply.text);
  return reply;
}

std::string ErrnoText(int error) { return std::strerror(error); }

// Waits until `fd` is ready for `events`; a deadline passed or a broken socket is an
// unreachable server.
void WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    // Rounded up so that a remainder below one millisecond still gives poll a timeout of 1 ms and
    // not 0.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0)
      Unreachable("the fax server did not answer within " +
                  std::to_string(kHylafaxStepTimeout.count()) + " s");
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
    // Readiness also covers error and hang-up conditions; the send or recv that follows reports
    // those.
    if (ready > 0) return;
    if (ready < 0 && errno != EINTR)
      Unreachable("cannot wait for the fax server: " + ErrnoText(errno));
  }
}

Clock::time_point StepDeadline() { return Clock::now() + kHylafaxStepTimeout; }

// A stream socket connected to `address` within one step's time, or nothing with the reason.
UniqueFd ConnectWithin(const sockaddr* address, socklen_t size, std::string& why) {
  // Non-blocking, so connect returns at once and the wait for it is bounded by WaitFor.
  UniqueFd fd(::socket(address->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd.Valid()) {
    why = ErrnoText(errno);
    return {};
  }
  if (::connect(fd.Get(), address, size) != 0) {
    if (errno != EINPROGRESS) {
      why = ErrnoText(errno);
      return {};
    }
    // A connect still pending when the step's time runs out raises kServerUnreachable from WaitFor
    // rather than returning with a reason in `why`.
    WaitFor(fd.Get(), POLLOUT, StepDeadline());
    int error = 0;
    socklen_t length = sizeof error;
    // SO_ERROR holds the outcome of the pending connect: 0 when it succeeded, otherwise the errno
    // it failed with.
    if (::getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    if (error != 0) {
      why = ErrnoText(error);
      return {};
    }
  }
  return fd;
}

void WriteAll(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    // Each chunk gets a fresh deadline, so a large write may take longer than one step in all, as
    // long as the server keeps taking data.
    WaitFor(fd, POLLOUT, StepDeadline());
    // MSG_NOSIGNAL makes a peer that has closed give EPIPE here instead of raising SIGPIPE.
    const ssize_t written = ::send(fd, bytes, size, MSG_NOSIGNAL);
    if (written < 0) {
      // EAGAIN can still follow a POLLOUT wakeup; the loop polls again with a new deadline.
      if (errno == EAGAIN || errno == EINTR) continue;
      Unreachable("the connection to the fax server broke: " + ErrnoText(errno));
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
}

struct AddressListDeleter {
  void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};

}  // namespace

ServerConnection::ServerConnection(const std::string& host, int port) {
  // Checked before std::to_string(port) is handed to getaddrinfo, which would otherwise be given a
  // service number outside the TCP port range.
  if (port < 1 || port > 65535) Unreachable("no such port: " + std::to_string(port));
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // AI_NUMERICSERV: the port is always decimal digits, so no service-name lookup happens.
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int resolved = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (resolved != 0)
    Unreachable("cannot find the fax server " + host + ": " + gai_strerror(resolved));
  const std::unique_ptr<addrinfo, AddressListDeleter> addresses(found);
  std::string why;
  // Tries the resolved addresses in order until one connects; `why` keeps only the last failure's
  // reason for the error message.
  for (const addrinfo* address = found; address != nullptr && !socket_.Valid();
       address = address->ai_next) {
    socket_ = ConnectWithin(address->ai_addr, address->ai_addrlen, why);
    if (socket_.Valid()) {
      // The address that worked is remembered so that OpenDataConnection can reach the same host;
      // ai_addrlen always fits in a sockaddr_storage.
      std::memcpy(&peer_, address->ai_addr, address->ai_addrlen);
      peerSize_ = address->ai_addrlen;
    }
  }
  if (!socket_.Valid())
    Unreachable("cannot connect to the fax server " + host + " port " + std::to_string(port) +
                ": " + why);
  // The greeting is the first reply; a 4xx or refusing greeting raises here, so no object is ever
  // built for a server that said no.
  Expect();
}

Reply ServerConnection::Command(const std::string& line) { return Accepted(Ask(line)); }

Reply ServerConnection::Ask(const std::string& line) {
  // Only printable ASCII, 0x20 to 0x7e, passes; a CR or LF inside `line` could otherwise start a
  // second command. It raises before anything is written.
  if (!std::all_of(line.begin(), line.end(), [](char c) { return c >= ' ' && c <= '~'; }))
    Refused("a command with a character the protocol cannot carry was not sent");
  const std::string wire = line + "\r\n";
  WriteAll(socket_.Get(), wire.data(), wire.size());
  return ReadReply();
}

Reply ServerConnection::Expect() { return Accepted(ReadReply()); }

UniqueFd ServerConnection::OpenDataConnection() {
  // Ask and not Command: a server that refuses EPSV is not an error here but falls through to
  // PASV.
  Reply reply = Ask("EPSV");
  std::optional<int> port;
  if (reply.code == 229) {
    port = ExtendedPassivePort(reply.text);
  } else {
    // Command here, so a server that refuses PASV as well raises with its reply.
    reply = Command("PASV");  // an older server without extended passive mode
    port = PassivePort(reply.text);
  }
  if (!port) Refused("the fax server named no data port: " + reply.text);
  // Only the port comes from the reply; the host stays the control connection's peer, whatever
  // address the PASV reply names.
  sockaddr_storage address = peer_;
  if (address.ss_family == AF_INET6)
    reinterpret_cast<sockaddr_in6*>(&address)->sin6_port = htons(static_cast<uint16_t>(*port));
  else
    reinterpret_cast<sockaddr_in*>(&address)->sin_port = htons(static_cast<uint16_t>(*port));
  std::string why;
  UniqueFd data = ConnectWithin(reinterpret_cast<const sockaddr*>(&address), peerSize_, why);
  if (!data.Valid()) Unreachable("cannot open the data connection to the fax server: " + why);
  return data;
}

void ServerConnection::SendData(UniqueFd data, int source) {
  // 64 KiB read from `source` per round; each block is written out in full before the next read.
  char block[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(source, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0)
      throw ComponentError(faxerr::kLocalFailure, "cannot read the fax pages: " + ErrnoText(errno));
    if (got == 0) break;
    // Nothing is read from `data`; the server's verdict on the upload comes as a reply on the
    // control connection.
    WriteAll(data.Get(), block, static_cast<std::size_t>(got));
  }
  // The end of the data is the end of the connection; the server answers on the control line.
  ::shutdown(data.Get(), SHUT_WR);
}

Reply ServerConnection::ReadReply() {
  // One deadline for the whole reply, so a server that trickles bytes cannot stretch it.
  const Clock::time_point deadline = StepDeadline();
  // The first line carries the code; the following lines of a multi-line reply are joined to its
  // text with single spaces.
  std::string line = ReadLine(deadline);
  const std::optional<int> code = ReplyCode(line);
  if (!code) Unreachable("the server does not speak the fax client protocol: " + Printable(line));
  Reply reply{*code, Printable(line)};
  // EndsReply decides from the line and the first line's code when the reply is over;
  // kMaxReplyLines bounds a reply that never ends.
  for (int lines = 1; !EndsReply(line, *code); ++lines) {
    if (lines >= kMaxReplyLines) Unreachable("the fax server's reply does not end");
    line = ReadLine(deadline);
    reply.text += ' ' + Printable(line);
  }
  return reply;
}

std::string ServerConnection::ReadLine(Clock::time_point deadline) {
  for (;;) {
    const std::size_t end = pending_.find('\n');
    // A newline that lies beyond kMaxReplyLine is not taken, so an overlong line is caught by the
    // size check that follows.
    if (end != std::string::npos && end <= kMaxReplyLine) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    if (pending_.size() > kMaxReplyLine) Unreachable("the fax server's reply line is too long");
    WaitFor(socket_.Get(), POLLIN, deadline);
    char block[4096];
    const ssize_t got = ::recv(socket_.Get(), block, sizeof block, 0);
    // The socket is non-blocking, so EAGAIN after a POLLIN wakeup only means trying again.
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (got < 0) Unreachable("the connection to the fax server broke: " + ErrnoText(errno));
    // A recv of 0 is end of stream: the server hung up in the middle of a reply.
    if (got == 0) Unreachable("the fax server closed the connection");
    pending_.append(block, static_cast<std::size_t>(got));
  }
}

}  // namespace tamberlo::fax::hylafax
