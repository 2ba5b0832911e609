/*
 * Builds the platform services the program runs with, each from its own factory, in the order
 * PlatformServices takes them.
 */
#include "platform/real_platform_services.h"

#include "platform/cups/printer_list.h"
#include "platform/files/unsent_folder.h"
#include "platform/process/program_launcher.h"
#include "platform/settings/settings_store.h"

namespace tamberlo {

PlatformServices MakeRealPlatformServices() {
  return {MakeUserSettingsStore(), MakeCupsPrinterList(), MakeProgramLauncher(),
          MakeUnsentFolder()};
}

}  // namespace tamberlo
