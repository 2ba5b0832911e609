#include "faxservice/sip/udptl.h"

#include <algorithm>
#include <optional>

#include "common/component_error.h"
#include "faxservice/fax_errors.h"

// The datagram in aligned PER: the sequence number in two octets; the primary as an open type
// (a length, then its octets); one octet whose top bit chooses the error recovery (0: the
// secondaries, 1: forward error correction); for the secondaries a count, then each as an open
// type, newest first. Lengths and counts under 128 take one octet, under 16384 two (the first
// with its top bit set); the fragmented form of larger ones never fits a datagram of ours.

namespace tamberlo::fax {
namespace {

constexpr std::size_t kOneOctetLimit = 128;
constexpr std::size_t kTwoOctetLimit = 16384;
constexpr std::uint8_t kSecondaries = 0x00;
constexpr std::uint8_t kForwardErrorCorrection = 0x80;
// A datagram numbered at most this many before the one expected next is late or a repeat; one
// further behind means the far end numbers afresh. Reordering on a real path stays well within
// it (a second or more of packets).
constexpr std::uint16_t kLateWindow = 64;

std::size_t LengthSize(std::size_t length) { return length < kOneOctetLimit ? 1 : 2; }

void PutLength(std::vector<std::uint8_t>& out, std::size_t length) {
  if (length >= kOneOctetLimit) out.push_back(static_cast<std::uint8_t>(0x80 | (length >> 8)));
  out.push_back(static_cast<std::uint8_t>(length & 0xFF));
}

void PutOpenType(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
  PutLength(out, bytes.size());
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// Reads a datagram front to back; every read is checked against what is left.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : rest_(bytes) {}

  std::span<const std::uint8_t> Rest() const { return rest_; }

  std::optional<std::uint8_t> Octet() {
    if (rest_.empty()) return std::nullopt;
    const std::uint8_t octet = rest_.front();
    rest_ = rest_.subspan(1);
    return octet;
  }

  std::optional<std::span<const std::uint8_t>> Octets(std::size_t count) {
    if (count > rest_.size()) return std::nullopt;
    const auto octets = rest_.first(count);
    rest_ = rest_.subspan(count);
    return octets;
  }

  std::optional<std::size_t> Length() {
    const auto first = Octet();
    if (!first) return std::nullopt;
    if ((*first & 0x80) == 0) return *first;
    if ((*first & 0xC0) != 0x80) return std::nullopt;  // fragmented
    const auto second = Octet();
    if (!second) return std::nullopt;
    return static_cast<std::size_t>(*first & 0x3F) << 8 | *second;
  }

  // An open type always holds at least one octet.
  std::optional<std::span<const std::uint8_t>> OpenType() {
    const auto length = Length();
    if (!length || *length == 0) return std::nullopt;
    return Octets(*length);
  }

  // An octet string may be empty.
  bool SkipOctetString() {
    const auto length = Length();
    return length && Octets(*length);
  }

 private:
  std::span<const std::uint8_t> rest_;
};

struct Datagram {
  std::uint16_t sequence = 0;
  std::span<const std::uint8_t> primary;
  std::size_t secondaryCount = 0;
  std::span<const std::uint8_t> secondaries;  // their encoding: the rest of the datagram
};

bool SkipSecondaries(Reader& reader, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (!reader.OpenType()) return false;
  }
  return true;
}

// The forward error correction is not used: read only to check the datagram's shape.
bool SkipForwardErrorCorrection(Reader& reader) {
  const auto packets = reader.Length();  // the integer's octets
  if (!packets || *packets == 0 || !reader.Octets(*packets)) return false;
  const auto count = reader.Length();
  if (!count) return false;
  for (std::size_t i = 0; i < *count; ++i) {
    if (!reader.SkipOctetString()) return false;
  }
  return true;
}

std::optional<Datagram> Parse(std::span<const std::uint8_t> bytes) {
  Reader reader(bytes);
  const auto high = reader.Octet();
  const auto low = reader.Octet();
  const auto primary = reader.OpenType();
  const auto recovery = reader.Octet();
  if (!high || !low || !primary || !recovery) return std::nullopt;
  Datagram datagram;
  datagram.sequence = static_cast<std::uint16_t>(*high << 8 | *low);
  datagram.primary = *primary;
  if (*recovery == kForwardErrorCorrection) {
    if (!SkipForwardErrorCorrection(reader) || !reader.Rest().empty()) return std::nullopt;
    return datagram;
  }
  if (*recovery != kSecondaries) return std::nullopt;
  const auto count = reader.Length();
  if (!count) return std::nullopt;
  datagram.secondaryCount = *count;
  datagram.secondaries = reader.Rest();
  if (!SkipSecondaries(reader, *count) || !reader.Rest().empty()) return std::nullopt;
  return datagram;
}

}  // namespace

UdptlSender::UdptlSender(int copies, std::size_t maxDatagram)
    : copies_(copies), maxDatagram_(maxDatagram) {
  if (copies < 1) throw ComponentError(faxerr::kLocalFailure, "UDPTL needs at least one copy");
}

std::size_t UdptlSender::LargestIfp(std::size_t maxDatagram) {
  // The sequence number, the error recovery's choice and an empty count of secondaries.
  constexpr std::size_t kFraming = 4;
  if (maxDatagram < kFraming + 2) return 0;
  const std::size_t room = maxDatagram - kFraming;
  if (room <= kOneOctetLimit) return room - 1;
  return std::min(room - 2, kTwoOctetLimit - 1);
}

std::vector<std::uint8_t> UdptlSender::Wrap(std::span<const std::uint8_t> ifp) {
  if (ifp.empty() || ifp.size() > LargestIfp(maxDatagram_)) {
    throw ComponentError(faxerr::kLocalFailure,
                         "An IFP packet is empty or does not fit the far end's datagram");
  }
  // Only as many of the recent packets as copies ask for and the datagram can hold.
  std::size_t count = 0;
  std::size_t size = 2 + LengthSize(ifp.size()) + ifp.size() + 1;
  std::size_t secondariesSize = 0;
  while (count < recent_.size()) {
    const auto& next = recent_[count];
    const std::size_t grown = secondariesSize + LengthSize(next.size()) + next.size();
    if (size + LengthSize(count + 1) + grown > maxDatagram_) break;
    secondariesSize = grown;
    ++count;
  }
  size += LengthSize(count) + secondariesSize;

  std::vector<std::uint8_t> datagram;
  datagram.reserve(size);
  datagram.push_back(static_cast<std::uint8_t>(next_ >> 8));
  datagram.push_back(static_cast<std::uint8_t>(next_ & 0xFF));
  PutOpenType(datagram, ifp);
  datagram.push_back(kSecondaries);
  PutLength(datagram, count);
  for (std::size_t i = 0; i < count; ++i) PutOpenType(datagram, recent_[i]);

  ++next_;
  // Each secondary takes at least two octets: more than the datagram holds are never sent.
  const std::size_t kept =
      std::min({static_cast<std::size_t>(copies_ - 1), maxDatagram_ / 2, kTwoOctetLimit - 1});
  recent_.emplace_front(ifp.begin(), ifp.end());
  while (recent_.size() > kept) recent_.pop_back();
  return datagram;
}

std::vector<IfpPacket> UdptlReceiver::Take(std::span<const std::uint8_t> bytes) {
  const auto datagram = Parse(bytes);
  if (!datagram) return {};
  // How many of the packets it carries are new: the primary and the newest secondaries.
  std::size_t fresh = datagram->secondaryCount + 1;
  const auto ahead = static_cast<std::uint16_t>(datagram->sequence - expected_);
  if (started_ && ahead < 0x8000) {
    fresh = std::min<std::size_t>(fresh, ahead + 1);
  } else if (started_ && static_cast<std::uint16_t>(-ahead) <= kLateWindow) {
    return {};
  }
  // Oldest first: the secondaries come newest first, from the primary's sequence number down.
  std::vector<IfpPacket> packets(fresh);
  packets.back().sequence = datagram->sequence;
  packets.back().data.assign(datagram->primary.begin(), datagram->primary.end());
  Reader secondaries(datagram->secondaries);
  for (std::size_t i = 1; i < fresh; ++i) {
    const auto data = secondaries.OpenType();  // there: Parse read them all
    IfpPacket& packet = packets[fresh - 1 - i];
    packet.sequence = static_cast<std::uint16_t>(datagram->sequence - i);
    packet.data.assign(data->begin(), data->end());
  }
  started_ = true;
  expected_ = static_cast<std::uint16_t>(datagram->sequence + 1);
  return packets;
}

}  // namespace tamberlo::fax
