#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "faxservice/sip/fax_media.h"

namespace tamberlo::testing {

// A UDP socket of the test's own on 127.0.0.1, as the call would bind for its media.
class LoopbackSocket {
 public:
  LoopbackSocket() : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  }
  ~LoopbackSocket() { close(fd_); }
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;

  int Fd() const { return fd_; }
  // Only getsockname reveals which port bind chose.
  sockaddr_in Address() const {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    return address;
  }

 private:
  int fd_;
};

inline fax::MediaPath PathTo(const LoopbackSocket& local, const sockaddr_in& remote) {
  fax::MediaPath path;
  path.socket = local.Fd();
  std::memcpy(&path.remote, &remote, sizeof remote);
  path.remoteLength = sizeof remote;
  return path;
}

}  // namespace tamberlo::testing
