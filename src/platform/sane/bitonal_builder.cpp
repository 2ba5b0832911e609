#include "platform/sane/bitonal_builder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "common/component_error.h"
#include "platform/sane/sane_errors.h"
#include "platform/tiff/tiff_page.h"

namespace tamberlo {
namespace {

using tiffpage::kBlueWeight;
using tiffpage::kFullWeight;
using tiffpage::kGreenWeight;
using tiffpage::kRedWeight;

int SamplesPerPixel(FrameKind kind) { return kind == FrameKind::Rgb ? 3 : 1; }

// Brightness 0..255 of sample `index` of a grey line or a colour band.
// In 1-bit grey (line art) a set bit is black; in 1-bit colour it lights its channel.
std::uint32_t Brightness(const std::uint8_t* line, FrameKind kind, int depth, int index) {
  switch (depth) {
    case 1: {
      const bool set = (line[index >> 3] >> (7 - (index & 7))) & 1;
      return set == (kind == FrameKind::Gray) ? 0 : 255;
    }
    case 8: return line[index];
    default: {
      std::uint16_t value;  // 16-bit samples come in the machine's byte order
      std::memcpy(&value, line + 2 * static_cast<std::size_t>(index), sizeof value);
      return value >> 8;
    }
  }
}

// Brightness of channel `channel` of pixel `x` of an interleaved colour line. 1-bit colour
// comes as one byte per channel for each run of 8 pixels: red, green, blue.
std::uint32_t ColourBrightness(const std::uint8_t* line, int depth, int x, int channel) {
  if (depth == 1) {
    const std::uint8_t byte = line[3 * (x >> 3) + channel];
    return (byte >> (7 - (x & 7))) & 1 ? 255 : 0;
  }
  return Brightness(line, FrameKind::Rgb, depth, 3 * x + channel);
}

int RowBytes(int width) {
  return static_cast<int>(tiffpage::RowBytes(static_cast<std::size_t>(width)));
}

void SetBlack(std::uint8_t* row, int x) {
  row[x >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
}

void CheckLayout(const FrameLayout& layout) {
  const bool knownDepth = layout.depth == 1 || layout.depth == 8 || layout.depth == 16;
  const long long pixels = layout.pixelsPerLine;
  const long long needed = layout.depth == 1
                               ? SamplesPerPixel(layout.kind) * ((pixels + 7) / 8)
                               : pixels * SamplesPerPixel(layout.kind) * layout.depth / 8;
  if (!knownDepth || layout.pixelsPerLine <= 0 || layout.bytesPerLine < needed)
    throw ComponentError(sane_errors::kDeviceFailure);
}

// The brightness shift the level asks for: 0 at the neutral 50, up to about a quarter of the
// range either way.
int LevelShift(int level) { return (std::clamp(level, 0, 100) - 50) * 64 / 50; }

// Below this brightness a pixel is ink whatever its neighbourhood: inside a large dark area
// the local threshold falls under the area's own brightness and would hollow it out.
constexpr int kSurelyDark = 64;

// Sauvola's local threshold T = m * (1 + k * (s / R - 1)) over a square window around each
// pixel, m and s the window's mean and standard deviation. A single page-wide level (Otsu's)
// cannot follow a background that darkens across the page, and Niblack's m + k*s turns paper
// grain into speckle; here a flat window (s small) puts T well under the paper's brightness, so
// the background stays white, while the contrast at a stroke's edge keeps thin text whole.
// The window sums run down the page column by column, so memory stays at one line of sums.
void ThresholdLocally(const std::vector<std::uint32_t>& weighted, int level, double resolution,
                      scanfile::BitonalPage& page) {
  constexpr double kK = 0.34;
  constexpr double kRange = 128.0;
  const int width = page.width;
  const int height = page.height;
  // About 2 mm either side: wider than a stroke, narrower than a shadow's slope.
  const int reach = std::max(3, static_cast<int>(resolution * 0.08 + 0.5));
  const int shift = LevelShift(level);
  const int rowBytes = RowBytes(width);
  std::vector<std::uint64_t> columnSum(static_cast<std::size_t>(width), 0);
  std::vector<std::uint64_t> columnSquares(static_cast<std::size_t>(width), 0);
  auto grey = [&](int x, int y) {
    return weighted[static_cast<std::size_t>(y) * width + x] / kFullWeight;
  };
  auto addRow = [&](int y) {
    for (int x = 0; x < width; ++x) {
      const std::uint64_t v = grey(x, y);
      columnSum[x] += v;
      columnSquares[x] += v * v;
    }
  };
  auto dropRow = [&](int y) {
    for (int x = 0; x < width; ++x) {
      const std::uint64_t v = grey(x, y);
      columnSum[x] -= v;
      columnSquares[x] -= v * v;
    }
  };
  for (int y = 0; y < std::min(reach, height); ++y) addRow(y);
  for (int y = 0; y < height; ++y) {
    if (y + reach < height) addRow(y + reach);
    if (y - reach - 1 >= 0) dropRow(y - reach - 1);
    const std::uint64_t rows =
        static_cast<std::uint64_t>(std::min(height - 1, y + reach) - std::max(0, y - reach) + 1);
    std::uint64_t sum = 0;
    std::uint64_t squares = 0;
    for (int x = 0; x < std::min(reach, width); ++x) {
      sum += columnSum[x];
      squares += columnSquares[x];
    }
    std::uint8_t* row = page.bits.data() + static_cast<std::size_t>(y) * rowBytes;
    for (int x = 0; x < width; ++x) {
      if (x + reach < width) {
        sum += columnSum[x + reach];
        squares += columnSquares[x + reach];
      }
      if (x - reach - 1 >= 0) {
        sum -= columnSum[x - reach - 1];
        squares -= columnSquares[x - reach - 1];
      }
      const double n =
          static_cast<double>(rows * static_cast<std::uint64_t>(std::min(width - 1, x + reach) -
                                                                std::max(0, x - reach) + 1));
      const double mean = static_cast<double>(sum) / n;
      const double deviation =
          std::sqrt(std::max(0.0, static_cast<double>(squares) / n - mean * mean));
      const double threshold = mean * (1.0 + kK * (deviation / kRange - 1.0)) + shift;
      const int v = static_cast<int>(grey(x, y));
      if (v < threshold || v < kSurelyDark + shift) SetBlack(row, x);
    }
  }
}

// Floyd-Steinberg error diffusion, alternating direction line by line so that the error does
// not drift into diagonal streaks.
void Dither(const std::vector<std::uint32_t>& weighted, int level, scanfile::BitonalPage& page) {
  const int width = page.width;
  const int rowBytes = RowBytes(width);
  const int shift = LevelShift(level);
  // Errors of this line and the next, with a spare cell at each end.
  std::vector<int> here(static_cast<std::size_t>(width) + 2, 0);
  std::vector<int> next(static_cast<std::size_t>(width) + 2, 0);
  for (int y = 0; y < page.height; ++y) {
    std::uint8_t* row = page.bits.data() + static_cast<std::size_t>(y) * rowBytes;
    const bool forward = y % 2 == 0;
    const int step = forward ? 1 : -1;
    for (int i = 0; i < width; ++i) {
      const int x = forward ? i : width - 1 - i;
      const int wanted =
          static_cast<int>(weighted[static_cast<std::size_t>(y) * width + x] / kFullWeight) -
          shift + here[x + 1];
      const int given = wanted < 128 ? 0 : 255;
      if (given == 0) SetBlack(row, x);
      const int error = wanted - given;
      here[x + 1 + step] += error * 7 / 16;
      next[x + 1 - step] += error * 3 / 16;
      next[x + 1] += error * 5 / 16;
      next[x + 1 + step] += error / 16;
    }
    here.swap(next);
    std::fill(next.begin(), next.end(), 0);
  }
}

void ThresholdFixed(const std::vector<std::uint32_t>& weighted, int level,
                    scanfile::BitonalPage& page) {
  const int rowBytes = RowBytes(page.width);
  const std::uint32_t blackBelow =
      static_cast<std::uint32_t>(128 + LevelShift(level)) * kFullWeight;
  for (int y = 0; y < page.height; ++y) {
    std::uint8_t* row = page.bits.data() + static_cast<std::size_t>(y) * rowBytes;
    const std::uint32_t* sums = weighted.data() + static_cast<std::size_t>(y) * page.width;
    for (int x = 0; x < page.width; ++x)
      if (sums[x] < blackBelow) SetBlack(row, x);
  }
}

}  // namespace

BitonalBuilder::BitonalBuilder(Binarization binarization) : binarization_(binarization) {}

void BitonalBuilder::AddFrame(const FrameLayout& layout, const std::uint8_t* data,
                              std::size_t size) {
  CheckLayout(layout);
  const int lines = static_cast<int>(size / static_cast<std::size_t>(layout.bytesPerLine));
  if (layout.kind == FrameKind::Gray && layout.depth == 1)
    AddLineArt(layout, data, lines);
  else if (layout.kind == FrameKind::Gray || layout.kind == FrameKind::Rgb)
    AddSingleBand(layout, data, lines);
  else
    AddColourBand(layout, data, lines);
}

void BitonalBuilder::AddLineArt(const FrameLayout& layout, const std::uint8_t* data, int lines) {
  // Already one bit a pixel with set = black: copy, and clear the padding bits.
  const int width = layout.pixelsPerLine;
  const int rowBytes = RowBytes(width);
  page_.width = width;
  page_.height = lines;
  page_.bits.assign(static_cast<std::size_t>(rowBytes) * lines, 0);
  for (int y = 0; y < lines; ++y) {
    std::uint8_t* row = page_.bits.data() + static_cast<std::size_t>(y) * rowBytes;
    std::memcpy(row, data + static_cast<std::size_t>(y) * layout.bytesPerLine, rowBytes);
    if (width % 8) row[rowBytes - 1] &= static_cast<std::uint8_t>(0xFF00 >> (width % 8));
  }
  weighted_.clear();
  pendingBands_ = 0;
}

void BitonalBuilder::AddSingleBand(const FrameLayout& layout, const std::uint8_t* data, int lines) {
  const int width = layout.pixelsPerLine;
  page_.width = width;
  page_.height = lines;
  weighted_.assign(static_cast<std::size_t>(width) * lines, 0);
  for (int y = 0; y < lines; ++y) {
    const std::uint8_t* line = data + static_cast<std::size_t>(y) * layout.bytesPerLine;
    std::uint32_t* sums = weighted_.data() + static_cast<std::size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      if (layout.kind == FrameKind::Gray) {
        sums[x] = Brightness(line, layout.kind, layout.depth, x) * kFullWeight;
      } else {
        sums[x] = ColourBrightness(line, layout.depth, x, 0) * kRedWeight +
                  ColourBrightness(line, layout.depth, x, 1) * kGreenWeight +
                  ColourBrightness(line, layout.depth, x, 2) * kBlueWeight;
      }
    }
  }
  pendingBands_ = 0;
}

void BitonalBuilder::AddColourBand(const FrameLayout& layout, const std::uint8_t* data, int lines) {
  const int width = layout.pixelsPerLine;
  const std::uint32_t weight = layout.kind == FrameKind::Red     ? kRedWeight
                               : layout.kind == FrameKind::Green ? kGreenWeight
                                                                 : kBlueWeight;
  if (pendingBands_ == 0 || page_.width != width) {
    page_.width = width;
    page_.height = lines;
    weighted_.assign(static_cast<std::size_t>(width) * lines, 0);
  }
  ++pendingBands_;
  const int usable = std::min(lines, page_.height);
  for (int y = 0; y < usable; ++y) {
    const std::uint8_t* line = data + static_cast<std::size_t>(y) * layout.bytesPerLine;
    std::uint32_t* sums = weighted_.data() + static_cast<std::size_t>(y) * width;
    for (int x = 0; x < width; ++x)
      sums[x] += Brightness(line, layout.kind, layout.depth, x) * weight;
  }
}

scanfile::BitonalPage BitonalBuilder::TakePage(double xResolution, double yResolution) {
  if (!weighted_.empty()) {
    page_.bits.assign(static_cast<std::size_t>(RowBytes(page_.width)) * page_.height, 0);
    switch (binarization_.method) {
      case Binarization::Method::Text:
        ThresholdLocally(weighted_, binarization_.level, std::min(xResolution, yResolution), page_);
        break;
      case Binarization::Method::Photo: Dither(weighted_, binarization_.level, page_); break;
      case Binarization::Method::Fixed:
        ThresholdFixed(weighted_, binarization_.level, page_);
        break;
    }
    weighted_.clear();
    pendingBands_ = 0;
  }
  page_.xResolution = xResolution;
  page_.yResolution = yResolution;
  return std::exchange(page_, scanfile::BitonalPage{});
}

}  // namespace tamberlo
