/*
 * Builds the inputs and reads back the outputs of the fax tests: one-page PDFs made in memory with
 * qpdf, a temporary directory per test, a bilevel pixel buffer whose rows are padded to whole
 * bytes with the leftmost pixel in the top bit, and a reader that turns every directory of a TIFF
 * file into a StoredPage. ReadTiffPages walks the directories and hands each one to
 * ReadStoredPage. ReadStoredPage sizes its pixels through WhitePage, so Blacken and IsBlack index
 * them with the same row stride. The PDF builders share AddPage and WritePdf: each starts an empty
 * document, adds one page with a content stream and resources, and serializes it to a string.
 */
#include "fax_test_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <tiffio.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>
#include <sstream>
#include <utility>

namespace tamberlo::testing {
namespace {

// Used as the unique_ptr deleter, so the TIFF handle is closed on every return path, including
// after a failed EXPECT.
struct TiffCloser {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

// The value starts zeroed, and that zero is what is returned if libtiff writes nothing for the
// tag.
template <class T>
T Tag(TIFF* tiff, ttag_t tag) {
  T value{};
  TIFFGetFieldDefaulted(tiff, tag, &value);
  return value;
}

StoredPage ReadStoredPage(TIFF* tiff) {
  StoredPage page;
  page.compression = Tag<std::uint16_t>(tiff, TIFFTAG_COMPRESSION);
  page.photometric = Tag<std::uint16_t>(tiff, TIFFTAG_PHOTOMETRIC);
  page.fillOrder = Tag<std::uint16_t>(tiff, TIFFTAG_FILLORDER);
  page.resolutionUnit = Tag<std::uint16_t>(tiff, TIFFTAG_RESOLUTIONUNIT);
  page.strips = TIFFNumberOfStrips(tiff);
  page.pixels = WhitePage(
      Tag<std::uint32_t>(tiff, TIFFTAG_IMAGEWIDTH), Tag<std::uint32_t>(tiff, TIFFTAG_IMAGELENGTH),
      Tag<float>(tiff, TIFFTAG_XRESOLUTION), Tag<float>(tiff, TIFFTAG_YRESOLUTION));
  // Only strip 0's coded bytes are kept, sized by its stored byte count; the EXPECT fails the test
  // when fewer bytes are read.
  page.rawStrip.resize(TIFFGetStrileByteCount(tiff, 0));
  EXPECT_EQ(
      TIFFReadRawStrip(tiff, 0, page.rawStrip.data(), static_cast<tmsize_t>(page.rawStrip.size())),
      static_cast<tmsize_t>(page.rawStrip.size()));
  // Rows are padded to whole bytes: a width of 1728 gives 216 bytes, a width of 10 gives 2.
  const std::size_t rowBytes = (page.pixels.width + 7) / 8;
  const std::uint32_t rowsPerStrip = Tag<std::uint32_t>(tiff, TIFFTAG_ROWSPERSTRIP);
  for (std::uint32_t s = 0; s < page.strips; ++s) {
    const std::uint32_t first = s * rowsPerStrip;
    // The last strip may be short: with height 2200 and 1000 rows per strip, strip 2 starts at row
    // 2000 and decodes 200 rows into its own rows of pixels.bits.
    const std::uint32_t rows = std::min(rowsPerStrip, page.pixels.height - first);
    EXPECT_EQ(TIFFReadEncodedStrip(tiff, s, page.pixels.bits.data() + first * rowBytes,
                                   static_cast<tmsize_t>(rows * rowBytes)),
              static_cast<tmsize_t>(rows * rowBytes));
  }
  // With MinIsBlack a set bit is white, so every byte is inverted to keep 1 meaning black, as
  // StoredPage promises.
  if (page.photometric == PHOTOMETRIC_MINISBLACK)
    for (auto& byte : page.pixels.bits) byte = static_cast<std::uint8_t>(~byte);
  return page;
}

// Writes to memory and copies the buffer's bytes into the returned string.
std::string WritePdf(QPDF& pdf) {
  QPDFWriter writer(pdf);
  writer.setOutputMemory();
  writer.write();
  std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
  return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

// The default size is A4 in points. The page is made indirect before it is added, and false
// appends it after any existing pages.
void AddPage(QPDF& pdf, const std::string& content, QPDFObjectHandle resources,
             double widthPt = 595, double heightPt = 842) {
  QPDFObjectHandle page = QPDFObjectHandle::parse("<< /Type /Page >>");
  page.replaceKey(
      "/MediaBox",
      QPDFObjectHandle::newArray({QPDFObjectHandle::newInteger(0), QPDFObjectHandle::newInteger(0),
                                  QPDFObjectHandle::newReal(widthPt, 2),
                                  QPDFObjectHandle::newReal(heightPt, 2)}));
  page.replaceKey("/Resources", resources);
  page.replaceKey("/Contents", pdf.newStream(content));
  pdf.addPage(pdf.makeIndirectObject(page), false);
}

}  // namespace

TempDir::TempDir() {
  // mkdtemp replaces the XXXXXX in place inside pattern's buffer, so afterwards pattern holds the
  // path of the directory it created.
  std::string pattern = (std::filesystem::temp_directory_path() / "faxtest.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temp dir");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload keeps the destructor from throwing when removal fails or the directory
  // is already gone.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::vector<StoredPage> ReadTiffPages(const std::string& path) {
  std::vector<StoredPage> pages;
  std::unique_ptr<TIFF, TiffCloser> tiff(TIFFOpen(path.c_str(), "r"));
  EXPECT_TRUE(tiff) << path;
  // A file libtiff cannot open has already failed the test through the EXPECT above; the caller
  // then gets no pages.
  if (!tiff) return pages;
  // Opening makes the first directory current, so it is read before TIFFReadDirectory is asked for
  // the next; the loop stops once that call no longer returns 1.
  do {
    pages.push_back(ReadStoredPage(tiff.get()));
  } while (TIFFReadDirectory(tiff.get()) == 1);
  return pages;
}

int MakeFaxFile(const std::string& document, const std::string& faxPages,
                fax::FaxResolution resolution, fax::FaxCoding coding) {
  const int in = open(document.c_str(), O_RDONLY | O_CLOEXEC);
  // O_EXCL makes an existing faxPages file an error rather than overwriting it.
  const int out = open(faxPages.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  // Closer is built before the check below, so whichever descriptors did open are closed both when
  // the check throws and after MakeFaxPages returns; a -1 is skipped.
  struct Closer {
    int a, b;
    ~Closer() {
      if (a >= 0) close(a);
      if (b >= 0) close(b);
    }
  } closer{in, out};
  if (in < 0 || out < 0) throw std::runtime_error("cannot open " + document + " or " + faxPages);
  return fax::MakeFaxPages(in, out, resolution, coding);
}

BilevelPage WhitePage(std::uint32_t width, std::uint32_t height, float xDpi, float yDpi) {
  BilevelPage page;
  page.width = width;
  page.height = height;
  page.xDpi = xDpi;
  page.yDpi = yDpi;
  // All bits zero is all white. The cast to size_t makes the multiplication happen in size_t
  // rather than in 32 bits.
  page.bits.assign((width + 7) / 8 * static_cast<std::size_t>(height), 0);
  return page;
}

void Blacken(BilevelPage& page, std::uint32_t x, std::uint32_t y) {
  // Byte x/8 of row y, leftmost pixel in the top bit: x = 10 sets mask 0x20 in byte 1 of the row.
  // Nothing checks x or y against the page.
  page.bits[(page.width + 7) / 8 * y + x / 8] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
}

bool IsBlack(const BilevelPage& page, std::uint32_t x, std::uint32_t y) {
  return (page.bits[(page.width + 7) / 8 * y + x / 8] & (0x80u >> (x % 8))) != 0;
}

std::string DrawnPdf(const std::string& content, double widthPt, double heightPt) {
  QPDF pdf;
  pdf.emptyPDF();
  AddPage(pdf, content, QPDFObjectHandle::newDictionary(), widthPt, heightPt);
  return WritePdf(pdf);
}

std::string ManyTrianglesPdf() {
  std::string content;
  // Each of the 20000 triangles is moveto, two linetos, close and fill, with its corners wrapped
  // into 595 x 842 by the modulo; i = 1 gives "1 7 m 13 3 l 5 11 l h f".
  for (int i = 0; i < 20000; ++i)
    content += std::to_string(i % 595) + " " + std::to_string(i * 7 % 842) + " m " +
               std::to_string(i * 13 % 595) + " " + std::to_string(i * 3 % 842) + " l " +
               std::to_string(i * 5 % 595) + " " + std::to_string(i * 11 % 842) + " l h f\n";
  return DrawnPdf(content);
}

std::string PdfWithImages(const std::string& content) {
  QPDF pdf;
  pdf.emptyPDF();
  // The /XObject dictionary starts empty and the loop fills it.
  QPDFObjectHandle resources = QPDFObjectHandle::parse(
      "<< /XObject << >> /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> "
      ">>");
  // 1-bit grey samples: 0 is black.
  for (const auto& [name, sample] : {std::pair{"/Black", '\x00'}, std::pair{"/White", '\xff'}}) {
    // Eight bytes give an 8 x 8 image at 1 bit per sample, one byte per row: 0x00 makes every
    // sample black and 0xff every sample white.
    QPDFObjectHandle image = pdf.newStream(std::string(8, sample));
    image.replaceDict(QPDFObjectHandle::parse(
        "<< /Type /XObject /Subtype /Image /ColorSpace /DeviceGray /BitsPerComponent 1 "
        "/Width 8 /Height 8 >>"));
    resources.getKey("/XObject").replaceKey(name, image);
  }
  AddPage(pdf, content, resources);
  return WritePdf(pdf);
}

std::string ImagePdf(std::uint32_t width, std::uint32_t height, const std::string& samples) {
  QPDF pdf;
  pdf.emptyPDF();
  // The samples are stored unchanged, so the caller supplies rows already padded to whole bytes.
  QPDFObjectHandle image = pdf.newStream(samples);
  image.replaceDict(QPDFObjectHandle::parse(
      "<< /Type /XObject /Subtype /Image /ColorSpace /DeviceGray /BitsPerComponent 1 >>"));
  image.getDict().replaceKey("/Width", QPDFObjectHandle::newInteger(width));
  image.getDict().replaceKey("/Height", QPDFObjectHandle::newInteger(height));
  QPDFObjectHandle resources = QPDFObjectHandle::parse("<< /XObject << >> >>");
  resources.getKey("/XObject").replaceKey("/Im0", image);
  // The cm operator scales the image's unit square to the full 595 x 842 page.
  AddPage(pdf, "q 595 0 0 842 0 0 cm /Im0 Do Q", resources);
  return WritePdf(pdf);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  // The temporary stream is flushed and closed at the end of the statement, and write errors are
  // not reported.
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace tamberlo::testing
