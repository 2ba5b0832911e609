#include "platform/process/program_launcher.h"

#include <QDir>
#include <QProcess>

#include "common/component_error.h"

namespace tamberlo {
namespace {

class DetachedLauncher final : public ProgramLauncher {
 public:
  void StartProgram(const QString& path) override {
    // QProcess looks a name without a folder up on PATH: only a program named in full is started.
    if (!QDir::isAbsolutePath(path))
      throw ComponentError(errnum::kFileNotFound, "the program is not named by its full path");
    // Detached: the program outlives the wizard, which ends right after starting it.
    if (!QProcess::startDetached(path, {}))
      throw ComponentError(errnum::kFileNotFound, "the program cannot be started");
  }
};

}  // namespace

std::unique_ptr<ProgramLauncher> MakeProgramLauncher() {
  return std::make_unique<DetachedLauncher>();
}

}  // namespace tamberlo
