// bench_loopback_call <fax pages> <received file to create>: prints the pages received, the
// line time the call simulated and the wall time it took, in seconds.

#include <chrono>
#include <cstdio>

#include "common/component_error.h"
#include "faxservice/line/loopback_line.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <fax pages> <received>\n", argv[0]);
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  tamberlo::fax::LoopbackCall call;
  const bool sent = tamberlo::IgnoringErrors(
      [&] { call = tamberlo::fax::CallOverLoopbackLine(argv[1], argv[2]); });
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
  std::printf("%d %.3f %.4f\n", call.pages, call.lineSeconds, wall.count());
  return sent ? 0 : 1;
}
