#include "faxservice/pages/fax_grid.h"

#include <algorithm>
#include <cmath>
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
// lie inside it, or, when it is too small to hold one (reduction), the one its centre lies in;
// counted from `offset`.
struct AxisMap {
  std::vector<std::uint32_t> first;
  std::vector<std::uint32_t> last;
};

AxisMap MapAxis(std::uint32_t from, std::uint32_t to, std::uint32_t offset) {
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
      map.first[i] = map.last[i] = clampOut(std::floor((i + 0.5) * scale)) + offset;
    } else {
      map.first[i] = clampOut(first) + offset;
      map.last[i] = clampOut(last) + offset;
    }
  }
  return map;
}

// Appends the black run [from, to) to a row whose runs start no later, joining them where
// they touch.
void AddRun(RowChanges& row, std::uint32_t from, std::uint32_t to) {
  if (!row.empty() && from <= row.back()) {
    row.back() = std::max(row.back(), to);
    return;
  }
  row.push_back(from);
  row.push_back(to);
}

// A source row's black runs moved onto the fax line, joined where they touch. The source row
// ends every black run, at its width if need be; `columns` has the offset on the line added.
// A row has no more runs after this than before, so it is written in place without a check
// per run.
void MapRow(const RowChanges& source, const AxisMap& columns, RowChanges& out) {
  out.resize(source.size());
  std::uint32_t* row = out.data();
  std::size_t changes = 0;
  for (std::size_t i = 0; i < source.size(); i += 2) {
    const std::uint32_t end = source[i + 1];
    const std::uint32_t from = columns.first[source[i]];
    const std::uint32_t to = columns.last[end - 1] + 1;
    if (changes > 0 && from <= row[changes - 1]) {
      row[changes - 1] = std::max(row[changes - 1], to);
    } else {
      row[changes++] = from;
      row[changes++] = to;
    }
  }
  out.resize(changes);
}

// The union of two rows' black runs.
void Unite(const RowChanges& a, const RowChanges& b, RowChanges& out) {
  out.clear();
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() || j < b.size()) {
    const bool fromA = j >= b.size() || (i < a.size() && a[i] <= b[j]);
    const RowChanges& row = fromA ? a : b;
    std::size_t& k = fromA ? i : j;
    const std::uint32_t from = row[k];
    const std::uint32_t to = row[k + 1];
    k += 2;
    AddRun(out, from, to);
  }
}

// Codes rows into fax pages of at most `pageRows` rows.
class PageCutter {
 public:
  PageCutter(const FaxGrid& grid, FaxCoding coding, const FaxPageSink& sink)
      : pageRows_(grid.pageRows), encoder_(kFaxLine, coding), sink_(sink) {}
  void Add(const RowChanges& row) {
    encoder_.AddRow(row);
    if (++rows_ == pageRows_) Flush();
  }
  void Flush() {
    if (rows_ == 0) return;
    sink_(CodedPage{rows_, encoder_.Finish()});
    rows_ = 0;
  }

 private:
  std::uint32_t pageRows_;
  FaxEncoder encoder_;
  const FaxPageSink& sink_;
  std::uint32_t rows_ = 0;
};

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

Placement PlaceOf(const SourcePage& page, const FaxGrid& grid) {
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
      std::max<std::uint32_t>(
          1, static_cast<std::uint32_t>(std::min(std::round(page.height * yScale * fit), 1e9)))};
  if (place.height > static_cast<std::uint64_t>(grid.pageRows) * limits::kMaxFaxPagesPerPage)
    throw ComponentError(
        faxerr::kUnreadableDocument,
        "a page is longer than " + std::to_string(limits::kMaxFaxPagesPerPage) + " fax pages");
  return place;
}

}  // namespace

FaxGrid GridOf(FaxResolution resolution) {
  constexpr double kMmPerInch = 25.4;
  return resolution == FaxResolution::Fine ? FaxGrid{7.7 * kMmPerInch, 196, 2288}
                                           : FaxGrid{3.85 * kMmPerInch, 98, 1144};
}

void PlaceOnFaxGrid(SourcePage& page, const FaxGrid& grid, FaxCoding coding,
                    const FaxPageSink& sink) {
  const Placement place = PlaceOf(page, grid);
  const AxisMap columns = MapAxis(page.width, place.width, (kFaxLine - place.width) / 2);
  const AxisMap rows = MapAxis(page.height, place.height, 0);
  PageCutter cutter(grid, coding, sink);
  RowChanges source;
  RowChanges above;  // the source row before, whose mapped row `mapped` still is
  RowChanges mapped;
  RowChanges pending;  // the output row being gathered
  RowChanges united;
  std::uint32_t next = 0;  // the output row being gathered
  for (std::uint32_t y = 0; y < page.height; ++y) {
    page.rows->Next(source);
    if (source.size() % 2 != 0) source.push_back(page.width);
    // Scans repeat rows (margins, blank lines, strokes along the rows): map a row only once.
    if (y == 0 || source != above) MapRow(source, columns, mapped);
    source.swap(above);
    for (std::uint32_t r = rows.first[y]; r <= rows.last[y]; ++r) {
      for (; next < r; ++next) {
        cutter.Add(pending);
        pending.clear();
      }
      if (pending.empty()) {
        pending = mapped;
      } else {
        Unite(pending, mapped, united);
        pending.swap(united);
      }
    }
  }
  for (; next < place.height; ++next) {
    cutter.Add(pending);
    pending.clear();
  }
  cutter.Flush();
}

}  // namespace tamberlo::fax
