// tamberlo: scans paper into one black-and-white document and hands it to the fax printer.
#include <QApplication>
#include <cstdio>

#include "platform/cups/printer_list.h"
#include "platform/platform_services.h"
#include "platform/process/program_launcher.h"
#include "platform/sane/sane_scan_component.h"
#include "platform/settings/settings_store.h"
#include "platform/tiff/tiff_components.h"
#include "wizard/program.h"

namespace {

bool HasDisplay() {
  return !qEnvironmentVariableIsEmpty("DISPLAY") ||
         !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
         !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

}  // namespace

int main(int, char** argv) {
  if (!HasDisplay()) {
    std::fprintf(stderr, "tamberlo: no display to open the wizard on (DISPLAY is not set)\n");
    return 2;
  }
  // The program reads no command line, not even Qt's own options.
  int argc = 1;
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);

  using namespace tamberlo;
  InstallPlatform({MakeUserSettingsStore(), MakeCupsPrinterList(), MakeProgramLauncher()});
  ImagingComponents components{MakeSaneScanComponent(), MakeTiffEditComponent(),
                               MakeTiffAdminComponent(), MakeTiffThumbComponent()};
  if (!Main(std::move(components))) {
    EndProgram();
    return 1;
  }
  QObject::connect(&Wizard(), &frmVellumor::Unloaded, &app, &QCoreApplication::quit,
                   Qt::QueuedConnection);
  const int status = QApplication::exec();
  EndProgram();
  return status;
}
