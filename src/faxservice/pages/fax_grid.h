#pragma once

#include <cstdint>
#include <functional>

#include "faxservice/pages/fax_pages.h"
#include "faxservice/pages/page_bitmap.h"

namespace tamberlo::fax {

inline constexpr std::uint32_t kFaxLine = 1728;  // pixels across an A4 / Letter fax line
inline constexpr double kFaxXDpi = 204;

// The rows of a fax mode: 7.7 or 3.85 rows per mm (what the resolution tag rounds to 196 or 98),
// and the longest page a fax server sends as it is (A4 with a little to spare).
struct FaxGrid {
  double yDpi;
  std::uint16_t yDpiTag;
  std::uint32_t pageRows;
};
FaxGrid GridOf(FaxResolution resolution);

using FaxPageSink = std::function<void(const Bitmap& faxPage)>;

// Resamples `page` to the fax grid, centred on the fax line, and hands it on as one or more
// fax pages (1728 wide, at most grid.pageRows rows). Every black source pixel reaches at least
// one black output pixel, so thin strokes and dots survive any reduction. A page wider than
// the line, or up to a quarter longer than a fax page, is scaled down to fit; a longer page is
// split into fax pages, with every row kept.
void PlaceOnFaxGrid(const Bitmap& page, const FaxGrid& grid, const FaxPageSink& sink);

}  // namespace tamberlo::fax
