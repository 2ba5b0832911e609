#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "faxservice/pages/fax_modes.h"
#include "faxservice/pages/page_rows.h"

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

// A fax page coded the way the fax file codes its pages, with its rows counted.
struct CodedPage {
  std::uint32_t height = 0;
  std::vector<std::uint8_t> strip;
};
using FaxPageSink = std::function<void(const CodedPage& faxPage)>;

// Resamples `page` to the fax grid, centred on the fax line, and hands it on coded as one or
// more fax pages (1728 wide, at most grid.pageRows rows). Every black source pixel reaches at
// least one black output pixel, so thin strokes and dots survive any reduction. A page wider
// than the line, or up to a quarter longer than a fax page, is scaled down to fit; a longer
// page is split into fax pages, with every row kept. Works on colour changes, not pixels, and
// holds one row at a time.
void PlaceOnFaxGrid(SourcePage& page, const FaxGrid& grid, FaxCoding coding,
                    const FaxPageSink& sink);

}  // namespace tamberlo::fax
