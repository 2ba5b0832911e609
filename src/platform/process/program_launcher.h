#pragma once

#include <memory>

#include "components/program_launcher.h"

namespace tamberlo {

// Starts programs through QProcess, detached, and only by absolute path.
std::unique_ptr<ProgramLauncher> MakeProgramLauncher();

}  // namespace tamberlo
