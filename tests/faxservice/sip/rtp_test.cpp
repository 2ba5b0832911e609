/*
 * Tests RTP parsing, RTP wrapping and the jitter buffer. ParseRtp is checked against hand-built
 * datagrams with CSRCs, a header extension, padding and broken lengths. RtpSender's output is
 * parsed back to check how its sequence, timestamp and SSRC step. JitterBuffer is fed 160-sample
 * frames keyed by timestamp and drained through Take, first through its fixed delay and then in 20
 * ms blocks, to show reordering, silence, late repeats and a stream that restarts at other
 * timestamps.
 */
#include "faxservice/sip/rtp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "fax_test_files.h"

namespace tamberlo::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Version 2, payload type 8, sequence 0x1234, timestamp 0x01020304, SSRC 0x0a0b0c0d; `first`
// carries the padding, extension and CSRC count bits.
Bytes Header(std::uint8_t first) {
  // These are the 12 bytes of the fixed header. First-byte values used below: 0x80 is plain
  // version 2, 0x82 adds two CSRCs, 0x90 sets the extension bit, 0xa0 sets the padding bit, and
  // 0x40 is version 1.
  return {first, 0x08, 0x12, 0x34, 0x01, 0x02, 0x03, 0x04, 0x0a, 0x0b, 0x0c, 0x0d};
}

Bytes Joined(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

struct ParseRow {
  const char* name;
  Bytes datagram;
  std::optional<Bytes> payload;  // nothing: the datagram is refused
};

// Lets gtest print a row by its name in failure output.
void PrintTo(const ParseRow& row, std::ostream* out) { *out << row.name; }

class RtpParseTest : public ::testing::TestWithParam<ParseRow> {};

TEST_P(RtpParseTest, FindsThePayloadOrRefuses) {
  const ParseRow& row = GetParam();
  const std::optional<fax::RtpPacket> packet = fax::ParseRtp(row.datagram);
  ASSERT_EQ(packet.has_value(), row.payload.has_value());
  // Refused rows end here, since there are no fields to check.
  if (!packet) return;
  EXPECT_EQ(packet->payloadType, 8);
  EXPECT_EQ(packet->sequence, 0x1234);
  EXPECT_EQ(packet->timestamp, 0x01020304u);
  EXPECT_EQ(packet->ssrc, 0x0a0b0c0du);
  EXPECT_EQ(Bytes(packet->payload.begin(), packet->payload.end()), *row.payload);
}

// Worked cases: Padding ends in 3, so the last three bytes {0,0,3} go and {1,2} stays. Extension
// {0xbe,0xde,0,1} declares one 4-byte word, then payload {5}. Short has 11 bytes, fewer than the
// 12-byte header. CsrcsPastTheEnd claims 3 CSRCs (12 bytes) but carries 8. ExtensionPastTheEnd
// declares 2 words (8 bytes) but carries 4. A padding count of 0, or of 9 when only 2 bytes follow
// the header, is refused.
INSTANTIATE_TEST_SUITE_P(
    Datagrams, RtpParseTest,
    ::testing::Values(
        ParseRow{"Plain", Joined({Header(0x80), {1, 2, 3}}), Bytes{1, 2, 3}},
        ParseRow{"TwoCsrcs", Joined({Header(0x82), Bytes(8, 9), {1, 2}}), Bytes{1, 2}},
        ParseRow{"Extension", Joined({Header(0x90), {0xbe, 0xde, 0, 1}, Bytes(4, 9), {5}}),
                 Bytes{5}},
        ParseRow{"Padding", Joined({Header(0xa0), {1, 2}, {0, 0, 3}}), Bytes{1, 2}},
        ParseRow{"EmptyPayload", Header(0x80), Bytes{}},
        ParseRow{"Short", Bytes(11, 0x80), std::nullopt},
        ParseRow{"VersionOne", Joined({Header(0x40), {1}}), std::nullopt},
        ParseRow{"CsrcsPastTheEnd", Joined({Header(0x83), Bytes(8, 9)}), std::nullopt},
        ParseRow{"ExtensionPastTheEnd", Joined({Header(0x90), {0xbe, 0xde, 0, 2}, Bytes(4, 9)}),
                 std::nullopt},
        ParseRow{"PaddingOfZero", Joined({Header(0xa0), {1, 0}}), std::nullopt},
        ParseRow{"PaddingPastTheHeader", Joined({Header(0xa0), {1, 9}}), std::nullopt}),
    RowName<ParseRow>);

TEST(RtpSenderTest, NumbersPacketsInSamplesFromOneSource) {
  fax::RtpSender sender{0};
  const Bytes audio(160, 0xff);
  const Bytes first = sender.Wrap(audio);
  const Bytes second = sender.Wrap(audio);
  const std::optional<fax::RtpPacket> a = fax::ParseRtp(first);
  const std::optional<fax::RtpPacket> b = fax::ParseRtp(second);
  ASSERT_TRUE(a && b);
  // The payload type read back is expected to match the 0 the sender was built with.
  EXPECT_EQ(a->payloadType, 0);
  // The cast to uint16 keeps a wrap from 65535 to 0 at a difference of 1: 0 - 65535 is -65535,
  // which becomes 1 as uint16.
  EXPECT_EQ(static_cast<std::uint16_t>(b->sequence - a->sequence), 1);
  // The timestamp advances by the sample count: 160 one-byte G.711 samples, 20 ms at 8000 Hz.
  EXPECT_EQ(b->timestamp - a->timestamp, 160u);
  EXPECT_EQ(a->ssrc, b->ssrc);
  EXPECT_EQ(Bytes(b->payload.begin(), b->payload.end()), audio);
}

std::vector<std::int16_t> Frame(std::int16_t value) {
  return std::vector<std::int16_t>(160, value);
}

// What the line hears in the 20 ms blocks after the buffer's delay.
std::vector<std::int16_t> BlocksHeard(fax::JitterBuffer& buffer, int blocks) {
  std::vector<std::int16_t> delay(fax::JitterBuffer::kDelay);
  // Draining kDelay samples first uses up the buffer's delay, so the next Take lines up with the
  // first frame.
  buffer.Take(delay);
  std::vector<std::int16_t> heard;
  for (int i = 0; i < blocks; ++i) {
    std::vector<std::int16_t> block(160);
    buffer.Take(block);
    // Each block must be uniform, so one sample stands for the whole block, and a block that
    // straddles two frames fails here.
    EXPECT_TRUE(std::all_of(block.begin(), block.end(), [&](auto s) { return s == block[0]; }));
    heard.push_back(block[0]);
  }
  return heard;
}

TEST(JitterBufferTest, PutsPacketsBackInOrderAndFillsGapsWithSilence) {
  fax::JitterBuffer buffer;
  // start + 160 is 0xffffffa0 and start + 320 wraps to 0x40, so ordering must work across the
  // 32-bit wrap.
  const std::uint32_t start = 0xffffff00;  // the timestamps wrap on the way
  buffer.Put(start, Frame(1));
  buffer.Put(start + 480, Frame(4));
  buffer.Put(start + 160, Frame(2));
  buffer.Put(start + 800, Frame(6));  // the one before it never comes
  buffer.Put(start + 320, Frame(3));
  buffer.Put(start + 640, Frame(5));
  // The last 0 is the block after frame 6, where nothing is queued and silence is played.
  EXPECT_EQ(BlocksHeard(buffer, 7), (std::vector<std::int16_t>{1, 2, 3, 4, 5, 6, 0}));
}

TEST(JitterBufferTest, PacketsPlayedAlreadyAreDropped) {
  fax::JitterBuffer buffer;
  buffer.Put(1000, Frame(1));
  EXPECT_EQ(BlocksHeard(buffer, 1), (std::vector<std::int16_t>{1}));
  // Timestamp 1000 has already been played, so frame 7 is dropped and the next block is frame 2.
  buffer.Put(1000, Frame(7));  // a repeat after its time
  buffer.Put(1160, Frame(2));
  std::vector<std::int16_t> block(160);
  buffer.Take(block);
  EXPECT_EQ(block, Frame(2));
}

TEST(JitterBufferTest, FollowsAStreamThatStartsOverElsewhere) {
  fax::JitterBuffer buffer;
  buffer.Put(5000000, Frame(1));
  EXPECT_EQ(BlocksHeard(buffer, 1), (std::vector<std::int16_t>{1}));
  // 1000 lies about five million samples behind what was played; the buffer must follow the new
  // timeline instead of dropping these frames as late.
  buffer.Put(1000, Frame(2));
  buffer.Put(1160, Frame(3));
  EXPECT_EQ(BlocksHeard(buffer, 2), (std::vector<std::int16_t>{2, 3}));
}

}  // namespace
}  // namespace tamberlo::testing
