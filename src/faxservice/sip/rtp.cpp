/*
 * Reads and writes RTP's fixed header and buffers received audio by timestamp. ParseRtp returns
 * spans into the datagram it was given. RtpSender advances the sequence by one and the timestamp
 * by the payload's length per packet. JitterBuffer keeps a ring indexed by timestamp modulo kSpan:
 * Put writes into it, and Take reads from playout_ onward, clearing each slot it reads.
 */
#include "faxservice/sip/rtp.h"

#include <algorithm>
#include <random>

namespace tamberlo::fax {
namespace {

constexpr std::size_t kHeader = 12;

// Network order: the first byte is the high one.
std::uint16_t Read16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

std::uint32_t Read32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(Read16(bytes, at)) << 16 | Read16(bytes, at + 2);
}

void Append(std::vector<std::uint8_t>& bytes, std::uint32_t value, int size) {
  for (int shift = 8 * (size - 1); shift >= 0; shift -= 8)
    bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

}  // namespace

std::optional<RtpPacket> ParseRtp(std::span<const std::uint8_t> datagram) {
  if (datagram.size() < kHeader || datagram[0] >> 6 != 2) return std::nullopt;
  // The low four bits count CSRCs of 4 bytes each; a first byte of 0x82 puts the payload's start
  // at 20.
  std::size_t begin = kHeader + 4 * std::size_t{datagram[0] & 0x0fu};
  std::size_t end = datagram.size();
  if ((datagram[0] & 0x10) != 0) {  // header extension: 4 bytes, then its length in words
    if (begin + 4 > end) return std::nullopt;
    // The extension's length, in 32-bit words, sits 2 bytes into its 4-byte head.
    begin += 4 + 4 * std::size_t{Read16(datagram, begin + 2)};
  }
  if ((datagram[0] & 0x20) != 0) {  // padding: its length is the last byte, itself included
    const std::size_t padding = datagram[end - 1];
    // A zero count or one beyond the datagram cannot be padding, so the packet is refused.
    if (padding == 0 || padding > end) return std::nullopt;
    end -= padding;
  }
  // Catches headers that claim more bytes than the datagram holds, which would otherwise make
  // subspan fail.
  if (begin > end) return std::nullopt;
  RtpPacket packet;
  packet.payloadType = datagram[1] & 0x7f;
  packet.sequence = Read16(datagram, 2);
  packet.timestamp = Read32(datagram, 4);
  packet.ssrc = Read32(datagram, 8);
  packet.payload = datagram.subspan(begin, end - begin);
  return packet;
}

RtpSender::RtpSender(std::uint8_t payloadType) : payloadType_(payloadType) {
  std::random_device random;
  sequence_ = static_cast<std::uint16_t>(random());
  timestamp_ = random();
  ssrc_ = random();
}

std::vector<std::uint8_t> RtpSender::Wrap(std::span<const std::uint8_t> payload) {
  std::vector<std::uint8_t> packet{0x80, payloadType_};
  packet.reserve(kHeader + payload.size());
  Append(packet, sequence_++, 2);
  Append(packet, timestamp_, 4);
  Append(packet, ssrc_, 4);
  packet.insert(packet.end(), payload.begin(), payload.end());
  // G.711 carries one byte per sample, so a 160-byte payload advances the timestamp by 160.
  timestamp_ += static_cast<std::uint32_t>(payload.size());
  return packet;
}

void JitterBuffer::Put(std::uint32_t timestamp, std::span<const std::int16_t> samples) {
  // A packet must fit the ring beside the delay, or it would overwrite samples not yet played.
  if (samples.size() > kSpan - kDelay) return;
  if (!started_) {
    started_ = true;
    // The first sample is heard kDelay samples after the first packet's timestamp, giving later
    // packets time to fill in.
    playout_ = timestamp - kDelay;
  }
  // The difference is taken modulo 2^32 and then read as signed, so it stays right across
  // timestamp wrap: with playout_ at 100, timestamp 580 gives 480.
  auto ahead = static_cast<std::int32_t>(timestamp - playout_);
  if (ahead < -static_cast<std::int32_t>(kSpan) ||
      ahead + static_cast<std::int64_t>(samples.size()) > kSpan) {
    // Far outside the buffer: the far end started its stream over from another timestamp (or
    // its clock runs far off ours); follow it from here.
    ring_.fill(0);
    playout_ = timestamp - kDelay;
    ahead = kDelay;
  }
  for (std::size_t i = 0; i < samples.size(); ++i)
    if (ahead + static_cast<std::int64_t>(i) >= 0)  // the part already played is too late
      ring_[(timestamp + i) % kSpan] = samples[i];
}

void JitterBuffer::Take(std::span<std::int16_t> samples) {
  if (!started_) {
    std::fill(samples.begin(), samples.end(), 0);
    return;
  }
  for (std::int16_t& sample : samples) {
    std::int16_t& slot = ring_[playout_++ % kSpan];
    sample = slot;
    // A cleared slot that no packet refills is silence when the ring next comes round to it.
    slot = 0;
  }
}

}  // namespace tamberlo::fax
