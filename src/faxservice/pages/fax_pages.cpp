#include "faxservice/pages/fax_pages.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "common/component_error.h"
#include "common/fd_io.h"
#include "common/unique_fd.h"
#include "faxservice/fax_errors.h"
#include "faxservice/pages/fax_grid.h"
#include "faxservice/pages/fax_tiff_writer.h"
#include "faxservice/pages/pdf_pages.h"
#include "faxservice/pages/tiff_io.h"

namespace tamberlo::fax {
namespace {

[[noreturn]] void Unreadable(const std::string& reason) {
  throw ComponentError(faxerr::kUnreadableDocument, reason);
}

// The document as a regular file the readers can seek in and pdftoppm can open again by its
// /proc name: the descriptor itself when it is one, else (a pipe, a backend's standard input, or
// cupsd's spool file, which the user the backend became may not open) a copy in an unnamed
// temporary file of this user's.
struct Document {
  int fd = -1;
  std::uint64_t size = 0;
  UniqueFd copy;
};

void CopyBounded(int from, int to, std::uint64_t& size) {
  switch (CopyStream(from, to, limits::kMaxDocumentBytes, &size)) {
    case CopyEnd::kDone: return;
    case CopyEnd::kReadFailed:
      throw ComponentError(faxerr::kLocalFailure, "cannot read the document");
    case CopyEnd::kTooLong: Unreadable("the document is larger than a fax can take");
    case CopyEnd::kWriteFailed:
      throw ComponentError(faxerr::kLocalFailure, "cannot keep a copy of the document");
  }
}

// Readers start at the document's beginning whatever the caller read of it.
void Rewind(int fd) {
  if (lseek(fd, 0, SEEK_SET) != 0)
    throw ComponentError(faxerr::kLocalFailure, "cannot read the document");
}

// Opening a descriptor's /proc name checks the file's permissions anew; pdftoppm opens it so,
// to read with an offset of its own.
bool Reopenable(int fd) {
  const std::string name = "/proc/self/fd/" + std::to_string(fd);
  const int again = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (again < 0) return false;
  close(again);
  return true;
}

int UnnamedCopy() {
  const char* tmp = std::getenv("TMPDIR");
  const int fd = open(tmp && *tmp ? tmp : "/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) throw ComponentError(faxerr::kLocalFailure, "cannot keep a copy of the document");
  return fd;
}

void OpenDocument(int input, Document& document) {
  struct stat info {};
  if (fstat(input, &info) != 0)
    throw ComponentError(faxerr::kLocalFailure, "cannot read the document");
  if (S_ISREG(info.st_mode)) {
    if (static_cast<std::uint64_t>(info.st_size) > limits::kMaxDocumentBytes)
      Unreadable("the document is larger than a fax can take");
    Rewind(input);
    if (Reopenable(input)) {
      document.fd = input;
      document.size = static_cast<std::uint64_t>(info.st_size);
      return;
    }
  }
  document.copy.Reset(UnnamedCopy());
  CopyBounded(input, document.copy.Get(), document.size);
  document.fd = document.copy.Get();
  Rewind(document.fd);
}

// Read, not mapped: a mapped document would count in memory page by page as it is read.
constexpr const char* kReadUnmapped = "rm";

enum class Kind { Tiff, Pdf };

Kind KindOf(const Document& document) {
  char head[1024] = {};
  const ssize_t n = pread(document.fd, head, sizeof head, 0);
  if (n >= 4 && (std::memcmp(head, "II*\0", 4) == 0 || std::memcmp(head, "MM\0*", 4) == 0 ||
                 std::memcmp(head, "II+\0", 4) == 0 || std::memcmp(head, "MM\0+", 4) == 0))
    return Kind::Tiff;
  // PDF readers accept a little junk before the header; so does this.
  if (n >= 5 && memmem(head, static_cast<std::size_t>(n), "%PDF-", 5) != nullptr) return Kind::Pdf;
  Unreadable("the document is neither a PDF nor a TIFF file");
}

CodedPage RawPage(TIFF* tiff) {
  CodedPage page{TagOr<std::uint32_t>(tiff, TIFFTAG_IMAGELENGTH, 0),
                 std::vector<std::uint8_t>(TIFFGetStrileByteCount(tiff, 0))};
  if (TIFFReadRawStrip(tiff, 0, page.strip.data(), static_cast<tmsize_t>(page.strip.size())) !=
      static_cast<tmsize_t>(page.strip.size()))
    Unreadable("a page's image is damaged");
  return page;
}

void ReadAllRows(SourcePage& page) {
  RowChanges row;
  for (std::uint32_t y = 0; y < page.height; ++y) page.rows->Next(row);
}

std::vector<CodedPage> FaxPagesOf(SourcePage page, const FaxGrid& grid, FaxCoding coding) {
  std::vector<CodedPage> faxPages;
  PlaceOnFaxGrid(page, grid, coding,
                 [&faxPages](const CodedPage& faxPage) { faxPages.push_back(faxPage); });
  return faxPages;
}

// The fax file being written, refusing the document once it has more pages than the job may.
class BoundedWriter {
 public:
  BoundedWriter(FaxTiffWriter& writer, int maxPages) : writer_(writer), maxPages_(maxPages) {}

  void Write(const CodedPage& faxPage) {
    if (writer_.Pages() >= maxPages_)
      Unreadable("the fax would have more than " + std::to_string(maxPages_) +
                 " pages (an administrator may allow up to " + std::to_string(kMostMaxFaxPages) +
                 ": lpadmin -p QUEUE -o fax-max-pages-default=N)");
    writer_.WriteCodedPage(faxPage);
  }

 private:
  FaxTiffWriter& writer_;
  int maxPages_;
};

// Converts pages two at a time, one of them on a second thread, and writes their fax pages in
// the document's order: coding takes the time, and a page needs nothing of another. At most two
// pages are in hand at once. An error of either page is raised here.
class PagePairs {
 public:
  PagePairs(const FaxGrid& grid, FaxCoding coding, BoundedWriter& writer)
      : grid_(grid), coding_(coding), writer_(writer) {}

  void Add(SourcePage page) {
    if (!ahead_.valid()) {
      // Where no thread can be started the page is converted when its turn comes.
      ahead_ = std::async(std::launch::async | std::launch::deferred, FaxPagesOf, std::move(page),
                          grid_, coding_);
      return;
    }
    const std::vector<CodedPage> next = FaxPagesOf(std::move(page), grid_, coding_);
    Flush();
    Write(next);
  }

  // Writes the page in hand, if any.
  void Flush() {
    if (ahead_.valid()) Write(ahead_.get());
  }

 private:
  void Write(const std::vector<CodedPage>& faxPages) {
    for (const CodedPage& faxPage : faxPages) writer_.Write(faxPage);
  }

  FaxGrid grid_;
  FaxCoding coding_;
  BoundedWriter& writer_;
  std::future<std::vector<CodedPage>> ahead_;
};

void NextTiffPage(TIFF* tiff, int pagesDone, const TiffMessages& messages) {
  if (pagesDone >= limits::kMaxPages) Unreadable("the TIFF has more pages than a fax can take");
  if (TIFFReadDirectory(tiff) != 1)
    Unreadable(TiffReason(messages, "a page of the TIFF is damaged"));
}

void WriteTiffPages(const Document& document, const FaxGrid& grid, FaxCoding coding,
                    BoundedWriter& writer) {
  TiffMessages messages;
  TiffPtr tiff = OpenTiffFd(document.fd, kReadUnmapped, messages);
  if (!tiff) Unreadable(TiffReason(messages, "the TIFF cannot be read"));
  PagePairs pairs(grid, coding, writer);
  for (int done = 0;; ++done) {
    CheckTiffPage(tiff.get(), document.size);
    SourcePage page = ReadTiffPage(tiff.get());
    if (IsOnFaxGrid(tiff.get(), grid, coding)) {
      // Decoded all the same, so that a damaged page never reaches a line.
      ReadAllRows(page);
      pairs.Flush();
      writer.Write(RawPage(tiff.get()));
    } else {
      pairs.Add(std::move(page));
    }
    if (TIFFLastDirectory(tiff.get())) break;
    NextTiffPage(tiff.get(), done + 1, messages);
  }
  pairs.Flush();
}

void WritePdfPages(const Document& document, const FaxGrid& grid, FaxCoding coding,
                   BoundedWriter& writer) {
  PdfPages pdf(document.fd, document.size, grid);
  PagePairs pairs(grid, coding, writer);
  for (int i = 0; i < pdf.Count(); ++i) pairs.Add(pdf.Page(i));
  pairs.Flush();
}

// The grid and coding a fax file's page was made for.
FaxGrid GridOfPage(TIFF* tiff) {
  return GridOf(PageDpi(tiff, TIFFTAG_YRESOLUTION) > 150 ? FaxResolution::Fine
                                                         : FaxResolution::Standard);
}

FaxCoding CodingOfPage(TIFF* tiff) {
  const auto compression = TagOr<std::uint16_t>(tiff, TIFFTAG_COMPRESSION, 0);
  if (compression == COMPRESSION_CCITTFAX4) return FaxCoding::G4;
  if (compression == COMPRESSION_CCITTFAX3) return FaxCoding::G3OneD;
  Unreadable("the page is not a fax page");
}

int WriteFaxPages(std::initializer_list<int> inputs, int output, const FaxGrid& grid,
                  FaxCoding coding, int maxFaxPages) {
  FaxTiffWriter writer(output, grid, coding);
  BoundedWriter bounded(writer, maxFaxPages);
  for (const int input : inputs) {
    Document document;
    OpenDocument(input, document);
    if (KindOf(document) == Kind::Tiff)
      WriteTiffPages(document, grid, coding, bounded);
    else
      WritePdfPages(document, grid, coding, bounded);
  }
  writer.Finish();
  return writer.Pages();
}

}  // namespace

int MakeFaxPages(int input, int output, FaxResolution resolution, FaxCoding coding,
                 int maxFaxPages) {
  return MakeFaxPages({input}, output, resolution, coding, maxFaxPages);
}

int MakeFaxPages(std::initializer_list<int> inputs, int output, FaxResolution resolution,
                 FaxCoding coding, int maxFaxPages) {
  int pages = 0;
  // A document that needs more memory than the process may have is refused like any other
  // beyond the bounds, instead of ending the process.
  AsComponentError(
      faxerr::kUnreadableDocument, "the document needs more memory than a fax may take",
      [&] { pages = WriteFaxPages(inputs, output, GridOf(resolution), coding, maxFaxPages); });
  return pages;
}

void CopyFaxPage(int faxPages, int index, int output) {
  Document document;
  OpenDocument(faxPages, document);
  TiffMessages messages;
  TiffPtr tiff = OpenTiffFd(document.fd, kReadUnmapped, messages);
  if (!tiff || index < 0 || index >= limits::kMaxPages ||
      TIFFSetDirectory(tiff.get(), static_cast<tdir_t>(index)) != 1)
    Unreadable(TiffReason(messages,
                          ("no page " + std::to_string(index + 1) + " in the fax pages").c_str()));
  CheckTiffPage(tiff.get(), document.size);
  if (TIFFNumberOfStrips(tiff.get()) != 1) Unreadable("the page is not a fax page");
  FaxTiffWriter writer(output, GridOfPage(tiff.get()), CodingOfPage(tiff.get()));
  writer.WriteCodedPage(RawPage(tiff.get()));
  writer.Finish();
}

}  // namespace tamberlo::fax
