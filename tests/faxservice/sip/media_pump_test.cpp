/*
 * Tests that a MediaPump, given a local socket and a far-end address, hands its handler only
 * datagrams from that far end and of a size a fax medium can use, keeps calling Tick, and sends
 * from the local socket to the far end. Recorder keeps what the pump hands it behind a mutex,
 * because the test reads it while the pump is running. Within polls a condition every 5 ms up to a
 * bound. SendTo puts raw datagrams on the loopback path between two sockets.
 */
#include "faxservice/sip/media_pump.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "loopback_socket.h"

namespace tamberlo::testing {
namespace {

using namespace std::chrono_literals;

class Recorder final : public fax::MediaPump::Handler {
 public:
  void Heard(std::span<const std::uint8_t> datagram) override {
    const std::lock_guard lock{mutex_};
    // Copies the bytes out of the span, so the record does not depend on the pump's buffer once
    // Heard returns.
    heard_.emplace_back(datagram.begin(), datagram.end());
  }
  void Tick() override {
    const std::lock_guard lock{mutex_};
    ++ticks_;
  }
  std::vector<std::string> HeardSoFar() const {
    const std::lock_guard lock{mutex_};
    // Returns a copy, so the caller can look at it without holding the lock.
    return heard_;
  }
  long TicksSoFar() const {
    const std::lock_guard lock{mutex_};
    return ticks_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> heard_;
  long ticks_ = 0;
};

void SendTo(const LoopbackSocket& from, const LoopbackSocket& to, const std::string& bytes) {
  const sockaddr_in address = to.Address();
  // An ASSERT inside a void helper only returns from SendTo, so a short send fails the test while
  // the test body goes on.
  ASSERT_EQ(sendto(from.Fd(), bytes.data(), bytes.size(), 0,
                   reinterpret_cast<const sockaddr*>(&address), sizeof address),
            static_cast<ssize_t>(bytes.size()));
}

template <class Condition>
bool Within(std::chrono::milliseconds bound, Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!condition()) {
    // The deadline is checked only after the condition has failed, so a condition that is already
    // true returns true even with a zero bound.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Only the far end of the session is heard, and only datagrams a fax medium can use.
TEST(MediaPumpTest, HearsOnlyTheFarEndAndNothingOversized) {
  LoopbackSocket local;
  LoopbackSocket farEnd;
  LoopbackSocket stranger;
  Recorder recorder;
  fax::MediaPump pump{PathTo(local, farEnd.Address()), recorder};

  SendTo(stranger, local, "from a stranger");
  // The right sender but oversized: 3000 bytes must be dropped rather than heard.
  SendTo(farEnd, local, std::string(3000, 'x'));
  SendTo(farEnd, local, "from the far end");
  // Datagrams reach one socket in the order they were sent: the last one heard means the
  // others were taken before it.
  ASSERT_TRUE(Within(5s, [&] { return !recorder.HeardSoFar().empty(); }));
  EXPECT_EQ(recorder.HeardSoFar(), std::vector<std::string>{"from the far end"});
  // Tick keeps coming after the datagrams; waiting for three shows it repeats rather than firing
  // once.
  EXPECT_TRUE(Within(5s, [&] { return recorder.TicksSoFar() >= 3; }));
}

TEST(MediaPumpTest, SendsToTheFarEnd) {
  LoopbackSocket local;
  LoopbackSocket farEnd;
  Recorder recorder;
  fax::MediaPump pump{PathTo(local, farEnd.Address()), recorder};
  const std::string bytes = "T.38 or RTP";
  pump.Send({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});

  pollfd wait{farEnd.Fd(), POLLIN, 0};
  // Polls farEnd's single descriptor for up to 5000 ms; a result of 0 would mean nothing arrived
  // in time.
  ASSERT_EQ(poll(&wait, 1, 5000), 1);
  // The 64-byte buffer is larger than the 11-byte message, so recvfrom takes it whole.
  std::string got(64, '\0');
  sockaddr_in from{};
  socklen_t fromLength = sizeof from;
  const ssize_t length = recvfrom(farEnd.Fd(), got.data(), got.size(), 0,
                                  reinterpret_cast<sockaddr*>(&from), &fromLength);
  ASSERT_GT(length, 0);
  got.resize(static_cast<std::size_t>(length));
  EXPECT_EQ(got, bytes);
  // The source port shows the pump sent from the local socket, not from some other socket.
  EXPECT_EQ(from.sin_port, local.Address().sin_port);
}

}  // namespace
}  // namespace tamberlo::testing
