/*
 * Helpers that turn a document into fax pages using the service's own page maker, compare decoded
 * bilevel pages and measure the ink in an A4 area. FaxGridPages writes a fine, Group 4 TIFF into
 * outDir and reads it back. SamePixels and InkShare then read rows that are padded to whole bytes,
 * with the most significant bit first.
 */
#include "fax_grid.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "faxservice/pages/fax_pages.h"

namespace tamberlo::testing {

std::vector<BilevelPage> FaxGridPages(const std::string& document, const std::string& outDir) {
  const std::string made = outDir + "/fax-grid.tif";
  const int input = open(document.c_str(), O_RDONLY | O_CLOEXEC);
  // Both files are opened before either is checked, so the closes below run whichever open failed.
  // O_TRUNC means pages from an earlier run in outDir never remain.
  const int output = open(made.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (input >= 0 && output >= 0)
    fax::MakeFaxPages(input, output, fax::FaxResolution::Fine, fax::FaxCoding::G4);
  if (input >= 0) close(input);
  if (output >= 0) close(output);
  if (input < 0 || output < 0) throw std::runtime_error("cannot open " + document);
  return ReadBilevelTiff(made);
}

bool SamePixels(const BilevelPage& a, const BilevelPage& b) {
  if (a.width != b.width || a.height != b.height) return false;
  const std::size_t stride = (a.width + 7) / 8;
  // The mask keeps only the real pixels of a row's last byte. For width 1730, 2 pixels remain, the
  // shift is (8-2)%8 = 6 and the mask is 0xC0. For width 1728 the shift is 0 and the mask is 0xFF.
  const auto lastMask = static_cast<std::uint8_t>(0xFF << ((8 - a.width % 8) % 8));
  for (std::size_t row = 0; row < a.height; ++row)
    for (std::size_t byte = 0; byte < stride; ++byte) {
      const std::uint8_t mask = byte == stride - 1 ? lastMask : 0xFF;
      const std::size_t at = row * stride + byte;
      if ((a.bits[at] & mask) != (b.bits[at] & mask)) return false;
    }
  return true;
}

double InkShare(const BilevelPage& faxPage, const PointArea& area) {
  constexpr double kA4HeightPt = 842;
  constexpr double kDotsPerPt = 204 / 72.0;
  constexpr double kRowsPerPt = 7.7 * 25.4 / 72;
  // 595 pt at 204/72 dots per point is about 1685.8 dots, so the page is centred with about 21
  // dots of margin on each side of the 1728-dot line.
  const double margin = (1728 - 595 * kDotsPerPt) / 2;
  const auto clamp = [](double value, std::uint32_t limit) {
    return static_cast<std::uint32_t>(std::clamp(value, 0.0, static_cast<double>(limit)));
  };
  const std::uint32_t x0 = clamp(margin + area.left * kDotsPerPt, faxPage.width);
  const std::uint32_t x1 = clamp(margin + area.right * kDotsPerPt, faxPage.width);
  // PDF counts y up from the bottom while rows count down from the top, so `top` gives the first
  // row: top 842 maps to row 0.
  const std::uint32_t y0 = clamp((kA4HeightPt - area.top) * kRowsPerPt, faxPage.height);
  const std::uint32_t y1 = clamp((kA4HeightPt - area.bottom) * kRowsPerPt, faxPage.height);
  const std::size_t stride = (faxPage.width + 7) / 8;
  std::size_t black = 0;
  for (std::uint32_t y = y0; y < y1; ++y)
    for (std::uint32_t x = x0; x < x1; ++x)
      if (faxPage.bits[stride * y + x / 8] & (0x80u >> (x % 8))) ++black;
  const std::size_t all = static_cast<std::size_t>(x1 - x0) * (y1 - y0);
  if (all == 0) throw std::runtime_error("the area lies off the fax page");
  return static_cast<double>(black) / static_cast<double>(all);
}

}  // namespace tamberlo::testing
