// Starts the program as tamberlo does and prints, in nanoseconds since the epoch, the moment its
// window is first on the screen; run.sh takes the time from before the process was started.
#include <QApplication>
#include <QTest>
#include <chrono>
#include <cstdio>

#include "platform/real_platform.h"
#include "wizard/program.h"

int main(int, char** argv) {
  int argc = 1;
  QApplication app(argc, argv);
  using namespace tamberlo;
  InstallPlatform(MakeRealPlatformServices());
  if (!Main(MakeRealImagingComponents())) return 1;
  if (!QTest::qWaitForWindowExposed(&Wizard(), 10000)) return 1;
  const auto shown = std::chrono::system_clock::now().time_since_epoch();
  std::printf("%lld\n", static_cast<long long>(
                            std::chrono::duration_cast<std::chrono::nanoseconds>(shown).count()));
  EndProgram();
  return 0;
}
