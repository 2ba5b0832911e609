/*
 * Writes small crafted pages and a text-like page to TIFF in three storage forms, turns each into
 * a fax file with MakeFaxFile for three resolution and coding choices, reads the result back, and
 * requires it to equal PixelReference bit for bit. SpansOf maps each source row or column to the
 * fax rows or columns it covers, and PixelReference applies those spans to every black source
 * pixel.
 */
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "fax_test_files.h"
#include "faxservice/pages/fax_pages.h"

namespace tamberlo::testing {
namespace {

using fax::FaxCoding;
using fax::FaxResolution;

// The fax pages made from colour changes, against the same resampling done pixel by pixel:
// a black source pixel blackens the fax pixels whose centres lie inside it or, where none
// does, the one its centre lies in; the page is centred on the 1728-px line.

struct Span {
  std::uint32_t first;
  std::uint32_t last;
};

std::vector<Span> SpansOf(std::uint32_t from, std::uint32_t to) {
  std::vector<Span> spans(from);
  const double scale = static_cast<double>(to) / from;
  // Keeps every span inside 0 to to − 1.
  const auto clamp = [to](double v) {
    return static_cast<std::uint32_t>(std::clamp(v, 0.0, static_cast<double>(to - 1)));
  };
  for (std::uint32_t i = 0; i < from; ++i) {
    // Fax pixel j has its centre at j + 0.5, which lies in source pixel i when i × scale ≤ j + 0.5
    // < (i + 1) × scale; first and last are the ends of that range.
    const double first = std::ceil(i * scale - 0.5);
    const double last = std::ceil((i + 1) * scale - 0.5) - 1;
    // The range is empty when reducing: 2480 columns to 1686 gives a scale of about 0.68, and for
    // i = 1 the range runs from 1 to 0, so the fax column holding the source centre, floor(1.5 ×
    // 0.68) = 1, is taken.
    if (last < first)
      spans[i] = {clamp(std::floor((i + 0.5) * scale)), clamp(std::floor((i + 0.5) * scale))};
    else
      spans[i] = {clamp(first), clamp(last)};
  }
  return spans;
}

BilevelPage PixelReference(const BilevelPage& page, double gridYDpi) {
  // Width in fax columns at 204 dpi: 1654 columns at 200 dpi give lround(1687.08) = 1687, and 2480
  // at 300 dpi give 1686.
  const auto width = static_cast<std::uint32_t>(std::lround(page.width * 204.0 / page.xDpi));
  // 48 rows at 200 dpi become round(46.94) = 47 on the fine grid (195.58) and round(23.47) = 23 on
  // the standard one (97.79).
  const auto height = static_cast<std::uint32_t>(std::round(page.height * gridYDpi / page.yDpi));
  BilevelPage fax = WhitePage(1728, height, 204, static_cast<float>(gridYDpi));
  const std::vector<Span> columns = SpansOf(page.width, width);
  const std::vector<Span> rows = SpansOf(page.height, height);
  // Integer halving of the spare width: (1728 − 1687) / 2 = 20 blank columns on the left.
  const std::uint32_t offset = (1728 - width) / 2;
  for (std::uint32_t y = 0; y < page.height; ++y)
    for (std::uint32_t x = 0; x < page.width; ++x)
      if (IsBlack(page, x, y))
        for (std::uint32_t fy = rows[y].first; fy <= rows[y].last; ++fy)
          for (std::uint32_t fx = columns[x].first; fx <= columns[x].last; ++fx)
            Blacken(fax, fx + offset, fy);
  return fax;
}

// Small crafted pages of an A4 scan's width at 200 dpi (and one at 300 dpi, reduced).
BilevelPage Drawn(std::uint32_t width, float dpi,
                  const std::function<bool(std::uint32_t, std::uint32_t)>& black) {
  BilevelPage page = WhitePage(width, 48, dpi, dpi);
  for (std::uint32_t y = 0; y < page.height; ++y)
    for (std::uint32_t x = 0; x < page.width; ++x)
      if (black(x, y)) Blacken(page, x, y);
  return page;
}

struct ReferenceCase {
  const char* name;
  std::function<BilevelPage()> page;
};
void PrintTo(const ReferenceCase& row, std::ostream* out) { *out << row.name; }

class PixelReferenceTest : public ::testing::TestWithParam<ReferenceCase> {};

// Every way the page may be stored and every grid and coding the transports ask for.
TEST_P(PixelReferenceTest, FaxPageEqualsPixelByPixelResampling) {
  struct Storage {
    const char* name;
    std::uint16_t compression;
    std::uint32_t rowsPerStrip;
    bool blackIs0;
  };
  struct Output {
    const char* name;
    FaxResolution resolution;
    FaxCoding coding;
    double yDpi;
  };
  const Storage storages[] = {{"Group 4", COMPRESSION_CCITTFAX4, 0, false},
                              {"Group 4 in strips of 7 rows", COMPRESSION_CCITTFAX4, 7, false},
                              {"uncompressed, black is 0", COMPRESSION_NONE, 0, true}};
  // Row densities are given per millimetre and turned into per inch: 7.7 × 25.4 = 195.58.
  const Output outputs[] = {{"fine G4", FaxResolution::Fine, FaxCoding::G4, 7.7 * 25.4},
                            {"standard G4", FaxResolution::Standard, FaxCoding::G4, 3.85 * 25.4},
                            {"fine G3 1-D", FaxResolution::Fine, FaxCoding::G3OneD, 7.7 * 25.4}};
  TempDir dir;
  BilevelPage page = GetParam().page();
  for (const Storage& storage : storages) {
    // The same pixels are rewritten in each storage form, so only how they are stored changes
    // between passes.
    page.compression = storage.compression;
    page.rowsPerStrip = storage.rowsPerStrip;
    page.storedBlackIs0 = storage.blackIs0;
    WriteBilevelTiff(dir.File("in.tif"), {page});
    for (const Output& output : outputs) {
      SCOPED_TRACE(std::string(storage.name) + ", " + output.name);
      // Removed first, so a conversion that writes nothing cannot be read back as the previous
      // output's file.
      std::remove(dir.File("fax.tif").c_str());
      // One page in must give one page out.
      ASSERT_EQ(
          MakeFaxFile(dir.File("in.tif"), dir.File("fax.tif"), output.resolution, output.coding),
          1);
      const BilevelPage fax = ReadTiffPages(dir.File("fax.tif")).at(0).pixels;
      const BilevelPage expected = PixelReference(page, output.yDpi);
      ASSERT_EQ(fax.width, expected.width);
      ASSERT_EQ(fax.height, expected.height);
      for (std::uint32_t y = 0; y < fax.height; ++y)
        for (std::uint32_t x = 0; x < fax.width; ++x)
          ASSERT_EQ(IsBlack(fax, x, y), IsBlack(expected, x, y)) << "at " << x << ", " << y;
    }
  }
}

constexpr std::uint32_t kA4Width200 = 1654;

INSTANTIATE_TEST_SUITE_P(
    Pages, PixelReferenceTest,
    ::testing::Values(
        ReferenceCase{"all_white",
                      [] { return Drawn(kA4Width200, 200, [](auto, auto) { return false; }); }},
        ReferenceCase{"all_black",
                      [] { return Drawn(kA4Width200, 200, [](auto, auto) { return true; }); }},
        ReferenceCase{"one_pixel_lines_and_dot",
                      [] {
                        return Drawn(kA4Width200, 200, [](std::uint32_t x, std::uint32_t y) {
                          return y == 20 || x == 0 || x == 800 || x == kA4Width200 - 1 ||
                                 (x == 400 && y == 33);
                        });
                      }},
        ReferenceCase{"runs_at_the_edges",
                      [] {
                        return Drawn(kA4Width200, 200, [](std::uint32_t x, std::uint32_t y) {
                          return (y % 3 == 0 && x < 5) || (y % 4 == 1 && x >= kA4Width200 - 4) ||
                                 y == 0 || y == 47;
                        });
                      }},
        ReferenceCase{"alternating_pixels",
                      [] {
                        return Drawn(kA4Width200, 200, [](std::uint32_t x, std::uint32_t y) {
                          return (x + y) % 2 == 1;
                        });
                      }},
        ReferenceCase{"rows_repeated_then_changed",
                      [] {
                        return Drawn(kA4Width200, 200, [](std::uint32_t x, std::uint32_t y) {
                          // Stripes nine pixels wide swap phase at row 24, with gaps where x % 100
                          // is 3 or less, so rows repeat and then change.
                          return (x / 9) % 2 == (y < 24 ? 0u : 1u) && x % 100 > 3;
                        });
                      }},
        ReferenceCase{"text", [] { return TextLikePage(kA4Width200, 400, 200, 200, 41); }},
        ReferenceCase{"alternating_pixels_300dpi",
                      [] {
                        return Drawn(2480, 300, [](std::uint32_t x, std::uint32_t y) {
                          return (x + y) % 2 == 1;
                        });
                      }}),
    RowName<ReferenceCase>);

}  // namespace
}  // namespace tamberlo::testing
