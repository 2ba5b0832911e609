/*
 * Tests the UDPTL sender and receiver against each other and against datagrams built by hand.
 * UdptlSender::Wrap turns each IFP packet into one datagram. The datagram carries the packet as
 * its primary, followed by the most recent earlier packets as secondaries, newest first, up to a
 * set number of copies and a maximum datagram size. UdptlReceiver::Take parses one datagram and
 * returns the packets it has not yet given out, oldest first, so it keeps state from one call to
 * the next. Tables cover lost, late and repeated datagrams and the wrap of the 16-bit sequence
 * number; other tests pin down the octet layout, the length encoding, the size limits, how
 * malformed input leaves that state alone, and how far the far end's numbering may jump.
 */
#include "faxservice/sip/udptl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "common/error_number.h"
#include "faxservice/fax_errors.h"

namespace tamberlo::fax {

// gtest finds this printer by argument-dependent lookup, so it sits in IfpPacket's namespace and
// not in the anonymous one; a failure then shows each packet's sequence number and octet count
// instead of every octet.
void PrintTo(const IfpPacket& packet, std::ostream* out) {
  *out << "#" << packet.sequence << " (" << packet.data.size() << " octets)";
}

namespace {

using Bytes = std::vector<std::uint8_t>;

// Names each case of a table by its label.
struct ByLabel {
  // Serves as every table's name generator; gtest needs each label to be unique and made only of
  // letters, digits and underscores, which all labels here are.
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& test) const {
    return test.param.label;
  }
};

// Packet n of a stream: its own length (1 to 7 octets) and content.
Bytes Payload(int n) {
  // Sizes cycle through 1 to 7, so secondaries of different lengths meet; n = 3 gives 4 octets:
  // 93, 100, 107, 114. The cast keeps the low octet, so n past 65535 still gives content.
  Bytes data(1 + n % 7);
  for (std::size_t i = 0; i < data.size(); ++i) {
    data[i] = static_cast<std::uint8_t>(n * 31 + static_cast<int>(i) * 7 + (n >> 8));
  }
  return data;
}

// Feeds the datagrams in order to one receiver and joins what each Take returns, so an expected
// list covers the whole exchange, including datagrams that give nothing.
std::vector<IfpPacket> TakeAll(UdptlReceiver& receiver, const std::vector<Bytes>& datagrams) {
  std::vector<IfpPacket> given;
  for (const Bytes& datagram : datagrams) {
    for (IfpPacket& packet : receiver.Take(datagram)) given.push_back(std::move(packet));
  }
  return given;
}

// Datagrams from a sender, some lost, some late, some twice, and what the receiver must give
// out: every packet that arrived or that redundancy recovered, once, in order.
struct LossCase {
  const char* label;
  // How many datagrams carry each packet, the primary included: 1 means no secondaries, and 3
  // means two secondary carriages, as UdptlWire shows.
  int copies;
  std::vector<int> arrivals;  // packets (counted from `start`) whose datagrams arrive, in order
  std::vector<int> given;     // packets (counted from `start`) the receiver gives out, in order
  int start = 0;              // packets sent and taken in order first: to reach the wrap
};

void PrintTo(const LossCase& test, std::ostream* out) { *out << test.label; }

class UdptlLoss : public ::testing::TestWithParam<LossCase> {};

TEST_P(UdptlLoss, GivesOutWhatArrivedOrWasRecoveredOnceInOrder) {
  const LossCase& test = GetParam();
  // 400 is the largest datagram allowed, which is room enough that no secondary in these tables is
  // left out for lack of space.
  UdptlSender sender(test.copies, 400);
  UdptlReceiver receiver;
  // Brings sender and receiver to sequence `start` before the pattern begins; each datagram taken
  // in order must give exactly its own packet.
  for (int n = 0; n < test.start; ++n) {
    ASSERT_EQ(receiver.Take(sender.Wrap(Payload(n))).size(), 1u) << n;
  }
  std::vector<Bytes> sent;
  // Every packet up to the highest index that arrives is wrapped, lost ones too, so the sequence
  // numbers and the secondaries carried match an unbroken stream; `arrivals` only picks which
  // datagrams reach the receiver, and may repeat or reorder them.
  const int last = *std::max_element(test.arrivals.begin(), test.arrivals.end());
  for (int n = 0; n <= last; ++n) sent.push_back(sender.Wrap(Payload(test.start + n)));
  std::vector<Bytes> arriving;
  for (int n : test.arrivals) arriving.push_back(sent[n]);

  std::vector<IfpPacket> expected;
  for (int n : test.given) {
    // The uint16 cast wraps as the wire does: with start 65533, packet 3 expects sequence 0, while
    // Payload still takes the unwrapped 65536.
    expected.push_back({static_cast<std::uint16_t>(test.start + n), Payload(test.start + n)});
  }
  EXPECT_EQ(TakeAll(receiver, arriving), expected);
}

// Traces: with 3 copies, datagram 4 carries 4, 3 and 2, so packet 1 is gone for good in
// ThreeInARow. In LateAndLostTogether (2 copies), datagram 3 brings 2 and 3; after that, the late
// 1 and the repeated 2 give nothing, because nothing older than a packet already given comes out.
INSTANTIATE_TEST_SUITE_P(
    Patterns, UdptlLoss,
    ::testing::Values(
        LossCase{"AllArrive", 3, {0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}},
        LossCase{"NoRedundancyOneLostForGood", 1, {0, 1, 3, 4}, {0, 1, 3, 4}},
        LossCase{"OneLostRecoveredFromTheNext", 2, {0, 1, 3, 4}, {0, 1, 2, 3, 4}},
        LossCase{"TwoInARowRecoveredWithThreeCopies", 3, {0, 3, 4}, {0, 1, 2, 3, 4}},
        LossCase{"ThreeInARowTheOldestLostForGood", 3, {0, 4, 5}, {0, 2, 3, 4, 5}},
        LossCase{"LongGapWhatArrivesIsGivenOut", 3, {0, 10, 11}, {0, 8, 9, 10, 11}},
        LossCase{"FirstDatagramsLostTheFirstToArriveBringsThem", 3, {2, 3}, {0, 1, 2, 3}},
        LossCase{"LateOneAlreadyRecovered", 2, {0, 2, 1, 3}, {0, 1, 2, 3}},
        LossCase{"LateOneWithoutRedundancyIsLost", 1, {0, 2, 1, 3}, {0, 2, 3}},
        LossCase{"LateAndLostTogether", 2, {0, 3, 1, 2, 4}, {0, 2, 3, 4}},
        LossCase{"RepeatsGiveNothing", 3, {0, 0, 1, 1, 0, 2, 2}, {0, 1, 2}},
        LossCase{"LossesAcrossTheWrapRecovered", 3, {0, 1, 4, 5, 6}, {0, 1, 2, 3, 4, 5, 6}, 65533},
        LossCase{"LateOneAcrossTheWrapIsLost", 1, {0, 2, 1, 3}, {0, 2, 3}, 65534},
        LossCase{"RepeatsAcrossTheWrapGiveNothing", 2, {0, 1, 0, 1, 2}, {0, 1, 2}, 65535}),
    ByLabel());

// Datagrams the sender writes, octet by octet as the standard lays them out: the sequence
// number, the primary (length, octets), the choice of secondaries (0x00), their count, and each
// (length, octets), newest first.
TEST(UdptlWire, SenderCarriesTheRecentPacketsNewestFirst) {
  // Three copies: each datagram holds its primary and up to two earlier packets.
  UdptlSender sender(3, 400);
  // Sequence 00 00, length 01, the octet, choice 00 and count 00: six octets, the smallest
  // datagram for a one-octet packet.
  EXPECT_EQ(sender.Wrap(Bytes{0x02}), (Bytes{0x00, 0x00, 0x01, 0x02, 0x00, 0x00}));
  EXPECT_EQ(sender.Wrap(Bytes{0x04, 0x05}),
            (Bytes{0x00, 0x01, 0x02, 0x04, 0x05, 0x00, 0x01, 0x01, 0x02}));
  EXPECT_EQ(sender.Wrap(Bytes{0x06}),
            (Bytes{0x00, 0x02, 0x01, 0x06, 0x00, 0x02, 0x02, 0x04, 0x05, 0x01, 0x02}));
  // Three copies in all: the first packet has had its two secondary carriages.
  EXPECT_EQ(sender.Wrap(Bytes{0x07}),
            (Bytes{0x00, 0x03, 0x01, 0x07, 0x00, 0x02, 0x01, 0x06, 0x02, 0x04, 0x05}));
}

// 200 is 0xC8. A length of 128 or more takes two octets, with the top bit of the first one set, so
// 0x80 0xC8 reads back as 200.
TEST(UdptlWire, LengthsFrom128TakeTwoOctets) {
  UdptlSender sender(1, 400);
  const Bytes ifp(200, 0x5A);
  Bytes expected{0x00, 0x00, 0x80, 0xC8};
  expected.insert(expected.end(), ifp.begin(), ifp.end());
  expected.insert(expected.end(), {0x00, 0x00});
  EXPECT_EQ(sender.Wrap(ifp), expected);
}

TEST(UdptlWire, SecondariesThatWouldOverflowAreLeftOut) {
  // Limit of 12 octets: secondaries go in newest first, but only while the whole datagram stays
  // within the limit.
  UdptlSender sender(3, 12);
  EXPECT_EQ(sender.Wrap(Bytes{1, 2, 3}), (Bytes{0x00, 0x00, 0x03, 1, 2, 3, 0x00, 0x00}));
  // Exactly 12 octets with one secondary.
  EXPECT_EQ(sender.Wrap(Bytes{4, 5, 6}),
            (Bytes{0x00, 0x01, 0x03, 4, 5, 6, 0x00, 0x01, 0x03, 1, 2, 3}));
  // The primary with its choice and count makes 8 octets and secondary 4,5,6 adds 4 to reach 12,
  // so the older 1,2,3 would pass the limit and is left out.
  EXPECT_EQ(sender.Wrap(Bytes{7, 8, 9}),
            (Bytes{0x00, 0x02, 0x03, 7, 8, 9, 0x00, 0x01, 0x03, 4, 5, 6}));
  // The second secondary would make 15 octets.
  EXPECT_EQ(sender.Wrap(Bytes{10}), (Bytes{0x00, 0x03, 0x01, 10, 0x00, 0x01, 0x03, 7, 8, 9}));
}

// The largest packet LargestIfp names fits the datagram; one octet more is refused.
TEST(UdptlWire, LargestIfpFitsAndOneMoreIsRefused) {
  struct Row {
    std::size_t maxDatagram;
    std::size_t largest;
  };
  // The overhead is 5 octets (sequence 2, length 1, choice 1, count 1), or 6 once the length takes
  // two octets. So 132 fits 127; 133 still fits only 127, since 128 needs 134; and 16383 is the
  // largest two-octet length, however large the datagram.
  for (const Row row : {Row{5, 0}, Row{6, 1}, Row{132, 127}, Row{133, 127}, Row{134, 128},
                        Row{400, 394}, Row{70000, 16383}}) {
    SCOPED_TRACE(row.maxDatagram);
    EXPECT_EQ(UdptlSender::LargestIfp(row.maxDatagram), row.largest);
    UdptlSender sender(1, row.maxDatagram);
    // With a limit of 5 no packet fits at all, so only the refusal below is checked.
    if (row.largest > 0) {
      EXPECT_LE(sender.Wrap(Bytes(row.largest, 0x11)).size(), row.maxDatagram);
    }
    EXPECT_EQ(ErrorNumberOf([&] { sender.Wrap(Bytes(row.largest + 1, 0x11)); }),
              faxerr::kLocalFailure);
  }
}

TEST(UdptlWire, SenderRefusesAnEmptyPacketAndNoCopies) {
  UdptlSender sender(3, 400);
  // An empty packet is refused, and so is a sender that would make zero copies.
  EXPECT_EQ(ErrorNumberOf([&] { sender.Wrap(Bytes{}); }), faxerr::kLocalFailure);
  EXPECT_EQ(ErrorNumberOf([] { UdptlSender(0, 400); }), faxerr::kLocalFailure);
}

// Datagrams written by hand from the standard, and the packets they hold, oldest first.
struct WireCase {
  const char* label;
  Bytes datagram;
  std::vector<IfpPacket> given;
};

void PrintTo(const WireCase& test, std::ostream* out) { *out << test.label; }

class UdptlReceiverWire : public ::testing::TestWithParam<WireCase> {};

TEST_P(UdptlReceiverWire, GivesOutThePacketsItHolds) {
  UdptlReceiver receiver;
  // A fresh receiver has given nothing yet, so it gives every packet in the datagram, secondaries
  // included, oldest first.
  EXPECT_EQ(receiver.Take(GetParam().datagram), GetParam().given);
}

Bytes LongPrimary() {
  // 0x81 0x2C is a two-octet length: (0x01 << 8) | 0x2C = 300.
  Bytes datagram{0x00, 0x09, 0x81, 0x2C};  // 300 octets
  datagram.insert(datagram.end(), 300, 0xA5);
  datagram.insert(datagram.end(), {0x00, 0x00});
  return datagram;
}

// SecondariesNewestFirst: the datagram numbered 5 carries two secondaries, which are numbered 4
// and 3 by their place after the primary. Choice 0x80 marks forward error correction in place of
// secondaries.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, UdptlReceiverWire,
    ::testing::Values(
        WireCase{"SecondariesNewestFirst",
                 {0x00, 0x05, 0x01, 0xAA, 0x00, 0x02, 0x01, 0xBB, 0x02, 0xCC, 0xDD},
                 {{3, {0xCC, 0xDD}}, {4, {0xBB}}, {5, {0xAA}}}},
        WireCase{"NoSecondaries", {0x12, 0x34, 0x01, 0xAA, 0x00, 0x00}, {{0x1234, {0xAA}}}},
        // fec-npackets 3 (one octet), then two octet strings of FEC data: only the primary.
        WireCase{
            "ForwardErrorCorrectionGivesThePrimary",
            {0x00, 0x07, 0x02, 0xAA, 0xBB, 0x80, 0x01, 0x03, 0x02, 0x01, 0x11, 0x02, 0x22, 0x33},
            {{7, {0xAA, 0xBB}}}},
        WireCase{"TwoOctetLength", LongPrimary(), {{9, Bytes(300, 0xA5)}}}),
    ByLabel());

// Datagrams that are not UDPTL give nothing, and leave the receiver as it was.
struct MalformedCase {
  const char* label;
  Bytes datagram;
};

void PrintTo(const MalformedCase& test, std::ostream* out) { *out << test.label; }

class UdptlMalformed : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(UdptlMalformed, GivesNothing) {
  UdptlReceiver receiver;
  // Sequence 0 is taken first, so the receiver now expects 1.
  EXPECT_EQ(receiver.Take(Bytes{0x00, 0x00, 0x01, 0x01, 0x00, 0x00}).size(), 1u);
  // Most of these datagrams carry sequence 1; had one of them been taken, packet 1 below would
  // count as given and would not appear.
  EXPECT_TRUE(receiver.Take(GetParam().datagram).empty());
  // The next datagram is still the one expected: its lost predecessor is recovered from it.
  EXPECT_EQ(receiver.Take(Bytes{0x00, 0x02, 0x01, 0x03, 0x00, 0x01, 0x01, 0x02}),
            (std::vector<IfpPacket>{{1, {0x02}}, {2, {0x03}}}));
}

INSTANTIATE_TEST_SUITE_P(
    Refused, UdptlMalformed,
    ::testing::Values(
        MalformedCase{"Empty", {}}, MalformedCase{"OneOctet", {0x00}},
        MalformedCase{"SequenceNumberOnly", {0x00, 0x01}},
        MalformedCase{"PrimaryLongerThanTheDatagram", {0x00, 0x01, 0x05, 0xAA, 0xBB, 0x00, 0x00}},
        MalformedCase{"EmptyPrimary", {0x00, 0x01, 0x00, 0x00, 0x00}},
        MalformedCase{"TwoOctetLengthCutShort", {0x00, 0x01, 0x81}},
        MalformedCase{"FragmentedLength", {0x00, 0x01, 0xC1, 0xAA, 0x00, 0x00}},
        MalformedCase{"NoErrorRecovery", {0x00, 0x01, 0x01, 0xAA}},
        MalformedCase{"UnknownChoice", {0x00, 0x01, 0x01, 0xAA, 0x40, 0x00}},
        MalformedCase{"ChoiceWithPaddingBitsSet", {0x00, 0x01, 0x01, 0xAA, 0x01, 0x00}},
        MalformedCase{"NoCount", {0x00, 0x01, 0x01, 0xAA, 0x00}},
        MalformedCase{"CountBeyondTheSecondaries",
                      {0x00, 0x01, 0x01, 0xAA, 0x00, 0x02, 0x01, 0xBB}},
        MalformedCase{"SecondaryCutShort", {0x00, 0x01, 0x01, 0xAA, 0x00, 0x01, 0x03, 0xBB, 0xCC}},
        MalformedCase{"EmptySecondary", {0x00, 0x01, 0x01, 0xAA, 0x00, 0x01, 0x00}},
        MalformedCase{"OctetAfterTheEnd", {0x00, 0x01, 0x01, 0xAA, 0x00, 0x00, 0xFF}},
        MalformedCase{"ForwardErrorCorrectionCutShort",
                      {0x00, 0x01, 0x01, 0xAA, 0x80, 0x01, 0x03, 0x02, 0x01, 0x11}},
        MalformedCase{"ForwardErrorCorrectionEmptyInteger",
                      {0x00, 0x01, 0x01, 0xAA, 0x80, 0x00, 0x00}},
        MalformedCase{"ForwardErrorCorrectionOctetAfterTheEnd",
                      {0x00, 0x01, 0x01, 0xAA, 0x80, 0x01, 0x03, 0x00, 0xFF}}),
    ByLabel());

TEST(UdptlMalformedCuts, EveryCutOfADatagramIsRefused) {
  UdptlSender sender(4, 400);
  Bytes datagram;
  // Payloads 100, 120, 140 and 160 have 3, 2, 1 and 7 octets. With 4 copies the last datagram
  // carries all of them: 2 + (1+7) + 2 + (1+1) + (1+2) + (1+3) = 21 octets.
  for (int n = 0; n < 4; ++n) datagram = sender.Wrap(Payload(100 + n * 20));
  ASSERT_GT(datagram.size(), 20u);
  for (std::size_t size = 0; size < datagram.size(); ++size) {
    // A fresh receiver for each cut, so one cut cannot change what the next one gives.
    UdptlReceiver receiver;
    EXPECT_TRUE(receiver.Take(std::span(datagram).first(size)).empty()) << size;
  }
  UdptlReceiver receiver;
  // The uncut datagram gives all four packets, which shows the refusals above come from the
  // cutting alone.
  EXPECT_EQ(receiver.Take(datagram).size(), 4u);
}

// Datagrams numbered by hand, each carrying up to two secondaries as a sender numbering from 0
// would, and the numbers of the packets the receiver gives out.
struct NumberingCase {
  const char* label;
  std::vector<std::uint16_t> arrivals;
  std::vector<std::uint16_t> given;
};

void PrintTo(const NumberingCase& test, std::ostream* out) { *out << test.label; }

// Each packet's content is its own sequence number as two big-endian octets, so every packet given
// out names itself.
Bytes Numbered(std::uint16_t sequence) {
  auto packet = [](int n) {
    return Bytes{static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
  };
  Bytes datagram = {static_cast<std::uint8_t>(sequence >> 8), static_cast<std::uint8_t>(sequence),
                    0x02};
  const Bytes primary = packet(sequence);
  datagram.insert(datagram.end(), primary.begin(), primary.end());
  // No secondary is older than packet 0, so datagram 0 carries none and datagram 1 carries one,
  // even at the wrap.
  const int secondaries = std::min<int>(2, sequence);
  datagram.insert(datagram.end(), {0x00, static_cast<std::uint8_t>(secondaries)});
  for (int i = 1; i <= secondaries; ++i) {
    const Bytes secondary = packet(sequence - i);
    datagram.push_back(0x02);
    datagram.insert(datagram.end(), secondary.begin(), secondary.end());
  }
  return datagram;
}

class UdptlNumbering : public ::testing::TestWithParam<NumberingCase> {};

TEST_P(UdptlNumbering, FollowsTheFarEndsNumbers) {
  std::vector<Bytes> arriving;
  for (std::uint16_t sequence : GetParam().arrivals) arriving.push_back(Numbered(sequence));
  UdptlReceiver receiver;
  std::vector<IfpPacket> expected;
  for (std::uint16_t sequence : GetParam().given) {
    expected.push_back(
        {sequence,
         {static_cast<std::uint8_t>(sequence >> 8), static_cast<std::uint8_t>(sequence)}});
  }
  EXPECT_EQ(TakeAll(receiver, arriving), expected);
}

// 4937 is 63 behind 5000 and is dropped as late; 4936 is 64 behind and starts afresh, giving 4934
// to 4936 and then 4937. A jump far ahead is taken, secondaries and all, and 0 after 65535 is
// simply the next packet.
INSTANTIATE_TEST_SUITE_P(
    Jumps, UdptlNumbering,
    ::testing::Values(
        NumberingCase{
            "FarAheadIsTakenAtOnce", {1, 30000, 30001}, {0, 1, 29998, 29999, 30000, 30001}},
        NumberingCase{
            "LateWithinTheWindowGivesNothing", {5000, 4937, 5001}, {4998, 4999, 5000, 5001}},
        NumberingCase{"FurtherBehindIsANewStart",
                      {5000, 4936, 4937},
                      {4998, 4999, 5000, 4934, 4935, 4936, 4937}},
        NumberingCase{"NumberingAfreshFromZero", {5000, 0, 1, 2}, {4998, 4999, 5000, 0, 1, 2}},
        NumberingCase{"WrapAround", {65534, 65535, 0, 1}, {65532, 65533, 65534, 65535, 0, 1}},
        NumberingCase{
            "RepeatsAroundTheWrap", {65535, 0, 65535, 0, 1}, {65533, 65534, 65535, 0, 1}}),
    ByLabel());

}  // namespace
}  // namespace tamberlo::fax
