#include "platform/sane/bitonal_builder.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "common/component_error.h"
#include "platform/sane/sane_errors.h"
#include "platform/tiff/tiff_page.h"

namespace tamberlo {
namespace {

using tiffpage::kBlackBelow;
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
    case 8:
      return line[index];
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

void SetBlack(std::uint8_t* row, int x) { row[x >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7)); }

void CheckLayout(const FrameLayout& layout) {
  const bool knownDepth = layout.depth == 1 || layout.depth == 8 || layout.depth == 16;
  const long long pixels = layout.pixelsPerLine;
  const long long needed = layout.depth == 1
                               ? SamplesPerPixel(layout.kind) * ((pixels + 7) / 8)
                               : pixels * SamplesPerPixel(layout.kind) * layout.depth / 8;
  if (!knownDepth || layout.pixelsPerLine <= 0 || layout.bytesPerLine < needed)
    throw ComponentError(sane_errors::kDeviceFailure);
}

}  // namespace

void BitonalBuilder::AddFrame(const FrameLayout& layout, const std::uint8_t* data, std::size_t size) {
  CheckLayout(layout);
  const int lines = static_cast<int>(size / static_cast<std::size_t>(layout.bytesPerLine));
  if (layout.kind == FrameKind::Gray || layout.kind == FrameKind::Rgb)
    AddSingleBand(layout, data, lines);
  else
    AddColourBand(layout, data, lines);
}

void BitonalBuilder::AddSingleBand(const FrameLayout& layout, const std::uint8_t* data, int lines) {
  const int width = layout.pixelsPerLine;
  const int rowBytes = RowBytes(width);
  page_.width = width;
  page_.height = lines;
  page_.bits.assign(static_cast<std::size_t>(rowBytes) * lines, 0);
  for (int y = 0; y < lines; ++y) {
    const std::uint8_t* line = data + static_cast<std::size_t>(y) * layout.bytesPerLine;
    std::uint8_t* row = page_.bits.data() + static_cast<std::size_t>(y) * rowBytes;
    if (layout.kind == FrameKind::Gray && layout.depth == 1) {
      // Already one bit a pixel with set = black: copy, and clear the padding bits.
      std::memcpy(row, line, rowBytes);
      if (width % 8) row[rowBytes - 1] &= static_cast<std::uint8_t>(0xFF00 >> (width % 8));
      continue;
    }
    for (int x = 0; x < width; ++x) {
      std::uint32_t weighted;
      if (layout.kind == FrameKind::Gray) {
        weighted = Brightness(line, layout.kind, layout.depth, x) * kFullWeight;
      } else {
        weighted = ColourBrightness(line, layout.depth, x, 0) * kRedWeight +
                   ColourBrightness(line, layout.depth, x, 1) * kGreenWeight +
                   ColourBrightness(line, layout.depth, x, 2) * kBlueWeight;
      }
      if (weighted < kBlackBelow) SetBlack(row, x);
    }
  }
  weighted_.clear();
}

void BitonalBuilder::AddColourBand(const FrameLayout& layout, const std::uint8_t* data, int lines) {
  const int width = layout.pixelsPerLine;
  const std::uint32_t weight = layout.kind == FrameKind::Red     ? kRedWeight
                               : layout.kind == FrameKind::Green ? kGreenWeight
                                                                 : kBlueWeight;
  if (weighted_.empty() || page_.width != width) {
    page_.width = width;
    page_.height = lines;
    weighted_.assign(static_cast<std::size_t>(width) * lines, 0);
  }
  const int usable = std::min(lines, page_.height);
  for (int y = 0; y < usable; ++y) {
    const std::uint8_t* line = data + static_cast<std::size_t>(y) * layout.bytesPerLine;
    std::uint32_t* sums = weighted_.data() + static_cast<std::size_t>(y) * width;
    for (int x = 0; x < width; ++x) sums[x] += Brightness(line, layout.kind, layout.depth, x) * weight;
  }
}

scanfile::BitonalPage BitonalBuilder::TakePage(double xResolution, double yResolution) {
  if (!weighted_.empty()) {
    const int rowBytes = RowBytes(page_.width);
    page_.bits.assign(static_cast<std::size_t>(rowBytes) * page_.height, 0);
    for (int y = 0; y < page_.height; ++y) {
      std::uint8_t* row = page_.bits.data() + static_cast<std::size_t>(y) * rowBytes;
      const std::uint32_t* sums = weighted_.data() + static_cast<std::size_t>(y) * page_.width;
      for (int x = 0; x < page_.width; ++x)
        if (sums[x] < kBlackBelow) SetBlack(row, x);
    }
    weighted_.clear();
  }
  page_.xResolution = xResolution;
  page_.yResolution = yResolution;
  return std::exchange(page_, scanfile::BitonalPage{});
}

}  // namespace tamberlo
