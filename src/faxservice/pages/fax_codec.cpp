#include "faxservice/pages/fax_codec.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string_view>

#include "common/component_error.h"
#include "faxservice/fax_errors.h"

namespace tamberlo::fax {
namespace {

// The run-length codes of T.4, written as the bits they are. Terminating codes for runs of
// 0..63, then make-up codes for 64..1728 in steps of 64.
constexpr std::array<std::string_view, 64 + 27> kWhiteCodes = {
    "00110101", "000111", "0111", "1000", "1011", "1100", "1110", "1111", "10011", "10100", "00111",
    "01000", "001000", "000011", "110100", "110101", "101010", "101011", "0100111", "0001100",
    "0001000", "0010111", "0000011", "0000100", "0101000", "0101011", "0010011", "0100100",
    "0011000", "00000010", "00000011", "00011010", "00011011", "00010010", "00010011", "00010100",
    "00010101", "00010110", "00010111", "00101000", "00101001", "00101010", "00101011", "00101100",
    "00101101", "00000100", "00000101", "00001010", "00001011", "01010010", "01010011", "01010100",
    "01010101", "00100100", "00100101", "01011000", "01011001", "01011010", "01011011", "01001010",
    "01001011", "00110010", "00110011", "00110100",
    // 64 .. 1728
    "11011", "10010", "010111", "0110111", "00110110", "00110111", "01100100", "01100101",
    "01101000", "01100111", "011001100", "011001101", "011010010", "011010011", "011010100",
    "011010101", "011010110", "011010111", "011011000", "011011001", "011011010", "011011011",
    "010011000", "010011001", "010011010", "011000", "010011011"};

constexpr std::array<std::string_view, 64 + 27> kBlackCodes = {
    "0000110111", "010", "11", "10", "011", "0011", "0010", "00011", "000101", "000100", "0000100",
    "0000101", "0000111", "00000100", "00000111", "000011000", "0000010111", "0000011000",
    "0000001000", "00001100111", "00001101000", "00001101100", "00000110111", "00000101000",
    "00000010111", "00000011000", "000011001010", "000011001011", "000011001100", "000011001101",
    "000001101000", "000001101001", "000001101010", "000001101011", "000011010010", "000011010011",
    "000011010100", "000011010101", "000011010110", "000011010111", "000001101100", "000001101101",
    "000011011010", "000011011011", "000001010100", "000001010101", "000001010110", "000001010111",
    "000001100100", "000001100101", "000001010010", "000001010011", "000000100100", "000000110111",
    "000000111000", "000000100111", "000000101000", "000001011000", "000001011001", "000000101011",
    "000000101100", "000001011010", "000001100110", "000001100111",
    // 64 .. 1728
    "0000001111", "000011001000", "000011001001", "000001011011", "000000110011", "000000110100",
    "000000110101", "0000001101100", "0000001101101", "0000001001010", "0000001001011",
    "0000001001100", "0000001001101", "0000001110010", "0000001110011", "0000001110100",
    "0000001110101", "0000001110110", "0000001110111", "0000001010010", "0000001010011",
    "0000001010100", "0000001010101", "0000001011010", "0000001011011", "0000001100100",
    "0000001100101"};

// Make-up codes for 1792..2560 in steps of 64, the same for both colours.
constexpr std::array<std::string_view, 13> kWideCodes = {
    "00000001000",  "00000001100",  "00000001101",  "000000010010", "000000010011",
    "000000010100", "000000010101", "000000010110", "000000010111", "000000011100",
    "000000011101", "000000011110", "000000011111"};

constexpr int kLookupBits = 13;    // the longest run code
constexpr std::uint32_t kEol = 1;  // 000000000001
constexpr int kEolBits = 12;
// An encoder's first buffer: a fax page of dense text codes in less, so the buffer seldom grows
// (growing copies it and leaves the old one to the allocator).
constexpr std::size_t kPageRoom = 256 << 10;
// Bytes of zeros a decoder may read ahead past the data before the data is called damaged.
constexpr std::size_t kMaxOverrun = 16;

struct Code {
  std::uint32_t bits = 0;
  std::uint8_t length = 0;
};

constexpr Code ToCode(std::string_view text) {
  Code code;
  for (char c : text) code.bits = code.bits << 1 | (c == '1' ? 1u : 0u);
  code.length = static_cast<std::uint8_t>(text.size());
  return code;
}

std::uint32_t RunOfIndex(std::size_t index) {
  return index < 64 ? static_cast<std::uint32_t>(index)
                    : static_cast<std::uint32_t>(index - 63) * 64;
}

// Every 13-bit window to the run code it starts with, for one colour.
struct RunLookup {
  struct Entry {
    std::uint16_t run = 0;
    std::uint8_t length = 0;  // 0: no code starts here
  };
  std::array<Entry, 1u << kLookupBits> entries{};
  std::array<Code, 64 + 27 + 13> codes{};

  explicit RunLookup(const std::array<std::string_view, 64 + 27>& table) {
    for (std::size_t i = 0; i < table.size(); ++i) Add(ToCode(table[i]), RunOfIndex(i), i);
    for (std::size_t i = 0; i < kWideCodes.size(); ++i)
      Add(ToCode(kWideCodes[i]), 1792 + 64 * static_cast<std::uint32_t>(i), table.size() + i);
  }
  void Add(Code code, std::uint32_t run, std::size_t index) {
    codes[index] = code;
    const int spare = kLookupBits - code.length;
    const std::uint32_t first = code.bits << spare;
    for (std::uint32_t w = first; w < first + (1u << spare); ++w)
      entries[w] = {static_cast<std::uint16_t>(run), code.length};
  }
  // The code of a terminating run (< 64) or of a make-up run (a multiple of 64 up to 2560).
  Code CodeOf(std::uint32_t run) const {
    if (run < 64) return codes[run];
    if (run <= 1728) return codes[63 + run / 64];
    return codes[64 + 27 + (run - 1792) / 64];
  }
};

// Built once at start-up rather than guarded on every run looked up.
const RunLookup kWhiteLookup(kWhiteCodes);
const RunLookup kBlackLookup(kBlackCodes);

const RunLookup& Lookup(bool black) { return black ? kBlackLookup : kWhiteLookup; }

// Two-dimensional mode codes.
enum class Mode { Bad, Pass, Horizontal, Vertical };
struct ModeCode {
  Mode mode = Mode::Bad;
  int length = 0;
  int delta = 0;  // of a vertical mode: a1 - b1
};

// Every 7-bit window to the mode code it starts with; all mode codes but EOL fit in 7 bits.
struct ModeLookup {
  std::array<ModeCode, 128> entries{};
  ModeLookup() {
    Add(0b1, 1, {Mode::Vertical, 1, 0});
    Add(0b011, 3, {Mode::Vertical, 3, 1});
    Add(0b010, 3, {Mode::Vertical, 3, -1});
    Add(0b001, 3, {Mode::Horizontal, 3, 0});
    Add(0b0001, 4, {Mode::Pass, 4, 0});
    Add(0b000011, 6, {Mode::Vertical, 6, 2});
    Add(0b000010, 6, {Mode::Vertical, 6, -2});
    Add(0b0000011, 7, {Mode::Vertical, 7, 3});
    Add(0b0000010, 7, {Mode::Vertical, 7, -3});
  }
  void Add(std::uint32_t code, int length, ModeCode mode) {
    const int spare = 7 - length;
    for (std::uint32_t w = code << spare; w < (code + 1) << spare; ++w) entries[w] = mode;
  }
};

const ModeLookup kModeLookup;

[[noreturn]] void Damaged() {
  throw ComponentError(faxerr::kUnreadableDocument, "a page's fax coding is damaged");
}

// The rows kept by a coder hold a row's changes and then three at the line's end, so that
// a1, a2, b1 and b2 are always there and no search needs a bounds check. Room for the most
// changes a row can have (one per column and the line's end) besides.
constexpr std::size_t kLineEnds = 3;
std::size_t RowRoom(std::uint32_t width) { return width + 1 + kLineEnds; }

std::uint32_t* EndLine(std::uint32_t* row, std::size_t changes, std::uint32_t width) {
  for (std::size_t k = 0; k < kLineEnds; ++k) row[changes + k] = width;
  return row;
}

// Index of b1: the first change of the reference row right of a0 (a0 < width, so a line end
// stops the search) that turns to the colour opposite a0's. Even indexes turn white to black,
// so the search starts at an index of b1's parity no further right than b1 and looks at every
// other change.
std::size_t FindB1(const std::uint32_t* reference, long a0, std::size_t from) {
  while (static_cast<long>(reference[from]) <= a0) from += 2;
  return from;
}

// Where the search for b1 starts after a vertical code: the colour changed, and just left of
// the old b1 a change of the other colour may still lie right of a1.
std::size_t SearchAfterVertical(std::size_t b1) { return b1 > 0 ? b1 - 1 : 1; }

// Records a change; a change where the last one was cancels it (a run of no pixels).
void AddChange(std::uint32_t* row, std::size_t& changes, std::uint32_t at) {
  if (changes > 0 && row[changes - 1] == at)
    --changes;
  else
    row[changes++] = at;
}

}  // namespace

G4Decoder::G4Decoder(const std::uint8_t* data, std::size_t size, std::uint32_t width)
    : data_(data),
      size_(size),
      width_(width),
      current_(RowRoom(width)),
      reference_(RowRoom(width)) {
  EndLine(reference_.data(), 0, width_);
}

void G4Decoder::Fill() {
  if (next_ + 8 <= size_) {
    // Eight bytes at once, of which the whole ones that fit are kept.
    std::uint64_t word = 0;
    std::memcpy(&word, data_ + next_, 8);
    word = __builtin_bswap64(word);
    const int bytes = (64 - count_) / 8;
    const int filled = count_ + bytes * 8;
    bits_ |= (word >> count_) & (~std::uint64_t{0} << (64 - filled));
    count_ = filled;
    next_ += static_cast<std::size_t>(bytes);
    return;
  }
  while (count_ <= 56) {
    // Past the end reads as zero bits; no valid code is made of many of them.
    if (next_ >= size_ && ++overrun_ > kMaxOverrun) Damaged();
    const std::uint64_t byte = next_ < size_ ? data_[next_] : 0;
    ++next_;
    bits_ |= byte << (56 - count_);
    count_ += 8;
  }
}

inline std::uint32_t G4Decoder::Peek(int bits) {
  if (count_ < bits) Fill();
  return static_cast<std::uint32_t>(bits_ >> (64 - bits));
}

inline void G4Decoder::Skip(int bits) {
  bits_ <<= bits;
  count_ -= bits;
}

std::uint32_t G4Decoder::Run(bool black) {
  const RunLookup& lookup = Lookup(black);
  std::uint32_t run = 0;
  for (;;) {
    const RunLookup::Entry entry = lookup.entries[Peek(kLookupBits)];
    if (entry.length == 0) Damaged();
    Skip(entry.length);
    run += entry.run;
    if (run > width_) Damaged();
    if (entry.run < 64) return run;
  }
}

void G4Decoder::NextRow(RowChanges& row) {
  std::uint32_t* out = current_.data();
  const std::uint32_t* reference = reference_.data();
  std::size_t changes = 0;
  long a0 = -1;
  bool black = false;
  std::size_t b1 = 0;  // every change is right of -1
  while (a0 < static_cast<long>(width_)) {
    if (count_ < 32) Fill();
    if ((bits_ >> 63) != 0) {
      // Most codes of a scan are V0, one bit each, often several in a row: the reference row's
      // changes are copied from b1 on. b1 is right of a0, and the next change of the reference
      // row is the next b1, so nothing cancels and nothing is searched. Bits past count_ are
      // zero, so every 1 bit counted has been read; at most 63 at once, as a shift takes.
      const int ones = __builtin_clzll(~bits_ | 1);
      int used = 0;
      while (used < ones) {
        const std::uint32_t at = reference[b1];
        ++used;
        out[changes++] = at;
        a0 = at;
        if (at >= width_) break;
        ++b1;
      }
      black = black != ((used & 1) != 0);
      Skip(used);
      continue;
    }
    // Seven bits hold every other mode code; EOL within a page's rows is damage like any other.
    const ModeCode mode = kModeLookup.entries[bits_ >> 57];
    if (mode.mode == Mode::Bad) Damaged();
    Skip(mode.length);
    std::size_t from = b1;
    if (mode.mode == Mode::Pass) {
      a0 = reference[b1 + 1];
    } else if (mode.mode == Mode::Horizontal) {
      const std::uint32_t start = a0 < 0 ? 0 : static_cast<std::uint32_t>(a0);
      const std::uint32_t a1 = start + Run(black);
      const std::uint32_t a2 = a1 + Run(!black);
      if (a2 > width_) Damaged();
      AddChange(out, changes, a1);
      AddChange(out, changes, a2);
      a0 = a2;
    } else {
      const long a1 = static_cast<long>(reference[b1]) + mode.delta;
      if (a1 < 0 || a1 > static_cast<long>(width_) || a1 < a0) Damaged();
      AddChange(out, changes, static_cast<std::uint32_t>(a1));
      a0 = a1;
      black = !black;
      from = SearchAfterVertical(b1);
    }
    if (a0 < static_cast<long>(width_)) b1 = FindB1(reference, a0, from);
  }
  // Changes at the row's end change nothing.
  while (changes > 0 && out[changes - 1] >= width_) --changes;
  row.assign(out, out + changes);
  EndLine(out, changes, width_);
  current_.swap(reference_);
}

FaxEncoder::FaxEncoder(std::uint32_t width, FaxCoding coding)
    : width_(width),
      coding_(coding),
      out_(std::make_unique_for_overwrite<std::uint8_t[]>(kPageRoom)),
      room_(kPageRoom),
      current_(RowRoom(width)),
      reference_(RowRoom(width)) {
  EndLine(reference_.data(), 0, width_);
}

// Bits gather at the top of a 64-bit word and leave it 32 at a time; the caller has made room
// for them in out_.
inline void FaxEncoder::Put(std::uint32_t code, int bits) {
  pending_ |= std::uint64_t{code} << (64 - pendingBits_ - bits);
  pendingBits_ += bits;
  if (pendingBits_ < 32) return;
  const auto word = __builtin_bswap32(static_cast<std::uint32_t>(pending_ >> 32));
  std::memcpy(out_.get() + used_, &word, 4);
  used_ += 4;
  pending_ <<= 32;
  pendingBits_ -= 32;
}

// Room for the codes of a row of `changes` changes: each change of the row takes at most one
// mode code and one run (make-up codes for every 2560 pixels, one more and a terminating code),
// each of the row above at most a pass code, and a row may start with an EOL.
void FaxEncoder::MakeRoom(std::size_t changes) {
  const std::size_t bytesPerChange = (width_ / 2560 + 3) * 2;
  const std::size_t need = used_ + (changes + referenceChanges_ + 2) * bytesPerChange + 8;
  if (room_ >= need) return;
  room_ = std::max(need, room_ * 2);
  auto grown = std::make_unique_for_overwrite<std::uint8_t[]>(room_);
  std::memcpy(grown.get(), out_.get(), used_);
  out_ = std::move(grown);
}

// V0 codes, one bit each; at least one.
inline void FaxEncoder::PutOnes(std::size_t count) {
  for (; count > 24; count -= 24) Put(0xFFFFFF, 24);
  Put((1u << count) - 1, static_cast<int>(count));
}

void FaxEncoder::PutRun(std::uint32_t run, bool black) {
  const RunLookup& lookup = Lookup(black);
  while (run >= 2560) {
    const Code code = lookup.CodeOf(2560);
    Put(code.bits, code.length);
    run -= 2560;
  }
  if (run >= 64) {
    const Code code = lookup.CodeOf(run / 64 * 64);
    Put(code.bits, code.length);
  }
  const Code code = lookup.CodeOf(run % 64);
  Put(code.bits, code.length);
}

void FaxEncoder::AddRow2D(const std::uint32_t* row) {
  const std::uint32_t* reference = reference_.data();
  long a0 = -1;
  bool black = false;
  std::size_t a1 = 0;  // index into row: the first change right of a0
  std::size_t b1 = 0;
  std::size_t from = 0;  // where the search for b1 starts
  while (a0 < static_cast<long>(width_)) {
    while (static_cast<long>(row[a1]) <= a0) ++a1;
    b1 = FindB1(reference, a0, from);
    from = b1;
    if (row[a1] == reference[b1]) {
      // A run of changes right below the row above's: one V0 each, the line's end included.
      // A change no further right than the one before (an empty run) ends the run.
      std::size_t same = 0;
      std::uint32_t last = 0;
      do {
        last = row[a1 + same++];
      } while (last < width_ && row[a1 + same] == reference[b1 + same] && row[a1 + same] > last);
      PutOnes(same);
      a0 = last;
      a1 += same;
      from = b1 + same;
      black = black != ((same & 1) != 0);
      continue;
    }
    const std::uint32_t a1At = row[a1];
    const std::uint32_t b1At = reference[b1];
    const std::uint32_t b2At = reference[b1 + 1];
    if (b2At < a1At) {
      Put(0b0001, 4);
      a0 = b2At;
    } else if (a1At + 3 >= b1At && b1At + 3 >= a1At) {
      static constexpr Code kVertical[] = {{0b0000010, 7}, {0b000010, 6}, {0b010, 3},    {0b1, 1},
                                           {0b011, 3},     {0b000011, 6}, {0b0000011, 7}};
      const Code code = kVertical[static_cast<int>(a1At) - static_cast<int>(b1At) + 3];
      Put(code.bits, code.length);
      a0 = a1At;
      black = !black;
      from = SearchAfterVertical(b1);
    } else {
      const std::uint32_t a2At = row[a1 + 1];
      Put(0b001, 3);
      PutRun(a1At - (a0 < 0 ? 0 : static_cast<std::uint32_t>(a0)), black);
      PutRun(a2At - a1At, !black);
      a0 = a2At;
    }
  }
}

void FaxEncoder::AddRow1D(const RowChanges& row) {
  Put(kEol, kEolBits);
  std::uint32_t at = 0;
  bool black = false;
  for (std::uint32_t change : row) {
    if (change >= width_) break;
    PutRun(change - at, black);
    at = change;
    black = !black;
  }
  PutRun(width_ - at, black);
}

void FaxEncoder::AddRow(const RowChanges& row) {
  MakeRoom(row.size());
  if (coding_ != FaxCoding::G4) {
    AddRow1D(row);
    return;
  }
  // Changes at the line's end change nothing; a row has at most one change per column.
  std::size_t changes = std::min<std::size_t>(row.size(), RowRoom(width_) - kLineEnds);
  while (changes > 0 && row[changes - 1] >= width_) --changes;
  std::uint32_t* current = current_.data();
  if (changes == referenceChanges_ &&
      std::equal(row.begin(), row.begin() + static_cast<long>(changes), reference_.begin())) {
    // The same as the row above: one V0 per change and one for the line's end.
    PutOnes(changes + 1);
    return;
  }
  std::copy(row.begin(), row.begin() + static_cast<long>(changes), current);
  AddRow2D(EndLine(current, changes, width_));
  referenceChanges_ = changes;
  current_.swap(reference_);
}

std::vector<std::uint8_t> FaxEncoder::Finish() {
  MakeRoom(0);
  if (coding_ == FaxCoding::G4) {
    Put(kEol, kEolBits);
    Put(kEol, kEolBits);
  }
  std::vector<std::uint8_t> page(out_.get(), out_.get() + used_);
  for (; pendingBits_ > 0; pendingBits_ -= 8) {
    page.push_back(static_cast<std::uint8_t>(pending_ >> 56));
    pending_ <<= 8;
  }
  used_ = 0;
  pendingBits_ = 0;
  pending_ = 0;
  referenceChanges_ = 0;
  EndLine(reference_.data(), 0, width_);
  return page;
}

}  // namespace tamberlo::fax
