#include "faxservice/cancel/job_cancel.h"

#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "common/component_error.h"
#include "faxservice/fax_errors.h"

namespace tamberlo::fax {
namespace {

using Clock = std::chrono::steady_clock;

// A child the signal handler ends: pid 0 is a free slot, -1 one being filled.
struct ChildSlot {
  std::atomic<pid_t> pid{0};
  std::atomic<int> endSignal{SIGKILL};
};

// A job runs pdftoppm two pages at a time, or one transport program.
constexpr int kMaxChildren = 16;
ChildSlot children[kMaxChildren];
std::atomic<bool> canceled{false};

static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the signal handler reads them");

void OnTerm(int) {
  const int saved = errno;
  canceled.store(true);
  for (ChildSlot& slot : children) {
    const pid_t pid = slot.pid.load();
    if (pid > 0) kill(pid, slot.endSignal.load());
  }
  errno = saved;
}

[[noreturn]] void Canceled() {
  throw ComponentError(faxerr::kJobCanceled, "The fax was canceled.");
}

ChildSlot* Reserve(int endSignal) {
  for (ChildSlot& slot : children) {
    pid_t free = 0;
    if (slot.pid.compare_exchange_strong(free, -1)) {
      slot.endSignal.store(endSignal);
      return &slot;
    }
  }
  return nullptr;
}

void Forget(pid_t child) {
  for (ChildSlot& slot : children) {
    pid_t known = child;
    if (slot.pid.compare_exchange_strong(known, 0)) return;
  }
}

// SIGTERM held back from this thread while a child is made and entered, then as before (in the
// child too, once it has SIGTERM's default action).
class TermHeldBack {
 public:
  TermHeldBack() {
    sigemptyset(&term_);
    sigaddset(&term_, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &term_, &before_);
  }
  ~TermHeldBack() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  TermHeldBack(const TermHeldBack&) = delete;
  TermHeldBack& operator=(const TermHeldBack&) = delete;

 private:
  sigset_t term_;
  sigset_t before_;
};

}  // namespace

void CancelJobOnTerm() {
  struct sigaction action {};
  action.sa_handler = OnTerm;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a wait in progress returns, so the job looks at the cancel at once.
  action.sa_flags = 0;
  sigaction(SIGTERM, &action, nullptr);
}

bool JobCanceled() { return canceled.load(); }

void StopIfCanceled() {
  if (JobCanceled()) Canceled();
}

pid_t ForkChildOfJob(int endSignal) {
  const TermHeldBack held;
  StopIfCanceled();
  ChildSlot* slot = Reserve(endSignal);
  if (slot == nullptr) throw ComponentError(faxerr::kLocalFailure, "Too many child processes.");
  const pid_t child = fork();
  if (child == 0) {
    signal(SIGTERM, SIG_DFL);
    return 0;
  }
  // A SIGTERM held back until `held` goes finds the child entered and ends it; one taken by
  // another thread meanwhile has set the flag before looking at the entries.
  slot->pid.store(child > 0 ? child : 0);
  if (child < 0) throw ComponentError(faxerr::kLocalFailure, "Cannot start a child process.");
  if (JobCanceled()) kill(child, endSignal);
  return child;
}

int WaitForChildOfJob(pid_t child) {
  int status = 0;
  Clock::time_point killAt{};
  for (;;) {
    const bool canceled = JobCanceled();
    const pid_t got = waitpid(child, &status, canceled ? WNOHANG : 0);
    if (got == child) break;
    if (got < 0 && errno != EINTR) {
      Forget(child);
      throw ComponentError(faxerr::kLocalFailure, "Lost a child process.");
    }
    if (!canceled || got < 0) continue;
    // Canceled, and the child has not ended yet: a little time to tidy up, then no more.
    if (killAt == Clock::time_point{}) killAt = Clock::now() + kChildGrace;
    if (Clock::now() >= killAt) kill(child, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  Forget(child);
  return status;
}

bool ChildOfJobEnded(pid_t child, int& status) {
  pid_t got = 0;
  do {
    got = waitpid(child, &status, WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got == 0) return false;
  Forget(child);
  if (got < 0) throw ComponentError(faxerr::kLocalFailure, "Lost a child process.");
  return true;
}

void ExecChildOfJob(const char* program, char* const* argv, char* const* envp, int keep) {
  // Nothing of the job's (cupsd's pipes, the work folder, sockets) reaches the program.
  if (close_range(static_cast<unsigned>(keep), ~0U, 0) == 0) execve(program, argv, envp);
  _exit(127);
}

}  // namespace tamberlo::fax
