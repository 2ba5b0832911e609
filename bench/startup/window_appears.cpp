// Starts the program as tamberlo does and prints, in nanoseconds since the epoch, the moment its
// window is first on the screen; run.sh takes the time from before the process was started.
#include <QApplication>
#include <QTest>
#include <chrono>
#include <cstdio>

#include "platform/cups/printer_list.h"
#include "platform/platform_services.h"
#include "platform/process/program_launcher.h"
#include "platform/sane/sane_scan_component.h"
#include "platform/settings/settings_store.h"
#include "platform/tiff/tiff_components.h"
#include "wizard/program.h"

int main(int, char** argv) {
  int argc = 1;
  QApplication app(argc, argv);
  using namespace tamberlo;
  InstallPlatform({MakeUserSettingsStore(), MakeCupsPrinterList(), MakeProgramLauncher()});
  if (!Main({MakeSaneScanComponent(), MakeTiffEditComponent(), MakeTiffAdminComponent(),
             MakeTiffThumbComponent()}))
    return 1;
  if (!QTest::qWaitForWindowExposed(&Wizard(), 10000)) return 1;
  const auto shown = std::chrono::system_clock::now().time_since_epoch();
  std::printf("%lld\n", static_cast<long long>(
                            std::chrono::duration_cast<std::chrono::nanoseconds>(shown).count()));
  EndProgram();
  return 0;
}
