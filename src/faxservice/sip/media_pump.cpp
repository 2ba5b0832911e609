#include "faxservice/sip/media_pump.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>

#include "common/component_error.h"
#include "faxservice/fax_errors.h"

namespace tamberlo::fax {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kTick = std::chrono::milliseconds(20);
// A thread kept from running longer than this (a stopped process) loses the rest, as a line
// drop would, rather than flooding the far end with a burst.
constexpr long kMostTicksCaughtUp = 50;
// Far larger than any RTP or UDPTL datagram of a fax; anything bigger is not ours.
constexpr std::size_t kMaxDatagram = 2048;
// Datagrams taken per wake-up before the clock is looked at again, so a flood cannot stop ticks.
constexpr int kMostDatagramsPerWake = 64;

bool SameAddress(const sockaddr_storage& a, const sockaddr_storage& b) {
  if (a.ss_family != b.ss_family) return false;
  if (a.ss_family == AF_INET) {
    const auto& x = reinterpret_cast<const sockaddr_in&>(a);
    const auto& y = reinterpret_cast<const sockaddr_in&>(b);
    return x.sin_port == y.sin_port && x.sin_addr.s_addr == y.sin_addr.s_addr;
  }
  if (a.ss_family == AF_INET6) {
    const auto& x = reinterpret_cast<const sockaddr_in6&>(a);
    const auto& y = reinterpret_cast<const sockaddr_in6&>(b);
    return x.sin6_port == y.sin6_port &&
           std::memcmp(&x.sin6_addr, &y.sin6_addr, sizeof x.sin6_addr) == 0;
  }
  return false;
}

int MillisecondsUntil(Clock::time_point when) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - Clock::now());
  return static_cast<int>(std::max<long>(0, left.count()));
}

}  // namespace

MediaPump::MediaPump(const MediaPath& path, Handler& handler) : path_(path), handler_(handler) {
  wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_ < 0) throw ComponentError(faxerr::kLocalFailure, "cannot set up the media's thread");
  if (pthread_create(&thread_, nullptr, &MediaPump::Run, this) != 0) {
    close(wake_);
    throw ComponentError(faxerr::kLocalFailure, "cannot start the media's thread");
  }
}

MediaPump::~MediaPump() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(wake_, &one, sizeof one);
  pthread_join(thread_, nullptr);
  close(wake_);
}

void MediaPump::Send(std::span<const std::uint8_t> datagram) const {
  // A datagram the network refuses is lost like one lost on the way; the far end copes.
  sendto(path_.socket, datagram.data(), datagram.size(), MSG_DONTWAIT,
         reinterpret_cast<const sockaddr*>(&path_.remote), path_.remoteLength);
}

void* MediaPump::Run(void* self) {
  static_cast<MediaPump*>(self)->Loop();
  return nullptr;
}

void MediaPump::Loop() {
  const Clock::time_point start = Clock::now();
  long ticks = 0;
  for (;;) {
    std::array<pollfd, 2> waits{{{path_.socket, POLLIN, 0}, {wake_, POLLIN, 0}}};
    poll(waits.data(), waits.size(), MillisecondsUntil(start + (ticks + 1) * kTick));
    if (waits[1].revents != 0) return;
    if (waits[0].revents != 0) HearAll();
    const long due = (Clock::now() - start) / kTick;
    ticks = std::max(ticks, due - kMostTicksCaughtUp);
    for (; ticks < due; ++ticks) handler_.Tick();
  }
}

void MediaPump::HearAll() {
  std::array<std::uint8_t, kMaxDatagram> buffer{};
  for (int i = 0; i < kMostDatagramsPerWake; ++i) {
    sockaddr_storage from{};
    socklen_t fromLength = sizeof from;
    const ssize_t length =
        recvfrom(path_.socket, buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC,
                 reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (length < 0) return;
    if (static_cast<std::size_t>(length) > buffer.size() || !SameAddress(from, path_.remote))
      continue;
    handler_.Heard({buffer.data(), static_cast<std::size_t>(length)});
  }
}

}  // namespace tamberlo::fax
