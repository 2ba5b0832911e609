/*
 * Relays UDP datagrams between two fixed loopback peers on a background thread and drops a seeded
 * random share of them. The constructor binds the shim's socket and an eventfd, then starts Relay.
 * Relay blocks in poll on both descriptors, forwards each datagram from one peer to the other, and
 * counts what it relays and drops in atomics that Relayed() and Dropped() read from other threads.
 * The destructor writes to the eventfd to stop the loop and joins the thread before closing either
 * descriptor.
 */
#include "udp_loss_shim.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <random>
#include <stdexcept>

namespace tamberlo::testing {
namespace {

// Only the port and address are compared, so other fields of the two addresses do not affect the
// match.
bool SamePeer(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
}

int BoundLoopbackSocket() {
  // Binding to port 0 lets the kernel pick a free port, which Address() reads back with
  // getsockname.
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    throw std::runtime_error("cannot bind the loss shim's socket");
  return fd;
}

}  // namespace

UdpLossShim::UdpLossShim(const sockaddr_in& first, const sockaddr_in& second, double lossShare,
                         std::uint32_t seed)
    : first_(first), second_(second), socket_(BoundLoopbackSocket()) {
  wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_ < 0) throw std::runtime_error("cannot set up the loss shim");
  // The thread starts last, so first_, second_, socket_ and wake_ are all set before Relay reads
  // them.
  thread_ = std::thread([this, lossShare, seed] { Relay(lossShare, seed); });
}

UdpLossShim::~UdpLossShim() {
  const std::uint64_t one = 1;
  // Any nonzero count makes the eventfd readable, which ends Relay's poll. The descriptors are
  // closed only after join, so the thread never polls a closed descriptor.
  [[maybe_unused]] const ssize_t written = write(wake_, &one, sizeof one);
  thread_.join();
  close(wake_);
  close(socket_);
}

sockaddr_in UdpLossShim::Address() const {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
  return address;
}

void UdpLossShim::Relay(double lossShare, std::uint32_t seed) {
  std::mt19937 random{seed};
  // Each datagram is dropped with probability lossShare, for example about one in ten at 0.1. The
  // same seed and the same order of datagrams give the same drops.
  std::bernoulli_distribution lost{lossShare};
  // 65536 bytes holds any UDP datagram, so none is truncated.
  std::array<std::uint8_t, 65536> buffer{};
  for (;;) {
    std::array<pollfd, 2> waits{{{socket_, POLLIN, 0}, {wake_, POLLIN, 0}}};
    poll(waits.data(), waits.size(), -1);
    // A wake request wins over pending datagrams, so shutdown does not wait for traffic to stop.
    if (waits[1].revents != 0) return;
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    // MSG_DONTWAIT keeps the loop from blocking when poll returned without a datagram ready.
    const ssize_t length = recvfrom(socket_, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                    reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (length < 0) continue;
    const sockaddr_in* to = SamePeer(from, first_)    ? &second_
                            : SamePeer(from, second_) ? &first_
                                                      : nullptr;
    // Datagrams from any address other than the two peers are discarded and counted in neither
    // total.
    if (to == nullptr) continue;
    if (lost(random)) {
      ++dropped_;
      continue;
    }
    ++relayed_;
    sendto(socket_, buffer.data(), static_cast<std::size_t>(length), 0,
           reinterpret_cast<const sockaddr*>(to), sizeof *to);
  }
}

}  // namespace tamberlo::testing
