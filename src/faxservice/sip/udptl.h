#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

// UDPTL, the framing T.38 travels in over UDP: each datagram carries a sequence number, the
// newest IFP packet (the primary) and copies of the packets before it (the secondaries), so
// that a lost datagram's packet still arrives with a later one.

namespace tamberlo::fax {

struct IfpPacket {
  std::uint16_t sequence = 0;
  std::vector<std::uint8_t> data;
  bool operator==(const IfpPacket&) const = default;
};

// Wraps IFP packets into datagrams, numbered from 0.
class UdptlSender {
 public:
  // Each packet is carried `copies` times in all (1: no redundancy); a datagram never grows
  // beyond `maxDatagram` bytes: secondaries that would not fit are left out.
  UdptlSender(int copies, std::size_t maxDatagram);
  // Raises ComponentError(faxerr::kLocalFailure) for an empty packet or one larger than
  // LargestIfp(maxDatagram).
  std::vector<std::uint8_t> Wrap(std::span<const std::uint8_t> ifp);
  // The largest IFP packet a datagram of `maxDatagram` bytes carries, with no secondaries.
  static std::size_t LargestIfp(std::size_t maxDatagram);

 private:
  int copies_;
  std::size_t maxDatagram_;
  std::uint16_t next_ = 0;
  std::deque<std::vector<std::uint8_t>> recent_;  // newest first
};

// Unwraps datagrams from the far end, in whatever order and with whatever losses they come.
class UdptlReceiver {
 public:
  // The IFP packets the datagram makes known for the first time, oldest first: those of lost
  // datagrams recovered from its secondaries, then its primary. A datagram that is not UDPTL,
  // or is a repeat or too old, gives none. Packets no datagram brings are skipped, never waited
  // for; a datagram numbered far behind the others starts the numbering afresh.
  std::vector<IfpPacket> Take(std::span<const std::uint8_t> datagram);

 private:
  bool started_ = false;
  std::uint16_t expected_ = 0;  // the sequence number after the newest packet given out
};

}  // namespace tamberlo::fax
