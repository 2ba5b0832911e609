#include "platform/cups/scan_pdf.h"

#include <tiffio.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <qpdf/Buffer.hh>
#include <qpdf/Pl_Function.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>
#include <string>
#include <vector>

#include "common/component_error.h"

namespace tamberlo {
namespace {

struct TiffCloser {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// Pages without a usable resolution are taken as fax fine mode.
constexpr double kFallbackDpi = 200.0;

[[noreturn]] void Fail(int number, const char* what) { throw ComponentError(number, what); }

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

double Dpi(TIFF* tiff, ttag_t tag) {
  const float value = TagOr<float>(tiff, tag, 0.0f);
  const auto unit = TagOr<std::uint16_t>(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  if (!(value > 0.0f) || unit == RESUNIT_NONE) return kFallbackDpi;
  return unit == RESUNIT_CENTIMETER ? value * 2.54 : value;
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

std::shared_ptr<Buffer> RawStrip(TIFF* tiff) {
  std::uint64_t* counts = nullptr;
  if (TIFFGetField(tiff, TIFFTAG_STRIPBYTECOUNTS, &counts) != 1 || counts == nullptr)
    Fail(errnum::kOperationFailed, "page without strip sizes");
  auto data = std::make_shared<Buffer>(counts[0]);
  if (TIFFReadRawStrip(tiff, 0, data->getBuffer(), static_cast<tmsize_t>(counts[0])) !=
      static_cast<tmsize_t>(counts[0]))
    Fail(errnum::kOperationFailed, "cannot read page data");
  return data;
}

// Any page libtiff can read, thresholded at half brightness into 1-bit rows.
std::shared_ptr<Buffer> DecodedBits(TIFF* tiff, std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint32_t> rgba(static_cast<std::size_t>(width) * height);
  if (TIFFReadRGBAImageOriented(tiff, width, height, rgba.data(), ORIENTATION_TOPLEFT, 0) != 1)
    Fail(errnum::kOperationFailed, "cannot decode page");
  const std::size_t rowBytes = (width + 7) / 8;
  auto bits = std::make_shared<Buffer>(rowBytes * height);
  unsigned char* out = bits->getBuffer();
  std::fill(out, out + rowBytes * height, 0xFF);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint32_t pixel = rgba[static_cast<std::size_t>(y) * width + x];
      const unsigned luma = 299 * TIFFGetR(pixel) + 587 * TIFFGetG(pixel) + 114 * TIFFGetB(pixel);
      if (luma < 128 * 1000)
        out[y * rowBytes + x / 8] &= static_cast<unsigned char>(~(0x80 >> (x % 8)));
    }
  }
  return bits;
}

PageImage ReadPage(TIFF* tiff) {
  PageImage page;
  if (TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &page.width) != 1 ||
      TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &page.height) != 1 || page.width == 0 ||
      page.height == 0)
    Fail(errnum::kOperationFailed, "page without size");
  page.widthPt = page.width * 72.0 / Dpi(tiff, TIFFTAG_XRESOLUTION);
  page.heightPt = page.height * 72.0 / Dpi(tiff, TIFFTAG_YRESOLUTION);
  page.group4 = IsStoredGroup4(tiff);
  if (page.group4) {
    page.blackIs1 = TagOr<std::uint16_t>(tiff, TIFFTAG_PHOTOMETRIC, 0) == PHOTOMETRIC_MINISBLACK;
    page.data = RawStrip(tiff);
  } else {
    page.data = DecodedBits(tiff, page.width, page.height);
  }
  return page;
}

// PDF numbers take a point whatever the locale (printf's would follow LC_NUMERIC).
std::string Number(double value) {
  char text[32];
  const std::to_chars_result end =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 4);
  return std::string(text, end.ptr);
}

QPDFObjectHandle ImageStream(QPDF& pdf, const PageImage& page) {
  const std::string w = std::to_string(page.width);
  const std::string h = std::to_string(page.height);
  QPDFObjectHandle image = pdf.newStream();
  image.replaceDict(QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Image /Width " + w +
                                            " /Height " + h +
                                            " /ColorSpace /DeviceGray /BitsPerComponent 1 >>"));
  if (page.group4) {
    image.replaceStreamData(
        page.data, QPDFObjectHandle::newName("/CCITTFaxDecode"),
        QPDFObjectHandle::parse("<< /K -1 /Columns " + w + " /Rows " + h + " /BlackIs1 " +
                                (page.blackIs1 ? "true" : "false") + " >>"));
  } else {
    image.replaceStreamData(page.data, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
  }
  return image;
}

void AddPage(QPDF& pdf, const PageImage& page) {
  const std::string w = Number(page.widthPt);
  const std::string h = Number(page.heightPt);
  QPDFObjectHandle pageDict = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 " + w + " " +
                                                      h + "] /Resources << /XObject << >> >> >>");
  pageDict.getKey("/Resources").getKey("/XObject").replaceKey("/Im0", ImageStream(pdf, page));
  pageDict.replaceKey("/Contents", pdf.newStream("q " + w + " 0 0 " + h + " 0 0 cm /Im0 Do Q"));
  pdf.addPage(pdf.makeIndirectObject(pageDict), false);
}

}  // namespace

ScanPdf::ScanPdf(const QString& tiffPath, int firstPage, int lastPage)
    : pdf_(std::make_unique<QPDF>()) {
  TiffPtr tiff(TIFFOpen(tiffPath.toLocal8Bit().constData(), "r"));
  if (!tiff) Fail(errnum::kFileNotFound, "cannot open scan file");
  if (firstPage < 1 || lastPage < firstPage ||
      lastPage > static_cast<int>(TIFFNumberOfDirectories(tiff.get())))
    Fail(errnum::kInvalidPropertyValue, "pages not in scan file");
  pdf_->emptyPDF();
  for (int page = firstPage; page <= lastPage; ++page) {
    if (TIFFSetDirectory(tiff.get(), static_cast<tdir_t>(page - 1)) != 1)
      Fail(errnum::kOperationFailed, "cannot read page");
    AddPage(*pdf_, ReadPage(tiff.get()));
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
