// Scanning 10 and 50 feeder pages, A4 line art at 200 dpi, from the virtual scanner into the scan
// file, paired with the same pages through scanimage --batch (TIFF) and tiffcp -c g4; and one
// page appended to files of growing length, which should cost the same whatever the length.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "platform/sane/sane_scan_component.h"
#include "components/scan_settings.h"
#include "platform/tiff/scan_file.h"

namespace {

QTemporaryDir* gDir = nullptr;

const QList<QPair<QByteArray, QString>> kSettings{{"source", "Automatic Document Feeder"},
                                                  {"mode", "Gray"},
                                                  {"depth", "1"},
                                                  {"resolution", "200"},
                                                  {"test-picture", "Grid"},
                                                  {"tl-x", "0"},
                                                  {"tl-y", "0"},
                                                  {"br-x", "210"},
                                                  {"br-y", "297"}};

std::unique_ptr<tamberlo::SaneScanComponent> Scanner(const QString& path) {
  auto scan = std::make_unique<tamberlo::SaneScanComponent>();
  for (const auto& [name, value] : kSettings) scan->SetDeviceOption(name, value);
  scan->SetImage(path);
  scan->SetPageCount(32767);
  scan->SetMultiPage(true);
  return scan;
}

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

// Wall and user+sys CPU of one step; `who` is RUSAGE_SELF (the component and its device thread)
// or RUSAGE_CHILDREN (the peer's processes).
struct Cost {
  double wall = 0;
  double cpu = 0;
};

template <class Step>
Cost Measure(int who, Step step) {
  rusage before{};
  getrusage(who, &before);
  const auto start = std::chrono::steady_clock::now();
  step();
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
  rusage after{};
  getrusage(who, &after);
  return {wall.count(), Seconds(after.ru_utime) - Seconds(before.ru_utime) +
                            Seconds(after.ru_stime) - Seconds(before.ru_stime)};
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The virtual feeder holds 10 sheets: more pages are more loads of it, each a scan run that
// appends (the component) or a scanimage batch numbered on (the peer).
constexpr int kFeederLoad = 10;

void ScanThroughComponent(tamberlo::SaneScanComponent& scan, const QString& path, int loads) {
  QFile::remove(path);
  for (int load = 0; load < loads; ++load) {
    scan.SetPageOption(load == 0 ? tamberlo::kPageOptionNewDocument : tamberlo::kPageOptionAppend);
    scan.StartScan();
  }
}

bool ScanThroughPeer(int loads) {
  const QString pages = gDir->filePath("pages");
  QDir(pages).removeRecursively();
  QDir().mkpath(pages);
  QStringList scanArgs{"-d", "test:0", "--format=tiff", "--batch=" + pages + "/p%03d.tif"};
  for (const auto& [name, value] : kSettings) {
    const QString option = name == "tl-x"   ? "-l"
                           : name == "tl-y" ? "-t"
                           : name == "br-x" ? "-x"
                           : name == "br-y" ? "-y"
                                            : "--" + QString::fromLatin1(name);
    scanArgs << option << value;
  }
  for (int load = 0; load < loads; ++load) {
    QProcess scanimage;
    scanimage.setStandardErrorFile(QProcess::nullDevice());
    scanimage.start("scanimage", scanArgs + QStringList{"--batch-start=" +
                                                        QString::number(load * kFeederLoad + 1)});
    scanimage.waitForFinished(-1);
  }
  QStringList tiffcpArgs{"-c", "g4"};
  for (const QString& f : QDir(pages).entryList({"p*.tif"}, QDir::Files, QDir::Name))
    tiffcpArgs << pages + "/" + f;
  if (tiffcpArgs.size() != 2 + loads * kFeederLoad) return false;
  tiffcpArgs << gDir->filePath("joined.tif");
  QFile::remove(gDir->filePath("joined.tif"));
  return QProcess::execute("tiffcp", tiffcpArgs) == 0;
}

// state.range(0) feeder pages into the scan file, in paired rounds beside scanimage --batch
// (TIFF) + tiffcp -c g4 of the same pages: the figures are the medians of the rounds, and
// ratio is the median of the rounds' own ratios, so load that comes and goes hits both sides.
void BM_FeederPagesBesidePeer(benchmark::State& state) {
  const int loads = static_cast<int>(state.range(0)) / kFeederLoad;
  const QString path = gDir->filePath("component.tif");
  auto scan = Scanner(path);
  std::vector<double> ours, oursCpu, peer, peerCpu, ratio;
  for (auto _ : state) {
    const Cost a = Measure(RUSAGE_SELF, [&] { ScanThroughComponent(*scan, path, loads); });
    bool peerOk = true;
    const Cost b = Measure(RUSAGE_CHILDREN, [&] { peerOk = ScanThroughPeer(loads); });
    if (!peerOk) state.SkipWithError("scanimage or tiffcp failed");
    ours.push_back(a.wall);
    oursCpu.push_back(a.cpu);
    peer.push_back(b.wall);
    peerCpu.push_back(b.cpu);
    ratio.push_back(a.wall / b.wall);
  }
  if (tamberlo::scanfile::CountPages(path) != state.range(0)) state.SkipWithError("pages missing");
  state.counters["ms"] = Median(ours) * 1e3;
  state.counters["cpu_ms"] = Median(oursCpu) * 1e3;
  state.counters["peer_ms"] = Median(peer) * 1e3;
  state.counters["peer_cpu_ms"] = Median(peerCpu) * 1e3;
  state.counters["ratio"] = Median(ratio);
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

BENCHMARK(BM_FeederPagesBesidePeer)
    ->Arg(10)
    ->Arg(50)
    ->Iterations(9)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_AppendOnePageAfter)
    ->Arg(0)
    ->Arg(50)
    ->Arg(200)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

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
