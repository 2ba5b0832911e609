#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <thread>

namespace tamberlo::testing {

// Stands between two UDP peers on 127.0.0.1: both send to the shim's one socket, and it passes
// each datagram on to the other peer unless it drops it. Which datagrams are dropped follows a
// fixed seed, so a run can be repeated. Datagrams from anyone else are dropped too.
class UdpLossShim {
 public:
  UdpLossShim(const sockaddr_in& first, const sockaddr_in& second, double lossShare,
              std::uint32_t seed = 1);
  ~UdpLossShim();  // stops the relay
  UdpLossShim(const UdpLossShim&) = delete;
  UdpLossShim& operator=(const UdpLossShim&) = delete;

  sockaddr_in Address() const;  // where both peers send
  int Relayed() const { return relayed_; }
  int Dropped() const { return dropped_; }

 private:
  void Relay(double lossShare, std::uint32_t seed);

  sockaddr_in first_;
  sockaddr_in second_;
  int socket_ = -1;
  int wake_ = -1;
  std::atomic<int> relayed_{0};
  std::atomic<int> dropped_{0};
  std::thread thread_;
};

}  // namespace tamberlo::testing
