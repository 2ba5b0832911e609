#include "platform/process/program_launcher.h"

#include <QProcess>

#include "common/component_error.h"

namespace tamberlo {
namespace {

class DetachedLauncher final : public ProgramLauncher {
 public:
  void StartProgram(const QString& path) override {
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
