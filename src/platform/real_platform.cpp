/*
 * Builds both sets the program runs with: the platform services (settings store, CUPS printer
 * list, program launcher, unsent folder) and the imaging components (SANE scanning, libtiff edit,
 * admin and thumbnail).
 */
#include "platform/real_platform.h"

#include "platform/cups/fax_print_job.h"
#include "platform/cups/printer_list.h"
#include "platform/files/unsent_folder.h"
#include "platform/process/program_launcher.h"
#include "platform/sane/sane_scan_component.h"
#include "platform/settings/settings_store.h"
#include "platform/tiff/tiff_components.h"

namespace tamberlo {

PlatformServices MakeRealPlatformServices() {
  return {MakeUserSettingsStore(), MakeCupsPrinterList(), MakeProgramLauncher(),
          MakeUnsentFolder()};
}

ImagingComponents MakeRealImagingComponents() {
  // The edit component gets PrintScanFile as the way it prints.
  return {MakeSaneScanComponent(), MakeTiffEditComponent(PrintScanFile), MakeTiffAdminComponent(),
          MakeTiffThumbComponent()};
}

}  // namespace tamberlo
