#include "platform/tiff/tiff_layout.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <tuple>
#include <unordered_set>
#include <utility>

#include "common/fd_io.h"
#include "platform/tiff/tiff_page.h"

namespace tamberlo::scanfile {
namespace {

enum Tag : std::uint16_t {
  kNewSubfileType = 254,
  kImageWidth = 256,
  kImageLength = 257,
  kBitsPerSample = 258,
  kCompression = 259,
  kPhotometric = 262,
  kFillOrder = 266,
  kStripOffsets = 273,
  kSamplesPerPixel = 277,
  kRowsPerStrip = 278,
  kStripByteCounts = 279,
  kXResolution = 282,
  kYResolution = 283,
  kPlanarConfig = 284,
  kT6Options = 293,
  kResolutionUnit = 296,
};

enum Type : std::uint16_t { kShort = 3, kLong = 4, kRational = 5 };

constexpr std::uint32_t kUncompressed = 1;
constexpr std::uint32_t kGroup4 = 4;
constexpr std::uint32_t kPlanes = 2;  // each sample in strips of its own
constexpr std::uint32_t kMinIsWhite = 0;
constexpr std::uint32_t kInch = 2;
constexpr std::uint32_t kPageSubfile = 2;  // one page of a multi-page document
constexpr std::uint16_t kRecordEntries = 14;
// From one directory to the next within a run: the directory, its rationals, alignment.
constexpr std::uint32_t kDirectoryStride = 2 + 12 * kRecordEntries + 4 + 16 + 2;
// Breaks the stride between two runs written side by side.
constexpr std::size_t kRunGap = 4;
// Reading this much at a directory gets the entry count, the entries and the next pointer of
// a usual directory in one call.
constexpr std::size_t kDirectoryProbe = 256;
// Directories lying this close together are read in one go.
constexpr std::size_t kReadAhead = 16384;

struct Entry {
  std::uint16_t tag = 0;
  std::uint16_t type = 0;
  std::uint32_t count = 0;
  std::uint32_t value = 0;  // the value itself when it fits in 4 bytes, else its offset
};

std::uint16_t GetU16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t GetU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The last block read from a file, so that directories lying together cost one read.
class ReadWindow {
 public:
  ReadWindow(int fd, std::uint64_t fileSize) : fd_(fd), fileSize_(fileSize) {}

  // The bytes [offset, offset + size), or nullptr when they cannot be read. Bytes not held yet
  // are read with up to `ahead` bytes from offset on.
  const std::uint8_t* Get(std::uint64_t offset, std::size_t size, std::size_t ahead) {
    if (offset < at_ || offset + size > at_ + held_) {
      if (offset + size > fileSize_) return nullptr;
      const std::size_t want =
          std::max<std::size_t>(size, std::min<std::uint64_t>(ahead, fileSize_ - offset));
      if (buffer_.size() < want) buffer_.resize(want);
      if (!ReadAllAt(fd_, buffer_.data(), want, offset)) return nullptr;
      at_ = offset;
      held_ = want;
    }
    return buffer_.data() + (offset - at_);
  }

 private:
  int fd_;
  std::uint64_t fileSize_;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t at_ = 0;
  std::size_t held_ = 0;
};

std::size_t TypeSize(std::uint16_t type) {
  static constexpr std::array<std::size_t, 14> kSizes = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
  return type < kSizes.size() ? kSizes[type] : 0;
}

std::uint32_t Scalar(const Entry& entry) {
  return entry.type == kShort ? (entry.value & 0xFFFFu) : entry.value;
}

double ReadRational(ReadWindow& window, const Entry& entry) {
  const std::uint8_t* raw = entry.type == kRational && entry.count == 1
                                ? window.Get(entry.value, 8, kDirectoryProbe)
                                : nullptr;
  if (raw == nullptr) return 0;
  const std::uint32_t denominator = GetU32(raw + 4);
  return denominator == 0 ? 0 : static_cast<double>(GetU32(raw)) / denominator;
}

std::pair<std::uint32_t, std::uint32_t> ToRational(double value) {
  if (value == std::floor(value) && value >= 1 && value <= 0xFFFFFFFFp0) {
    return {static_cast<std::uint32_t>(value), 1};
  }
  return {static_cast<std::uint32_t>(std::clamp(std::llround(value * 1000), 1LL, 0xFFFFFFFFLL)),
          1000};
}

void PutU16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void AppendU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void PutEntry(std::vector<std::uint8_t>& out, std::uint16_t tag, std::uint16_t type,
              std::uint32_t value) {
  PutU16(out, tag);
  PutU16(out, type);
  AppendU32(out, 1);
  if (type == kShort) {
    PutU16(out, static_cast<std::uint16_t>(value));
    PutU16(out, 0);
  } else {
    AppendU32(out, value);
  }
}

// Appends the directory of a page whose strip is already placed, and its two rationals. Its
// next pointer is 0.
PageLink AppendDirectory(std::vector<std::uint8_t>& out, std::uint64_t base, const PageInfo& page) {
  // A directory at 2 mod 4 puts its 4-byte next pointer on a 4-byte boundary, so the pointer
  // write that commits an edit never straddles a disk sector.
  while ((base + out.size()) % 4 != 2) out.push_back(0);
  const auto ifd = static_cast<std::uint32_t>(base + out.size());
  const std::uint32_t nextField = ifd + 2 + 12 * kRecordEntries;
  const std::uint32_t xAt = nextField + 4;
  const std::uint32_t yAt = xAt + 8;

  PutU16(out, kRecordEntries);
  PutEntry(out, kNewSubfileType, kLong, kPageSubfile);
  PutEntry(out, kImageWidth, kLong, page.width);
  PutEntry(out, kImageLength, kLong, page.height);
  PutEntry(out, kBitsPerSample, kShort, 1);
  PutEntry(out, kCompression, kShort, kGroup4);
  PutEntry(out, kPhotometric, kShort, kMinIsWhite);
  PutEntry(out, kStripOffsets, kLong, page.stripOffset);
  PutEntry(out, kSamplesPerPixel, kShort, 1);
  PutEntry(out, kRowsPerStrip, kLong, page.height);
  PutEntry(out, kStripByteCounts, kLong, page.stripBytes);
  PutEntry(out, kXResolution, kRational, xAt);
  PutEntry(out, kYResolution, kRational, yAt);
  PutEntry(out, kT6Options, kLong, 0);
  PutEntry(out, kResolutionUnit, kShort, kInch);
  AppendU32(out, 0);
  for (const double resolution : {page.xResolution, page.yResolution}) {
    const auto [numerator, denominator] = ToRational(resolution);
    AppendU32(out, numerator);
    AppendU32(out, denominator);
  }
  return {ifd, nextField};
}

// The numbers of a SHORT or LONG entry, in the directory or where it points; nullopt when they
// lie outside the file.
std::optional<std::vector<std::uint32_t>> ReadNumbers(ReadWindow& window, std::uint64_t fileSize,
                                                      const Entry& entry) {
  if (entry.type != kShort && entry.type != kLong) return std::nullopt;
  const std::size_t size = TypeSize(entry.type);
  const std::uint64_t bytes = size * std::uint64_t{entry.count};
  const std::array<std::uint8_t, 4> here = {
      static_cast<std::uint8_t>(entry.value), static_cast<std::uint8_t>(entry.value >> 8),
      static_cast<std::uint8_t>(entry.value >> 16), static_cast<std::uint8_t>(entry.value >> 24)};
  if (bytes > fileSize) return std::nullopt;
  const std::uint8_t* raw =
      bytes <= 4 ? here.data() : window.Get(entry.value, bytes, kDirectoryProbe);
  if (raw == nullptr) return std::nullopt;
  std::vector<std::uint32_t> numbers(entry.count);
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    numbers[i] = size == 2 ? GetU16(raw + 2 * i) : GetU32(raw + 4 * i);
  }
  return numbers;
}

// What the strips of an uncompressed page must hold: libtiff takes a byte count too short for
// its rows as wrong and reads as many bytes as the rows need, over whatever lies after the strip.
struct RowLayout {
  bool uncompressed = false;
  std::uint64_t stride = 0;  // bytes of one row of one strip
  std::uint64_t height = 0;
  std::uint64_t rowsPerStrip = 0;
};

// The bytes strip `index` must hold to be read as stored.
std::uint64_t NeededBytes(const RowLayout& rows, std::size_t index) {
  if (!rows.uncompressed || rows.height == 0) return 0;
  const std::uint64_t stripsPerPlane = (rows.height + rows.rowsPerStrip - 1) / rows.rowsPerStrip;
  const std::uint64_t first = (index % stripsPerPlane) * rows.rowsPerStrip;
  const std::uint64_t count = std::min(rows.rowsPerStrip, rows.height - first);
  // More than any byte count can say is as good as infinite.
  constexpr std::uint64_t kBeyondAnyCount = 1ull << 32;
  return rows.stride != 0 && count > kBeyondAnyCount / rows.stride ? kBeyondAnyCount
                                                                   : count * rows.stride;
}

// The strips of a page from its offset and byte count entries; nullopt when the two disagree, a
// strip runs past the end of the file, or libtiff would read other bytes than the strip's own:
// a strip of no bytes away from offset 0, or an uncompressed strip too short for its rows.
std::optional<std::vector<Span>> ReadStrips(ReadWindow& window, std::uint64_t fileSize,
                                            const Entry& offsetsEntry, const Entry& countsEntry,
                                            const RowLayout& rows) {
  const auto offsets = ReadNumbers(window, fileSize, offsetsEntry);
  if (!offsets) return std::nullopt;
  const auto counts = ReadNumbers(window, fileSize, countsEntry);
  if (!counts || counts->size() != offsets->size()) return std::nullopt;
  std::vector<Span> strips;
  for (std::size_t i = 0; i < offsets->size(); ++i) {
    const Span strip{(*offsets)[i], std::uint64_t{(*offsets)[i]} + (*counts)[i]};
    if (strip.end > fileSize || (*counts)[i] < NeededBytes(rows, i)) return std::nullopt;
    if ((*counts)[i] == 0 && (*offsets)[i] != 0) return std::nullopt;
    if (strip.end > strip.begin) strips.push_back(strip);
  }
  return strips;
}

// Whether the header, the directories, their values and the strips lie apart. Two pages may
// share a value, such as a resolution, but nothing else.
bool LaidApart(const std::vector<PageLink>& chain, const std::vector<PageInfo>& pages) {
  struct Part {
    Span span;
    bool value = false;
  };
  std::vector<Part> parts = {{{0, kHeaderSize}, false}};
  for (std::size_t i = 0; i < chain.size(); ++i) {
    parts.push_back({{chain[i].ifd, chain[i].nextField + 4ull}, false});
    for (const Span& strip : pages[i].strips) parts.push_back({strip, false});
    for (const Span& value : pages[i].values) parts.push_back({value, true});
  }
  std::sort(parts.begin(), parts.end(), [](const Part& a, const Part& b) {
    return std::tie(a.span.begin, a.span.end, a.value) <
           std::tie(b.span.begin, b.span.end, b.value);
  });
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const Part& before = parts[i - 1];
    const bool shared = parts[i].value && before.value &&
                        parts[i].span.begin == before.span.begin &&
                        parts[i].span.end == before.span.end;
    if (!shared && parts[i].span.begin < before.span.end) return false;
  }
  return true;
}

// The tags of a directory that say how its pixels are stored, as libtiff defaults them.
struct PageTags {
  std::uint32_t bitsPerSample = 1;  // 0 when the entry holds more than one value
  std::uint32_t sampleBits = 1;     // the first value, which libtiff takes for every sample
  std::uint32_t samplesPerPixel = 1;
  std::uint32_t compression = kUncompressed;
  std::uint32_t photometric = 1;
  std::uint32_t fillOrder = 1;
  std::uint32_t rowsPerStrip = 0xFFFFFFFFu;
  std::uint32_t planar = 1;
  std::uint32_t t6Options = 0;
};

// The bits of a sample; more than any sample has when the values cannot be read, which makes
// an uncompressed page's strips too short rather than long enough.
std::uint32_t SampleBits(ReadWindow& window, std::uint64_t fileSize, const Entry& entry) {
  constexpr std::uint32_t kUnreadable = 0xFFFF;
  if (entry.count == 1) return Scalar(entry);
  const auto values = ReadNumbers(window, fileSize, entry);
  return values && !values->empty() ? values->front() : kUnreadable;
}

// libtiff keeps the bits and the samples in 16 bits and reads no page with more, so larger
// values are cut to that: such rows need more bytes than a strip holds, which refuses the page.
RowLayout LayRows(const PageTags& tags, const PageInfo& info) {
  RowLayout rows;
  rows.uncompressed = tags.compression == kUncompressed;
  rows.height = info.height;
  rows.rowsPerStrip =
      tags.rowsPerStrip == 0 ? info.height : std::min(tags.rowsPerStrip, info.height);
  const std::uint64_t samples = tags.planar == kPlanes ? 1 : tags.samplesPerPixel;
  // Under 2^32 bits a pixel times under 2^32 pixels a row: no overflow.
  const std::uint64_t bitsPerPixel =
      std::min<std::uint64_t>(tags.sampleBits, 0xFFFF) * std::min<std::uint64_t>(samples, 0xFFFF);
  rows.stride = (std::uint64_t{info.width} * bitsPerPixel + 7) / 8;
  return rows;
}

std::optional<PageInfo> ReadPageInfo(ReadWindow& window, std::uint64_t fileSize,
                                     const PageLink& link, std::size_t ahead) {
  const std::size_t tableSize = link.nextField - link.ifd;
  const std::uint8_t* held = window.Get(link.ifd, tableSize, ahead);
  if (held == nullptr) return std::nullopt;
  // A copy: reading the rationals may move the window.
  const std::vector<std::uint8_t> table(held, held + tableSize);

  PageInfo info;
  PageTags tags;
  Entry offsets{}, counts{};
  info.footprint = tableSize + 4;
  for (std::size_t at = 2; at + 12 <= tableSize; at += 12) {
    const Entry entry{GetU16(&table[at]), GetU16(&table[at + 2]), GetU32(&table[at + 4]),
                      GetU32(&table[at + 8])};
    const std::uint64_t valueBytes = TypeSize(entry.type) * std::uint64_t{entry.count};
    if (valueBytes > 4) {
      info.footprint += valueBytes;
      // Values past the end are no part of the file: an edit never touches them.
      if (entry.value + valueBytes <= fileSize) {
        info.values.push_back({entry.value, entry.value + valueBytes});
      } else {
        info.valuesPastEnd = true;
      }
    }
    switch (entry.tag) {
      case kImageWidth: info.width = Scalar(entry); break;
      case kImageLength: info.height = Scalar(entry); break;
      case kBitsPerSample:
        tags.bitsPerSample = entry.count == 1 ? Scalar(entry) : 0;
        tags.sampleBits = SampleBits(window, fileSize, entry);
        break;
      case kSamplesPerPixel: tags.samplesPerPixel = Scalar(entry); break;
      case kCompression: tags.compression = Scalar(entry); break;
      case kPhotometric: tags.photometric = Scalar(entry); break;
      case kFillOrder: tags.fillOrder = Scalar(entry); break;
      case kRowsPerStrip: tags.rowsPerStrip = Scalar(entry); break;
      case kPlanarConfig: tags.planar = Scalar(entry); break;
      case kT6Options: tags.t6Options = Scalar(entry); break;
      case kStripOffsets: offsets = entry; break;
      case kStripByteCounts: counts = entry; break;
      case kXResolution: info.xResolution = ReadRational(window, entry); break;
      case kYResolution: info.yResolution = ReadRational(window, entry); break;
      default: break;
    }
  }
  auto strips = ReadStrips(window, fileSize, offsets, counts, LayRows(tags, info));
  if (!strips) return std::nullopt;
  info.strips = std::move(*strips);
  info.singleStrip = offsets.count == 1 && info.strips.size() == 1;
  if (info.singleStrip) {
    info.stripOffset = static_cast<std::uint32_t>(info.strips[0].begin);
    info.stripBytes = static_cast<std::uint32_t>(info.strips[0].end - info.strips[0].begin);
    info.footprint += info.stripBytes;
  }
  info.standard =
      info.singleStrip && info.width > 0 && info.height > 0 && tags.bitsPerSample == 1 &&
      tags.samplesPerPixel == 1 && tags.compression == kGroup4 && tags.photometric == kMinIsWhite &&
      tags.fillOrder == 1 && tags.t6Options == 0 && info.xResolution > 0 && info.yResolution > 0;
  return info;
}

}  // namespace

std::optional<std::vector<PageLink>> ReadChain(int fd, std::uint64_t fileSize) {
  std::vector<PageLink> chain;
  if (fileSize == 0) return chain;
  std::array<std::uint8_t, kHeaderSize> header{};
  if (fileSize < kHeaderSize || !ReadAllAt(fd, header.data(), header.size(), 0) ||
      std::memcmp(header.data(), "II\x2a\x00", 4) != 0) {
    return std::nullopt;
  }
  std::unordered_set<std::uint32_t> seen;
  ReadWindow window(fd, fileSize);
  std::uint32_t previous = 0;
  std::uint32_t clusterStart = 0;  // the first directory of the latest cluster
  for (std::uint32_t ifd = GetU32(header.data() + kFirstIfdField); ifd != 0;) {
    if (ifd < kHeaderSize || ifd + 2ull > fileSize || !seen.insert(ifd).second) return std::nullopt;
    // A directory close after the last one is likely followed by more: read ahead. Far from it,
    // expect a cluster as long as the last one: one directory in a file laid out page by page,
    // where strips lie between directories.
    const bool clustered = previous != 0 && ifd > previous && ifd - previous <= kReadAhead;
    const std::size_t ahead =
        clustered ? kReadAhead
                  : std::clamp<std::size_t>(previous - clusterStart + kDirectoryProbe,
                                            kDirectoryProbe, kReadAhead);
    if (!clustered) clusterStart = ifd;
    const std::uint8_t* count = window.Get(ifd, 2, ahead);
    if (count == nullptr) return std::nullopt;
    const std::uint16_t entries = GetU16(count);
    const std::uint64_t nextField = ifd + 2ull + 12ull * entries;
    if (entries == 0 || nextField + 4 > fileSize) return std::nullopt;
    const std::uint8_t* next = window.Get(nextField, 4, ahead);
    if (next == nullptr) return std::nullopt;
    chain.push_back({ifd, static_cast<std::uint32_t>(nextField)});
    previous = ifd;
    ifd = GetU32(next);
  }
  return chain;
}

std::optional<std::vector<PageInfo>> ReadPages(int fd, std::uint64_t fileSize,
                                               const std::vector<PageLink>& chain) {
  ReadWindow window(fd, fileSize);
  std::vector<PageInfo> pages;
  std::uint32_t previous = 0;
  for (const PageLink& link : chain) {
    const bool clustered =
        previous != 0 && link.ifd > previous && link.ifd - previous <= kReadAhead;
    auto info = ReadPageInfo(window, fileSize, link, clustered ? kReadAhead : kDirectoryProbe);
    if (!info) return std::nullopt;
    pages.push_back(std::move(*info));
    previous = link.ifd;
  }
  if (!LaidApart(chain, pages)) return std::nullopt;
  return pages;
}

bool PageSound(int fd, std::uint64_t fileSize, std::uint32_t ifd) {
  std::array<std::uint8_t, 2> entries{};
  if (ifd < kHeaderSize || ifd + 2ull > fileSize ||
      !ReadAllAt(fd, entries.data(), entries.size(), ifd)) {
    return false;
  }
  const std::uint64_t nextField = ifd + 2ull + 12ull * GetU16(entries.data());
  if (nextField + 4 > fileSize) return false;
  const auto pages = ReadPages(fd, fileSize, {{ifd, static_cast<std::uint32_t>(nextField)}});
  return pages && tiffpage::PageFits(pages->front().width, pages->front().height);
}

std::optional<PageInfo> ReadPage(int fd, std::uint64_t fileSize, const PageLink& link) {
  ReadWindow window(fd, fileSize);
  return ReadPageInfo(window, fileSize, link, kDirectoryProbe);
}

std::vector<std::uint8_t> MakeHeader(std::uint32_t firstIfd) {
  std::vector<std::uint8_t> header = {'I', 'I', 0x2a, 0x00};
  AppendU32(header, firstIfd);
  return header;
}

PageInfo AppendStrip(std::vector<std::uint8_t>& out, std::uint64_t base, const EncodedPage& page) {
  PageInfo info;
  info.width = page.width;
  info.height = page.height;
  info.xResolution = page.xResolution;
  info.yResolution = page.yResolution;
  info.stripOffset = static_cast<std::uint32_t>(base + out.size());
  info.stripBytes = static_cast<std::uint32_t>(page.strip.size());
  out.insert(out.end(), page.strip.begin(), page.strip.end());
  return info;
}

std::uint32_t AppendDirectories(std::vector<std::uint8_t>& out, std::uint64_t base,
                                const std::vector<PageInfo>& pages, std::uint32_t after,
                                std::vector<PageLink>* written) {
  const std::size_t runs = (pages.size() + kMaxRun - 1) / kMaxRun;
  std::vector<PageLink> links;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    // Runs of even length; the gap between two makes them tell apart on reading.
    if (i > 0 && i * runs / pages.size() != (i - 1) * runs / pages.size()) {
      out.insert(out.end(), kRunGap, 0);
    }
    links.push_back(AppendDirectory(out, base, pages[i]));
  }
  for (std::size_t i = 0; i < links.size(); ++i) {
    PutU32(out, links[i].nextField - base, i + 1 < links.size() ? links[i + 1].ifd : after);
  }
  const std::uint32_t head = links.empty() ? after : links.front().ifd;
  if (written != nullptr) *written = std::move(links);
  return head;
}

bool SameRun(const PageLink& page, const PageLink& next) {
  return next.ifd == page.ifd + kDirectoryStride;
}

void PutU32(std::vector<std::uint8_t>& out, std::size_t pos, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[pos + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace tamberlo::scanfile
