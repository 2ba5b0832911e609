/*
 * Turns pages into row-by-row streams of colour changes, the positions where a row switches
 * between white and black. BitmapRows reads rows from a decoded Bitmap. Group4Rows decodes coded
 * strips only as rows are asked for. Each Next call yields the following row top to bottom, and
 * neither class keeps track of where the page ends.
 */
#include "faxservice/pages/page_rows.h"

namespace tamberlo::fax {
namespace {

class BitmapRows : public PageRows {
 public:
  explicit BitmapRows(Bitmap bitmap) : bitmap_(std::move(bitmap)) {}
  void Next(RowChanges& row) override { ChangesOfRow(bitmap_.Row(y_++), bitmap_.width, row); }

 private:
  Bitmap bitmap_;
  std::uint32_t y_ = 0;
};

// White becomes black and black white: a change at the row's start comes or goes.
void Invert(RowChanges& row) {
  // Changes count from white. {3,5} (black 3–4) becomes {0,3,5}: black 0–2, white 3–4, black from
  // 5.
  if (!row.empty() && row.front() == 0)
    row.erase(row.begin());
  else
    row.insert(row.begin(), 0);
}

class Group4Rows : public PageRows {
 public:
  Group4Rows(std::uint32_t width, std::uint32_t rowsPerStrip,
             std::vector<std::vector<std::uint8_t>> strips, bool inverted)
      : width_(width),
        rowsPerStrip_(rowsPerStrip),
        strips_(std::move(strips)),
        inverted_(inverted) {}

  void Next(RowChanges& row) override {
    // A fresh decoder starts at each strip's first row, since each strip is coded on its own. Row
    // y lies in strip y / rowsPerStrip_; a PDF image passes its height, so it has one strip.
    if (y_ % rowsPerStrip_ == 0) {
      const std::vector<std::uint8_t>& strip = strips_[y_ / rowsPerStrip_];
      decoder_ = std::make_unique<G4Decoder>(strip.data(), strip.size(), width_);
    }
    decoder_->NextRow(row);
    if (inverted_) Invert(row);
    ++y_;
  }

 private:
  std::uint32_t width_;
  std::uint32_t rowsPerStrip_;
  std::vector<std::vector<std::uint8_t>> strips_;
  bool inverted_;
  std::uint32_t y_ = 0;
  std::unique_ptr<G4Decoder> decoder_;
};

}  // namespace

SourcePage PageOfBitmap(Bitmap bitmap) {
  SourcePage page{bitmap.width, bitmap.height, bitmap.xDpi, bitmap.yDpi, nullptr};
  page.rows = std::make_unique<BitmapRows>(std::move(bitmap));
  return page;
}

SourcePage PageOfGroup4(std::uint32_t width, std::uint32_t height, std::uint32_t rowsPerStrip,
                        std::vector<std::vector<std::uint8_t>> strips, bool inverted) {
  SourcePage page{width, height, 0, 0, nullptr};
  page.rows = std::make_unique<Group4Rows>(width, rowsPerStrip, std::move(strips), inverted);
  return page;
}

void ChangesOfRow(const std::uint8_t* bits, std::uint32_t width, RowChanges& row) {
  row.clear();
  bool black = false;
  const std::uint32_t bytes = (width + 7) / 8;
  for (std::uint32_t k = 0; k < bytes; ++k) {
    // Whole bytes of the colour the row is in hold no change.
    const unsigned byte = black ? bits[k] ^ 0xFFu : bits[k];
    if (byte == 0) continue;
    for (unsigned bit = 0; bit < 8; ++bit) {
      const bool pixel = (bits[k] & (0x80u >> bit)) != 0;
      const std::uint32_t x = k * 8 + bit;
      // Padding bits past width are never recorded. A row ending black gets no closing change.
      if (pixel != black && x < width) {
        row.push_back(x);
        black = pixel;
      }
    }
  }
}

}  // namespace tamberlo::fax
