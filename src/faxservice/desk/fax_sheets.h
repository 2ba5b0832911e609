#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <optional>
#include <string>
#include <vector>

namespace tamberlo::fax {

// A document put on the fax grid: how many fax pages it makes, and the first of them as 1-bit
// images (204 x 196 dpi, colour 0 white, 1 black).
struct FaxSheets {
  int pageCount = 0;
  std::vector<QImage> pages;
};

// Reads a PDF or TIFF (told apart by content) from the descriptor and decodes at most
// `decodePages` of its fax pages. Raises kUnreadableDocument with the reason when it is neither
// or beyond bounds.
FaxSheets ReadFaxSheetsOf(int input, int decodePages);
// The same for a file, opened without following a link.
FaxSheets ReadFaxSheetsOfFile(const QString& path, int decodePages);

// The page count and the first page (there must be one) as they travel from the preview
// maker: a line "fax-sheet PAGES WIDTH ROWS DOTS-PER-METRE-X DOTS-PER-METRE-Y", then the rows,
// a bit a pixel.
std::string PackFirstSheet(const FaxSheets& sheets);
// Reads that back; nothing unless it is exactly one such page on the fax grid.
std::optional<FaxSheets> UnpackFirstSheet(const QByteArray& packed);

// What the cover page says.
struct CoverText {
  QString recipient;
  QString number;
  QString sender;
  QString note;
  int pages = 0;  // the fax's pages, this one included; 0: not said
};

// The cover page as a fax page: A4 on the fine fax grid, 1-bit.
QImage RenderCoverPage(const CoverText& text);

// Writes the pages, one image each, as a PDF whose pages have the size the images describe.
// Raises kLocalFailure when the file cannot be written.
void WriteFaxPdf(const std::vector<QImage>& pages, const QString& path);

}  // namespace tamberlo::fax
