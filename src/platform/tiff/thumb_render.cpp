/*
 * Shrinks a one-bit page into a greyscale thumbnail by area averaging. BinOf maps each source
 * column and row to an output column and row, and counts how many sources each one gathers. Every
 * set bit is then added to the counter of the output pixel it falls in. Each counter becomes a
 * grey level from its black share over the area of its bin.
 */
#include "platform/tiff/thumb_render.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/tiff/tiff_page.h"

namespace tamberlo {
namespace {

// For each source index, the output index it falls into; and how many sources each output takes.
std::vector<int> BinOf(int sourceLength, int outputLength, std::vector<int>& binSizes) {
  // Example: 10 sources into 4 outputs go to bins 0,0,0,1,1,2,2,2,3,3, giving sizes 3,2,3,2.
  std::vector<int> bins(static_cast<std::size_t>(sourceLength));
  binSizes.assign(static_cast<std::size_t>(outputLength), 0);
  for (int i = 0; i < sourceLength; ++i) {
    // The 64-bit product keeps i times outputLength from overflowing on large pages.
    const int bin = static_cast<int>(std::int64_t{i} * outputLength / sourceLength);
    bins[static_cast<std::size_t>(i)] = bin;
    ++binSizes[static_cast<std::size_t>(bin)];
  }
  return bins;
}

}  // namespace

QImage RenderThumbnail(const scanfile::BitonalPage& page, QSize box) {
  if (page.width <= 0 || page.height <= 0 || box.isEmpty()) return {};
  const double scale =
      std::min({1.0, double(box.width()) / page.width, double(box.height()) / page.height});
  // The output never exceeds the source in either direction, so every bin gets at least one source
  // and the area below is never zero.
  const int width = std::max(1, static_cast<int>(std::lround(page.width * scale)));
  const int height = std::max(1, static_cast<int>(std::lround(page.height * scale)));
  std::vector<int> columnSizes, rowSizes;
  const std::vector<int> columnBin = BinOf(page.width, width, columnSizes);
  const std::vector<int> rowBin = BinOf(page.height, height, rowSizes);

  // Count black source pixels per output pixel; scanned text is mostly white, so whole white
  // bytes are skipped.
  std::vector<std::uint32_t> black(static_cast<std::size_t>(width) * height, 0);
  const std::size_t stride = tiffpage::RowBytes(static_cast<std::size_t>(page.width));
  for (int y = 0; y < page.height; ++y) {
    const std::uint8_t* row = page.bits.data() + y * stride;
    std::uint32_t* counts = black.data() + static_cast<std::size_t>(rowBin[y]) * width;
    for (std::size_t byte = 0; byte < stride; ++byte) {
      // An all-zero byte has no black pixels.
      if (row[byte] == 0) continue;
      for (int bit = 0; bit < 8; ++bit) {
        const std::size_t x = byte * 8 + static_cast<std::size_t>(bit);
        // Bit 0 is the leftmost pixel (mask 0x80). The x check skips padding bits in a row's last
        // byte.
        if (x < static_cast<std::size_t>(page.width) && (row[byte] & (0x80 >> bit)) != 0) {
          ++counts[columnBin[x]];
        }
      }
    }
  }

  QImage image(width, height, QImage::Format_Grayscale8);
  for (int y = 0; y < height; ++y) {
    uchar* line = image.scanLine(y);
    for (int x = 0; x < width; ++x) {
      const double area =
          double(rowSizes[static_cast<std::size_t>(y)]) * columnSizes[static_cast<std::size_t>(x)];
      const double share = black[static_cast<std::size_t>(y) * width + x] / area;
      // The square root darkens small shares: a share of 0.25 gives 255 × 0.5, which rounds to 128
      // rather than 191.
      line[x] = static_cast<uchar>(std::lround(255.0 * (1.0 - std::sqrt(share))));
    }
  }
  return image;
}

}  // namespace tamberlo
