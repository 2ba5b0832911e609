#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <vector>

#include "common/component_error.h"
#include "faxservice/backend/transports.h"
#include "faxservice/cancel/job_cancel.h"
#include "faxservice/fax_errors.h"
#include "faxservice/message/job_message.h"

namespace tamberlo::fax {
namespace {

constexpr const char* kEfax = "/usr/bin/efax";
constexpr std::chrono::seconds kEfaxLockWait{30};

// The device's name in a UUCP lock file, as other programs on the modem (getty, HylaFAX) use.
std::string LockFileOf(const std::string& device) {
  return "/var/lock/LCK.." + device.substr(device.rfind('/') + 1);
}

// efax wants one page per file.
std::vector<std::string> SplitPages(const FaxJob& job, const WorkFolder& work) {
  const UniqueFd pages(openat(work.Fd(), job.faxPages.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!pages.Valid()) throw ComponentError(faxerr::kLocalFailure, "Cannot open the fax pages.");
  std::vector<std::string> files;
  for (int index = 0; index < job.pages; ++index) {
    char name[32];
    std::snprintf(name, sizeof name, "page-%04d.tif", index + 1);
    const UniqueFd page(
        openat(work.Fd(), name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!page.Valid()) throw ComponentError(faxerr::kLocalFailure, "Cannot write a fax page.");
    CopyFaxPage(pages.Get(), index, page.Get());
    files.push_back(work.PathOf(name));
  }
  return files;
}

// What efax said, for the job's log only: its lines never reach cupsd as status lines (the job's
// owner may write into their own efax's output).
void LogEfaxOutput(int log) {
  constexpr off_t kTail = 4096;
  const off_t size = lseek(log, 0, SEEK_END);
  std::string text(static_cast<std::size_t>(std::min(size > 0 ? size : 0, kTail)), '\0');
  if (text.empty() ||
      pread(log, text.data(), text.size(), size - static_cast<off_t>(text.size())) <= 0)
    return;
  std::replace_if(
      text.begin(), text.end(),
      [](char c) { return c != '\n' && (static_cast<unsigned char>(c) < 0x20 || c == 0x7f); }, ' ');
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) std::fprintf(stderr, "DEBUG: efax: %s\n", line.c_str());
}

// The pid in a UUCP lock file (text: the pid in decimal); 0 when there is none.
pid_t LockHolder(const std::string& lockFile) {
  const UniqueFd lock(open(lockFile.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  char text[32] = {};
  if (!lock.Valid() || read(lock.Get(), text, sizeof text - 1) <= 0) return 0;
  return static_cast<pid_t>(std::strtol(text, nullptr, 10));
}

// efax waits without end while another program holds the modem's lock: it is given
// kEfaxLockWait to take it, then ended (SIGTERM, on which it gives up the wait and removes
// nothing of the other's) and the job tried again later, so that the queue goes on.
int WaitForEfax(pid_t efax, const std::string& lockFile, int log) {
  const auto giveUp = std::chrono::steady_clock::now() + kEfaxLockWait;
  int status = 0;
  while (!JobCanceled() && LockHolder(lockFile) != efax) {
    if (ChildOfJobEnded(efax, status)) return status;
    if (std::chrono::steady_clock::now() >= giveUp) {
      kill(efax, SIGTERM);
      WaitForChildOfJob(efax);
      LogEfaxOutput(log);
      throw ComponentError(faxerr::kLineBusy,
                           "The modem is in use by another program; trying again later.");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return WaitForChildOfJob(efax);
}

// Runs efax without a shell and with a bare environment, its output into `log`; returns its exit
// status. A cancel ends it with SIGTERM, on which efax hangs up and resets the modem and removes
// its lock.
int RunEfax(std::vector<std::string> arguments, const std::string& lockFile, int log) {
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  char path[] = "PATH=/usr/bin:/bin";
  char lang[] = "LC_ALL=C";
  char* envp[] = {path, lang, nullptr};
  const pid_t pid = ForkChildOfJob(SIGTERM);
  if (pid == 0) {
    const int nothing = open("/dev/null", O_RDONLY);
    if (nothing < 0 || dup2(nothing, 0) < 0 || dup2(log, 1) < 0 || dup2(log, 2) < 0) _exit(127);
    ExecChildOfJob(kEfax, argv.data(), envp, 3);
  }
  const int status = WaitForEfax(pid, lockFile, log);
  LogEfaxOutput(log);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 5;  // 5: efax's own code for a signal
}

// Sends through a local Class 1/2 fax modem with efax.
class EfaxTransport : public Transport {
 public:
  explicit EfaxTransport(std::string device) : device_(std::move(device)) {}

  FaxCoding Coding() const override { return FaxCoding::G3OneD; }

  std::string Send(const FaxJob& job, const WorkFolder& work) override {
    std::vector<std::string> arguments = {"efax", "-d",      device_, "-x", LockFileOf(device_),
                                          "-t",   job.number};
    for (std::string& file : SplitPages(job, work)) arguments.push_back(std::move(file));
    const UniqueFd log(openat(work.Fd(), "efax.log",
                              O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_APPEND | O_CLOEXEC, 0600));
    if (!log.Valid()) throw ComponentError(faxerr::kLocalFailure, "Cannot make efax's log.");
    const EfaxOutcome outcome =
        EfaxOutcomeOf(RunEfax(std::move(arguments), LockFileOf(device_), log.Get()));
    if (outcome.errorNumber != 0) throw ComponentError(outcome.errorNumber, outcome.reason);
    return DeliveredMessage({job.pages, FaxDelivery::SentThrough, device_});
  }

 private:
  std::string device_;
};

}  // namespace

EfaxOutcome EfaxOutcomeOf(int exitStatus) {
  switch (exitStatus) {
    case 0: return {0, "sent"};
    case 1:
      return {faxerr::kLineBusy, "The number was busy or the modem is in use; trying again later."};
    case 2:
      return {faxerr::kFarEndRefused, "efax failed and says not to retry; see the job's log."};
    case 3: return {faxerr::kFarEndRefused, "The modem or the far end broke the fax protocol."};
    case 4:
      return {faxerr::kModemDead,
              "The fax modem does not respond; check it and restart the queue."};
    default: return {faxerr::kFarEndRefused, "efax was stopped or failed in an unknown way."};
  }
}

std::unique_ptr<Transport> MakeEfaxTransport(const std::string& device) {
  return std::make_unique<EfaxTransport>(device);
}

}  // namespace tamberlo::fax
