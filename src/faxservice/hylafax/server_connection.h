#pragma once

#include <sys/socket.h>

#include <chrono>
#include <string>

#include "common/unique_fd.h"
#include "faxservice/hylafax/client_protocol.h"
#include "faxservice/hylafax/step_timeout.h"

namespace tamberlo::fax::hylafax {

// The control connection to one HylaFAX server. Every step (connecting, writing a command,
// waiting for a reply, each block of data) ends within kHylafaxStepTimeout or raises
// kServerUnreachable, as does a connection that breaks or a reply that is not in the protocol.
class ServerConnection {
 public:
  // Connects and reads the server's greeting; a greeting that refuses raises as Command does.
  ServerConnection(const std::string& host, int port);

  // Sends one command line and returns the server's reply when it is a success (1xx or 2xx);
  // a 4xx reply (try later) raises kServerBusy, any other kServerRefused, with the reply as the
  // reason. A line with a control character in it is never sent.
  Reply Command(const std::string& line);
  // Reads the next reply, as Command does (after a preliminary 1xx reply).
  Reply Expect();

  // A passive data connection to the server (EPSV, else PASV), connected.
  UniqueFd OpenDataConnection();
  // Writes the whole of file `source` to the data connection and closes it.
  void SendData(UniqueFd data, int source);

 private:
  // Sends one command line and returns whatever the server replies.
  Reply Ask(const std::string& line);
  Reply ReadReply();
  std::string ReadLine(std::chrono::steady_clock::time_point deadline);

  UniqueFd socket_;
  sockaddr_storage peer_{};
  socklen_t peerSize_ = 0;
  std::string pending_;  // received bytes not yet read as lines
};

}  // namespace tamberlo::fax::hylafax
