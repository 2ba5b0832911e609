#include "platform/cups/scan_pdf.h"

#include <sys/stat.h>
#include <tiffio.h>

#include <QFile>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <memory>
#include <qpdf/Buffer.hh>
#include <qpdf/Pl_Function.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>
#include <string>
#include <vector>

#include "common/component_error.h"
#include "platform/tiff/tiff_layout.h"
#include "platform/tiff/tiff_page.h"

namespace tamberlo {
namespace {

using tiffpage::DotsPerInch;
using tiffpage::PageFits;
using tiffpage::RowBytes;
using tiffpage::TiffPtr;

// A page decoded through RGBA takes 4 bytes a pixel: fewer pixels than a stored page may have.
constexpr std::uint64_t kMaxDecodedPixels = 1ull << 26;
// The most libtiff may allocate in one call: a decoded strip of the largest page.
constexpr tmsize_t kMaxLibraryAlloc = tmsize_t{1} << 28;

[[noreturn]] void Fail(int number, const char* what) { throw ComponentError(number, what); }

struct OptionsFree {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};
using OptionsPtr = std::unique_ptr<TIFFOpenOptions, OptionsFree>;

// Damaged files are reported by the error raised, not by libtiff's messages.
int Quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Also bounds what libtiff allocates for one call, whatever a directory claims.
OptionsPtr ReadOptions() {
  OptionsPtr options(TIFFOpenOptionsAlloc());
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), Quiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), Quiet, nullptr);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kMaxLibraryAlloc);
  return options;
}

struct PageImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double widthPt = 0;
  double heightPt = 0;
  std::shared_ptr<Buffer> data;
  bool group4 = false;    // data is the page's Group 4 stream, else 1 bit per pixel, 0 = black
  bool blackIs1 = false;  // Group 4 data of a page whose photometric says 0 is black
};

template <class T>
T TagOr(TIFF* tiff, ttag_t tag, T fallback) {
  T value{};
  return TIFFGetField(tiff, tag, &value) == 1 ? value : fallback;
}

bool IsStoredGroup4(TIFF* tiff) {
  std::uint16_t photometric = 0;
  return TagOr<std::uint16_t>(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE) ==
             COMPRESSION_CCITTFAX4 &&
         TIFFNumberOfStrips(tiff) == 1 &&
         TagOr<std::uint16_t>(tiff, TIFFTAG_BITSPERSAMPLE, 1) == 1 &&
         TagOr<std::uint16_t>(tiff, TIFFTAG_SAMPLESPERPIXEL, 1) == 1 &&
         TagOr<std::uint16_t>(tiff, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB) == FILLORDER_MSB2LSB &&
         TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) == 1 &&
         (photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK);
}

// The stored strip, which must lie inside the file before it is given memory.
std::shared_ptr<Buffer> RawStrip(TIFF* tiff, std::uint64_t fileSize) {
  int error = 0;
  const std::uint64_t offset = TIFFGetStrileOffsetWithErr(tiff, 0, &error);
  const std::uint64_t bytes = error == 0 ? TIFFGetStrileByteCountWithErr(tiff, 0, &error) : 0;
  if (error != 0 || bytes == 0 || offset > fileSize || bytes > fileSize - offset)
    Fail(errnum::kOperationFailed, "page data outside the file");
  auto data = std::make_shared<Buffer>(bytes);
  if (TIFFReadRawStrip(tiff, 0, data->getBuffer(), static_cast<tmsize_t>(bytes)) !=
      static_cast<tmsize_t>(bytes))
    Fail(errnum::kOperationFailed, "cannot read page data");
  return data;
}

// Any page libtiff can read, thresholded at half brightness into 1-bit rows.
std::shared_ptr<Buffer> DecodedBits(TIFF* tiff, std::uint32_t width, std::uint32_t height) {
  if (std::uint64_t{width} * height > kMaxDecodedPixels)
    Fail(errnum::kOperationFailed, "page too large to decode");
  std::vector<std::uint32_t> rgba(static_cast<std::size_t>(width) * height);
  if (TIFFReadRGBAImageOriented(tiff, width, height, rgba.data(), ORIENTATION_TOPLEFT, 0) != 1)
    Fail(errnum::kOperationFailed, "cannot decode page");
  const std::size_t rowBytes = RowBytes(width);
  auto bits = std::make_shared<Buffer>(rowBytes * height);
  unsigned char* out = bits->getBuffer();
  std::fill(out, out + rowBytes * height, 0xFF);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint32_t pixel = rgba[static_cast<std::size_t>(y) * width + x];
      const std::uint32_t luma = tiffpage::kRedWeight * TIFFGetR(pixel) +
                                 tiffpage::kGreenWeight * TIFFGetG(pixel) +
                                 tiffpage::kBlueWeight * TIFFGetB(pixel);
      if (luma < tiffpage::kBlackBelow)
        out[y * rowBytes + x / 8] &= static_cast<unsigned char>(~(0x80 >> (x % 8)));
    }
  }
  return bits;
}

PageImage ReadPage(TIFF* tiff, std::uint64_t fileSize) {
  PageImage page;
  if (TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &page.width) != 1 ||
      TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &page.height) != 1 ||
      !PageFits(page.width, page.height))
    Fail(errnum::kOperationFailed, "page without a usable size");
  page.widthPt = page.width * 72.0 / DotsPerInch(tiff, TIFFTAG_XRESOLUTION);
  page.heightPt = page.height * 72.0 / DotsPerInch(tiff, TIFFTAG_YRESOLUTION);
  page.group4 = IsStoredGroup4(tiff);
  if (page.group4) {
    page.blackIs1 = TagOr<std::uint16_t>(tiff, TIFFTAG_PHOTOMETRIC, 0) == PHOTOMETRIC_MINISBLACK;
    page.data = RawStrip(tiff, fileSize);
  } else {
    page.data = DecodedBits(tiff, page.width, page.height);
  }
  return page;
}

using Object = QPDFObjectHandle;

// Sizes in points to four places; qpdf writes them with a point whatever the locale.
Object Points(double value) { return Object::newReal(value, 4); }

Object ImageStream(QPDF& pdf, const PageImage& page) {
  Object image = pdf.newStream();
  image.replaceDict(Object::parse(
      "<< /Type /XObject /Subtype /Image /ColorSpace /DeviceGray /BitsPerComponent 1 >>"));
  Object dict = image.getDict();
  dict.replaceKey("/Width", Object::newInteger(page.width));
  dict.replaceKey("/Height", Object::newInteger(page.height));
  if (page.group4) {
    Object parms = Object::parse("<< /K -1 >>");
    parms.replaceKey("/Columns", Object::newInteger(page.width));
    parms.replaceKey("/Rows", Object::newInteger(page.height));
    parms.replaceKey("/BlackIs1", Object::newBool(page.blackIs1));
    image.replaceStreamData(page.data, Object::newName("/CCITTFaxDecode"), parms);
  } else {
    image.replaceStreamData(page.data, Object::newNull(), Object::newNull());
  }
  return image;
}

// The image fills the page: its unit square scaled to the page's size in points.
void AddPage(QPDF& pdf, const PageImage& page) {
  Object width = Points(page.widthPt);
  Object height = Points(page.heightPt);
  Object pageDict = Object::parse("<< /Type /Page /Resources << /XObject << >> >> >>");
  Object mediaBox = Object::newArray();
  for (const Object& corner : {Object::newInteger(0), Object::newInteger(0), width, height})
    mediaBox.appendItem(corner);
  pageDict.replaceKey("/MediaBox", mediaBox);
  pageDict.getKey("/Resources").getKey("/XObject").replaceKey("/Im0", ImageStream(pdf, page));
  pageDict.replaceKey("/Contents", pdf.newStream("q " + width.unparse() + " 0 0 " +
                                                 height.unparse() + " 0 0 cm /Im0 Do Q"));
  pdf.addPage(pdf.makeIndirectObject(pageDict), false);
}

}  // namespace

ScanPdf::ScanPdf(const QString& tiffPath, int firstPage, int lastPage)
    : pdf_(std::make_unique<QPDF>()) {
  const OptionsPtr options = ReadOptions();
  // "m": plain reads, so a file shrinking under us cannot fault a mapping.
  TiffPtr tiff(TIFFOpenExt(QFile::encodeName(tiffPath).constData(), "rm", options.get()));
  if (!tiff) Fail(errnum::kFileNotFound, "cannot open scan file");
  struct stat status {};
  if (::fstat(TIFFFileno(tiff.get()), &status) != 0)
    Fail(errnum::kOperationFailed, "cannot read scan file");
  const auto fileSize = static_cast<std::uint64_t>(status.st_size);
  if (firstPage < 1 || lastPage < firstPage ||
      lastPage > static_cast<int>(TIFFNumberOfDirectories(tiff.get())))
    Fail(errnum::kInvalidPropertyValue, "pages not in scan file");
  pdf_->emptyPDF();
  for (int page = firstPage; page <= lastPage; ++page) {
    if (TIFFSetDirectory(tiff.get(), static_cast<tdir_t>(page - 1)) != 1 ||
        !scanfile::PageSound(TIFFFileno(tiff.get()), fileSize,
                             static_cast<std::uint32_t>(TIFFCurrentDirOffset(tiff.get()))))
      Fail(errnum::kOperationFailed, "cannot read page");
    AddPage(*pdf_, ReadPage(tiff.get(), fileSize));
  }
}

ScanPdf::~ScanPdf() = default;

void ScanPdf::WriteTo(const ByteSink& sink) {
  Pl_Function output("scan pdf", nullptr,
                     [&sink](const unsigned char* data, std::size_t size) { sink(data, size); });
  QPDFWriter writer(*pdf_);
  writer.setOutputPipeline(&output);
  writer.setObjectStreamMode(qpdf_o_generate);
  writer.write();
}

}  // namespace tamberlo
