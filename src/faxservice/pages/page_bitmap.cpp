/*
 * Holds the one-bit page bitmap: making a white page, refusing sizes beyond the limits, falling
 * back on a common scan resolution, and inverting pages stored with 0 as black.
 */
#include "faxservice/pages/page_bitmap.h"

#include <string>

#include "common/component_error.h"
#include "faxservice/fax_errors.h"

namespace tamberlo::fax {

Bitmap Bitmap::White(std::uint32_t width, std::uint32_t height) {
  Bitmap page;
  page.width = width;
  page.height = height;
  // Rows are rounded up to whole bytes: 1728 px gives 216 bytes, 10 px gives 2, and zero bytes are
  // white.
  page.rowBytes = (width + 7) / 8;
  page.bits.assign(page.rowBytes * height, 0);
  return page;
}

void CheckPageSize(std::uint64_t width, std::uint64_t height) {
  if (width == 0 || height == 0)
    throw ComponentError(faxerr::kUnreadableDocument, "a page has no size");
  // The sides are tested before the product, so the product of two values of at most 30000 cannot
  // overflow. Even 30000 by 30000 (9e8) exceeds kMaxPixels.
  if (width > limits::kMaxSide || height > limits::kMaxSide || width * height > limits::kMaxPixels)
    throw ComponentError(faxerr::kUnreadableDocument, "a page of " + std::to_string(width) + " x " +
                                                          std::to_string(height) +
                                                          " pixels is larger than a fax can take");
}

double BelievableDpi(double dpi) {
  constexpr double kCommonScanDpi = 200;
  // Bounds are inclusive. A NaN fails both comparisons and also gets 200.
  return dpi >= 50 && dpi <= 2400 ? dpi : kCommonScanDpi;
}

void Invert(Bitmap& page) {
  for (std::uint8_t& byte : page.bits) byte = static_cast<std::uint8_t>(~byte);
  // Padding bits stay white so that they never look like ink.
  const unsigned spare = static_cast<unsigned>(page.rowBytes * 8 - page.width);
  if (spare == 0) return;
  // Width 10: rowBytes 2 and spare 6, so keep is 0xC0. Only the two real pixels of the last byte
  // survive.
  const auto keep = static_cast<std::uint8_t>(0xFF << spare);
  for (std::uint32_t y = 0; y < page.height; ++y) page.Row(y)[page.rowBytes - 1] &= keep;
}

}  // namespace tamberlo::fax
