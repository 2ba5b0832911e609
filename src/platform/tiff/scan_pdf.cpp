#include "platform/tiff/scan_pdf.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <zlib.h>

#include <QFile>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <memory>
#include <charconv>
#include <string>
#include <string_view>
#include <vector>

#include "common/component_error.h"
#include "common/fd_io.h"
#include "common/tiff_handle.h"
#include "common/unique_fd.h"
#include "platform/tiff/tiff_layout.h"
#include "platform/tiff/tiff_page.h"

namespace tamberlo {
namespace {

using tiffpage::DotsPerInch;
using tiffpage::PageFits;
using tiffpage::RowBytes;

// A page decoded through RGBA takes 4 bytes a pixel: fewer pixels than a stored page may have.
constexpr std::uint64_t kMaxDecodedPixels = 1ull << 26;
// The most libtiff may allocate in one call: a decoded strip of the largest page.
constexpr tmsize_t kMaxLibraryAlloc = tmsize_t{1} << 28;

[[noreturn]] void Fail(int number, const char* what) { throw ComponentError(number, what); }

// What a page's image needs before its data is read. A Group 4 page's data is read while the PDF
// is written, one page at a time, so memory stays flat however many pages a scan has; any other
// page is decoded at once, while its directory is the current one, and kept compressed.
struct PageImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double widthPt = 0;
  double heightPt = 0;
  bool group4 = false;    // the data is the page's Group 4 strip, else 1 bit per pixel, 0 = black
  bool blackIs1 = false;  // Group 4 data of a page whose photometric says 0 is black
  std::uint64_t stripOffset = 0;  // where the Group 4 strip lies, checked to be inside the file
  std::uint64_t stripBytes = 0;
  std::string bits;  // a decoded page's rows, deflated
};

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

// A decoded page is kept deflated until it is written: a tenth of its rows or less.
std::string Deflated(const std::string& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string packed(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()),
                Z_DEFAULT_COMPRESSION) != Z_OK)
    Fail(errnum::kOperationFailed, "cannot compress page");
  packed.resize(size);
  return packed;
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

// Pieces of the PDF reach the sink in blocks of about this size.
constexpr std::size_t kOutputBlock = std::size_t{1} << 16;

// The PDF as it goes out: collects small pieces into blocks for the sink and counts the bytes,
// so that every object's offset is known for the cross-reference table.
class PdfOut {
 public:
  explicit PdfOut(const ByteSink& sink)
      : sink_(sink), block_(std::make_unique<char[]>(kOutputBlock)) {}

  void Put(std::string_view text) {
    if (used_ + text.size() > kOutputBlock) Flush();
    if (text.size() >= kOutputBlock) {
      sink_(reinterpret_cast<const unsigned char*>(text.data()), text.size());
      sent_ += text.size();
    } else {
      std::memcpy(block_.get() + used_, text.data(), text.size());
      used_ += text.size();
    }
  }

  // Where the next size bytes (at most a block) go when written in place, as page data read
  // straight from the scan file is; Commit(size) then takes them.
  char* Room(std::size_t size) {
    if (used_ + size > kOutputBlock) Flush();
    return block_.get() + used_;
  }
  void Commit(std::size_t size) { used_ += size; }

  void Flush() {
    if (used_ == 0) return;
    sink_(reinterpret_cast<const unsigned char*>(block_.get()), used_);
    sent_ += used_;
    used_ = 0;
  }

  std::uint64_t Offset() const { return sent_ + used_; }

 private:
  const ByteSink& sink_;
  std::unique_ptr<char[]> block_;
  std::size_t used_ = 0;
  std::uint64_t sent_ = 0;
};

}  // namespace

// The open scan file, read page by page as the writer asks for each image's data.
class ScanPdf::PageSource {
 public:
  PageSource(const QString& tiffPath, int first, int last)
      : pagesChecked_(RequireSoundPages(tiffPath, first, last)) {
    const TiffOptionsPtr options = QuietTiffOptions(kMaxLibraryAlloc);
    // "m": plain reads, so a file shrinking under us cannot fault a mapping.
    tiff_.reset(TIFFOpenExt(QFile::encodeName(tiffPath).constData(), "rm", options.get()));
    if (!tiff_) Fail(errnum::kFileNotFound, "cannot open scan file");
    struct stat status {};
    if (::fstat(TIFFFileno(tiff_.get()), &status) != 0)
      Fail(errnum::kOperationFailed, "cannot read scan file");
    fileSize_ = static_cast<std::uint64_t>(status.st_size);
  }

  // Pages first..last, read in one pass along the file's chain of directories.
  void Describe(int first, int last) {
    if (first < 1 || last < first || last > static_cast<int>(TIFFNumberOfDirectories(tiff_.get())))
      Fail(errnum::kInvalidPropertyValue, "pages not in scan file");
    for (int page = first; page <= last; ++page) {
      const bool reached = page == first
                               ? TIFFSetDirectory(tiff_.get(), static_cast<tdir_t>(page - 1)) == 1
                               : TIFFReadDirectory(tiff_.get()) == 1;
      if (!reached ||
          (!pagesChecked_ &&
           !scanfile::PageSound(TIFFFileno(tiff_.get()), fileSize_,
                                static_cast<std::uint32_t>(TIFFCurrentDirOffset(tiff_.get())))))
        Fail(errnum::kOperationFailed, "cannot read page");
      pages_.push_back(DescribePage(tiff_.get(), fileSize_));
      PageImage& image = pages_.back();
      if (!image.group4) image.bits = Deflated(DecodedBits(tiff_.get(), image.width, image.height));
    }
  }

  const std::vector<PageImage>& Pages() const { return pages_; }

  // A Group 4 page's strip into out, a block at most at a time: never held whole.
  void CopyStrip(const PageImage& page, PdfOut& out) {
    for (std::uint64_t done = 0; done < page.stripBytes;) {
      const std::size_t part = std::min<std::uint64_t>(kOutputBlock, page.stripBytes - done);
      if (!ReadAllAt(TIFFFileno(tiff_.get()), out.Room(part), part, page.stripOffset + done))
        Fail(errnum::kOperationFailed, "cannot read page data");
      out.Commit(part);
      done += part;
    }
  }

 private:
  bool pagesChecked_;  // by our own reader, before libtiff opened the file
  TiffPtr tiff_;
  std::uint64_t fileSize_ = 0;
  std::vector<PageImage> pages_;
};

namespace {

// Numbers as PDF writes them, whatever the program's locale.
std::string Integer(std::uint64_t value) {
  std::array<char, 24> text{};
  return {text.data(), std::to_chars(text.data(), text.data() + text.size(), value).ptr};
}

// Sizes in points to four places, without trailing zeros.
std::string Points(double value) {
  std::array<char, 64> text{};
  const auto end =
      std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, 4).ptr;
  std::string number(text.data(), end);
  number.erase(number.find_last_not_of('0') + 1);
  if (number.back() == '.') number.pop_back();
  return number;
}

std::string Reference(int object) { return Integer(static_cast<std::uint64_t>(object)) + " 0 R"; }

// Objects 1 and 2 are the catalog and the page tree; each page then takes three: the page, its
// image and its contents.
constexpr int kCatalog = 1;
constexpr int kPageTree = 2;
constexpr int kObjectsPerPage = 3;
int PageObject(std::size_t index) { return 3 + kObjectsPerPage * static_cast<int>(index); }

// Opens object number at the current offset, noted for the cross-reference table.
void BeginObject(PdfOut& out, std::vector<std::uint64_t>& offsets, int number) {
  offsets[static_cast<std::size_t>(number) - 1] = out.Offset();
  out.Put(Integer(static_cast<std::uint64_t>(number)) + " 0 obj\n");
}

std::string ImageDictionary(const PageImage& page, std::uint64_t length) {
  const std::string width = Integer(page.width);
  const std::string height = Integer(page.height);
  std::string dict = "<</Type/XObject/Subtype/Image/Width " + width + "/Height " + height +
                     "/ColorSpace/DeviceGray/BitsPerComponent 1";
  if (page.group4)
    dict += "/Filter/CCITTFaxDecode/DecodeParms<</K -1/Columns " + width + "/Rows " + height +
            "/BlackIs1 " + (page.blackIs1 ? "true" : "false") + ">>";
  else
    dict += "/Filter/FlateDecode";
  return dict + "/Length " + Integer(length) + ">>";
}

// The page's three objects; the image's data comes from the scan file as it is written.
void WritePage(PdfOut& out, std::vector<std::uint64_t>& offsets, ScanPdf::PageSource& source,
               const PageImage& page, int number) {
  const std::string width = Points(page.widthPt);
  const std::string height = Points(page.heightPt);
  BeginObject(out, offsets, number);
  out.Put("<</Type/Page/Parent " + Reference(kPageTree) + "/MediaBox[0 0 " + width + " " + height +
          "]/Resources<</XObject<</Im0 " + Reference(number + 1) + ">>>>/Contents " +
          Reference(number + 2) + ">>\nendobj\n");
  BeginObject(out, offsets, number + 1);
  const std::uint64_t length = page.group4 ? page.stripBytes : page.bits.size();
  out.Put(ImageDictionary(page, length) + "stream\n");
  if (page.group4)
    source.CopyStrip(page, out);
  else
    out.Put(page.bits);
  out.Put("\nendstream\nendobj\n");
  // The image fills the page: its unit square scaled to the page's size in points.
  const std::string contents = "q " + width + " 0 0 " + height + " 0 0 cm /Im0 Do Q";
  BeginObject(out, offsets, number + 2);
  out.Put("<</Length " + Integer(contents.size()) + ">>stream\n" + contents +
          "\nendstream\nendobj\n");
}

void WritePageTree(PdfOut& out, std::vector<std::uint64_t>& offsets, std::size_t pages) {
  BeginObject(out, offsets, kPageTree);
  out.Put("<</Type/Pages/Count " + Integer(pages) + "/Kids[");
  for (std::size_t index = 0; index < pages; ++index)
    out.Put(Reference(PageObject(index)) + (index + 1 < pages ? " " : ""));
  out.Put("]>>\nendobj\n");
  BeginObject(out, offsets, kCatalog);
  out.Put("<</Type/Catalog/Pages " + Reference(kPageTree) + ">>\nendobj\n");
}

// Entries of exactly 20 bytes each, as the format requires.
void WriteCrossReference(PdfOut& out, const std::vector<std::uint64_t>& offsets) {
  const std::uint64_t start = out.Offset();
  out.Put("xref\n0 " + Integer(offsets.size() + 1) + "\n0000000000 65535 f \n");
  for (const std::uint64_t offset : offsets) {
    const std::string digits = Integer(offset);
    out.Put(std::string(10 - std::min<std::size_t>(10, digits.size()), '0') + digits +
            " 00000 n \n");
  }
  out.Put("trailer\n<</Size " + Integer(offsets.size() + 1) + "/Root " + Reference(kCatalog) +
          ">>\nstartxref\n" + Integer(start) + "\n%%EOF\n");
}

}  // namespace

ScanPdf::ScanPdf(const QString& tiffPath, int firstPage, int lastPage)
    : source_(std::make_unique<PageSource>(tiffPath, firstPage, lastPage)) {
  source_->Describe(firstPage, lastPage);
}

ScanPdf::~ScanPdf() = default;

// Each page's objects are written as its data is read, so memory stays flat however many pages
// there are; only the objects' offsets are kept, for the table at the end.
void ScanPdf::WriteTo(const ByteSink& sink) {
  // A page that cannot be read while it is written may reach us as an allocation failure.
  AsComponentError(errnum::kOperationFailed, [this, &sink] {
    PdfOut out(sink);
    const std::vector<PageImage>& pages = source_->Pages();
    std::vector<std::uint64_t> offsets(2 + kObjectsPerPage * pages.size());
    // The comment's bytes above 127 mark the file as binary for whatever carries it.
    out.Put("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    for (std::size_t index = 0; index < pages.size(); ++index)
      WritePage(out, offsets, *source_, pages[index], PageObject(index));
    WritePageTree(out, offsets, pages.size());
    WriteCrossReference(out, offsets);
    out.Flush();
  });
}

}  // namespace tamberlo
