#pragma once

#include "components/platform_services.h"

namespace tamberlo {

// The platform services as the program runs on them: settings in the user's configuration folder,
// the CUPS printer list, detached program start and the unsent folder.
PlatformServices MakeRealPlatformServices();

}  // namespace tamberlo
