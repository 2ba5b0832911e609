#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// RTP as a fax call's audio needs it: the fixed header of each packet both ways, and a small
// jitter buffer that puts the far end's packets back in order on the line's time.

namespace tamberlo::fax {

struct RtpPacket {
  std::uint8_t payloadType = 0;
  std::uint16_t sequence = 0;
  std::uint32_t timestamp = 0;  // in samples
  std::uint32_t ssrc = 0;
  // Within the datagram, without the CSRCs, the header extension and the padding.
  std::span<const std::uint8_t> payload;
};

// The packet in `datagram`, or nothing when it is not RTP version 2 or its lengths do not add up.
std::optional<RtpPacket> ParseRtp(std::span<const std::uint8_t> datagram);

// Numbers our packets of one payload type: random SSRC, sequence and timestamp to start from.
class RtpSender {
 public:
  explicit RtpSender(std::uint8_t payloadType);
  // The next packet carrying `payload`, one byte per sample as G.711 has it.
  std::vector<std::uint8_t> Wrap(std::span<const std::uint8_t> payload);
  std::uint8_t PayloadType() const { return payloadType_; }

 private:
  std::uint8_t payloadType_;
  std::uint16_t sequence_;
  std::uint32_t timestamp_;
  std::uint32_t ssrc_;
};

// The far end's audio placed by timestamp: packets that come out of order within the buffer's
// delay are heard in order, what never came is heard as silence, what comes too late is dropped.
class JitterBuffer {
 public:
  static constexpr std::uint32_t kDelay = 480;  // 60 ms: three packets of 20 ms

  void Put(std::uint32_t timestamp, std::span<const std::int16_t> samples);
  // The next samples of the line, starting once the first packet has come.
  void Take(std::span<std::int16_t> samples);

 private:
  static constexpr std::uint32_t kSpan = 4096;  // a power of two: timestamps wrap onto it

  std::array<std::int16_t, kSpan> ring_{};
  bool started_ = false;
  std::uint32_t playout_ = 0;  // the timestamp of the next sample taken
};

}  // namespace tamberlo::fax
