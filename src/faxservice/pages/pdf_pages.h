#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "faxservice/pages/fax_grid.h"
#include "faxservice/pages/page_rows.h"

class QPDF;

namespace tamberlo::fax {

// The pages of a PDF, read one at a time. A page that is one black-and-white image covering
// the page (what a scanner's PDF holds: fax-coded or deflated) is taken pixel for pixel; any
// other page is drawn by pdftoppm at the fax grid's resolution.
class PdfPages {
 public:
  // `fd` must be a regular file of `size` bytes; it stays open for as long as this object.
  PdfPages(int fd, std::uint64_t size, const FaxGrid& grid);
  ~PdfPages();
  PdfPages(const PdfPages&) = delete;
  PdfPages& operator=(const PdfPages&) = delete;

  int Count() const;
  SourcePage Page(int index);

 private:
  struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  int fd_;
  std::uint64_t size_;
  FaxGrid grid_;
  std::unique_ptr<std::FILE, FileCloser> file_;
  std::unique_ptr<QPDF> pdf_;
};

}  // namespace tamberlo::fax
