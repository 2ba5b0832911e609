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
#include "hostile_pdfs.h"
#include "common/component_error.h"
#include "faxservice/fax_errors.h"
#include "faxservice/pages/fax_pages.h"
#include "platform/tiff/scan_pdf.h"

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

// Long white pages: each becomes `faxPagesEach` fax pages (2288 rows each, fine) once split.
std::string LongPagesTiff(const TempDir& dir, int pages, int faxPagesEach) {
  // 50 rows per inch make 195.58 fax rows; a little less than the fax pages' rows.
  const auto rows = static_cast<std::uint32_t>((faxPagesEach * 2288 - 100) * 50 / 195.58);
  WriteBilevelTiff(dir.File("long.tif"), std::vector<BilevelPage>(static_cast<std::size_t>(pages),
                                                                  WhitePage(8, rows, 50, 50)));
  return ReadFile(dir.File("long.tif"));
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
void ConvertBounded(const std::string& document, const std::string& faxPages,
                    rlim_t memoryBound = kMemoryBound) {
  std::ifstream status("/proc/self/statm");
  unsigned long pages = 0;
  status >> pages;
  const rlim_t bound = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + memoryBound;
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
        // One fax page each: the bound of a job's fax pages comes first.
        HostileCase{"tiff_with_too_many_pages",
                    [](const TempDir& dir) {
                      WriteBilevelTiff(dir.File("many.tif"),
                                       std::vector<BilevelPage>(1001, WhitePage(8, 8, 200, 200)));
                      return ReadFile(dir.File("many.tif"));
                    },
                    "more than 250 pages"},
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
        HostileCase{"pdf_page_tree_deeper_than_a_stack_holds",
                    [](const TempDir&) { return testing::DeepPageTreePdf(200000); },
                    "deeper than 64 levels"},
        HostileCase{"pdf_page_tree_one_level_too_deep",
                    [](const TempDir&) { return testing::DeepPageTreePdf(65); },
                    "deeper than 64 levels"},
        HostileCase{"pdf_page_tree_in_a_loop",
                    [](const TempDir&) {
                      return testing::PdfOfObjects({"<< /Type /Catalog /Pages 2 0 R >>",
                                                    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                                    "<< /Type /Pages /Kids [2 0 R] /Count 1 >>"});
                    },
                    "loop"},
        HostileCase{"pdf_page_tree_sharing_a_branch_over_and_over",
                    [](const TempDir&) {
                      // Every level names the next twice: 2^40 pages as qpdf would count them.
                      std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>"};
                      for (int level = 0; level < 40; ++level) {
                        const std::string next = std::to_string(level + 3) + " 0 R";
                        objects.push_back("<< /Type /Pages /Kids [" + next + " " + next + "] >>");
                      }
                      objects.push_back("<< /Type /Page /MediaBox [0 0 612 792] >>");
                      return testing::PdfOfObjects(objects);
                    },
                    "loop"},
        HostileCase{"tiff_of_long_pages_past_the_fax_page_bound",
                    [](const TempDir& dir) { return LongPagesTiff(dir, 1000, 20); },
                    "more than 250 pages .*fax-max-pages-default"},
        HostileCase{"pdf_image_inflating_past_its_size",
                    [](const TempDir&) {
                      // 1000 x 1000 pixels are 125000 bytes; the stream inflates to 64 MiB.
                      return ImagePdf(1000, 1000, std::string(64 << 20, '\0'));
                    },
                    "damaged"}),
    RowName<HostileCase>);

// The deepest tree the walk allows is still read, as qpdf walks it.
TEST(PdfPageTree, SixtyFourLevelsAreRead) {
  TempDir dir;
  WriteFile(dir.File("deep.pdf"), testing::DeepPageTreePdf(64));
  EXPECT_EQ(MakeFaxFile(dir.File("deep.pdf"), dir.File("fax.tif")), 1);
}

// A page tree node is a branch by its /Kids, whatever its /Type says, as qpdf decides.
TEST(PdfPageTree, ABranchWithoutItsTypeCountsAsALevel) {
  TempDir dir;
  std::string pdf = testing::DeepPageTreePdf(65);
  for (std::size_t at = pdf.find("/Type /Pages"); at != std::string::npos;
       at = pdf.find("/Type /Pages", at))
    pdf.replace(at, 12, "            ");
  WriteFile(dir.File("deep.pdf"), pdf);
  EXPECT_EXIT(ConvertBounded(dir.File("deep.pdf"), dir.File("fax.tif")),
              ::testing::ExitedWithCode(0), "deeper than 64 levels");
}

struct PageBoundCase {
  const char* name;
  int bound;
  bool made;
};
void PrintTo(const PageBoundCase& row, std::ostream* out) { *out << row.name; }

class FaxPageBoundTest : public ::testing::TestWithParam<PageBoundCase> {};

// Three pages of 20 fax pages each: the bound counts fax pages after the split, not the
// document's pages.
TEST_P(FaxPageBoundTest, CountsTheFaxPagesAfterLongPagesAreSplit) {
  TempDir dir;
  WriteFile(dir.File("long.tif"), LongPagesTiff(dir, 3, 20));
  const int in = open(dir.File("long.tif").c_str(), O_RDONLY | O_CLOEXEC);
  const int out = open(dir.File("fax.tif").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  int made = 0;
  int error = 0;
  std::string reason;
  try {
    made =
        fax::MakeFaxPages(in, out, fax::FaxResolution::Fine, fax::FaxCoding::G4, GetParam().bound);
  } catch (const ComponentError& e) {
    error = e.Number();
    reason = e.what();
  }
  close(in);
  close(out);
  if (GetParam().made) {
    EXPECT_EQ(made, 60);
    EXPECT_EQ(error, 0) << reason;
  } else {
    EXPECT_EQ(error, faxerr::kUnreadableDocument);
    EXPECT_NE(reason.find("more than " + std::to_string(GetParam().bound) + " pages"),
              std::string::npos)
        << reason;
  }
}

INSTANTIATE_TEST_SUITE_P(Bounds, FaxPageBoundTest,
                         ::testing::Values(PageBoundCase{"exactly_the_fax_pages", 60, true},
                                           PageBoundCase{"one_fax_page_short", 59, false},
                                           PageBoundCase{"fewer_than_one_long_page", 10, false}),
                         RowName<PageBoundCase>);

// A page that needs more memory than the process may have (a 16000 x 16000 page, held as 32
// MiB, with 24 MiB to spare) is refused with a reason instead of ending the process.
TEST(OutOfMemory, IsARefusalWithAReason) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an instrumented allocator ends the process where the plain one throws";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir dir;
  BilevelPage page = WhitePage(16000, 16000, 400, 400);
  page.compression = 8;  // deflate: a few kilobytes in the file
  page.rowsPerStrip = 64;
  WriteBilevelTiff(dir.File("large.tif"), {page});
  EXPECT_EXIT(ConvertBounded(dir.File("large.tif"), dir.File("fax.tif"), 24 << 20),
              ::testing::ExitedWithCode(0), "error 31005: .*needs more memory");
}

}  // namespace
}  // namespace tamberlo::testing
