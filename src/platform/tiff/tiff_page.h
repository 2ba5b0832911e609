#pragma once

// What every reader and writer of 1-bit pages shares: the owner of a libtiff handle, a page's
// resolution, the bytes of a row, the brightness below which a pixel is black, and whole reads
// and writes at an offset.

#include <tiffio.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace tamberlo::tiffpage {

struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// Pages without a usable resolution are taken as fax fine mode.
inline constexpr double kFallbackDpi = 200.0;

// Dots per inch along `tag` (TIFFTAG_XRESOLUTION or TIFFTAG_YRESOLUTION). A missing or
// non-positive value, or the unit "none" (the values then give only the pixels' aspect), is
// taken as kFallbackDpi.
inline double DotsPerInch(TIFF* tif, ttag_t tag) {
  float value = 0;
  std::uint16_t unit = RESUNIT_INCH;
  if (TIFFGetField(tif, tag, &value) != 1 || !(value > 0.0f)) return kFallbackDpi;
  TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  if (unit == RESUNIT_NONE) return kFallbackDpi;
  return unit == RESUNIT_CENTIMETER ? value * 2.54 : value;
}

// Bytes of one row of 1-bit pixels: rows start on a byte.
constexpr std::size_t RowBytes(std::size_t width) { return (width + 7) / 8; }

// The largest page read from a file. A damaged directory can claim any size, so a page is
// checked against these before anything is allocated for it. A side of 2^16 pixels is over 2.7 m
// at 600 dpi; 2^29 pixels are 64 MiB of 1-bit rows.
inline constexpr std::uint64_t kMaxSide = 1u << 16;
inline constexpr std::uint64_t kMaxPixels = 1ull << 29;

constexpr bool PageFits(std::uint64_t width, std::uint64_t height) {
  return width >= 1 && height >= 1 && width <= kMaxSide && height <= kMaxSide &&
         width * height <= kMaxPixels;
}

// Brightness weights in thousandths; a pixel is black below half of full brightness.
inline constexpr std::uint32_t kRedWeight = 299;
inline constexpr std::uint32_t kGreenWeight = 587;
inline constexpr std::uint32_t kBlueWeight = 114;
inline constexpr std::uint32_t kFullWeight = 1000;
inline constexpr std::uint32_t kBlackBelow = 128 * kFullWeight;

// Moves the whole span with pread or pwrite, which may each move only part of it, and may be
// interrupted before moving anything.
template <class Byte, class Transfer>
bool TransferAll(Transfer transfer, int fd, Byte* data, std::size_t size, std::uint64_t offset) {
  while (size > 0) {
    const ssize_t done = transfer(fd, data, size, static_cast<off_t>(offset));
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    data += done;
    size -= static_cast<std::size_t>(done);
    offset += static_cast<std::uint64_t>(done);
  }
  return true;
}

// False at the end of the file or on an error.
inline bool ReadAll(int fd, void* buffer, std::size_t size, std::uint64_t offset) {
  return TransferAll(::pread, fd, static_cast<std::uint8_t*>(buffer), size, offset);
}

inline bool WriteAll(int fd, const void* data, std::size_t size, std::uint64_t offset) {
  return TransferAll(::pwrite, fd, static_cast<const std::uint8_t*>(data), size, offset);
}

}  // namespace tamberlo::tiffpage
