#pragma once
// The processes of a fax job as /proc shows them while the queue's backend works on it.
#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "processes.h"

namespace tamberlo::testing {

// The root backend of the job titled `title`, its child that runs as the job's owner, a process
// below the backend running `program` (none asked for when empty), and the job's work folder as
// the backend holds it open.
struct JobProcesses {
  pid_t backend = 0;
  pid_t child = 0;
  pid_t program = 0;
  std::string workFolder;
};

// Waits up to 30 s until the backend, its child and the program run; what did not come stays 0.
inline JobProcesses WaitForJobProcesses(const std::string& title, const std::string& program) {
  JobProcesses job;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((job.child == 0 || (!program.empty() && job.program == 0)) &&
         std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::vector<pid_t> all = Processes();
    // The backend carries the job's title, and so does the child it forks.
    for (pid_t pid : all) {
      const std::string line = CommandLineOf(pid);
      if (line.rfind("FAX:", 0) != 0 || line.find(title) == std::string::npos) continue;
      if (CommandLineOf(ParentOf(pid)).find(title) == std::string::npos)
        job.backend = pid;
      else
        job.child = pid;
    }
    for (pid_t pid : all)
      if (!program.empty() && job.backend != 0 && CommandLineOf(pid).rfind(program, 0) == 0 &&
          Descends(pid, job.backend))
        job.program = pid;
  }
  if (job.backend == 0) return job;
  std::error_code gone;
  for (const std::filesystem::directory_entry& fd :
       std::filesystem::directory_iterator("/proc/" + std::to_string(job.backend) + "/fd", gone)) {
    const std::string target = std::filesystem::read_symlink(fd.path(), gone).string();
    const std::size_t at = target.find("/fax-job.");
    if (at != std::string::npos) job.workFolder = target.substr(0, target.find('/', at + 1));
  }
  return job;
}

// Whether `pid` is over within `timeout`.
inline bool GoneWithin(pid_t pid, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (Alive(pid) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return !Alive(pid);
}

}  // namespace tamberlo::testing
