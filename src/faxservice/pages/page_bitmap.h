#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tamberlo::fax {

// Bounds of what a document may ask for, checked before anything is allocated from it.
namespace limits {
inline constexpr std::uint64_t kMaxDocumentBytes = 512ull << 20;
inline constexpr int kMaxPages = 1000;
inline constexpr std::uint32_t kMaxSide = 30000;                 // pixels across or down one page
inline constexpr std::uint64_t kMaxPixels = 1ull << 28;          // 32 MiB as one bit per pixel
inline constexpr std::uint64_t kMaxDecodedBytes = 128ull << 20;  // one page's samples
inline constexpr int kMaxFaxPagesPerPage = 20;                   // a long roll, split
}  // namespace limits

// One page as one bit per pixel, 1 = black, most significant bit first, rows padded to bytes.
struct Bitmap {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::size_t rowBytes = 0;
  std::vector<std::uint8_t> bits;
  double xDpi = 0;
  double yDpi = 0;

  // A white page; the size must have been checked against the limits.
  static Bitmap White(std::uint32_t width, std::uint32_t height);
  std::uint8_t* Row(std::uint32_t y) { return bits.data() + rowBytes * y; }
  const std::uint8_t* Row(std::uint32_t y) const { return bits.data() + rowBytes * y; }
};

// Raises kUnreadableDocument unless a page of this size is within the limits.
void CheckPageSize(std::uint64_t width, std::uint64_t height);

// The page's resolution when it states a believable one, else that of a common scan.
double BelievableDpi(double dpi);

// Inverts every pixel (for pages stored with 0 = black).
void Invert(Bitmap& page);

}  // namespace tamberlo::fax
