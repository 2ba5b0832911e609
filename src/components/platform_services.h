#pragma once

#include <memory>

#include "components/printer_list.h"
#include "components/program_launcher.h"
#include "components/settings_store.h"
#include "components/unsent_scans.h"

namespace tamberlo {

// The platform services the program's procedures call, other than the imaging components that
// sit on the window. Start-up installs the real ones; tests install fakes or real ones of their
// own.
struct PlatformServices {
  std::unique_ptr<SettingsStore> settings;
  std::unique_ptr<PrinterList> printers;
  std::unique_ptr<ProgramLauncher> launcher;
  std::unique_ptr<UnsentScans> unsent;
};

PlatformServices& Platform();
void InstallPlatform(PlatformServices services);

}  // namespace tamberlo
