// Feeds one file at a time to everything that reads a scan file: the page count, page decoding
// and thumbnails, the PDF builder, and edits. Besides memory faults, it stops on an edit that
// reports success but loses or changes a page it kept.

#include <stdlib.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "common/component_error.h"
#include "platform/tiff/scan_pdf.h"
#include "platform/tiff/scan_file.h"
#include "platform/tiff/thumb_render.h"

namespace tamberlo {
namespace {

using scanfile::BitonalPage;

// Each run rewrites the same private file.
const QString& ScratchFile() {
  static const QString path = [] {
    QByteArray name = qgetenv("TMPDIR").isEmpty() ? "/tmp" : qgetenv("TMPDIR");
    name += "/scan-file-fuzz.XXXXXX";
    const int fd = mkstemp(name.data());
    if (fd < 0) abort();
    close(fd);
    return QFile::decodeName(name);
  }();
  return path;
}

void Put(const std::uint8_t* data, std::size_t size) {
  QFile file(ScratchFile());
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) !=
          static_cast<qint64>(size)) {
    abort();
  }
}

std::optional<BitonalPage> Decoded(int page) {
  std::optional<BitonalPage> result;
  IgnoringErrors([&] { result = scanfile::ReadPage(ScratchFile(), page); });
  return result;
}

// Stops the run on a broken promise, saying which, so that a crash report names it.
void Require(bool holds, const char* promise) {
  if (holds) return;
  std::fprintf(stderr, "broken: %s\n", promise);
  abort();
}

void ReadEverything(int pages) {
  for (int page = 1; page <= std::min(pages, 3); ++page) {
    if (const auto decoded = Decoded(page)) RenderThumbnail(*decoded, QSize(90, 128));
  }
  if (pages > 0) {
    IgnoringErrors([&] {
      ScanPdf(ScratchFile(), 1, std::min(pages, 3)).WriteTo([](const unsigned char*, std::size_t) {
      });
    });
  }
}

// Deleting page 2 of three or more must keep pages 1 and 3 as they were, or change nothing.
void DeleteKeepsTheOthers(int pages) {
  if (pages < 3) return;
  const auto first = Decoded(1);
  const auto third = Decoded(3);
  if (!IgnoringErrors([] { scanfile::DeletePages(ScratchFile(), 2, 1); })) return;
  Require(scanfile::CountPages(ScratchFile()) == pages - 1, "one page fewer after the deletion");
  if (first) {
    Require(Decoded(1).has_value() && Decoded(1)->bits == first->bits, "page 1 kept as it was");
  }
  if (third) {
    Require(Decoded(2).has_value() && Decoded(2)->bits == third->bits, "page 3 kept as it was");
  }
}

void AppendAddsOne(int pages) {
  BitonalPage page;
  page.width = 16;
  page.height = 2;
  page.xResolution = page.yResolution = 200;
  page.bits = {0xF0, 0x0F, 0xAA, 0x55};
  // libtiff reads the first page on opening: when it cannot, no page of the file decodes.
  const bool decodable = pages == 0 || Decoded(1).has_value();
  if (!IgnoringErrors([&] { scanfile::AppendPage(ScratchFile(), page); })) return;
  Require(scanfile::CountPages(ScratchFile()) == pages + 1, "one page more after appending");
  const auto added = Decoded(pages + 1);
  if (decodable)
    Require(added.has_value() && added->bits == page.bits, "the page appended reads back");
}

}  // namespace
}  // namespace tamberlo

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tamberlo;
  Put(data, size);
  const int pages = scanfile::CountPages(ScratchFile());
  ReadEverything(pages);
  DeleteKeepsTheOthers(pages);
  Put(data, size);
  AppendAddsOne(pages);
  return 0;
}
