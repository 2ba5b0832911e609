#pragma once

#include <QString>

namespace tamberlo {

// Starts a program by path, without a shell and without waiting for it.
class ProgramLauncher {
 public:
  virtual ~ProgramLauncher() = default;
  // Raises ComponentError when the program cannot be started.
  virtual void StartProgram(const QString& path) = 0;
};

}  // namespace tamberlo
