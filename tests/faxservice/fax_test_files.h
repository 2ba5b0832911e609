#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bilevel_tiff.h"
#include "faxservice/pages/fax_pages.h"

namespace tamberlo::testing {

// A folder of its own for one test, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// One page of a TIFF file as it is stored and as it looks.
struct StoredPage {
  std::uint16_t compression = 0;
  std::uint16_t photometric = 0;
  std::uint16_t fillOrder = 0;
  std::uint16_t resolutionUnit = 0;
  std::uint32_t strips = 0;
  std::vector<std::uint8_t> rawStrip;  // the first strip's coded bytes
  BilevelPage pixels;                  // decoded, 1 = black whatever the photometric
};

// Every page of a TIFF file; the test fails (and the result is empty) when libtiff cannot.
std::vector<StoredPage> ReadTiffPages(const std::string& path);

// MakeFaxPages from one file into another (created new).
int MakeFaxFile(const std::string& document, const std::string& faxPages,
                fax::FaxResolution resolution = fax::FaxResolution::Fine,
                fax::FaxCoding coding = fax::FaxCoding::G4);

// A white page with nothing on it, for tests to draw into.
BilevelPage WhitePage(std::uint32_t width, std::uint32_t height, float xDpi, float yDpi);
void Blacken(BilevelPage& page, std::uint32_t x, std::uint32_t y);
bool IsBlack(const BilevelPage& page, std::uint32_t x, std::uint32_t y);

// A one-page PDF whose page draws `content` (PDF drawing operators) on an A4 page, or on a
// page of the size given in points.
std::string DrawnPdf(const std::string& content, double widthPt = 595, double heightPt = 842);
// A one-page PDF that pdftoppm takes many seconds to draw: thousands of overlapping filled
// triangles.
std::string ManyTrianglesPdf();
// A one-page PDF whose A4 page draws `content` with the images /Black and /White (8 x 8
// samples each) and the font /F1 (Helvetica) at hand.
std::string PdfWithImages(const std::string& content);
// A one-page PDF whose A4 page is one 1-bit image of the given size and stored samples.
std::string ImagePdf(std::uint32_t width, std::uint32_t height, const std::string& samples);

// The name of a row of a test table, for INSTANTIATE_TEST_SUITE_P.
template <class Row>
std::string RowName(const ::testing::TestParamInfo<Row>& row) {
  return row.param.name;
}

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);

}  // namespace tamberlo::testing
