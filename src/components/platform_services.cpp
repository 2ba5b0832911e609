/*
 * Keeps one process-wide set of services; installing a new set destroys the previous one.
 */
#include "components/platform_services.h"

namespace tamberlo {
namespace {
PlatformServices gPlatform;
}

PlatformServices& Platform() { return gPlatform; }

void InstallPlatform(PlatformServices services) { gPlatform = std::move(services); }

}  // namespace tamberlo
