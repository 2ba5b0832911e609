/*
 * Builds colour tables for reducing pictures: the 16 system colours in a fixed order, and a
 * 256-entry table that begins with those same 16 so their indexes match.
 */
#include "palette.h"

namespace tamberlo::artgen {

QList<QRgb> Palette16() {
  QList<QRgb> table;
  for (const QColor& c : {kBlack, kMaroon, kGreen, kOlive, kNavy, kPurple, kTeal, kSilver, kGrey,
                          kRed, kLime, kYellow, kBlue, kFuchsia, kAqua, kWhite}) {
    table.append(c.rgb());
  }
  return table;
}

QList<QRgb> Palette256() {
  QList<QRgb> table = Palette16();
  for (int r = 0; r < 6; ++r) {
    for (int g = 0; g < 6; ++g) {
      for (int b = 0; b < 6; ++b) {
        // Steps of 51 reach exactly 255 at index 5.
        table.append(qRgb(r * 51, g * 51, b * 51));
      }
    }
  }
  // 16 + 216 = 232; the remaining 24 entries are greys between the cube's steps.
  for (int i = 0; table.size() < 256; ++i) {
    // Greys run 8, 18, … up to 8 + 23 × 10 = 238.
    const int v = 8 + i * 10;
    table.append(qRgb(v, v, v));
  }
  return table;
}

}  // namespace tamberlo::artgen
