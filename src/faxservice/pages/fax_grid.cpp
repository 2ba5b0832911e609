#include "faxservice/pages/fax_grid.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "common/component_error.h"
#include "faxservice/fax_errors.h"

namespace tamberlo::fax {
namespace {

// A page this much longer than a fax page still reads well scaled down (Legal onto A4);
// beyond it the text would shrink too far, so the page is split instead.
constexpr double kMaxShrinkToFit = 1.25;

// For each source pixel along one axis, the output pixels it makes black: those whose centres
// lie inside it, or, when it is too small to hold one (reduction), the one its centre lies in.
struct AxisMap {
  std::vector<std::uint32_t> first;
  std::vector<std::uint32_t> last;
};

AxisMap MapAxis(std::uint32_t from, std::uint32_t to) {
  AxisMap map;
  map.first.resize(from);
  map.last.resize(from);
  const double scale = static_cast<double>(to) / from;
  const auto clampOut = [to](double v) {
    return static_cast<std::uint32_t>(std::clamp(v, 0.0, static_cast<double>(to - 1)));
  };
  for (std::uint32_t i = 0; i < from; ++i) {
    const double first = std::ceil(i * scale - 0.5);
    const double last = std::ceil((i + 1) * scale - 0.5) - 1;
    if (last < first) {
      map.first[i] = map.last[i] = clampOut(std::floor((i + 0.5) * scale));
    } else {
      map.first[i] = clampOut(first);
      map.last[i] = clampOut(last);
    }
  }
  return map;
}

void SetBits(std::uint8_t* row, std::uint32_t first, std::uint32_t last) {
  for (std::uint32_t x = first; x <= last; ++x)
    row[x / 8] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
}

// One source row spread across an output row (which starts white); false when it is all white.
bool SpreadRow(const std::uint8_t* source, std::uint32_t width, const AxisMap& map,
               std::uint32_t offset, std::uint8_t* out) {
  bool any = false;
  const std::uint32_t bytes = (width + 7) / 8;
  for (std::uint32_t k = 0; k < bytes; ++k) {
    const unsigned byte = source[k];
    if (byte == 0) continue;
    for (unsigned bit = 0; bit < 8; ++bit) {
      const std::uint32_t x = k * 8 + bit;
      if ((byte & (0x80u >> bit)) == 0 || x >= width) continue;
      SetBits(out, map.first[x] + offset, map.last[x] + offset);
      any = true;
    }
  }
  return any;
}

void OrRow(const std::uint8_t* from, std::uint8_t* into, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i) into[i] |= from[i];
}

struct Placement {
  std::uint32_t width;   // of the page's image on the fax line
  std::uint32_t height;  // in fax rows, before splitting
};

// Fax files label the grid in round numbers (204 or 203 across, 196 or 195.58 down); within 1 %
// a page is on the grid and keeps its pixels, while a 200 dpi scan (2 % off) is resampled.
double ScaleOf(double dpi, double gridDpi) {
  const double scale = gridDpi / BelievableDpi(dpi);
  return std::abs(scale - 1) < 0.01 ? 1 : scale;
}

Placement PlaceOf(const Bitmap& page, const FaxGrid& grid) {
  const double xScale = ScaleOf(page.xDpi, kFaxXDpi);
  const double yScale = ScaleOf(page.yDpi, grid.yDpi);
  double fit = 1;
  const double width = page.width * xScale;
  if (width > kFaxLine) fit = kFaxLine / width;
  const double height = page.height * yScale * fit;
  if (height > grid.pageRows && height <= grid.pageRows * kMaxShrinkToFit)
    fit *= grid.pageRows / height;
  Placement place{
      std::clamp<std::uint32_t>(static_cast<std::uint32_t>(std::lround(page.width * xScale * fit)),
                                1, kFaxLine),
      std::max<std::uint32_t>(1, static_cast<std::uint32_t>(
                                     std::min(std::round(page.height * yScale * fit), 1e9)))};
  if (place.height > static_cast<std::uint64_t>(grid.pageRows) * limits::kMaxFaxPagesPerPage)
    throw ComponentError(faxerr::kUnreadableDocument,
                         "a page is longer than " + std::to_string(limits::kMaxFaxPagesPerPage) +
                             " fax pages");
  return place;
}

Bitmap Resample(const Bitmap& page, const Placement& place) {
  Bitmap out = Bitmap::White(kFaxLine, place.height);
  const AxisMap columns = MapAxis(page.width, place.width);
  const AxisMap rows = MapAxis(page.height, place.height);
  const std::uint32_t offset = (kFaxLine - place.width) / 2;
  std::vector<std::uint8_t> spread(out.rowBytes);
  for (std::uint32_t y = 0; y < page.height; ++y) {
    std::fill(spread.begin(), spread.end(), 0);
    if (!SpreadRow(page.Row(y), page.width, columns, offset, spread.data())) continue;
    for (std::uint32_t r = rows.first[y]; r <= rows.last[y]; ++r)
      OrRow(spread.data(), out.Row(r), out.rowBytes);
  }
  return out;
}

Bitmap Rows(const Bitmap& page, std::uint32_t first, std::uint32_t count) {
  Bitmap part = Bitmap::White(page.width, count);
  std::memcpy(part.bits.data(), page.Row(first), page.rowBytes * count);
  return part;
}

}  // namespace

FaxGrid GridOf(FaxResolution resolution) {
  constexpr double kMmPerInch = 25.4;
  return resolution == FaxResolution::Fine ? FaxGrid{7.7 * kMmPerInch, 196, 2288}
                                           : FaxGrid{3.85 * kMmPerInch, 98, 1144};
}

void PlaceOnFaxGrid(const Bitmap& page, const FaxGrid& grid, const FaxPageSink& sink) {
  const Bitmap placed = Resample(page, PlaceOf(page, grid));
  if (placed.height <= grid.pageRows) {
    sink(placed);
    return;
  }
  for (std::uint32_t first = 0; first < placed.height; first += grid.pageRows)
    sink(Rows(placed, first, std::min(grid.pageRows, placed.height - first)));
}

}  // namespace tamberlo::fax
