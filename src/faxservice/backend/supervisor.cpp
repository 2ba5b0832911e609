#include "faxservice/backend/supervisor.h"

#include <cups/backend.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "common/component_error.h"
#include "common/unique_fd.h"
#include "faxservice/cancel/job_cancel.h"
#include "faxservice/fax_errors.h"

namespace tamberlo::fax {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::seconds;

constexpr std::size_t kMaxStatusLine = 1024;
constexpr int kMaxStatusLines = 256;
// How long the status lines of a child that has ended may take to arrive.
constexpr std::chrono::seconds kDrainTime{2};
// The supervisor ends a child that ignores its processor-time signal this much later.
constexpr rlim_t kCpuHardExtra = 5;
// How often the supervisor looks for its descendants again, 10 ms apart, while they die.
constexpr int kEndRounds = 1000;
pid_t supervisor = 0;

seconds BoundedSeconds(std::string_view value, seconds fallback, seconds least, seconds most) {
  long long number = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (value.empty() || error == std::errc::invalid_argument || end != value.data() + value.size())
    return fallback;
  if (error == std::errc::result_out_of_range) return value.front() == '-' ? least : most;
  return std::clamp(seconds(number), least, most);
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool IsPageTotal(std::string_view line) {
  constexpr std::string_view kPageTotal = "PAGE: total ";
  const std::string_view count = line.substr(std::min(line.size(), kPageTotal.size()));
  return StartsWith(line, kPageTotal) && !count.empty() && count.size() <= 6 &&
         count.find_first_not_of("0123456789") == std::string_view::npos;
}

// A line of the kinds the job writes, of text only: nothing else of the child reaches cupsd.
bool IsStatusLine(std::string_view line) {
  if (line.size() > kMaxStatusLine || std::any_of(line.begin(), line.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
      }))
    return false;
  return IsPageTotal(line) || StartsWith(line, "INFO: ") || StartsWith(line, "WARNING: ") ||
         StartsWith(line, "ERROR: ") || StartsWith(line, "DEBUG: ");
}

// The child's status lines as they come, cut into lines and passed on when they pass.
class StatusRelay {
 public:
  explicit StatusRelay(UniqueFd from) : from_(std::move(from)) {}

  // Waits up to `most` for the child's output and passes on what came; false once the pipe is
  // closed.
  bool Relay(std::chrono::milliseconds most) {
    pollfd ready{from_.Get(), POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(most.count())) <= 0) return true;
    char block[4096];
    const ssize_t got = read(from_.Get(), block, sizeof block);
    if (got <= 0) return got < 0 && errno == EINTR;
    for (const char c : std::string_view(block, static_cast<std::size_t>(got))) {
      if (c != '\n') {
        // A line past the bound is dropped whole: only its length is kept.
        if (pending_.size() <= kMaxStatusLine) pending_ += c;
        continue;
      }
      PassOn(pending_);
      pending_.clear();
    }
    return true;
  }

  bool PagesMade() const { return pagesMade_; }

 private:
  void PassOn(const std::string& line) {
    if (!IsStatusLine(line) || passed_ >= kMaxStatusLines) return;
    ++passed_;
    pagesMade_ = pagesMade_ || IsPageTotal(line);
    std::fprintf(stderr, "%s\n", line.c_str());
  }

  UniqueFd from_;
  std::string pending_;
  int passed_ = 0;
  bool pagesMade_ = false;
};

// A process's parent from its /proc/PID/stat; 0 once it is gone. Read with plain system calls:
// a process that ends meanwhile makes the read fail, which a stream would raise.
pid_t ParentIn(const std::string& statPath) {
  const UniqueFd stat(open(statPath.c_str(), O_RDONLY | O_CLOEXEC));
  char text[1024] = {};
  if (!stat.Valid() || read(stat.Get(), text, sizeof text - 1) <= 0) return 0;
  // "pid (name) state ppid ...": the name may hold anything but ends at the last ')'.
  const char* end = std::strrchr(text, ')');
  pid_t parent = 0;
  return end != nullptr && std::sscanf(end + 1, " %*c %d", &parent) == 1 ? parent : 0;
}

// Each process's parent, from /proc.
std::map<pid_t, pid_t> Parents() {
  std::map<pid_t, pid_t> parents;
  std::error_code gone;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", gone)) {
    const std::string name = entry.path().filename().string();
    pid_t pid = 0;
    if (std::from_chars(name.data(), name.data() + name.size(), pid).ec != std::errc()) continue;
    if (const pid_t parent = ParentIn(entry.path() / "stat"); parent != 0) parents[pid] = parent;
  }
  return parents;
}

bool Descends(pid_t pid, pid_t ancestor, const std::map<pid_t, pid_t>& parents) {
  for (int depth = 0; depth < 4096 && pid > 1; ++depth) {
    const auto parent = parents.find(pid);
    if (parent == parents.end()) return false;
    pid = parent->second;
    if (pid == ancestor) return true;
  }
  return false;
}

// Kills every process below this one: as their subreaper it inherits those whose parents died,
// so none escapes by leaving its session or its parent. Ends once none is left, or after
// kEndRounds for one the kernel holds (in an uninterruptible wait), which then dies alone.
void EndDescendants() {
  for (int round = 0; round < kEndRounds; ++round) {
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    const std::map<pid_t, pid_t> parents = Parents();
    bool any = false;
    for (const auto& [pid, parent] : parents) {
      if (!Descends(pid, getpid(), parents)) continue;
      kill(pid, SIGKILL);
      any = true;
    }
    if (!any) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

[[noreturn]] void Stopped(const std::string& reason) {
  throw ComponentError(faxerr::kJobStopped, reason);
}

// In the child: its descriptors and limits, before the job runs.
[[noreturn]] void RunChild(int statusPipe, const JobBudgets& budgets,
                           const std::function<int()>& job) {
  const auto cpu = static_cast<rlim_t>(budgets.job.count());
  const rlimit cpuLimit{cpu, cpu + kCpuHardExtra};
  const int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (nothing < 0 || dup2(nothing, 0) < 0 || dup2(nothing, 1) < 0 || dup2(statusPipe, 2) < 0 ||
      prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || setrlimit(RLIMIT_CPU, &cpuLimit) != 0) {
    std::fputs("ERROR: Cannot set up the fax job's process.\n", stderr);
    _exit(CUPS_BACKEND_RETRY);
  }
  close(nothing);
  close(statusPipe);
  // A cancel from here on is the child's to handle, as the backend's was before.
  CancelJobOnTerm();
  _exit(job());
}

// What ended a child that did not exit by itself.
std::string SignalReason(int signal, const JobBudgets& budgets) {
  if (signal == SIGXCPU)
    return "The fax job used more than " + std::to_string(budgets.job.count()) +
           " s of processor time.";
  const char* name = sigabbrev_np(signal);
  return std::string("The fax job ended unexpectedly (SIG") + (name != nullptr ? name : "?") + ").";
}

}  // namespace

JobBudgets BudgetsOf(std::string_view pages, std::string_view job) {
  const JobBudgets defaults;
  return {BoundedSeconds(pages, defaults.pages, seconds(5), seconds(86400)),
          BoundedSeconds(job, defaults.job, seconds(10), seconds(7 * 86400))};
}

int RunSupervised(const JobBudgets& budgets, const std::function<int()>& job) {
  // Orphans of the job become this process's children, for EndDescendants to find.
  if (prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0)
    throw ComponentError(faxerr::kLocalFailure, "Cannot supervise the fax job.");
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0)
    throw ComponentError(faxerr::kLocalFailure, "Cannot supervise the fax job.");
  UniqueFd statusRead(pipeFds[0]);
  UniqueFd statusWrite(pipeFds[1]);
  supervisor = getpid();
  // cupsd's SIGTERM reaches the child at once, from the signal handler.
  const pid_t child = ForkChildOfJob(SIGTERM);
  if (child == 0) {
    statusRead.Reset(-1);
    RunChild(statusWrite.Get(), budgets, job);
  }
  statusWrite.Reset(-1);
  StatusRelay relay(std::move(statusRead));
  const Clock::time_point start = Clock::now();
  Clock::time_point canceledAt{};
  bool open = true;
  bool ended = false;
  int status = 0;
  std::string reason;
  while (!(ended = ChildOfJobEnded(child, status))) {
    if (open) open = relay.Relay(std::chrono::milliseconds(100));
    if (!open) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const Clock::time_point now = Clock::now();
    if (JobCanceled() && canceledAt == Clock::time_point{}) canceledAt = now;
    if (!relay.PagesMade() && now - start > budgets.pages)
      reason =
          "Making the fax pages took longer than " + std::to_string(budgets.pages.count()) + " s.";
    if (now - start > budgets.job)
      reason = "The fax job took longer than " + std::to_string(budgets.job.count()) + " s.";
    if (!reason.empty() || (canceledAt != Clock::time_point{} && now - canceledAt > kCancelGrace))
      break;
  }
  if (ended) {
    // What the child wrote last (the job's message) may still be in the pipe.
    const Clock::time_point drained = Clock::now() + kDrainTime;
    while (open && Clock::now() < drained) open = relay.Relay(std::chrono::milliseconds(100));
  } else {
    kill(child, SIGKILL);
    WaitForChildOfJob(child);
  }
  EndDescendants();
  if (JobCanceled()) {
    if (ended && WIFEXITED(status)) return CUPS_BACKEND_OK;
    throw ComponentError(faxerr::kJobCanceled, "The fax was canceled.");
  }
  if (!reason.empty()) Stopped(reason);
  if (WIFEXITED(status) && WEXITSTATUS(status) <= CUPS_BACKEND_RETRY_CURRENT)
    return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) Stopped(SignalReason(WTERMSIG(status), budgets));
  Stopped("The fax job ended unexpectedly (exit code " + std::to_string(WEXITSTATUS(status)) +
          ").");
}

void EndWithSupervisor() {
  if (prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0 || getppid() != supervisor)
    _exit(CUPS_BACKEND_RETRY);
}

}  // namespace tamberlo::fax
