#pragma once

#include <QImage>
#include <QString>

namespace tamberlo::fax {

// What the cover page says.
struct CoverText {
  QString recipient;
  QString number;
  QString sender;
  QString note;
  int pages = 0;  // the fax's pages, this one included; 0: not said
};

// The cover page as a fax page: a whole page of the fine fax grid, 1-bit.
QImage RenderCoverPage(const CoverText& text);

}  // namespace tamberlo::fax
