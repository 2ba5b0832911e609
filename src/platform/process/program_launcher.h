#pragma once

#include <memory>

#include "components/program_launcher.h"

namespace tamberlo {

// Starts programs through QProcess, detached.
std::unique_ptr<ProgramLauncher> MakeProgramLauncher();

}  // namespace tamberlo
