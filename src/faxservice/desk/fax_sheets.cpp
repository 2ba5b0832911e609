#include "faxservice/desk/fax_sheets.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <tiffio.h>
#include <unistd.h>

#include <QDateTime>
#include <QFile>
#include <QPainter>
#include <cstring>
#include <memory>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <stdexcept>

#include "common/component_error.h"
#include "faxservice/fax_errors.h"
#include "faxservice/pages/fax_pages.h"

namespace tamberlo::fax {
namespace {

constexpr double kFaxDpiX = 204.0;
constexpr double kFaxDpiY = 196.0;
constexpr int kFaxLine = 1728;
constexpr int kA4FineRows = 2287;

struct Descriptor {
  explicit Descriptor(int opened) : fd(opened) {}
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int fd;
};

struct TiffCloser {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

Descriptor MemoryFile(const char* name) {
  const int fd = memfd_create(name, MFD_CLOEXEC);
  if (fd < 0) throw ComponentError(faxerr::kLocalFailure, "No memory for the fax pages.");
  return Descriptor(fd);
}

QVector<QRgb> FaxColours() { return {qRgb(255, 255, 255), qRgb(0, 0, 0)}; }

// A page the fax pages library can have written: a fax line wide, at most four A4 pages long.
bool OnFaxGrid(std::uint32_t width, std::uint32_t rows) {
  return width == kFaxLine && rows > 0 && rows <= 4 * kA4FineRows;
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
  float xres = kFaxDpiX, yres = kFaxDpiY;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &rows);
  TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &xres);
  TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &yres);
  // The fax pages library wrote this file on the fax grid; anything else is its fault.
  if (!OnFaxGrid(width, rows))
    throw ComponentError(faxerr::kUnreadableDocument, "A fax page is off the fax grid.");
  QImage page = BlankPage(static_cast<int>(width), static_cast<int>(rows), qRound(xres / 0.0254),
                          qRound(yres / 0.0254));
  for (uint32_t row = 0; row < rows; ++row)
    if (TIFFReadScanline(tiff, page.scanLine(static_cast<int>(row)), row, 0) < 0)
      throw ComponentError(faxerr::kUnreadableDocument, "A fax page cannot be decoded.");
  return page;
}

constexpr char kPackedSheet[] = "fax-sheet";
// Dots per metre of the fax grid's coarsest and finest rows, with room to spare.
constexpr int kFewestDotsPerMetre = 1000;
constexpr int kMostDotsPerMetre = 20000;

bool InRange(int value, int least, int most) { return value >= least && value <= most; }

// The content stream that draws image /Page over the whole page of that size in points.
std::string DrawImage(double width, double height) {
  return "q " + QString::number(width, 'f', 2).toStdString() + " 0 0 " +
         QString::number(height, 'f', 2).toStdString() + " 0 0 cm /Page Do Q\n";
}

// The image's rows as a 1-bit DeviceGray stream (no row padding), with 1 drawn black.
std::string PackedRows(const QImage& page) {
  const int rowBytes = (page.width() + 7) / 8;
  std::string rows;
  rows.reserve(static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(page.height()));
  for (int y = 0; y < page.height(); ++y)
    rows.append(reinterpret_cast<const char*>(page.constScanLine(y)),
                static_cast<std::size_t>(rowBytes));
  return rows;
}

void AddImagePage(QPDF& pdf, const QImage& page) {
  QPDFObjectHandle image = QPDFObjectHandle::newStream(&pdf, PackedRows(page));
  QPDFObjectHandle dict = image.getDict();
  dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
  dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
  dict.replaceKey("/Width", QPDFObjectHandle::newInteger(page.width()));
  dict.replaceKey("/Height", QPDFObjectHandle::newInteger(page.height()));
  dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceGray"));
  dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(1));
  dict.replaceKey("/Decode", QPDFObjectHandle::parse("[1 0]"));
  const double width = page.width() * 72.0 / (page.dotsPerMeterX() * 0.0254);
  const double height = page.height() * 72.0 / (page.dotsPerMeterY() * 0.0254);
  QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
  xobjects.replaceKey("/Page", image);
  QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
  resources.replaceKey("/XObject", xobjects);
  QPDFObjectHandle pageDict = QPDFObjectHandle::newDictionary();
  pageDict.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
  pageDict.replaceKey("/MediaBox", QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{
                                       QPDFObjectHandle::newInteger(0),
                                       QPDFObjectHandle::newInteger(0),
                                       QPDFObjectHandle::newReal(width, 2),
                                       QPDFObjectHandle::newReal(height, 2)}));
  pageDict.replaceKey("/Resources", resources);
  pageDict.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, DrawImage(width, height)));
  QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(pageDict)),
                                      false);
}

}  // namespace

FaxSheets ReadFaxSheetsOf(int input, int decodePages) {
  Descriptor faxPages = MemoryFile("fax-pages");
  FaxSheets sheets;
  sheets.pageCount = MakeFaxPages(input, faxPages.fd, FaxResolution::Fine, FaxCoding::G4);
  lseek(faxPages.fd, 0, SEEK_SET);
  std::unique_ptr<TIFF, TiffCloser> tiff(TIFFFdOpen(dup(faxPages.fd), "fax-pages", "r"));
  if (!tiff) throw ComponentError(faxerr::kUnreadableDocument, "The fax pages cannot be read.");
  for (int index = 0; index < std::min(decodePages, sheets.pageCount); ++index) {
    if (!TIFFSetDirectory(tiff.get(), static_cast<tdir_t>(index)))
      throw ComponentError(faxerr::kUnreadableDocument, "A fax page is missing.");
    sheets.pages.push_back(DecodePage(tiff.get()));
  }
  return sheets;
}

FaxSheets ReadFaxSheetsOfFile(const QString& path, int decodePages) {
  Descriptor input(open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (input.fd < 0)
    throw ComponentError(faxerr::kUnreadableDocument,
                         "The file " + path.toStdString() + " cannot be opened.");
  return ReadFaxSheetsOf(input.fd, decodePages);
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
  if (headEnd < 0 || headEnd > 100) return std::nullopt;
  const QList<QByteArray> fields = packed.left(headEnd).split(' ');
  if (fields.size() != 6 || fields[0] != kPackedSheet) return std::nullopt;
  int numbers[5] = {};
  for (int i = 0; i < 5; ++i) {
    bool ok = false;
    numbers[i] = fields[i + 1].toInt(&ok);
    if (!ok) return std::nullopt;
  }
  const auto [pages, width, rows, dotsX, dotsY] = numbers;
  if (pages < 1 || width < 0 || rows < 0 ||
      !OnFaxGrid(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(rows)) ||
      !InRange(dotsX, kFewestDotsPerMetre, kMostDotsPerMetre) ||
      !InRange(dotsY, kFewestDotsPerMetre, kMostDotsPerMetre))
    return std::nullopt;
  const qsizetype rowBytes = (width + 7) / 8;
  if (packed.size() - headEnd - 1 != rowBytes * rows) return std::nullopt;
  QImage page = BlankPage(width, rows, dotsX, dotsY);
  const char* row = packed.constData() + headEnd + 1;
  for (int y = 0; y < rows; ++y, row += rowBytes)
    std::memcpy(page.scanLine(y), row, static_cast<std::size_t>(rowBytes));
  return FaxSheets{pages, {page}};
}

QImage RenderCoverPage(const CoverText& text) {
  QImage canvas(kFaxLine, kA4FineRows, QImage::Format_Grayscale8);
  canvas.setDotsPerMeterX(qRound(kFaxDpiX / 0.0254));
  canvas.setDotsPerMeterY(qRound(kFaxDpiY / 0.0254));
  canvas.fill(Qt::white);
  {
    QPainter painter(&canvas);
    painter.setPen(Qt::black);
    const int margin = qRound(kFaxDpiX * 0.8);  // 2 cm
    QRect area = canvas.rect().adjusted(margin, margin, -margin, -margin);
    QFont heading("DejaVu Sans", 28, QFont::Bold);
    painter.setFont(heading);
    QRect used;
    painter.drawText(area, Qt::AlignLeft | Qt::AlignTop, QStringLiteral("Fax"), &used);
    area.setTop(used.bottom() + margin / 2);
    painter.setFont(QFont("DejaVu Sans", 14));
    QString head = QStringLiteral("To: %1\nFax number: %2\nFrom: %3\nDate: %4")
                       .arg(text.recipient, text.number, text.sender,
                            QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    if (text.pages > 0) head += QStringLiteral("\nPages: %1, this one included").arg(text.pages);
    painter.drawText(area, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, head, &used);
    area.setTop(used.bottom() + margin / 2);
    painter.drawLine(area.left(), area.top(), area.right(), area.top());
    area.setTop(area.top() + margin / 2);
    painter.setFont(QFont("DejaVu Sans", 12));
    painter.drawText(area, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text.note);
  }
  return canvas.convertToFormat(QImage::Format_Mono, FaxColours(), Qt::ThresholdDither);
}

void WriteFaxPdf(const std::vector<QImage>& pages, const QString& path) {
  try {
    QPDF pdf;
    pdf.emptyPDF();
    for (const QImage& page : pages) AddImagePage(pdf, page);
    // The writer keeps the name and opens the file only in write(): the bytes must outlive it.
    const QByteArray fileName = QFile::encodeName(path);
    QPDFWriter writer(pdf, fileName.constData());
    writer.write();
  } catch (const std::exception& e) {
    throw ComponentError(faxerr::kLocalFailure,
                         std::string("The fax could not be written: ") + e.what());
  }
}

}  // namespace tamberlo::fax
