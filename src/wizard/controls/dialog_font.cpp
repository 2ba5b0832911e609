/*
 * Builds the window's 8.25 pt Liberation Sans font, falling back to any sans serif, and its bold
 * copy.
 */
#include "wizard/controls/dialog_font.h"

namespace tamberlo {

QFont DialogFont() {
  QFont font(QStringLiteral("Liberation Sans"));
  font.setStyleHint(QFont::SansSerif);
  font.setPointSizeF(8.25);
  return font;
}

QFont DialogBoldFont() {
  QFont font = DialogFont();
  font.setBold(true);
  return font;
}

}  // namespace tamberlo
