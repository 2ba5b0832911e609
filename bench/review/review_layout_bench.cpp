// The Review step laid out on a 500- and a 5,000-page A4 200 dpi document, with the real document
// components, and the resident memory of the wizard with that document shown. The documents come
// from TAMBERLO_BENCH_DOC_500 and TAMBERLO_BENCH_DOC_5000 when set (bench/table.sh makes them
// once), else they are written here.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <string>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "../../tests/fakes/fake_components.h"
#include "../tiff/text_document.h"
#include "platform/cups/fax_print_job.h"
#include "platform/tiff/edit_admin_components.h"
#include "platform/tiff/thumb_view.h"
#include "review/scan_document.h"
#include "wizard/program.h"
#include "wizard/step_pages.h"

namespace tamberlo {
namespace {

// A copy of the given document, as the wizard removes its scan file when it ends.
QString Document(const QTemporaryDir& folder, int pages) {
  const QString path = folder.filePath(QStringLiteral("Fax.tif"));
  const QString given =
      qEnvironmentVariable(("TAMBERLO_BENCH_DOC_" + std::to_string(pages)).c_str());
  if (given.isEmpty())
    bench::WriteTextDocument(path, pages);
  else if (!QFile::copy(given, path))
    std::abort();
  return path;
}

class ReviewOf {
 public:
  explicit ReviewOf(int pages) {
    world_.UseDocumentComponents(MakeTiffEditComponent(PrintScanFile), MakeTiffAdminComponent(),
                                 MakeTiffThumbComponent());
    world_.Start();
    world_.scan->image = Document(folder_, pages);
    GoNext();
    GoNext();
    ShowDocument(gScan->Image());
    SelectPage(2);
    if (!QTest::qWaitForWindowExposed(&Wizard())) std::abort();
  }

 private:
  QTemporaryDir folder_;
  fakes::FakeWorld world_;
};

void BM_ReviewShowStep(benchmark::State& state) {
  ReviewOf review(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    ShowStep();
    QApplication::processEvents();  // the layout is drawn, as the user sees it
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["max_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_ReviewShowStep)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tamberlo

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
