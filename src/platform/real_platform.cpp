#include "platform/real_platform.h"

#include "platform/sane/sane_scan_component.h"
#include "platform/tiff/tiff_components.h"

namespace tamberlo {

PlatformServices MakeRealPlatformServices() {
  return {MakeUserSettingsStore(), MakeCupsPrinterList(), MakeProgramLauncher()};
}

ImagingComponents MakeRealImagingComponents() {
  return {MakeSaneScanComponent(), MakeTiffEditComponent(), MakeTiffAdminComponent(),
          MakeTiffThumbComponent()};
}

}  // namespace tamberlo
