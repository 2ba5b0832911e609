#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "faxservice/pages/fax_codec.h"
#include "faxservice/pages/page_bitmap.h"

namespace tamberlo::fax {

// The rows of one page, top to bottom, as colour changes.
class PageRows {
 public:
  virtual ~PageRows() = default;
  virtual void Next(RowChanges& row) = 0;
};

// A page to be placed on the fax grid: its size, resolution and rows.
struct SourcePage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double xDpi = 0;
  double yDpi = 0;
  std::unique_ptr<PageRows> rows;
};

// A decoded page.
SourcePage PageOfBitmap(Bitmap bitmap);

// A page of Group 4 coded strips (each strip coded on its own, `rowsPerStrip` rows each but
// the last), decoded as it is read; `inverted` when the coding's black is the page's white.
SourcePage PageOfGroup4(std::uint32_t width, std::uint32_t height, std::uint32_t rowsPerStrip,
                        std::vector<std::vector<std::uint8_t>> strips, bool inverted);

// The changes of a row of packed bits (1 = black).
void ChangesOfRow(const std::uint8_t* bits, std::uint32_t width, RowChanges& row);

}  // namespace tamberlo::fax
