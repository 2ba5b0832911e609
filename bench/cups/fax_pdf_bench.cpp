// Handing a 100-page A4 200 dpi scan to the fax queue: building its PDF here against tiff2pdf
// making a PDF of the same file. Both write a file in the same directory.
#include <benchmark/benchmark.h>
#include <sys/wait.h>

#include <QString>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bilevel_tiff.h"
#include "platform/tiff/scan_pdf.h"

namespace {
namespace fs = std::filesystem;

constexpr int kPages = 100;

// The scan, made once per run: A4 at 200 dpi, text-like pages, one Group 4 strip each.
const fs::path& ScanFile() {
  static const fs::path path = [] {
    const fs::path dir = fs::temp_directory_path() / ("tamberlo-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::vector<tamberlo::testing::BilevelPage> pages;
    for (int page = 0; page < kPages; ++page)
      pages.push_back(tamberlo::testing::TextLikePage(1654, 2339, 200, 200, page + 1));
    tamberlo::testing::WriteBilevelTiff((dir / "scan.tif").string(), pages);
    std::atexit([] { fs::remove_all(ScanFile().parent_path()); });
    return dir / "scan.tif";
  }();
  return path;
}

void BM_ScanPdf(benchmark::State& state) {
  const fs::path out = ScanFile().parent_path() / "scan-pdf.pdf";
  for (auto _ : state) {
    FILE* file = std::fopen(out.c_str(), "wb");
    tamberlo::ScanPdf pdf(QString::fromStdString(ScanFile().string()), 1, kPages);
    pdf.WriteTo(
        [file](const unsigned char* data, std::size_t size) { std::fwrite(data, 1, size, file); });
    std::fclose(file);
  }
  state.counters["pdf_bytes"] = static_cast<double>(fs::file_size(out));
}

void BM_Tiff2Pdf(benchmark::State& state) {
  const fs::path out = ScanFile().parent_path() / "tiff2pdf.pdf";
  const std::string command = "tiff2pdf -o '" + out.string() + "' '" + ScanFile().string() + "'";
  for (auto _ : state) {
    const int status = std::system(command.c_str());
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("tiff2pdf failed");
      return;
    }
  }
  state.counters["pdf_bytes"] = static_cast<double>(fs::file_size(out));
}

BENCHMARK(BM_ScanPdf)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Tiff2Pdf)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
