#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "common/component_error.h"
#include "faxservice/backend/transports.h"
#include "faxservice/cancel/job_cancel.h"
#include "faxservice/fax_errors.h"

namespace tamberlo::fax {
namespace {

constexpr const char* kEfax = "/usr/bin/efax";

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

// Runs efax without a shell and with a bare environment; returns its exit status. A cancel
// ends it with SIGTERM, on which efax hangs up and resets the modem and removes its lock.
int RunEfax(std::vector<std::string> arguments) {
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  char path[] = "PATH=/usr/bin:/bin";
  char lang[] = "LC_ALL=C";
  char* envp[] = {path, lang, nullptr};
  const pid_t pid = ForkChildOfJob(SIGTERM);
  if (pid == 0) {
    execve(kEfax, argv.data(), envp);
    _exit(127);
  }
  const int status = WaitForChildOfJob(pid);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 5;  // 5: efax's own code for a signal
}

// Sends through a local Class 1/2 fax modem with efax.
class EfaxTransport : public Transport {
 public:
  explicit EfaxTransport(std::string device) : device_(std::move(device)) {}

  FaxCoding Coding() const override { return FaxCoding::G3OneD; }

  std::string Send(const FaxJob& job, const WorkFolder& work) override {
    std::vector<std::string> arguments = {"efax", "-d", device_, "-x", LockFileOf(device_),
                                          "-t", job.number};
    for (std::string& file : SplitPages(job, work)) arguments.push_back(std::move(file));
    const EfaxOutcome outcome = EfaxOutcomeOf(RunEfax(std::move(arguments)));
    if (outcome.errorNumber != 0) throw ComponentError(outcome.errorNumber, outcome.reason);
    return FaxOfPages(job.pages) + " sent through " + device_;
  }

 private:
  std::string device_;
};

}  // namespace

EfaxOutcome EfaxOutcomeOf(int exitStatus) {
  switch (exitStatus) {
    case 0:
      return {0, "sent"};
    case 1:
      return {faxerr::kLineBusy, "The number was busy or the modem is in use; trying again later."};
    case 2:
      return {faxerr::kFarEndRefused, "efax failed and says not to retry; see the job's log."};
    case 3:
      return {faxerr::kFarEndRefused, "The modem or the far end broke the fax protocol."};
    case 4:
      return {faxerr::kModemDead, "The fax modem does not respond; check it and restart the queue."};
    default:
      return {faxerr::kFarEndRefused, "efax was stopped or failed in an unknown way."};
  }
}

std::unique_ptr<Transport> MakeEfaxTransport(const std::string& device) {
  return std::make_unique<EfaxTransport>(device);
}

}  // namespace tamberlo::fax
