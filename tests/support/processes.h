#pragma once
// The machine's processes as /proc shows them, for tests that follow what a job started.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace tamberlo::testing {

// What a file of /proc holds; empty once the process is gone (a stream would raise then).
inline std::string ProcFile(pid_t pid, const std::string& name) {
  std::string text;
  const std::string path = "/proc/" + std::to_string(pid) + "/" + name;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  char block[4096];
  for (ssize_t got; fd >= 0 && (got = read(fd, block, sizeof block)) > 0;)
    text.append(block, static_cast<std::size_t>(got));
  if (fd >= 0) close(fd);
  return text;
}

// The command line of a process, its arguments joined by spaces; empty once it is gone.
inline std::string CommandLineOf(pid_t pid) {
  std::string line = ProcFile(pid, "cmdline");
  std::replace(line.begin(), line.end(), '\0', ' ');
  return line;
}

inline pid_t ParentOf(pid_t pid) {
  // "pid (name) state ppid ...": the name may hold anything but ends at the last ')'.
  const std::string stat = ProcFile(pid, "stat");
  const std::size_t end = stat.rfind(')');
  if (end == std::string::npos) return 0;
  std::istringstream rest(stat.substr(end + 1));
  char state = 0;
  pid_t parent = 0;
  rest >> state >> parent;
  return parent;
}

// A line "Name:\tvalue" of /proc/PID/status.
inline std::string StatusField(pid_t pid, const std::string& name) {
  std::istringstream status(ProcFile(pid, "status"));
  for (std::string line; std::getline(status, line);)
    if (line.rfind(name + ":", 0) == 0)
      return line.substr(line.find_first_not_of(" \t", name.size() + 1));
  return {};
}

inline std::vector<pid_t> Processes() {
  std::vector<pid_t> pids;
  for (const std::filesystem::directory_entry& entry :
       std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (std::all_of(name.begin(), name.end(), ::isdigit)) pids.push_back(std::stoi(name));
  }
  return pids;
}

// Whether `pid` is a child of `ancestor`, or a child's child, and so on.
inline bool Descends(pid_t pid, pid_t ancestor) {
  for (int depth = 0; depth < 64 && pid > 1; ++depth) {
    pid = ParentOf(pid);
    if (pid == ancestor) return true;
  }
  return false;
}

// A zombie has no command line left: it is over, only not yet reaped.
inline bool Alive(pid_t pid) { return kill(pid, 0) == 0 && !CommandLineOf(pid).empty(); }

}  // namespace tamberlo::testing
