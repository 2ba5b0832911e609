/*
 * Builds, writes and reads black-and-white pages for tests. TextLikePage fills a page's packed
 * bits with seeded pseudo-random letter strokes, WriteBilevelTiff writes each page as one TIFF
 * directory through WritePage, honouring its compression, strips, photometric and resolution, and
 * ReadBilevelTiff decodes every directory back to 1 = black. Pages can therefore be compared bit
 * for bit after a round trip, whatever photometric the file was written with. ReadPbm reads a raw
 * P4 raster into the same row layout.
 */
#include "bilevel_tiff.h"

#include <tiffio.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>

namespace tamberlo::testing {
namespace {

// Lets unique_ptr close the TIFF on every path, including when a page write throws.
struct TiffCloser {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

// Rows are padded to whole bytes: a width of 10 needs (10 + 7) / 8 = 2 bytes.
std::size_t RowBytes(std::uint32_t width) { return (width + 7) / 8; }

void SetBlack(BilevelPage& page, std::uint32_t x, std::uint32_t y) {
  // Most significant bit first: x = 10 sets bit 0x80 >> 2 = 0x20 in the row's second byte.
  page.bits[y * RowBytes(page.width) + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
}

void WritePage(TIFF* tiff, const BilevelPage& page) {
  // A rowsPerStrip of 0 means one strip that holds every row.
  const std::uint32_t rowsPerStrip = page.rowsPerStrip == 0 ? page.height : page.rowsPerStrip;
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, page.width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, page.height);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC,
               page.storedBlackIs0 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_MINISWHITE);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, page.compression);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
  // An xDpi of 0 leaves out all three resolution tags; yDpi is not checked on its own.
  if (page.xDpi > 0) {
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, page.xDpi);
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, page.yDpi);
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, page.resolutionUnit);
  }
  TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
  const std::size_t rowBytes = RowBytes(page.width);
  // A copy, so the inversion below leaves the caller's page untouched.
  std::vector<std::uint8_t> stored = page.bits;
  // MINISBLACK stores 1 as white, so every byte is inverted, padding bits included.
  if (page.storedBlackIs0)
    for (std::uint8_t& byte : stored) byte = static_cast<std::uint8_t>(~byte);
  // The last strip may be shorter: a height of 100 with 30 rows per strip gives strips of 30, 30,
  // 30 and 10 rows.
  for (std::uint32_t row = 0, strip = 0; row < page.height; row += rowsPerStrip, ++strip) {
    const std::uint32_t rows = std::min(rowsPerStrip, page.height - row);
    if (TIFFWriteEncodedStrip(tiff, strip, &stored[row * rowBytes],
                              static_cast<tmsize_t>(rows * rowBytes)) < 0)
      throw std::runtime_error("cannot write a strip");
  }
  // Ends this page's directory, so the next WritePage starts a new page.
  if (TIFFWriteDirectory(tiff) != 1) throw std::runtime_error("cannot write a page");
}

// One letter: strokes along some of its cell's edges and across its middle.
bool InLetter(unsigned strokes, std::uint32_t x, std::uint32_t y, std::uint32_t size) {
  // The pen is at least one pixel wide: a size of 12 gives a pen of 2 and a cell width of 8.
  const std::uint32_t pen = std::max<std::uint32_t>(1, size / 6);
  const std::uint32_t width = size * 2 / 3;
  // Bits 1, 2, 4, 8 and 16 draw the left, right, top and bottom edges and the middle bar; at size
  // 12 the bar covers rows 5 and 6.
  return ((strokes & 1) && x < pen) || ((strokes & 2) && x + pen >= width) ||
         ((strokes & 4) && y < pen) || ((strokes & 8) && y + pen >= size) ||
         ((strokes & 16) && y >= (size - pen) / 2 && y < (size + pen) / 2);
}

}  // namespace

BilevelPage TextLikePage(std::uint32_t width, std::uint32_t height, float xDpi, float yDpi,
                         unsigned seed) {
  // Zeroed bits make an all-white page.
  BilevelPage page{width, height, xDpi, yDpi, std::vector<std::uint8_t>(RowBytes(width) * height)};
  std::mt19937 random(seed);
  const std::uint32_t margin = width / 12;
  // Letters are at least 6 pixels high; a height of 2200 gives 27, a width of 18 and an advance of
  // 24.
  const std::uint32_t size = std::max<std::uint32_t>(6, height / 80);  // letter height
  const std::uint32_t letterWidth = size * 2 / 3;
  const std::uint32_t advance = letterWidth + size / 4;
  // Lines are two letter heights apart, inside a margin of width / 12 on every side.
  for (std::uint32_t top = margin; top + size < height - margin; top += 2 * size) {
    for (std::uint32_t left = margin; left + advance < width - margin; left += advance) {
      // About one cell in six stays blank.
      if (random() % 6 == 0) continue;  // a space between words
      // 1 to 31, so each letter has at least one stroke.
      const unsigned strokes = 1 + random() % 31;
      for (std::uint32_t y = 0; y < size; ++y)
        for (std::uint32_t x = 0; x < letterWidth; ++x)
          if (InLetter(strokes, x, y, size)) SetBlack(page, left + x, top + y);
    }
  }
  return page;
}

void WriteBilevelTiff(const std::string& path, const std::vector<BilevelPage>& pages) {
  std::unique_ptr<TIFF, TiffCloser> tiff(TIFFOpen(path.c_str(), "w"));
  if (!tiff) throw std::runtime_error("cannot create " + path);
  for (const BilevelPage& page : pages) WritePage(tiff.get(), page);
}

std::vector<BilevelPage> ReadBilevelTiff(const std::string& path) {
  std::unique_ptr<TIFF, TiffCloser> tiff(TIFFOpen(path.c_str(), "r"));
  if (!tiff) throw std::runtime_error("cannot open " + path);
  std::vector<BilevelPage> pages;
  do {
    BilevelPage page;
    // Without the tag, bits defaults to 1 and photometric stays MINISWHITE; missing resolution
    // tags keep the page's default of 200 dpi.
    std::uint16_t bits = 0;
    std::uint16_t photometric = PHOTOMETRIC_MINISWHITE;
    TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &page.width);
    TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &page.height);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(tiff.get(), TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetField(tiff.get(), TIFFTAG_XRESOLUTION, &page.xDpi);
    TIFFGetField(tiff.get(), TIFFTAG_YRESOLUTION, &page.yDpi);
    TIFFGetField(tiff.get(), TIFFTAG_COMPRESSION, &page.compression);
    if (bits != 1) throw std::runtime_error(path + " is not black and white");
    const std::size_t rowBytes = RowBytes(page.width);
    page.bits.resize(rowBytes * page.height);
    for (std::uint32_t row = 0; row < page.height; ++row)
      if (TIFFReadScanline(tiff.get(), &page.bits[row * rowBytes], row) != 1)
        throw std::runtime_error("cannot decode " + path);
    // Inverts back to the 1 = black layout that the writer started from.
    if (photometric == PHOTOMETRIC_MINISBLACK)
      for (std::uint8_t& byte : page.bits) byte = static_cast<std::uint8_t>(~byte);
    pages.push_back(std::move(page));
  } while (TIFFReadDirectory(tiff.get()) == 1);
  return pages;
}

BilevelPage ReadPbm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  BilevelPage page;
  in >> magic >> page.width >> page.height;
  // Without this step the raster would be read starting at the separator, one byte early.
  in.get();  // the one white-space character before the raster
  if (!in || magic != "P4") throw std::runtime_error(path + " is not a PBM file");
  page.bits.resize(RowBytes(page.width) * page.height);
  in.read(reinterpret_cast<char*>(page.bits.data()),
          static_cast<std::streamsize>(page.bits.size()));
  // A file shorter than the header promises leaves the stream failed.
  if (!in) throw std::runtime_error(path + " is cut short");
  return page;
}

}  // namespace tamberlo::testing
