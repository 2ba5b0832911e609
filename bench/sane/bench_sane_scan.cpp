// Scanning 10 feeder pages, A4 line art at 200 dpi, from the virtual scanner into the scan file,
// beside the same pages through scanimage --batch (TIFF) and tiffcp -c g4; and one page
// appended to files of growing length, which should cost the same whatever the length.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "platform/sane/sane_component.h"
#include "platform/tiff/scan_file.h"

namespace {

QTemporaryDir* gDir = nullptr;

const QList<QPair<QByteArray, QString>> kSettings{
    {"source", "Automatic Document Feeder"}, {"mode", "Gray"}, {"depth", "1"},
    {"resolution", "200"}, {"test-picture", "Grid"}, {"tl-x", "0"}, {"tl-y", "0"},
    {"br-x", "210"}, {"br-y", "297"}};

std::unique_ptr<tamberlo::SaneScanComponent> Scanner(const QString& path) {
  auto scan = std::make_unique<tamberlo::SaneScanComponent>();
  for (const auto& [name, value] : kSettings) scan->SetDeviceOption(name, value);
  scan->SetImage(path);
  scan->SetPageCount(32767);
  scan->SetMultiPage(true);
  return scan;
}

void BM_ComponentTenFeederPages(benchmark::State& state) {
  const QString path = gDir->filePath("component.tif");
  auto scan = Scanner(path);
  for (auto _ : state) {
    QFile::remove(path);
    scan->SetPageOption(6);
    scan->StartScan();
  }
  if (tamberlo::scanfile::CountPages(path) != 10) state.SkipWithError("not 10 pages");
}

void BM_ScanimageAndTiffcp(benchmark::State& state) {
  const QString pages = gDir->filePath("pages");
  QStringList scanArgs{"-d", "test:0", "--format=tiff", "--batch=" + pages + "/p%02d.tif"};
  for (const auto& [name, value] : kSettings) {
    const QString option = name == "tl-x" ? "-l" : name == "tl-y" ? "-t" : name == "br-x" ? "-x"
                           : name == "br-y" ? "-y" : "--" + QString::fromLatin1(name);
    scanArgs << option << value;
  }
  for (auto _ : state) {
    QDir(pages).removeRecursively();
    QDir().mkpath(pages);
    QProcess scanimage;
    scanimage.setStandardErrorFile(QProcess::nullDevice());
    scanimage.start("scanimage", scanArgs);
    scanimage.waitForFinished(-1);
    QStringList tiffcpArgs{"-c", "g4"};
    for (const QString& f : QDir(pages).entryList({"p*.tif"}, QDir::Files, QDir::Name))
      tiffcpArgs << pages + "/" + f;
    tiffcpArgs << gDir->filePath("joined.tif");
    QFile::remove(gDir->filePath("joined.tif"));
    if (tiffcpArgs.size() != 13 || QProcess::execute("tiffcp", tiffcpArgs) != 0)
      state.SkipWithError("scanimage or tiffcp failed");
  }
}

// One flatbed page appended to a file that already holds `state.range(0)` pages.
void BM_AppendOnePageAfter(benchmark::State& state) {
  const QString path = gDir->filePath("long.tif");
  QFile::remove(path);
  auto scan = Scanner(path);
  scan->SetPageOption(2);
  scan->SetDeviceOption("source", "Flatbed");
  const tamberlo::scanfile::BitonalPage page{1654, 2339, 200, 200,
                                             std::vector<std::uint8_t>(207 * 2339, 0x0F)};
  for (int i = 0; i < state.range(0); ++i) tamberlo::scanfile::AppendPage(path, page);
  for (auto _ : state) {
    scan->StartScan();
    state.PauseTiming();
    tamberlo::scanfile::DeletePages(path, tamberlo::scanfile::CountPages(path), 1);
    state.ResumeTiming();
  }
}

BENCHMARK(BM_ComponentTenFeederPages)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScanimageAndTiffcp)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AppendOnePageAfter)->Arg(0)->Arg(50)->Arg(200)->Iterations(5)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir dir;
  if (QProcess::execute(VIRTUAL_SCANNER_SCRIPT, {dir.filePath("sane")}) != 0) return 1;
  qputenv("SANE_CONFIG_DIR", dir.filePath("sane").toLocal8Bit());
  // The scanner's remembered settings go to a private folder, never the user's.
  qputenv("XDG_CONFIG_HOME", dir.filePath("config").toLocal8Bit());
  gDir = &dir;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
