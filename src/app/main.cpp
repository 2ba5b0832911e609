// tamberlo: scans paper into one black-and-white document and hands it to the fax printer.
#include <QApplication>
#include <cstdio>

#include "platform/process/process_end.h"
#include "platform/process/termination_signals.h"
#include "platform/real_imaging_components.h"
#include "platform/real_platform_services.h"
#include "wizard/program.h"
#include "wizard/quit_requests.h"

namespace {

bool HasDisplay() {
  return !qEnvironmentVariableIsEmpty("DISPLAY") ||
         !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
         !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

// The window's whole life; returns the program's exit status.
int RunWizard(char** argv) {
  // The program reads no command line, not even Qt's own options.
  int argc = 1;
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);

  using namespace tamberlo;
  InstallPlatform(MakeRealPlatformServices());
  if (!Main(MakeRealImagingComponents())) {
    EndProgram();
    return 1;
  }
  const auto quitRequests = MakeSignalQuitRequests();
  CloseOnQuitRequests(*quitRequests);
  QObject::connect(&Wizard(), &frmVellumor::Unloaded, &app, &QCoreApplication::quit,
                   Qt::QueuedConnection);
  const int status = QApplication::exec();
  EndProgram();
  return status;
}

}  // namespace

int main(int, char** argv) {
  if (!HasDisplay()) {
    std::fprintf(stderr, "tamberlo: no display to open the wizard on (DISPLAY is not set)\n");
    return 2;
  }
  tamberlo::BlockTerminationSignals();  // before Qt or SANE start a thread
  tamberlo::EndProcess(RunWizard(argv));
}
