#include "fax_grid.h"

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

#include "faxservice/pages/fax_pages.h"

namespace tamberlo::testing {

std::vector<BilevelPage> FaxGridPages(const std::string& document, const std::string& outDir) {
  const std::string made = outDir + "/fax-grid.tif";
  const int input = open(document.c_str(), O_RDONLY | O_CLOEXEC);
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
  const auto lastMask = static_cast<std::uint8_t>(0xFF << ((8 - a.width % 8) % 8));
  for (std::size_t row = 0; row < a.height; ++row)
    for (std::size_t byte = 0; byte < stride; ++byte) {
      const std::uint8_t mask = byte == stride - 1 ? lastMask : 0xFF;
      const std::size_t at = row * stride + byte;
      if ((a.bits[at] & mask) != (b.bits[at] & mask)) return false;
    }
  return true;
}

}  // namespace tamberlo::testing
