#include "platform/tiff/scan_pdf.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <clocale>
#include <cstdlib>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <string>
#include <utility>
#include <vector>

#include "bilevel_tiff.h"
#include "common/component_error.h"

namespace tamberlo {
namespace {

using testing::BilevelPage;
using testing::TextLikePage;

std::string PdfOf(const QString& tiffPath, int firstPage, int lastPage) {
  std::string pdf;
  ScanPdf(tiffPath, firstPage, lastPage)
      .WriteTo([&pdf](const unsigned char* data, std::size_t size) {
        pdf.append(reinterpret_cast<const char*>(data), size);
      });
  return pdf;
}

// What we write, parsed by an independent reader that must find nothing to repair: a wrong
// offset or length makes qpdf rebuild the table and warn.
class ParsedPdf {
 public:
  explicit ParsedPdf(std::string bytes) : bytes_(std::move(bytes)) {
    pdf_.setSuppressWarnings(true);
    pdf_.processMemoryFile("scan.pdf", bytes_.data(), bytes_.size());
  }
  ~ParsedPdf() { EXPECT_FALSE(pdf_.anyWarnings()) << "qpdf repaired the PDF"; }
  std::vector<QPDFPageObjectHelper> Pages() { return QPDFPageDocumentHelper(pdf_).getAllPages(); }

 private:
  std::string bytes_;  // qpdf reads from it for as long as pdf_ lives
  QPDF pdf_;
};

std::string RawStrip(const std::string& tiffPath, int page) {
  TIFF* tiff = TIFFOpen(tiffPath.c_str(), "r");
  std::string data;
  if (tiff != nullptr && TIFFSetDirectory(tiff, static_cast<tdir_t>(page - 1)) == 1) {
    data.resize(static_cast<std::size_t>(TIFFRawStripSize(tiff, 0)));
    TIFFReadRawStrip(tiff, 0, data.data(), static_cast<tmsize_t>(data.size()));
  }
  TIFFClose(tiff);
  return data;
}

std::string StreamData(QPDFObjectHandle stream) {
  const std::shared_ptr<Buffer> raw = stream.getRawStreamData();
  return std::string(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
}

class ScanPdfTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BilevelPage stripped = TextLikePage(600, 400, 300, 300, 3);
    stripped.rowsPerStrip = 64;  // several strips: decoded, not passed through
    BilevelPage blackIs0 = TextLikePage(1728, 300, 200, 200, 4);
    blackIs0.storedBlackIs0 = true;
    pages_ = {TextLikePage(1728, 2200, 200, 200, 1), TextLikePage(1728, 1100, 204, 98, 2), stripped,
              blackIs0};
    testing::WriteBilevelTiff(tiffPath_.toStdString(), pages_);
  }

  QTemporaryDir dir_;
  QString tiffPath_ = dir_.filePath("scan.tif");
  std::vector<BilevelPage> pages_;
};

TEST_F(ScanPdfTest, OnePagePerTiffPageSizedFromItsResolution) {
  ParsedPdf pdf(PdfOf(tiffPath_, 1, 4));
  std::vector<QPDFPageObjectHelper> pages = pdf.Pages();
  ASSERT_EQ(pages.size(), 4u);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE(i);
    const QPDFObjectHandle::Rectangle box = pages[i].getMediaBox().getArrayAsRectangle();
    EXPECT_NEAR(box.urx - box.llx, pages_[i].width * 72.0 / pages_[i].xDpi, 0.01);
    EXPECT_NEAR(box.ury - box.lly, pages_[i].height * 72.0 / pages_[i].yDpi, 0.01);
    const auto images = pages[i].getImages();
    ASSERT_EQ(images.size(), 1u);
    QPDFObjectHandle image = images.begin()->second;
    EXPECT_EQ(image.getDict().getKey("/Width").getIntValue(), pages_[i].width);
    EXPECT_EQ(image.getDict().getKey("/Height").getIntValue(), pages_[i].height);
    EXPECT_EQ(image.getDict().getKey("/BitsPerComponent").getIntValue(), 1);
    // The image is drawn over the whole page.
    const std::string contents = StreamData(pages[i].getObjectHandle().getKey("/Contents"));
    EXPECT_NE(contents.find("/Im0 Do"), std::string::npos) << contents;
  }
  // The one-strip Group 4 pages travel as stored, byte for byte, with what decoding them needs.
  for (int page : {1, 2, 4}) {
    SCOPED_TRACE(page);
    QPDFObjectHandle image = pages[page - 1].getImages().begin()->second;
    EXPECT_TRUE(image.getDict().getKey("/Filter").isNameAndEquals("/CCITTFaxDecode"));
    QPDFObjectHandle parms = image.getDict().getKey("/DecodeParms");
    EXPECT_EQ(parms.getKey("/K").getIntValue(), -1);
    EXPECT_EQ(parms.getKey("/Columns").getIntValue(), pages_[page - 1].width);
    EXPECT_EQ(parms.getKey("/Rows").getIntValue(), pages_[page - 1].height);
    EXPECT_EQ(parms.getKey("/BlackIs1").getBoolValue(), pages_[page - 1].storedBlackIs0);
    EXPECT_EQ(StreamData(image), RawStrip(tiffPath_.toStdString(), page));
  }
  // The page in several strips is stored again, compressed, every row of it: in the image's
  // gray 0 is black, where the test's pages say 1.
  QPDFObjectHandle image = pages[2].getImages().begin()->second;
  EXPECT_TRUE(image.getDict().getKey("/Filter").isNameAndEquals("/FlateDecode"));
  const std::shared_ptr<Buffer> rows = image.getStreamData(qpdf_dl_generalized);
  std::string expected(pages_[2].bits.begin(), pages_[2].bits.end());
  for (char& byte : expected) byte = static_cast<char>(~byte);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rows->getBuffer()), rows->getSize()),
            expected);
}

// qpdf's own check of the whole file: structure, table and every stream's encoding.
TEST_F(ScanPdfTest, QpdfCheckFindsNoFault) {
  QFile out(dir_.filePath("scan.pdf"));
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  ScanPdf(tiffPath_, 1, 4).WriteTo([&out](const unsigned char* data, std::size_t size) {
    out.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
  });
  out.close();
  QProcess check;
  check.start("qpdf", {"--check", out.fileName()});
  ASSERT_TRUE(check.waitForFinished());
  EXPECT_EQ(check.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(check.exitCode(), 0) << check.readAll().toStdString();
}

// Page sizes keep a decimal point under a locale whose decimal separator is a comma. The locale
// is built into the build tree, as the machine need not have it.
TEST_F(ScanPdfTest, NumbersIgnoreTheLocale) {
  ASSERT_EQ(::setenv("LOCPATH", TAMBERLO_TEST_LOCALES, 1), 0);
  const std::string before = std::setlocale(LC_ALL, nullptr);
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
  ASSERT_STREQ(std::localeconv()->decimal_point, ",");
  std::string bytes;
  const bool written = IgnoringErrors([&] { bytes = PdfOf(tiffPath_, 2, 2); });
  std::setlocale(LC_ALL, before.c_str());
  ::unsetenv("LOCPATH");
  ASSERT_TRUE(written);
  ParsedPdf pdf(bytes);
  const QPDFObjectHandle::Rectangle box = pdf.Pages().at(0).getMediaBox().getArrayAsRectangle();
  EXPECT_NEAR(box.urx, 1728 * 72.0 / 204, 0.0001);
  EXPECT_NEAR(box.ury, 1100 * 72.0 / 98, 0.0001);
}

TEST_F(ScanPdfTest, TakesOnlyTheGivenPages) {
  ParsedPdf pdf(PdfOf(tiffPath_, 2, 2));
  std::vector<QPDFPageObjectHelper> pages = pdf.Pages();
  ASSERT_EQ(pages.size(), 1u);
  QPDFObjectHandle image = pages[0].getImages().begin()->second;
  EXPECT_EQ(StreamData(image), RawStrip(tiffPath_.toStdString(), 2));
}

// Page data is read while the PDF is written: a file cut short after the pages were checked is
// an error then, not a PDF with pages missing.
TEST_F(ScanPdfTest, AFileCutShortBeforeWritingRaises) {
  ScanPdf pdf(tiffPath_, 1, 4);
  ASSERT_TRUE(QFile::resize(tiffPath_, 64));
  std::string written;
  try {
    pdf.WriteTo([&written](const unsigned char* data, std::size_t size) {
      written.append(reinterpret_cast<const char*>(data), size);
    });
    ADD_FAILURE() << "no error; " << written.size() << " bytes written";
  } catch (const ComponentError& e) {
    EXPECT_EQ(e.Number(), errnum::kOperationFailed);
  }
}

struct BadRequest {
  const char* label;
  const char* file;  // in the test's directory, or an absolute path
  int firstPage;
  int lastPage;
  int error;
};

void PrintTo(const BadRequest& test, std::ostream* out) { *out << test.label; }

class ScanPdfRefuses : public ScanPdfTest, public ::testing::WithParamInterface<BadRequest> {};

TEST_P(ScanPdfRefuses, WithItsErrorNumber) {
  QFile notTiff(dir_.filePath("note.txt"));
  ASSERT_TRUE(notTiff.open(QIODevice::WriteOnly));
  notTiff.write("not an image\n");
  notTiff.close();
  try {
    ScanPdf(QDir(dir_.path()).filePath(GetParam().file), GetParam().firstPage, GetParam().lastPage);
    ADD_FAILURE() << "no error";
  } catch (const ComponentError& failure) {
    EXPECT_EQ(failure.Number(), GetParam().error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Requests, ScanPdfRefuses,
    ::testing::Values(BadRequest{"MissingFile", "gone.tif", 1, 1, errnum::kFileNotFound},
                      BadRequest{"NotATiff", "note.txt", 1, 1, errnum::kFileNotFound},
                      BadRequest{"PageZero", "scan.tif", 0, 2, errnum::kInvalidPropertyValue},
                      BadRequest{"PastTheEnd", "scan.tif", 2, 5, errnum::kInvalidPropertyValue},
                      BadRequest{"Reversed", "scan.tif", 3, 2, errnum::kInvalidPropertyValue},
                      // Damaged files: sizes they claim are checked before memory is taken.
                      BadRequest{"StripPastTheEnd", TAMBERLO_DAMAGED_DIR "/strip-past-end.tif", 2,
                                 2, errnum::kOperationFailed},
                      BadRequest{"UncompressedStripTooShort",
                                 TAMBERLO_DAMAGED_DIR "/uncompressed-strip-too-short.tif", 1, 1,
                                 errnum::kOperationFailed},
                      BadRequest{"PageTooWide", TAMBERLO_DAMAGED_DIR "/page-too-wide.tif", 1, 1,
                                 errnum::kOperationFailed},
                      BadRequest{"GrayPageTooLarge",
                                 TAMBERLO_DAMAGED_DIR "/gray-page-too-large.tif", 1, 1,
                                 errnum::kOperationFailed},
                      BadRequest{"GrayPageTooLargeToDecode",
                                 TAMBERLO_DAMAGED_DIR "/gray-page-too-large-to-decode.tif", 1, 1,
                                 errnum::kOperationFailed}),
    [](const auto& test) { return std::string(test.param.label); });

}  // namespace
}  // namespace tamberlo
