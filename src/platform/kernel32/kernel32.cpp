#include "platform/kernel32/kernel32.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace tamberlo::kernel32 {
namespace {

// Copies text and its NUL into buffer when it fits; returns what the routines return.
std::uint32_t Answer(const std::string& text, char* buffer, std::uint32_t size) {
  if (text.size() + 1 > size) return static_cast<std::uint32_t>(text.size() + 1);
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<std::uint32_t>(text.size());
}

std::string EnvironmentOr(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

std::string TempFileName(const std::string& directory, const std::string& prefix,
                         std::uint32_t unique) {
  std::string name = directory;
  if (!name.empty() && name.back() != '/') name += '/';
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04X", unique & 0xFFFFu);
  return name + prefix.substr(0, 3) + digits + ".tmp";
}

}  // namespace

std::uint32_t GetSystemDirectoryA(char* buffer, std::uint32_t size) {
  const std::string directory = EnvironmentOr("TAMBERLO_SYSTEM_DIR", TAMBERLO_FAX_SERVICE_DIR);
  // Programs are started from here: a relative folder would depend on where the wizard runs.
  if (directory.front() != '/') return 0;
  return Answer(directory, buffer, size);
}

std::uint32_t GetTempPathA(std::uint32_t size, char* buffer) {
  std::string path = EnvironmentOr("TMPDIR", "/tmp");
  if (path.back() != '/') path += '/';
  return Answer(path, buffer, size);
}

std::uint32_t GetTempFileNameA(const char* path, const char* prefix, std::uint32_t unique,
                               char* buffer) {
  const std::string directory = path != nullptr ? path : "";
  const std::string start = prefix != nullptr ? prefix : "";
  if (unique != 0) {
    const std::string name = TempFileName(directory, start, unique);
    return Answer(name, buffer, kMaxPath) == name.size() ? unique : 0;
  }
  // A random start keeps two programs in one directory from probing the same names in step.
  std::random_device seed;
  const std::uint32_t first = seed() % 0xFFFFu;
  for (std::uint32_t step = 0; step < 0xFFFFu; ++step) {
    const std::uint32_t number = (first + step) % 0xFFFFu + 1;
    const std::string name = TempFileName(directory, start, number);
    if (name.size() + 1 > kMaxPath) return 0;
    // Scanned paperwork is private, and the temporary directory is shared.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      Answer(name, buffer, kMaxPath);
      return number;
    }
    if (errno != EEXIST) return 0;
  }
  return 0;
}

}  // namespace tamberlo::kernel32
