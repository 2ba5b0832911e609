// Scan file edits, page counting and the thumbnail view on a 500-page A4 200 dpi text-like
// document. The document is taken from TAMBERLO_BENCH_DOC, or generated into a temporary
// directory when that is not set.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <cstdlib>

#include "platform/tiff/scan_file.h"
#include "platform/tiff/thumb_view.h"
#include "text_document.h"

namespace tamberlo::bench {
namespace {

constexpr int kMiddle = 250;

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

// A fresh copy of the document for one edit; copying is not timed.
QString FreshCopy(benchmark::State& state) {
  state.PauseTiming();
  const QString copy = WorkDir().filePath("edited.tif");
  QFile::remove(copy);
  QFile::copy(Document(), copy);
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
  for (auto _ : state) scanfile::DeletePages(FreshCopy(state), kMiddle, 1);
}
BENCHMARK(BM_DeleteMiddlePage)->Unit(benchmark::kMillisecond);

// The new page arrives as pixels, so these include its Group 4 encoding.
void BM_InsertMiddlePage(benchmark::State& state) {
  const scanfile::BitonalPage page = TextLikePage(9001);
  for (auto _ : state) scanfile::InsertPage(FreshCopy(state), kMiddle, page);
}
BENCHMARK(BM_InsertMiddlePage)->Unit(benchmark::kMillisecond);

void BM_ReplaceMiddlePage(benchmark::State& state) {
  const scanfile::BitonalPage page = TextLikePage(9002);
  for (auto _ : state) scanfile::ReplacePage(FreshCopy(state), kMiddle, page);
}
BENCHMARK(BM_ReplaceMiddlePage)->Unit(benchmark::kMillisecond);

void BM_AppendPage(benchmark::State& state) {
  const scanfile::BitonalPage page = TextLikePage(9003);
  for (auto _ : state) scanfile::AppendPage(FreshCopy(state), page);
}
BENCHMARK(BM_AppendPage)->Unit(benchmark::kMillisecond);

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
