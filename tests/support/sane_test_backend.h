#pragma once

#include <dlfcn.h>

namespace tamberlo::testing {

// SANE unloads its backends at sane_exit, so a leak of the test backend's own reader thread is
// reported from an unknown module that no suppression can name. Loaded once more with
// RTLD_NODELETE it stays to the end, and scripts/lsan.supp names it. Loading it changes nothing
// else: SANE's loader gets the same library back.
[[maybe_unused]] static const bool kSaneTestBackendKept =
    dlopen(SANE_TEST_BACKEND, RTLD_NOW | RTLD_NODELETE) != nullptr;

}  // namespace tamberlo::testing
