// Feeds a run of datagrams to one UDPTL receiver, as a far end could send them in any order.
// The input is cut into datagrams, each preceded by its length in two octets (high first).
// Besides memory faults, it stops on a broken promise of the receiver, and on a packet of the
// input that a sender's datagram does not carry back unchanged.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "faxservice/sip/udptl.h"

namespace tamberlo::fax {
namespace {

// Stops the run on a broken promise, saying which, so that a crash report names it.
void Require(bool holds, const char* promise) {
  if (holds) return;
  std::fprintf(stderr, "broken: %s\n", promise);
  std::abort();
}

void CheckGiven(std::span<const std::uint8_t> datagram, const std::vector<IfpPacket>& packets) {
  Require(packets.size() <= datagram.size() / 2, "at most a packet per two octets");
  std::size_t octets = 0;
  for (std::size_t i = 0; i < packets.size(); ++i) {
    Require(!packets[i].data.empty(), "no empty packet");
    octets += packets[i].data.size();
    if (i > 0) {
      Require(packets[i].sequence == static_cast<std::uint16_t>(packets[i - 1].sequence + 1),
              "the packets of one datagram numbered one after another");
    }
  }
  Require(octets <= datagram.size(), "no more octets given out than the datagram has");
}

void Take(UdptlReceiver& receiver, std::span<const std::uint8_t> datagram) {
  CheckGiven(datagram, receiver.Take(datagram));
  Require(receiver.Take(datagram).empty(), "a datagram repeated at once gives nothing");
}

// Any packet that fits goes out and comes back as it was, numbered as the sender numbers it.
class RoundTrip {
 public:
  void Send(std::span<const std::uint8_t> ifp) {
    if (ifp.empty() || ifp.size() > UdptlSender::LargestIfp(kMaxDatagram)) return;
    const std::vector<std::uint8_t> datagram = sender_.Wrap(ifp);
    Require(datagram.size() <= kMaxDatagram, "the sender keeps to the largest datagram");
    const std::vector<IfpPacket> given = receiver_.Take(datagram);
    Require(given.size() == 1 && given[0].sequence == next_ &&
                std::equal(ifp.begin(), ifp.end(), given[0].data.begin(), given[0].data.end()),
            "a packet comes back as it was sent");
    ++next_;
  }

 private:
  static constexpr std::size_t kMaxDatagram = 400;
  UdptlSender sender_{3, kMaxDatagram};
  UdptlReceiver receiver_;
  std::uint16_t next_ = 0;
};

}  // namespace
}  // namespace tamberlo::fax

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tamberlo::fax;
  UdptlReceiver receiver;
  RoundTrip roundTrip;
  std::span<const std::uint8_t> input(data, size);
  while (input.size() >= 2) {
    const std::size_t length = std::min<std::size_t>(input[0] << 8 | input[1], input.size() - 2);
    const auto datagram = input.subspan(2, length);
    input = input.subspan(2 + length);
    Take(receiver, datagram);
    roundTrip.Send(datagram);
  }
  return 0;
}
