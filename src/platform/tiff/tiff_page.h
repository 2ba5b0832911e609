#pragma once

// What every reader and writer of 1-bit pages of the scan file shares: a page's resolution, the
// bytes of a row and the brightness below which a pixel is black.

#include <tiffio.h>

#include <cstddef>
#include <cstdint>

#include "common/tiff_handle.h"

namespace tamberlo::tiffpage {

// Pages without a usable resolution are taken as fax fine mode.
inline constexpr double kFallbackDpi = 200.0;

// Dots per inch along `tag` (TIFFTAG_XRESOLUTION or TIFFTAG_YRESOLUTION), kFallbackDpi for a
// page that states none.
inline double DotsPerInch(TIFF* tif, ttag_t tag) {
  return StatedDpi(tif, tag).value_or(kFallbackDpi);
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

}  // namespace tamberlo::tiffpage
