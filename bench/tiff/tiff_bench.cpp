// Scan file edits, page counting, compaction and the thumbnail view on an A4 200 dpi text-like
// document, with the peers that run in-process: libtiff unlinking a page in place and syncing,
// copying and syncing the bytes a compaction keeps, and libtiff decoding one Group 4 page. The
// document is taken from TAMBERLO_BENCH_DOC, or a 500-page one is generated into a temporary
// directory when that is not set. run_peers.sh runs it at 500 and 5,000 pages beside tiffcp.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <tiffio.h>
#include <unistd.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QScrollBar>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/tiff/scan_file.h"
#include "platform/tiff/thumb_view.h"
#include "text_document.h"

namespace tamberlo::bench {
namespace {

QTemporaryDir& WorkDir() {
  static QTemporaryDir dir;
  return dir;
}

const QString& Document() {
  static const QString path = [] {
    const QString given = qEnvironmentVariable("TAMBERLO_BENCH_DOC");
    if (!given.isEmpty()) return given;
    const QString made = WorkDir().filePath("document.tif");
    WriteTextDocument(made, 500);
    return made;
  }();
  return path;
}

int Pages() {
  static const int pages = scanfile::CountPages(Document());
  return pages;
}

int Middle() { return Pages() / 2; }

// A copy of the document to edit; copying it is not timed. Outside the timing loop it serves
// all of a run's edits: thousands of pages take long to copy, and a few dozen edits change the
// document little.
QString FreshCopy() {
  const QString copy = WorkDir().filePath("edited.tif");
  QFile::remove(copy);
  QFile::copy(Document(), copy);
  return copy;
}

// A fresh copy edited once, untimed. The first edit of a document reads its whole layout, which
// the process then holds for the edits after it, as it does for a document it has scanned: the
// timed edits are those.
QString HeldCopy() {
  const QString copy = FreshCopy();
  scanfile::DeletePages(copy, 1, 1);
  return copy;
}

QString FreshCopy(benchmark::State& state) {
  state.PauseTiming();
  const QString copy = FreshCopy();
  state.ResumeTiming();
  return copy;
}

double MaxResidentMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}

void BM_CountPages(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(scanfile::CountPages(Document()));
}
BENCHMARK(BM_CountPages)->Unit(benchmark::kMicrosecond);

void BM_DeleteMiddlePage(benchmark::State& state) {
  const QString copy = HeldCopy();
  for (auto _ : state) scanfile::DeletePages(copy, Middle(), 1);
}
BENCHMARK(BM_DeleteMiddlePage)->Unit(benchmark::kMillisecond)->Iterations(30);

// The same delete as the first edit of a document the process holds no layout of: it reads every
// directory once.
void BM_DeleteAsFirstEdit(benchmark::State& state) {
  for (auto _ : state) scanfile::DeletePages(FreshCopy(state), Middle(), 1);
}
BENCHMARK(BM_DeleteAsFirstEdit)->Unit(benchmark::kMillisecond)->Iterations(3);

// The new page arrives as pixels, so these include its Group 4 encoding.
void BM_InsertMiddlePage(benchmark::State& state) {
  const scanfile::BitonalPage page = TextLikePage(9001);
  const QString copy = HeldCopy();
  for (auto _ : state) scanfile::InsertPage(copy, Middle(), page);
}
BENCHMARK(BM_InsertMiddlePage)->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_ReplaceMiddlePage(benchmark::State& state) {
  const scanfile::BitonalPage page = TextLikePage(9002);
  const QString copy = HeldCopy();
  for (auto _ : state) scanfile::ReplacePage(copy, Middle(), page);
}
BENCHMARK(BM_ReplaceMiddlePage)->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_AppendPage(benchmark::State& state) {
  const scanfile::BitonalPage page = TextLikePage(9003);
  const QString copy = HeldCopy();
  for (auto _ : state) scanfile::AppendPage(copy, page);
}
BENCHMARK(BM_AppendPage)->Unit(benchmark::kMillisecond)->Iterations(30);

// The page a thumbnail is made from, read and decoded.
void BM_ReadMiddlePage(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(scanfile::ReadPage(Document(), Middle()));
}
BENCHMARK(BM_ReadMiddlePage)->Unit(benchmark::kMillisecond);

// Deleting the first half of the pages and one more leaves more dead bytes than live ones: the
// edit writes the rest into a new file.
void BM_Compaction(benchmark::State& state) {
  for (auto _ : state) scanfile::DeletePages(FreshCopy(state), 1, Pages() / 2 + 1);
  state.counters["max_rss_MiB"] = MaxResidentMiB();
}
BENCHMARK(BM_Compaction)->Unit(benchmark::kMillisecond)->Iterations(3);

struct TiffClose {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using Tiff = std::unique_ptr<TIFF, TiffClose>;

// Peer of a delete: libtiff unlinks the middle page's directory in place, then one sync.
void BM_PeerUnlinkAndSync(benchmark::State& state) {
  const QString copy = FreshCopy();
  for (auto _ : state) {
    Tiff tif(TIFFOpen(QFile::encodeName(copy).constData(), "r+"));
    if (!tif || TIFFUnlinkDirectory(tif.get(), static_cast<tdir_t>(Middle())) != 1) {
      state.SkipWithError("libtiff cannot unlink");
      return;
    }
    const int fd = ::open(QFile::encodeName(copy).constData(), O_RDWR | O_CLOEXEC);
    tif.reset();
    ::fdatasync(fd);
    ::close(fd);
  }
}
BENCHMARK(BM_PeerUnlinkAndSync)->Unit(benchmark::kMillisecond)->Iterations(30);

// Peer of a compaction: the bytes it keeps (the compacted file's size) copied through a 1 MiB
// buffer from the document into a new file, and synced.
void BM_PeerCopyAndSync(benchmark::State& state) {
  const QString compacted = FreshCopy();
  scanfile::DeletePages(compacted, 1, Pages() / 2 + 1);
  const auto bytes = static_cast<std::size_t>(QFileInfo(compacted).size());
  std::vector<char> buffer(1 << 20);
  for (auto _ : state) {
    const int in = ::open(QFile::encodeName(Document()).constData(), O_RDONLY | O_CLOEXEC);
    const QByteArray outName = QFile::encodeName(WorkDir().filePath("copy.bin"));
    const int out = ::open(outName.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    for (std::size_t done = 0; done < bytes;) {
      const ssize_t got = ::read(in, buffer.data(), std::min(buffer.size(), bytes - done));
      if (got <= 0 || ::write(out, buffer.data(), static_cast<std::size_t>(got)) != got) break;
      done += static_cast<std::size_t>(got);
    }
    ::fdatasync(out);
    ::close(out);
    ::close(in);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_PeerCopyAndSync)->Unit(benchmark::kMillisecond);

// Peer of a page read: libtiff decoding the same page from a one-page file of its own.
void BM_PeerDecodeOnePage(benchmark::State& state) {
  const QString single = WorkDir().filePath("page.tif");
  QFile::remove(single);
  scanfile::AppendPage(single, scanfile::ReadPage(Document(), Middle()));
  for (auto _ : state) {
    Tiff tif(TIFFOpen(QFile::encodeName(single).constData(), "rm"));
    std::uint32_t height = 0;
    TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(TIFFScanlineSize(tif.get())));
    for (std::uint32_t y = 0; y < height; ++y) TIFFReadScanline(tif.get(), row.data(), y);
    benchmark::DoNotOptimize(row.data());
  }
}
BENCHMARK(BM_PeerDecodeOnePage)->Unit(benchmark::kMillisecond);

// From pointing the view at the document to its first screen painted, at the size the window
// gives it.
void BM_ThumbFirstScreen(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    ThumbView view;
    view.resize(141, 185);
    view.show();
    QApplication::processEvents();
    state.ResumeTiming();
    view.SetImage(Document());
    benchmark::DoNotOptimize(view.grab());
  }
  state.counters["max_rss_MiB"] = MaxResidentMiB();
}
BENCHMARK(BM_ThumbFirstScreen)->Unit(benchmark::kMillisecond);

// Scrolling through every page, one screen at a time, with the prefetch running in between.
void BM_ThumbScrollWholeDocument(benchmark::State& state) {
  ThumbView view;
  view.resize(141, 185);
  view.show();
  view.SetImage(Document());
  QScrollBar* bar = view.findChild<QAbstractScrollArea*>("thumbList")->verticalScrollBar();
  for (auto _ : state) {
    for (int value = 0; value <= bar->maximum(); value += bar->pageStep()) {
      bar->setValue(value);
      benchmark::DoNotOptimize(view.grab());
      QApplication::processEvents();
    }
  }
  state.counters["pages"] = view.ThumbCount();
  state.counters["held_thumbnails"] = view.DecodedThumbCount();
  state.counters["max_rss_MiB"] = MaxResidentMiB();
}
BENCHMARK(BM_ThumbScrollWholeDocument)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace tamberlo::bench

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  tamberlo::bench::Document();  // generate before any timing
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
