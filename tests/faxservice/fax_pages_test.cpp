/*
 * Checks that documents become pages on the fax grid: 1728 columns at 204 dpi, with rows at 196
 * dpi (fine) or 98 dpi (standard), coded G4 or one-dimensional G3. Each test builds its input in a
 * TempDir with the shared writers (bilevel TIFFs, drawn PDFs, the scan wizard's ScanPdf), converts
 * it through MakeFaxFile or fax::MakeFaxPages, and reads the result back with ReadTiffPages. The
 * checks compare geometry, tags and coded strips, or use InkOf, BlackRowBands and InkShare to show
 * where ink landed, that thin strokes survive scaling, that long pages split without losing a
 * line, and that CopyFaxPage extracts one page.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <tiffio.h>
#include <unistd.h>

#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>

#include "common/error_number.h"
#include "fax_grid.h"
#include "fax_test_files.h"
#include "faxservice/fax_errors.h"
#include "faxservice/pages/fax_pages.h"
#include "platform/tiff/scan_pdf.h"

namespace tamberlo::testing {
namespace {

using fax::FaxCoding;
using fax::FaxResolution;

// A4 at 200 dpi: 210 mm are 1653.5 px, rounded to 1654; 297 mm are 2338.6 px, rounded to 2339.
constexpr std::uint32_t kA4Width200 = 1654;
constexpr std::uint32_t kA4Height200 = 2339;

// The columns and rows of a page that hold any black.
struct Ink {
  // The bounds start inverted so the first black pixel sets all four; a page with no black keeps
  // pixels at 0 and left greater than right.
  std::uint32_t left = UINT32_MAX, right = 0, top = UINT32_MAX, bottom = 0;
  std::size_t pixels = 0;
};

// Visits every pixel through IsBlack, so a fine page of 1728 x 2287 costs about four million
// calls.
Ink InkOf(const BilevelPage& page) {
  Ink ink;
  for (std::uint32_t y = 0; y < page.height; ++y)
    for (std::uint32_t x = 0; x < page.width; ++x)
      if (IsBlack(page, x, y)) {
        ink.left = std::min(ink.left, x);
        ink.right = std::max(ink.right, x);
        ink.top = std::min(ink.top, y);
        ink.bottom = std::max(ink.bottom, y);
        ++ink.pixels;
      }
  return ink;
}

// How many separate bands of black rows a run of pages holds, read one after the other.
int BlackRowBands(const std::vector<StoredPage>& pages) {
  // inBand carries over from one page to the next, so a line whose rows end one fax page and start
  // the next counts as one band; rows white, black, black, white, black give 2.
  int bands = 0;
  bool inBand = false;
  for (const StoredPage& page : pages) {
    for (std::uint32_t y = 0; y < page.pixels.height; ++y) {
      // Rows are packed to whole bytes: 1728 columns take 216. Any nonzero byte makes the whole
      // row count as black.
      const std::size_t rowBytes = (page.pixels.width + 7) / 8;
      const auto row = page.pixels.bits.begin() + static_cast<std::ptrdiff_t>(rowBytes * y);
      const bool black = std::any_of(row, row + static_cast<std::ptrdiff_t>(rowBytes),
                                     [](std::uint8_t b) { return b != 0; });
      if (black && !inBand) ++bands;
      inBand = black;
    }
  }
  return bands;
}

struct GridCase {
  const char* name;
  FaxResolution resolution;
  FaxCoding coding;
  // Fine has 7.7 lines per mm, 195.58 rows per inch: 2339 rows at 200 dpi give 2287.3, so 2287.
  // Standard has half that pitch: 1143.6, so 1144.
  std::uint32_t rows;  // of an A4 200 dpi scan on the fax grid
  std::uint16_t compression;
  // The tag carries the pitch rounded to 196 or 98 dpi, though the rows follow 195.58 or 97.79.
  float yDpi;
};
void PrintTo(const GridCase& row, std::ostream* out) { *out << row.name; }

class FaxGridTest : public ::testing::TestWithParam<GridCase> {};

TEST_P(FaxGridTest, A4ScanAt200DpiBecomesOneFaxPageCentredOnTheLine) {
  const GridCase& c = GetParam();
  TempDir dir;
  BilevelPage scan = TextLikePage(kA4Width200, kA4Height200, 200, 200, 7);
  // Ink at the very edges shows where the page lands on the line.
  for (std::uint32_t y = 0; y < scan.height; ++y) {
    Blacken(scan, 0, y);
    Blacken(scan, scan.width - 1, y);
  }
  WriteBilevelTiff(dir.File("scan.tif"), {scan});

  // MakeFaxFile returns the number of fax pages written; one A4 page must not be split.
  ASSERT_EQ(MakeFaxFile(dir.File("scan.tif"), dir.File("fax.tif"), c.resolution, c.coding), 1);
  const std::vector<StoredPage> pages = ReadTiffPages(dir.File("fax.tif"));
  ASSERT_EQ(pages.size(), 1u);
  const StoredPage& page = pages[0];
  EXPECT_EQ(page.pixels.width, 1728u);
  EXPECT_EQ(page.pixels.height, c.rows);
  EXPECT_EQ(page.compression, c.compression);
  EXPECT_EQ(page.photometric, PHOTOMETRIC_MINISWHITE);
  // The whole page is stored in a single strip.
  EXPECT_EQ(page.strips, 1u);
  EXPECT_EQ(page.resolutionUnit, RESUNIT_INCH);
  EXPECT_FLOAT_EQ(page.pixels.xDpi, 204);
  EXPECT_FLOAT_EQ(page.pixels.yDpi, c.yDpi);
  const Ink ink = InkOf(page.pixels);
  // 1654 columns at 200 dpi scale by 204/200 to 1687.08, so 1687; the 41 spare columns of the
  // 1728-wide line split 20 to the left and 21 to the right.
  EXPECT_EQ(ink.left, 20u);  // (1728 - 1687) / 2
  EXPECT_EQ(ink.right, 20u + 1687 - 1);
  EXPECT_EQ(ink.top, 0u);
  EXPECT_EQ(ink.bottom, c.rows - 1);
}

INSTANTIATE_TEST_SUITE_P(Modes, FaxGridTest,
                         ::testing::Values(GridCase{"fine_g4", FaxResolution::Fine, FaxCoding::G4,
                                                    2287, COMPRESSION_CCITTFAX4, 196},
                                           GridCase{"standard_g3", FaxResolution::Standard,
                                                    FaxCoding::G3OneD, 1144, COMPRESSION_CCITTFAX3,
                                                    98}),
                         RowName<GridCase>);

struct StrokeCase {
  const char* name;
  float dpi;
  bool horizontal;
};
void PrintTo(const StrokeCase& row, std::ostream* out) { *out << row.name; }

class ThinStrokeTest : public ::testing::TestWithParam<StrokeCase> {};

// How many black pixels a cross-section of a stroke holds at `along`, within 4 px of `at`.
int BlackAcross(const BilevelPage& page, bool horizontal, std::uint32_t along, std::uint32_t at) {
  // The window runs from at - 4 to at + 4, nine pixels across the stroke: for a horizontal stroke
  // it walks rows at column along, for a vertical one columns at row along.
  int black = 0;
  for (std::uint32_t i = at - 4; i <= at + 4; ++i)
    black += horizontal ? IsBlack(page, along, i) : IsBlack(page, i, along);
  return black;
}

// A 1-px stroke and a lone dot stay black at any reduction, and get no thicker than the
// enlargement makes them.
TEST_P(ThinStrokeTest, OnePixelStrokeAndDotSurvive) {
  const StrokeCase& c = GetParam();
  TempDir dir;
  // side is 1600, 4800 or 800 pixels for 200, 600 or 100 dpi.
  const auto side = static_cast<std::uint32_t>(c.dpi * 8);  // 8 inches square
  BilevelPage page = WhitePage(side, side, c.dpi, c.dpi);
  // The stroke covers the middle half of the page, one pixel past the centre line: at 200 dpi, row
  // or column 801 from 400 to 1199.
  const std::uint32_t stroke = side / 2 + 1;
  for (std::uint32_t i = side / 4; i < side * 3 / 4; ++i)
    c.horizontal ? Blacken(page, i, stroke) : Blacken(page, stroke, i);
  const std::uint32_t dot = side / 5 + 1;
  Blacken(page, dot, dot);
  WriteBilevelTiff(dir.File("in.tif"), {page});

  ASSERT_EQ(MakeFaxFile(dir.File("in.tif"), dir.File("fax.tif")), 1);
  const BilevelPage fax = ReadTiffPages(dir.File("fax.tif")).at(0).pixels;
  // Source pixels map to fax pixels by 204/dpi across and 195.58/dpi down: 1.02 and 0.978 at 200
  // dpi, 0.34 and 0.326 at 600, 2.04 and 1.956 at 100.
  const double toX = 204 / c.dpi;
  const double toY = 7.7 * 25.4 / c.dpi;
  // Eight inches at 204 dpi are 1632 columns, centred with (1728 - 1632) / 2 = 48 on each side.
  const std::uint32_t xOffset = (1728 - 8 * 204) / 2;
  const auto faxX = [&](double x) { return static_cast<std::uint32_t>(x * toX) + xOffset; };
  const auto faxY = [&](double y) { return static_cast<std::uint32_t>(y * toY); };

  // The allowed thickness is the scale across the stroke rounded up, at least 1, plus one pixel of
  // slack: 3 for a horizontal stroke at 100 dpi (ceil 1.956 = 2), 2 at 200 or 600 dpi.
  const double thickest = std::max(1.0, std::ceil(c.horizontal ? toY : toX)) + 1;
  // One source pixel is left off each end of the stroke so rounding where it starts and stops is
  // not read as a gap.
  const std::uint32_t first = c.horizontal ? faxX(side / 4 + 1) : faxY(side / 4 + 1);
  const std::uint32_t last = c.horizontal ? faxX(side * 3 / 4 - 1) : faxY(side * 3 / 4 - 1);
  // The centre of the stroke pixel (+0.5) is mapped, so the window sits on the stroke even where
  // the cast truncates.
  const std::uint32_t at = c.horizontal ? faxY(stroke + 0.5) : faxX(stroke + 0.5);
  for (std::uint32_t along = first; along <= last; ++along) {
    const int black = BlackAcross(fax, c.horizontal, along, at);
    ASSERT_GE(black, 1) << "gap at " << along;
    ASSERT_LE(black, thickest) << "thickened at " << along;
  }
  // The lone dot must still show at the mapped centre of its pixel, even when 600 dpi is reduced
  // to about a third.
  EXPECT_TRUE(IsBlack(fax, faxX(dot + 0.5), faxY(dot + 0.5)));
}

INSTANTIATE_TEST_SUITE_P(Resolutions, ThinStrokeTest,
                         ::testing::Values(StrokeCase{"horizontal_200dpi", 200, true},
                                           StrokeCase{"vertical_200dpi", 200, false},
                                           StrokeCase{"horizontal_600dpi", 600, true},
                                           StrokeCase{"vertical_600dpi", 600, false},
                                           StrokeCase{"horizontal_100dpi", 100, true},
                                           StrokeCase{"vertical_100dpi", 100, false}),
                         RowName<StrokeCase>);

TEST(FaxPagesTest, PageOnTheFaxGridPassesThroughUnchanged) {
  TempDir dir;
  // 1728 columns at 204 x 196 dpi already sit on the fine grid; 2200 and 2288 rows both stay
  // within the 2288 rows a fax page may hold below.
  BilevelPage page = TextLikePage(1728, 2200, 204, 196, 3);
  BilevelPage other = TextLikePage(1728, 2288, 204, 196, 4);
  WriteBilevelTiff(dir.File("fax-ready.tif"), {page, other});

  ASSERT_EQ(MakeFaxFile(dir.File("fax-ready.tif"), dir.File("fax.tif")), 2);
  const std::vector<StoredPage> before = ReadTiffPages(dir.File("fax-ready.tif"));
  const std::vector<StoredPage> after = ReadTiffPages(dir.File("fax.tif"));
  ASSERT_EQ(after.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    // Equal raw strips show the coded bytes were copied, not decoded and coded again.
    EXPECT_EQ(after[i].rawStrip, before[i].rawStrip) << "page " << i;
    EXPECT_EQ(after[i].pixels.bits, before[i].pixels.bits) << "page " << i;
  }

  // In another coding the same pages are recoded, pixel for pixel.
  ASSERT_EQ(MakeFaxFile(dir.File("fax-ready.tif"), dir.File("fax-g3.tif"), FaxResolution::Fine,
                        FaxCoding::G3OneD),
            2);
  const std::vector<StoredPage> recoded = ReadTiffPages(dir.File("fax-g3.tif"));
  ASSERT_EQ(recoded.size(), 2u);
  // Only the coding changes: the compression tag becomes G3 while the pixels stay identical.
  EXPECT_EQ(recoded[0].compression, COMPRESSION_CCITTFAX3);
  EXPECT_EQ(recoded[0].pixels.bits, before[0].pixels.bits);
  EXPECT_EQ(recoded[1].pixels.bits, before[1].pixels.bits);
}

// One rule reads a page's resolution tags, whether the page is judged on the fax grid (and kept
// as it is coded) or resampled: a page that states no resolution is a 200 dpi scan to both.
struct ResolutionTagCase {
  const char* name;
  std::uint16_t unit;
  float xDpi;  // 0: no resolution tags
  float yDpi;
  bool keptAsCoded;  // else made exactly as the same page tagged 200 x 200 dpi
};
void PrintTo(const ResolutionTagCase& row, std::ostream* out) { *out << row.name; }

class ResolutionTagTest : public ::testing::TestWithParam<ResolutionTagCase> {};

TEST_P(ResolutionTagTest, DecidesGridAndScaleAlike) {
  const ResolutionTagCase& c = GetParam();
  TempDir dir;
  // The tagged page and the reference scan share seed 7, so their pixels match and only the
  // resolution tags differ.
  BilevelPage page = TextLikePage(1728, 2200, c.xDpi, c.yDpi, 7);
  page.resolutionUnit = c.unit;
  BilevelPage scan = TextLikePage(1728, 2200, 200, 200, 7);
  WriteBilevelTiff(dir.File("tagged.tif"), {page});
  WriteBilevelTiff(dir.File("scan.tif"), {scan});
  ASSERT_EQ(MakeFaxFile(dir.File("tagged.tif"), dir.File("fax.tif")), 1);
  ASSERT_EQ(MakeFaxFile(dir.File("scan.tif"), dir.File("scan-fax.tif")), 1);

  const StoredPage made = ReadTiffPages(dir.File("fax.tif")).at(0);
  const StoredPage asScan = ReadTiffPages(dir.File("scan-fax.tif")).at(0);
  // Were the reference scan kept as it is, the cases that expect resampling would pass without
  // any.
  ASSERT_NE(asScan.pixels.height, 2200u);  // the 200 dpi scan is resampled
  if (c.keptAsCoded) {
    // On the grid, the coded strip must be copied byte for byte from the input.
    EXPECT_EQ(made.rawStrip, ReadTiffPages(dir.File("tagged.tif")).at(0).rawStrip);
  } else {
    EXPECT_EQ(made.pixels.height, asScan.pixels.height);
    EXPECT_EQ(made.pixels.bits, asScan.pixels.bits);
  }
}

// 80.3 and 77.2 pixels per cm are 203.96 and 196.09 dpi, close enough to the grid to be kept;
// 78.74 per cm is 200.0 dpi. RESUNIT_NONE with 204 x 196 and a page with no tags must both come
// out as a 200 dpi scan.
INSTANTIATE_TEST_SUITE_P(
    Tags, ResolutionTagTest,
    ::testing::Values(
        ResolutionTagCase{"inch_on_the_grid", RESUNIT_INCH, 204, 196, true},
        ResolutionTagCase{"centimetre_on_the_grid", RESUNIT_CENTIMETER, 80.3f, 77.2f, true},
        ResolutionTagCase{"centimetre_at_200_dpi", RESUNIT_CENTIMETER, 78.74f, 78.74f, false},
        ResolutionTagCase{"no_unit", RESUNIT_NONE, 204, 196, false},
        ResolutionTagCase{"no_tags", RESUNIT_INCH, 0, 0, false}),
    RowName<ResolutionTagCase>);

struct LongPageCase {
  const char* name;
  std::uint32_t height;  // at 200 dpi
  std::size_t faxPages;
};
void PrintTo(const LongPageCase& row, std::ostream* out) { *out << row.name; }

class LongPageTest : public ::testing::TestWithParam<LongPageCase> {};

// Lines 1 px thick across the page, from its first row to its last: every one of them must
// arrive, on one fax page (scaled) or on several (split).
TEST_P(LongPageTest, EveryLineArrives) {
  const LongPageCase& c = GetParam();
  TempDir dir;
  BilevelPage page = WhitePage(kA4Width200, c.height, 200, 200);
  int lines = 0;
  const auto line = [&](std::uint32_t y) {
    for (std::uint32_t x = 100; x < 200; ++x) Blacken(page, x, y);
    ++lines;
  };
  // A line every 31 rows from row 0, then one on the last row unless it already has one: for 2200
  // rows, 2199 % 31 = 29, so row 2199 gets an extra line, 72 in all.
  for (std::uint32_t y = 0; y < c.height; y += 31) line(y);
  if ((c.height - 1) % 31 != 0) line(c.height - 1);
  WriteBilevelTiff(dir.File("long.tif"), {page});

  ASSERT_EQ(MakeFaxFile(dir.File("long.tif"), dir.File("fax.tif")), static_cast<int>(c.faxPages));
  const std::vector<StoredPage> pages = ReadTiffPages(dir.File("fax.tif"));
  ASSERT_EQ(pages.size(), c.faxPages);
  // No fax page may exceed 2288 rows, whether the page was scaled or split.
  for (const StoredPage& faxPage : pages) EXPECT_LE(faxPage.pixels.height, 2288u);
  // Equal counts show no line vanished and no two merged into one band.
  EXPECT_EQ(BlackRowBands(pages), lines);
}

// letter, 2200 rows or 11 inches, makes 2151 fax rows on one page; legal, 2800 rows or 14 inches,
// would make 2738 and is scaled onto one; 7000 rows, 35 inches, make 6845 and need 3 pages of at
// most 2288.
INSTANTIATE_TEST_SUITE_P(Lengths, LongPageTest,
                         ::testing::Values(LongPageCase{"letter", 2200, 1},
                                           LongPageCase{"legal_scaled", 2800, 1},
                                           LongPageCase{"roll_split", 7000, 3}),
                         RowName<LongPageCase>);

// The wizard's own PDF of a scan (one fax-coded page, one deflated page) makes the same fax
// pages as the scan file itself.
TEST(FaxPagesTest, ScanPdfMakesTheSamePagesAsItsScanFile) {
  TempDir dir;
  // Three pages with distinct seeds: the default coding, uncompressed, and stored with black as 0,
  // so the PDF path meets each way of storing a page.
  BilevelPage coded = TextLikePage(kA4Width200, kA4Height200, 200, 200, 11);
  BilevelPage plain = TextLikePage(kA4Width200, kA4Height200, 200, 200, 12);
  plain.compression = COMPRESSION_NONE;
  BilevelPage inverted = TextLikePage(kA4Width200, kA4Height200, 200, 200, 13);
  inverted.storedBlackIs0 = true;
  WriteBilevelTiff(dir.File("scan.tif"), {coded, plain, inverted});
  ScanPdf pdf(QString::fromStdString(dir.File("scan.tif")), 1, 3);
  std::string bytes;
  pdf.WriteTo([&bytes](const unsigned char* data, std::size_t size) {
    bytes.append(reinterpret_cast<const char*>(data), size);
  });
  WriteFile(dir.File("scan.pdf"), bytes);

  ASSERT_EQ(MakeFaxFile(dir.File("scan.tif"), dir.File("from-tiff.tif")), 3);
  // The same three scan pages reach the fax once straight from the TIFF and once through the PDF.
  ASSERT_EQ(MakeFaxFile(dir.File("scan.pdf"), dir.File("from-pdf.tif")), 3);
  const std::vector<StoredPage> fromTiff = ReadTiffPages(dir.File("from-tiff.tif"));
  const std::vector<StoredPage> fromPdf = ReadTiffPages(dir.File("from-pdf.tif"));
  ASSERT_EQ(fromPdf.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    // The ink floor keeps two blank outputs from passing as equal.
    EXPECT_GT(InkOf(fromPdf[i].pixels).pixels, 10000u) << "page " << i;
    EXPECT_EQ(fromPdf[i].pixels.bits, fromTiff[i].pixels.bits) << "page " << i;
  }
}

TEST(FaxPagesTest, DrawnPdfPageIsRasterisedOntoTheGrid) {
  TempDir dir;
  // A black bar from 1 to 3 inches across and 2 to 2.5 inches up from the bottom of A4.
  WriteFile(dir.File("drawn.pdf"), DrawnPdf("0 g 72 144 144 36 re f"));

  ASSERT_EQ(MakeFaxFile(dir.File("drawn.pdf"), dir.File("fax.tif")), 1);
  const StoredPage page = ReadTiffPages(dir.File("fax.tif")).at(0);
  EXPECT_EQ(page.pixels.width, 1728u);
  const Ink ink = InkOf(page.pixels);
  // 7.7 lines per mm are 195.58 rows per inch; an A4 page of 842 points is 11.69 inches, 2287.2
  // rows.
  const double rowsPerInch = 7.7 * 25.4;
  const double pageRows = 842 / 72.0 * rowsPerInch;
  // A4's 595 points are about 1686 columns at 204 dpi, centred with a margin of 21; the bar's 1
  // and 3 inch edges land near 225 and 633, its top (2.5 inches up) near row 1798, its bottom near
  // 1896.
  EXPECT_NEAR(ink.left, 21 + 204, 3);
  EXPECT_NEAR(ink.right, 21 + 3 * 204, 3);
  EXPECT_NEAR(ink.top, pageRows - 2.5 * rowsPerInch, 3);
  EXPECT_NEAR(ink.bottom, pageRows - 2 * rowsPerInch, 3);
  // At least 90% of the roughly 408 x 98 box must be black, so an outline or a hatched fill fails.
  EXPECT_GT(ink.pixels, (ink.right - ink.left) * (ink.bottom - ink.top) * 9 / 10);
}

// A ruled line keeps its weight on the fax: w points are w/72 inch of rows, and a hairline
// still shows as one row. Drawn as Ghostscript writes it, in tenths of a point.
class RuleWeightTest : public ::testing::TestWithParam<double> {};

TEST_P(RuleWeightTest, RuleIsAsThickAsDrawn) {
  TempDir dir;
  const double weight = GetParam();
  std::ostringstream content;
  // The classic locale keeps a decimal point in 0.1 and 0.5 whatever the process locale is.
  content.imbue(std::locale::classic());
  // The cm scales coordinates by 0.1, so the rule runs from 72 to 500 points at 400 points up, and
  // its width is weight * 10 in those tenths.
  content << "q 0.1 0 0 0.1 0 0 cm " << weight * 10 << " w 720 4000 m 5000 4000 l S Q";
  WriteFile(dir.File("rule.pdf"), DrawnPdf(content.str()));
  ASSERT_EQ(MakeFaxFile(dir.File("rule.pdf"), dir.File("fax.tif")), 1);
  const Ink ink = InkOf(ReadTiffPages(dir.File("fax.tif")).at(0).pixels);
  // Rows are weight / 72 * 195.58, at least 1: 0.1 point gives 0.27, shown as 1 row; 10 points
  // give 27.2.
  const double rows = std::max(1.0, weight / 72 * 7.7 * 25.4);
  EXPECT_NEAR(ink.bottom - ink.top + 1, rows, 1.0);
  // 428 points are 5.94 inches, about 1213 columns.
  EXPECT_NEAR(ink.right - ink.left, (500 - 72) / 72.0 * 204, 4);
}

INSTANTIATE_TEST_SUITE_P(Weights, RuleWeightTest, ::testing::Values(0.1, 0.5, 1.0, 2.0, 3.0, 10.0));

// A page that draws more than one image over its whole self, or text beside an image, is no
// scanned page: it is drawn as it looks, with every image and every letter.
struct MixedPageCase {
  const char* name;
  std::string content;
  // Areas to check on the fax page, each with the least and most share of black it may hold.
  std::vector<ExpectedInk> ink;
};
void PrintTo(const MixedPageCase& row, std::ostream* out) { *out << row.name; }

class MixedPdfPageTest : public ::testing::TestWithParam<MixedPageCase> {};

TEST_P(MixedPdfPageTest, IsDrawnWithAllItShows) {
  TempDir dir;
  WriteFile(dir.File("mixed.pdf"), PdfWithImages(GetParam().content));
  ASSERT_EQ(MakeFaxFile(dir.File("mixed.pdf"), dir.File("fax.tif")), 1);
  const StoredPage page = ReadTiffPages(dir.File("fax.tif")).at(0);
  ASSERT_EQ(page.pixels.width, 1728u);
  for (const ExpectedInk& expected : GetParam().ink) {
    const double share = InkShare(page.pixels, expected.area);
    EXPECT_GE(share, expected.least) << expected.what;
    EXPECT_LE(share, expected.most) << expected.what;
  }
}

// The image /Black drawn 2 x 1 inches at 1, 9 inches; the text 48 pt high at 1, 2 inches.
const std::string kUpperImage = "q 144 0 0 72 72 648 cm /Black Do Q ";
const std::string kLowerText = "BT /F1 48 Tf 72 144 Td (FAX) Tj ET ";
// The image covers 72 to 216 by 648 to 720 points; its checked area is inset 6 points on each
// side.
const ExpectedInk kUpperImageInk = Inked("upper image", {78, 654, 210, 714}, 0.98);
const ExpectedInk kLowerTextInk = Inked("text", {72, 144, 170, 178}, 0.15);
// Rows 250 to 600 lie between the text's top and the image's bottom and must stay white.
const ExpectedInk kMiddleBlank = Blank("between", {0, 250, 595, 600});

// Two cases paint a whole-page /White image first; the page must still be drawn with what lies
// over it, not taken as that one image.
INSTANTIATE_TEST_SUITE_P(
    Pages, MixedPdfPageTest,
    ::testing::Values(MixedPageCase{"two_images",
                                    kUpperImage + "q 144 0 0 72 360 144 cm /Black Do Q",
                                    {kUpperImageInk,
                                     Inked("lower image", {366, 150, 498, 210}, 0.98), kMiddleBlank,
                                     Blank("beside the upper image", {300, 620, 595, 800})}},
                      MixedPageCase{"image_and_text",
                                    kUpperImage + kLowerText,
                                    {kUpperImageInk, kLowerTextInk, kMiddleBlank}},
                      MixedPageCase{"image_over_a_whole_page_image",
                                    "q 595 0 0 842 0 0 cm /White Do Q " + kUpperImage,
                                    {kUpperImageInk, Blank("below the image", {0, 100, 595, 600})}},
                      MixedPageCase{"text_over_a_whole_page_image",
                                    "q 595 0 0 842 0 0 cm /White Do Q " + kLowerText,
                                    {kLowerTextInk, Blank("above the text", {0, 250, 595, 800})}}),
    RowName<MixedPageCase>);

TEST(FaxPagesTest, DocumentFromAPipeIsRead) {
  TempDir dir;
  WriteBilevelTiff(dir.File("scan.tif"), {TextLikePage(kA4Width200, kA4Height200, 200, 200, 5)});
  const std::string bytes = ReadFile(dir.File("scan.tif"));
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The writer is a separate process, so a document larger than the pipe's buffer cannot block
  // before MakeFaxPages starts reading.
  const pid_t writer = fork();
  if (writer == 0) {
    close(fds[0]);
    _exit(write(fds[1], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) ? 0 : 1);
  }
  // Closing the parent's write end lets the reader see end of file once the child is done.
  close(fds[1]);
  const int out = open(dir.File("fax.tif").c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  // The input is a pipe, which cannot seek, and must still yield one page.
  EXPECT_EQ(fax::MakeFaxPages(fds[0], out, FaxResolution::Fine, FaxCoding::G4), 1);
  close(out);
  close(fds[0]);
  int status = 0;
  // Reaps the writer child.
  waitpid(writer, &status, 0);
  EXPECT_EQ(ReadTiffPages(dir.File("fax.tif")).at(0).pixels.width, 1728u);
}

TEST(FaxPagesTest, CopyFaxPageWritesOnePageUnchanged) {
  TempDir dir;
  WriteBilevelTiff(dir.File("scan.tif"), {TextLikePage(kA4Width200, kA4Height200, 200, 200, 1),
                                          TextLikePage(kA4Width200, kA4Height200, 200, 200, 2)});
  ASSERT_EQ(MakeFaxFile(dir.File("scan.tif"), dir.File("fax.tif"), FaxResolution::Standard,
                        FaxCoding::G3OneD),
            2);
  const int in = open(dir.File("fax.tif").c_str(), O_RDONLY);
  const int out = open(dir.File("page2.tif").c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  // Index 1 is the second page; indices count from 0.
  fax::CopyFaxPage(in, 1, out);
  close(out);
  // Index 2 of a two-page file is refused as kUnreadableDocument.
  EXPECT_EQ(ErrorNumberOf([&] {
              const int none = open(dir.File("page3.tif").c_str(), O_RDWR | O_CREAT, 0600);
              fax::CopyFaxPage(in, 2, none);
            }),
            faxerr::kUnreadableDocument);
  close(in);
  const std::vector<StoredPage> all = ReadTiffPages(dir.File("fax.tif"));
  const std::vector<StoredPage> one = ReadTiffPages(dir.File("page2.tif"));
  ASSERT_EQ(one.size(), 1u);
  // The copy keeps the stored strip, the G3 coding and the standard 98 dpi row resolution of its
  // source page.
  EXPECT_EQ(one[0].rawStrip, all[1].rawStrip);
  EXPECT_EQ(one[0].compression, COMPRESSION_CCITTFAX3);
  EXPECT_FLOAT_EQ(one[0].pixels.yDpi, 98);
}

}  // namespace
}  // namespace tamberlo::testing
