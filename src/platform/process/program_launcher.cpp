#include "platform/process/program_launcher.h"

#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include "common/component_error.h"

namespace tamberlo {
namespace {

class DetachedLauncher final : public ProgramLauncher {
 public:
  void StartProgram(const QString& path) override {
    // Only a program named in full is started: a bare name would be looked up elsewhere.
    if (!QDir::isAbsolutePath(path))
      throw ComponentError(errnum::kFileNotFound, "the program is not named by its full path");
    QByteArray program = QFile::encodeName(path);
    char* const arguments[] = {program.data(), nullptr};
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The wizard holds the termination signals back in all its threads; a started program gets
    // them as any program does. In a session of its own it outlives the wizard, which ends right
    // after starting it.
    sigset_t none;
    sigemptyset(&none);
    sigset_t termination;
    sigemptyset(&termination);
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&termination, number);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &termination);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
    pid_t child = 0;
    const int failure =
        posix_spawn(&child, program.constData(), nullptr, &attributes, arguments, environ);
    posix_spawnattr_destroy(&attributes);
    if (failure != 0) throw ComponentError(errnum::kFileNotFound, "the program cannot be started");
  }
};

}  // namespace

std::unique_ptr<ProgramLauncher> MakeProgramLauncher() {
  return std::make_unique<DetachedLauncher>();
}

}  // namespace tamberlo
