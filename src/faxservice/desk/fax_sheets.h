#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <optional>
#include <string>
#include <vector>

namespace tamberlo::fax {

// A document put on the fine fax grid: how many fax pages it makes, and the first of them as
// 1-bit images (colour 0 white, 1 black).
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
// Reads that back; nothing unless it is exactly one page of the fax grid.
std::optional<FaxSheets> UnpackFirstSheet(const QByteArray& packed);
// The longest a packed sheet can be.
qsizetype MostPackedSheetBytes();

// The colours of a fax sheet's two pixel values.
QVector<QRgb> FaxColours();
// A 1-bit page's rows without row padding, 1 black: as a packed sheet and a PDF image hold them.
std::string PackedRows(const QImage& page);

}  // namespace tamberlo::fax
