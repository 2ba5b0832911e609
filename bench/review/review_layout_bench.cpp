// The Review step laid out on a 500-page A4 200 dpi document, with the real document components
// (the page count is asked for several times per layout), and the resident memory of the wizard
// with that document shown.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include "../../tests/fakes/fake_components.h"
#include "../tiff/text_document.h"
#include "platform/cups/fax_print_job.h"
#include "platform/tiff/tiff_components.h"
#include "review/scan_document.h"
#include "wizard/program.h"
#include "wizard/step_pages.h"

namespace tamberlo {
namespace {

constexpr int kPages = 500;

class ReviewOf500Pages {
 public:
  ReviewOf500Pages() {
    world_.UseDocumentComponents(MakeTiffEditComponent(PrintScanFile), MakeTiffAdminComponent(),
                                 MakeTiffThumbComponent());
    world_.Start();
    world_.scan->image = folder_.filePath(QStringLiteral("Fax.tif"));
    bench::WriteTextDocument(world_.scan->image, kPages);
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
  ReviewOf500Pages review;
  for (auto _ : state) {
    ShowStep();
    QApplication::processEvents();  // the layout is drawn, as the user sees it
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["max_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_ReviewShowStep)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tamberlo

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
