// How long the scanning component holds up the window's start: construction plus
// ScannerAvailable(). SANE reads its configuration once per process, so each configuration
// needs its own run: with SANE_CONFIG_DIR unset (the machine's own configuration; run it from a
// directory without SANE files, which that also reads) and with --virtual (the virtual scanner
// alone). run-startup-bench.sh does both.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>

#include "platform/sane/sane_scan_component.h"

namespace {

void BM_ConstructAndScannerAvailable(benchmark::State& state) {
  bool available = false;
  for (auto _ : state) {
    auto scan = std::make_unique<tamberlo::SaneScanComponent>();
    available = scan->ScannerAvailable();
    state.PauseTiming();
    scan.reset();  // joins the device thread: part of the program's end, not of its start
    state.ResumeTiming();
  }
  state.SetLabel(qEnvironmentVariableIsSet("SANE_CONFIG_DIR") ? "virtual scanner" : "stock config");
  state.counters["available"] = available;
}

BENCHMARK(BM_ConstructAndScannerAvailable)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir config;
  if (app.arguments().contains("--virtual")) {
    if (QProcess::execute(VIRTUAL_SCANNER_SCRIPT, {config.path()}) != 0) return 1;
    qputenv("SANE_CONFIG_DIR", config.path().toLocal8Bit());
  } else {
    qunsetenv("SANE_CONFIG_DIR");
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
