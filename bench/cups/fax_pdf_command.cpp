// The PDF the fax queue gets for every page of a scan file, as one process, so that its whole
// cost (start, memory, exit) can be set beside tiff2pdf's:
//   bench_fax_pdf_command <scan.tif> <out.pdf>

#include <QString>
#include <cstdio>
#include <memory>

#include "common/component_error.h"
#include "platform/tiff/scan_file.h"
#include "platform/tiff/scan_pdf.h"

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <scan.tif> <out.pdf>\n", argv[0]);
    return 2;
  }
  const QString scan = QString::fromLocal8Bit(argv[1]);
  const std::unique_ptr<std::FILE, FileCloser> out(std::fopen(argv[2], "wb"));
  if (!out) return 1;
  const bool written = tamberlo::IgnoringErrors([&] {
    tamberlo::ScanPdf pdf(scan, 1, tamberlo::scanfile::CountPages(scan));
    pdf.WriteTo([&out](const unsigned char* data, std::size_t size) {
      std::fwrite(data, 1, size, out.get());
    });
  });
  return written && std::ferror(out.get()) == 0 ? 0 : 1;
}
