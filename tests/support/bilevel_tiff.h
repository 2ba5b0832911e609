#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tamberlo::testing {

// A black-and-white page as a test writes it: rows of packed bits, most significant bit first,
// 1 = black, each row padded to whole bytes.
struct BilevelPage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float xDpi = 200;  // 0: the page has no resolution tags
  float yDpi = 200;
  std::vector<std::uint8_t> bits;
  // How the page is stored: one Group 4 strip is what the scanner writes.
  std::uint16_t compression = 4;     // COMPRESSION_CCITTFAX4
  std::uint32_t rowsPerStrip = 0;    // 0: the whole page in one strip
  bool storedBlackIs0 = false;       // MINISBLACK instead of the scanner's MINISWHITE
  std::uint16_t resolutionUnit = 2;  // RESUNIT_INCH; 1 none, 3 centimetre
};

// A page with lines of letter-like strokes, the same for the same seed.
BilevelPage TextLikePage(std::uint32_t width, std::uint32_t height, float xDpi, float yDpi,
                         unsigned seed);

// Writes the pages as one multi-page TIFF; throws std::runtime_error on failure.
void WriteBilevelTiff(const std::string& path, const std::vector<BilevelPage>& pages);

// Reads every page of a black-and-white TIFF as libtiff decodes it, 1 = black whatever the
// file's photometric; throws std::runtime_error when it is not one.
std::vector<BilevelPage> ReadBilevelTiff(const std::string& path);

// Reads a PBM (P4) file into a page (bits only); throws std::runtime_error when it is not one.
BilevelPage ReadPbm(const std::string& path);

}  // namespace tamberlo::testing
