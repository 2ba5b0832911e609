#pragma once

#include "components/platform_services.h"
#include "components/imaging_components.h"

namespace tamberlo {

// The platform as the program runs on it: settings in the user's configuration folder, the CUPS
// printer list, detached program start; the scanning component on SANE and the document
// components on libtiff.
PlatformServices MakeRealPlatformServices();
ImagingComponents MakeRealImagingComponents();

}  // namespace tamberlo
