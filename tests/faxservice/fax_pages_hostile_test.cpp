#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QString>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>

#include "fax_test_files.h"
#include "common/component_error.h"
#include "faxservice/fax_errors.h"
#include "faxservice/pages/fax_pages.h"
#include "platform/cups/scan_pdf.h"

namespace tamberlo::testing {
namespace {

// Address space the conversion may take beyond what the test process already has.
constexpr rlim_t kMemoryBound = 256 << 20;

void PutLe(std::string& bytes, std::uint64_t value, int size) {
  for (int i = 0; i < size; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A little-endian TIFF of one uncompressed 1-bit page whose tags say what the test wants,
// whatever the data that follows.
std::string HandMadeTiff(std::uint32_t width, std::uint32_t height, std::uint32_t stripBytes,
                         std::size_t dataBytes) {
  struct Entry {
    std::uint16_t tag, type;
    std::uint32_t value;
  };
  constexpr std::uint16_t kShort = 3, kLong = 4;
  constexpr std::uint32_t kDataOffset = 8 + 2 + 9 * 12 + 4;
  const Entry entries[] = {{256, kLong, width}, {257, kLong, height}, {258, kShort, 1},
                           {259, kShort, 1},    {262, kShort, 0},     {273, kLong, kDataOffset},
                           {277, kShort, 1},    {278, kLong, height}, {279, kLong, stripBytes}};
  std::string bytes = "II*";
  bytes += '\0';
  PutLe(bytes, 8, 4);
  PutLe(bytes, 9, 2);
  for (const Entry& e : entries) {
    PutLe(bytes, e.tag, 2);
    PutLe(bytes, e.type, 2);
    PutLe(bytes, 1, 4);
    PutLe(bytes, e.value, 4);
  }
  PutLe(bytes, 0, 4);
  bytes.append(dataBytes, '\x55');
  return bytes;
}

std::string ScanPdfBytes(const TempDir& dir) {
  WriteBilevelTiff(dir.File("scan.tif"), {TextLikePage(1654, 2339, 200, 200, 9)});
  ScanPdf pdf(QString::fromStdString(dir.File("scan.tif")), 1, 1);
  std::string bytes;
  pdf.WriteTo([&bytes](const unsigned char* data, std::size_t size) {
    bytes.append(reinterpret_cast<const char*>(data), size);
  });
  return bytes;
}

struct HostileCase {
  const char* name;
  std::function<std::string(const TempDir&)> document;
  const char* reason;  // a pattern of the reason given
};
void PrintTo(const HostileCase& row, std::ostream* out) { *out << row.name; }

class HostileDocumentTest : public ::testing::TestWithParam<HostileCase> {};

// Converts in a child whose address space is bounded; the child says on stderr what became
// of it, and exits 0 only when the document was refused as unreadable.
void ConvertBounded(const std::string& document, const std::string& faxPages) {
  std::ifstream status("/proc/self/statm");
  unsigned long pages = 0;
  status >> pages;
  const rlim_t bound = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + kMemoryBound;
  const rlimit limit{bound, bound};
  setrlimit(RLIMIT_AS, &limit);
  const int in = open(document.c_str(), O_RDONLY);
  const int out = open(faxPages.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  try {
    fax::MakeFaxPages(in, out, fax::FaxResolution::Fine, fax::FaxCoding::G4);
    std::fprintf(stderr, "converted\n");
    _exit(1);
  } catch (const ComponentError& e) {
    std::fprintf(stderr, "error %d: %s\n", e.Number(), e.what());
    _exit(e.Number() == faxerr::kUnreadableDocument && std::strlen(e.what()) > 0 ? 0 : 2);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "out of memory\n");
    _exit(3);
  }
}

TEST_P(HostileDocumentTest, RefusedWithAReasonInBoundedMemory) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir dir;
  WriteFile(dir.File("document"), GetParam().document(dir));
  EXPECT_EXIT(ConvertBounded(dir.File("document"), dir.File("fax.tif")),
              ::testing::ExitedWithCode(0), std::string("error 31005: .*") + GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(
    Documents, HostileDocumentTest,
    ::testing::Values(
        HostileCase{"tiff_page_claiming_huge_size",
                    [](const TempDir&) { return HandMadeTiff(1000000, 1000000, 64, 64); },
                    "larger than a fax"},
        HostileCase{"tiff_strip_past_end_of_file",
                    [](const TempDir&) { return HandMadeTiff(2000, 2000, 500000, 64); },
                    "past the end of the file"},
        HostileCase{"tiff_page_of_no_size", [](const TempDir&) { return HandMadeTiff(0, 0, 0, 0); },
                    "cannot be read"},
        HostileCase{"tiff_with_too_many_pages",
                    [](const TempDir& dir) {
                      WriteBilevelTiff(dir.File("many.tif"),
                                       std::vector<BilevelPage>(1001, WhitePage(8, 8, 200, 200)));
                      return ReadFile(dir.File("many.tif"));
                    },
                    "more pages"},
        HostileCase{"pdf_page_of_a_poster",
                    [](const TempDir&) { return DrawnPdf("0 g 0 0 72 72 re f", 14400, 14400); },
                    "larger than a fax"},
        HostileCase{"neither_pdf_nor_tiff",
                    [](const TempDir&) { return std::string("Dear colleague,\nthe fax\n"); },
                    "neither a PDF nor a TIFF"},
        HostileCase{"empty", [](const TempDir&) { return std::string(); },
                    "neither a PDF nor a TIFF"},
        HostileCase{"truncated_pdf",
                    [](const TempDir& dir) {
                      const std::string pdf = ScanPdfBytes(dir);
                      return pdf.substr(0, pdf.size() / 2);
                    },
                    "damaged"},
        HostileCase{"pdf_image_claiming_huge_size",
                    [](const TempDir&) { return ImagePdf(30000, 30000, std::string(64, '\0')); },
                    "larger than a fax"},
        HostileCase{"pdf_image_inflating_past_its_size",
                    [](const TempDir&) {
                      // 1000 x 1000 pixels are 125000 bytes; the stream inflates to 64 MiB.
                      return ImagePdf(1000, 1000, std::string(64 << 20, '\0'));
                    },
                    "damaged"}),
    RowName<HostileCase>);

}  // namespace
}  // namespace tamberlo::testing
