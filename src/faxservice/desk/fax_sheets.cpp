/*
 * Puts a document on the fine fax grid and carries its first page between processes.
 * ReadFaxSheetsOf lets the fax pages library write G4 TIFF pages into an in-memory file, then
 * decodes up to a requested number of them as 1-bit QImages whose colour 0 is white.
 * PackFirstSheet writes the count and first page as a text head plus unpadded rows.
 * UnpackFirstSheet accepts only a buffer that matches that layout exactly and lies on the fax
 * grid.
 */
#include "faxservice/desk/fax_sheets.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <tiffio.h>
#include <unistd.h>

#include <QFile>
#include <cstring>
#include <memory>

#include "common/component_error.h"
#include "common/tiff_handle.h"
#include "common/unique_fd.h"
#include "faxservice/fax_errors.h"
#include "faxservice/pages/fax_grid.h"
#include "faxservice/pages/fax_pages.h"

namespace tamberlo::fax {
namespace {

const FaxGrid& SheetGrid() {
  // Built once, on first use, and shared by every check against the grid.
  static const FaxGrid grid = GridOf(FaxResolution::Fine);
  return grid;
}

UniqueFd MemoryFile(const char* name) {
  UniqueFd fd(memfd_create(name, MFD_CLOEXEC));
  if (!fd.Valid()) throw ComponentError(faxerr::kLocalFailure, "No memory for the fax pages.");
  return fd;
}

// A page the fax pages library can have written: a fax line wide, at most a fax page long.
bool OnFaxGrid(std::uint32_t width, std::uint32_t rows) {
  return width == kFaxLine && rows > 0 && rows <= SheetGrid().pageRows;
}

QImage BlankPage(int width, int rows, int dotsPerMetreX, int dotsPerMetreY) {
  QImage page(width, rows, QImage::Format_Mono);
  page.setColorTable(FaxColours());
  page.setDotsPerMeterX(dotsPerMetreX);
  page.setDotsPerMeterY(dotsPerMetreY);
  return page;
}

// One page of a TIFF/F file, whose rows are min-is-white bits: colour 0 white, as FaxColours.
QImage DecodePage(TIFF* tiff) {
  uint32_t width = 0, rows = 0;
  // TIFFGetField leaves these untouched when a tag is absent, so a page without resolution tags
  // takes the fax grid's.
  float xres = kFaxXDpi, yres = SheetGrid().yDpiTag;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &rows);
  TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &xres);
  TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &yres);
  // The fax pages library wrote this file on the fax grid; anything else is its fault.
  if (!OnFaxGrid(width, rows))
    throw ComponentError(faxerr::kUnreadableDocument, "A fax page is off the fax grid.");
  // The resolutions are taken per inch, so 204 per inch becomes qRound(204 / 0.0254) = 8031 dots
  // per metre.
  QImage page = BlankPage(static_cast<int>(width), static_cast<int>(rows), qRound(xres / 0.0254),
                          qRound(yres / 0.0254));
  for (uint32_t row = 0; row < rows; ++row)
    if (TIFFReadScanline(tiff, page.scanLine(static_cast<int>(row)), row, 0) < 0)
      throw ComponentError(faxerr::kUnreadableDocument, "A fax page cannot be decoded.");
  return page;
}

constexpr char kPackedSheet[] = "fax-sheet";
// Room for the line of numbers that heads a packed sheet.
constexpr qsizetype kMostHeadBytes = 100;
// Dots per metre of the fax grid's coarsest and finest rows, with room to spare.
constexpr int kFewestDotsPerMetre = 1000;
constexpr int kMostDotsPerMetre = 20000;

bool InRange(int value, int least, int most) { return value >= least && value <= most; }

}  // namespace

QVector<QRgb> FaxColours() { return {qRgb(255, 255, 255), qRgb(0, 0, 0)}; }

std::string PackedRows(const QImage& page) {
  // Rows round up to whole bytes, so a width of 1730 takes 217 bytes; QImage's own scan-line
  // padding beyond that is dropped.
  const int rowBytes = (page.width() + 7) / 8;
  std::string rows;
  rows.reserve(static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(page.height()));
  for (int y = 0; y < page.height(); ++y)
    rows.append(reinterpret_cast<const char*>(page.constScanLine(y)),
                static_cast<std::size_t>(rowBytes));
  return rows;
}

FaxSheets ReadFaxSheetsOf(int input, int decodePages) {
  const UniqueFd faxPages = MemoryFile("fax-pages");
  FaxSheets sheets;
  sheets.pageCount = MakeFaxPages(input, faxPages.Get(), FaxResolution::Fine, FaxCoding::G4);
  // MakeFaxPages left the offset at the end of what it wrote, and the dup shares that offset, so
  // the file is rewound first.
  lseek(faxPages.Get(), 0, SEEK_SET);
  // libtiff closes the descriptor it is given along with the handle, so it gets a duplicate and
  // faxPages keeps its own for UniqueFd to close.
  const TiffPtr tiff(TIFFFdOpen(dup(faxPages.Get()), "fax-pages", "r"));
  if (!tiff) throw ComponentError(faxerr::kUnreadableDocument, "The fax pages cannot be read.");
  // At most decodePages pages are decoded, and none when it is zero or less, while pageCount still
  // counts them all.
  for (int index = 0; index < std::min(decodePages, sheets.pageCount); ++index) {
    if (!TIFFSetDirectory(tiff.get(), static_cast<tdir_t>(index)))
      throw ComponentError(faxerr::kUnreadableDocument, "A fax page is missing.");
    sheets.pages.push_back(DecodePage(tiff.get()));
  }
  return sheets;
}

FaxSheets ReadFaxSheetsOfFile(const QString& path, int decodePages) {
  const UniqueFd input(
      open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!input.Valid())
    throw ComponentError(faxerr::kUnreadableDocument,
                         "The file " + path.toStdString() + " cannot be opened.");
  return ReadFaxSheetsOf(input.Get(), decodePages);
}

std::string PackFirstSheet(const FaxSheets& sheets) {
  const QImage& page = sheets.pages.front();
  const std::string head =
      std::string(kPackedSheet) + " " + std::to_string(sheets.pageCount) + " " +
      std::to_string(page.width()) + " " + std::to_string(page.height()) + " " +
      std::to_string(page.dotsPerMeterX()) + " " + std::to_string(page.dotsPerMeterY()) + "\n";
  return head + PackedRows(page);
}

std::optional<FaxSheets> UnpackFirstSheet(const QByteArray& packed) {
  const qsizetype headEnd = packed.indexOf('\n');
  if (headEnd < 0 || headEnd > kMostHeadBytes) return std::nullopt;
  const QList<QByteArray> fields = packed.left(headEnd).split(' ');
  if (fields.size() != 6 || fields[0] != kPackedSheet) return std::nullopt;
  int numbers[5] = {};
  for (int i = 0; i < 5; ++i) {
    bool ok = false;
    numbers[i] = fields[i + 1].toInt(&ok);
    if (!ok) return std::nullopt;
  }
  const auto [pages, width, rows, dotsX, dotsY] = numbers;
  // Negative sizes are refused before the casts, where they would become large unsigned values;
  // OnFaxGrid then bounds the width and rows.
  if (pages < 1 || width < 0 || rows < 0 ||
      !OnFaxGrid(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(rows)) ||
      !InRange(dotsX, kFewestDotsPerMetre, kMostDotsPerMetre) ||
      !InRange(dotsY, kFewestDotsPerMetre, kMostDotsPerMetre))
    return std::nullopt;
  const qsizetype rowBytes = (width + 7) / 8;
  // The rows must fill the rest exactly: 10 rows of width 1728 need 216 bytes each, 2160 in all.
  if (packed.size() - headEnd - 1 != rowBytes * rows) return std::nullopt;
  QImage page = BlankPage(width, rows, dotsX, dotsY);
  const char* row = packed.constData() + headEnd + 1;
  for (int y = 0; y < rows; ++y, row += rowBytes)
    std::memcpy(page.scanLine(y), row, static_cast<std::size_t>(rowBytes));
  return FaxSheets{pages, {page}};
}

qsizetype MostPackedSheetBytes() {
  // The longest head, its newline, and a full page of fax-line rows.
  return kMostHeadBytes + 1 + qsizetype{kFaxLine / 8} * SheetGrid().pageRows;
}

}  // namespace tamberlo::fax
