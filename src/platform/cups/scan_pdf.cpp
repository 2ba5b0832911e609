#include "platform/cups/scan_pdf.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <tiffio.h>

#include <QFile>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdint>
#include <memory>
#include <qpdf/Pipeline.hh>
#include <qpdf/Pl_Function.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>
#include <string>
#include <vector>

#include "common/component_error.h"
#include "common/unique_fd.h"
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

// What a page's image needs before its data is read. A Group 4 page's data is read while the PDF
// is written, one page at a time, so memory stays flat however many pages a scan has; any other
// page is decoded at once, while its directory is the current one.
struct PageImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double widthPt = 0;
  double heightPt = 0;
  bool group4 = false;    // the data is the page's Group 4 strip, else 1 bit per pixel, 0 = black
  bool blackIs1 = false;  // Group 4 data of a page whose photometric says 0 is black
  std::uint64_t stripOffset = 0;  // where the Group 4 strip lies, checked to be inside the file
  std::uint64_t stripBytes = 0;
  std::string bits;  // a decoded page's rows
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

// Where the stored strip lies; it must lie inside the file before it is ever read.
void LocateStrip(TIFF* tiff, std::uint64_t fileSize, PageImage& page) {
  int error = 0;
  page.stripOffset = TIFFGetStrileOffsetWithErr(tiff, 0, &error);
  page.stripBytes = error == 0 ? TIFFGetStrileByteCountWithErr(tiff, 0, &error) : 0;
  if (error != 0 || page.stripBytes == 0 || page.stripOffset > fileSize ||
      page.stripBytes > fileSize - page.stripOffset)
    Fail(errnum::kOperationFailed, "page data outside the file");
}

// Any page libtiff can read, thresholded at half brightness into 1-bit rows.
std::string DecodedBits(TIFF* tiff, std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint32_t> rgba(static_cast<std::size_t>(width) * height);
  if (TIFFReadRGBAImageOriented(tiff, width, height, rgba.data(), ORIENTATION_TOPLEFT, 0) != 1)
    Fail(errnum::kOperationFailed, "cannot decode page");
  const std::size_t rowBytes = RowBytes(width);
  std::string bits(rowBytes * height, '\xFF');
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint32_t pixel = rgba[static_cast<std::size_t>(y) * width + x];
      const std::uint32_t luma = tiffpage::kRedWeight * TIFFGetR(pixel) +
                                 tiffpage::kGreenWeight * TIFFGetG(pixel) +
                                 tiffpage::kBlueWeight * TIFFGetB(pixel);
      if (luma < tiffpage::kBlackBelow)
        bits[y * rowBytes + x / 8] &= static_cast<char>(~(0x80 >> (x % 8)));
    }
  }
  return bits;
}

// The page the file's current directory describes; checks what can be checked before its data
// is read.
PageImage DescribePage(TIFF* tiff, std::uint64_t fileSize) {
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
    LocateStrip(tiff, fileSize, page);
  } else if (std::uint64_t{page.width} * page.height > kMaxDecodedPixels) {
    Fail(errnum::kOperationFailed, "page too large to decode");
  }
  return page;
}

// libtiff reads a directory whole, filling in every strip it claims, before anything of ours can
// look at it: the first page (read when libtiff opens the file) and pages first..last are checked
// with our own reader beforehand. A file our reader cannot follow is left to libtiff to refuse,
// and pages it does not reach are checked as libtiff reaches them; false then.
bool RequireSoundPages(const QString& tiffPath, int first, int last) {
  const UniqueFd fd(::open(QFile::encodeName(tiffPath).constData(), O_RDONLY | O_CLOEXEC));
  struct stat status {};
  if (!fd.Valid() || ::fstat(fd.Get(), &status) != 0) return false;
  const auto fileSize = static_cast<std::uint64_t>(status.st_size);
  const auto chain = scanfile::ReadChain(fd.Get(), fileSize);
  if (!chain) return false;
  const int count = static_cast<int>(chain->size());
  const auto requireSound = [&](int page) {
    if (!scanfile::PageSound(fd.Get(), fileSize, (*chain)[static_cast<std::size_t>(page) - 1].ifd))
      Fail(errnum::kOperationFailed, "cannot read page");
  };
  if (count >= 1) requireSound(1);
  for (int page = std::max(first, 2); page <= std::min(last, count); ++page) requireSound(page);
  return last <= count;
}

}  // namespace

// The open scan file, read page by page as the writer asks for each image's data.
class ScanPdf::PageSource {
 public:
  PageSource(const QString& tiffPath, int first, int last)
      : pagesChecked_(RequireSoundPages(tiffPath, first, last)) {
    const OptionsPtr options = ReadOptions();
    // "m": plain reads, so a file shrinking under us cannot fault a mapping.
    tiff_.reset(TIFFOpenExt(QFile::encodeName(tiffPath).constData(), "rm", options.get()));
    if (!tiff_) Fail(errnum::kFileNotFound, "cannot open scan file");
    struct stat status {};
    if (::fstat(TIFFFileno(tiff_.get()), &status) != 0)
      Fail(errnum::kOperationFailed, "cannot read scan file");
    fileSize_ = static_cast<std::uint64_t>(status.st_size);
  }

  // Pages first..last, read in one pass along the file's chain of directories.
  std::vector<PageImage> Describe(int first, int last) {
    if (first < 1 || last < first ||
        last > static_cast<int>(TIFFNumberOfDirectories(tiff_.get())))
      Fail(errnum::kInvalidPropertyValue, "pages not in scan file");
    std::vector<PageImage> pages;
    for (int page = first; page <= last; ++page) {
      const bool reached = page == first
                               ? TIFFSetDirectory(tiff_.get(), static_cast<tdir_t>(page - 1)) == 1
                               : TIFFReadDirectory(tiff_.get()) == 1;
      if (!reached ||
          (!pagesChecked_ &&
           !scanfile::PageSound(TIFFFileno(tiff_.get()), fileSize_,
                                static_cast<std::uint32_t>(TIFFCurrentDirOffset(tiff_.get())))))
        Fail(errnum::kOperationFailed, "cannot read page");
      pages.push_back(DescribePage(tiff_.get(), fileSize_));
      if (!pages.back().group4)
        pages.back().bits = DecodedBits(tiff_.get(), pages.back().width, pages.back().height);
    }
    return pages;
  }

  // A Group 4 page's strip into pipeline, through a small buffer: never held whole.
  void CopyStrip(const PageImage& page, Pipeline* pipeline) {
    std::array<unsigned char, 1 << 16> buffer{};
    for (std::uint64_t done = 0; done < page.stripBytes;) {
      const std::size_t part = std::min<std::uint64_t>(buffer.size(), page.stripBytes - done);
      if (!tiffpage::ReadAll(TIFFFileno(tiff_.get()), buffer.data(), part,
                             page.stripOffset + done))
        Fail(errnum::kOperationFailed, "cannot read page data");
      pipeline->write(buffer.data(), part);
      done += part;
    }
  }

 private:
  bool pagesChecked_;  // by our own reader, before libtiff opened the file
  TiffPtr tiff_;
  std::uint64_t fileSize_ = 0;
};

namespace {

using Object = QPDFObjectHandle;

// Sizes in points to four places; qpdf writes them with a point whatever the locale.
Object Points(double value) { return Object::newReal(value, 4); }

std::function<void(Pipeline*)> Provider(ScanPdf::PageSource& source, const PageImage& page) {
  return [&source, page](Pipeline* pipeline) { source.CopyStrip(page, pipeline); };
}

Object ImageStream(QPDF& pdf, ScanPdf::PageSource& source, const PageImage& page) {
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
    image.replaceStreamData(Provider(source, page), Object::newName("/CCITTFaxDecode"), parms);
  } else {
    image.replaceStreamData(page.bits, Object::newNull(), Object::newNull());
  }
  return image;
}

// The image fills the page: its unit square scaled to the page's size in points.
void AddPage(QPDF& pdf, ScanPdf::PageSource& source, const PageImage& page) {
  Object width = Points(page.widthPt);
  Object height = Points(page.heightPt);
  Object pageDict = Object::parse("<< /Type /Page /Resources << /XObject << >> >> >>");
  Object mediaBox = Object::newArray();
  for (const Object& corner : {Object::newInteger(0), Object::newInteger(0), width, height})
    mediaBox.appendItem(corner);
  pageDict.replaceKey("/MediaBox", mediaBox);
  pageDict.getKey("/Resources").getKey("/XObject").replaceKey("/Im0", ImageStream(pdf, source, page));
  pageDict.replaceKey("/Contents", pdf.newStream("q " + width.unparse() + " 0 0 " +
                                                 height.unparse() + " 0 0 cm /Im0 Do Q"));
  pdf.addPage(pdf.makeIndirectObject(pageDict), false);
}

}  // namespace

ScanPdf::ScanPdf(const QString& tiffPath, int firstPage, int lastPage)
    : source_(std::make_unique<PageSource>(tiffPath, firstPage, lastPage)), pdf_(std::make_unique<QPDF>()) {
  pdf_->emptyPDF();
  for (const PageImage& page : source_->Describe(firstPage, lastPage))
    AddPage(*pdf_, *source_, page);
}

ScanPdf::~ScanPdf() = default;

void ScanPdf::WriteTo(const ByteSink& sink) {
  Pl_Function output("scan pdf", nullptr,
                     [&sink](const unsigned char* data, std::size_t size) { sink(data, size); });
  QPDFWriter writer(*pdf_);
  writer.setOutputPipeline(&output);
  writer.setObjectStreamMode(qpdf_o_generate);
  // A page that cannot be read while it is written may reach us as the library's own error.
  AsComponentError(errnum::kOperationFailed, [&writer] { writer.write(); });
}

}  // namespace tamberlo
