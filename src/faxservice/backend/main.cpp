// The CUPS backend for the device URI "FAX:": takes a job from the fax queue, makes its fax
// pages without root, in a child that root supervises, and hands them to the queue's transport.
// The exit code tells cupsd whether the job is done, held for a number or a transport, retried
// later, or ended; SIGTERM (cupsd canceling the job) ends its child processes and unwinds it,
// leaving nothing behind.
#include <cups/backend.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <charconv>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "common/component_error.h"
#include "faxservice/backend/exit_codes.h"
#include "faxservice/backend/identity.h"
#include "faxservice/backend/job_pages.h"
#include "faxservice/backend/queued_job.h"
#include "faxservice/backend/retry_interval.h"
#include "faxservice/backend/supervisor.h"
#include "faxservice/backend/transport_choice.h"
#include "faxservice/backend/work_folder.h"
#include "faxservice/cancel/job_cancel.h"
#include "faxservice/fax_errors.h"
#include "faxservice/message/job_message.h"
#include "faxservice/pages/fax_pages.h"

namespace tamberlo::fax {
namespace {

// Whatever a document makes the page maker do, it cannot take the machine's memory.
constexpr rlim_t kMemoryLimit = rlim_t{1} << 30;

int JobIdOf(const char* text) {
  int id = 0;
  const char* end = text + std::strlen(text);
  const auto [stop, error] = std::from_chars(text, end, id);
  if (error != std::errc() || stop != end || id <= 0)
    throw ComponentError(faxerr::kLocalFailure, "The job id is not a number.");
  return id;
}

// The spooled document, opened while the process may still read cupsd's spool.
UniqueFd OpenDocument(int argc, char** argv) {
  UniqueFd document(argc == 7 ? open(argv[6], O_RDONLY | O_NOFOLLOW | O_CLOEXEC)
                              : fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0));
  if (!document.Valid())
    throw ComponentError(faxerr::kUnreadableDocument, "The job's document cannot be opened.");
  return document;
}

// The bound counts from what the process has mapped at this point: a sanitizer's build maps
// terabytes of shadow memory up front, which an absolute bound would leave no room beside.
void LimitMemory() {
  unsigned long mappedPages = 0;
  std::ifstream("/proc/self/statm") >> mappedPages;
  const rlim_t bound = mappedPages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + kMemoryLimit;
  const rlimit limit{bound, bound};
  if (setrlimit(RLIMIT_AS, &limit) != 0)
    throw ComponentError(faxerr::kLocalFailure, "Cannot bound the memory of the job.");
}

// What a step of the job made of it: its message on stderr and the exit code for cupsd. The one
// place where a failure becomes the job's message and exit code.
int Reported(int retryInterval, const std::function<int()>& step) {
  try {
    return step();
  } catch (const ComponentError& error) {
    // cupsd canceled, held or stopped the job and has set its state; any failure since is the
    // cancel's doing, and an exit code but this one would stop the queue or count a try.
    if (JobCanceled()) {
      std::fprintf(stderr, "WARNING: %s\n",
                   error.Number() == faxerr::kJobCanceled ? error.what() : "The fax was canceled.");
      return BackendExitCode(faxerr::kJobCanceled);
    }
    const int code = BackendExitCode(error.Number());
    std::string message = AsSentence(error.what());
    if (code == CUPS_BACKEND_RETRY)
      message = NextTryMessage({message, std::time(nullptr) + retryInterval});
    else if (code == CUPS_BACKEND_CANCEL)
      message = NotSentMessage(message);
    std::fprintf(stderr, "ERROR: %s\n", message.c_str());
    return code;
  }
}

int Done(const std::string& done) {
  // cupsd 2.4 clears a completed job's job-printer-state-message unless the line was a
  // WARNING or worse; the user's side reads where the fax went (the HylaFAX job id) there.
  std::fprintf(stderr, "WARNING: %s\n", done.c_str());
  return CUPS_BACKEND_OK;
}

// Handles one job: as root what needs root, the rest in a supervised child that gives root up
// first. Returns the exit code.
int HandleJob(int argc, char** argv, int retryInterval) {
  const int jobId = JobIdOf(argv[1]);
  const char* queue = std::getenv("PRINTER");
  if (queue == nullptr || *queue == '\0')
    throw ComponentError(faxerr::kLocalFailure, "cupsd named no queue (PRINTER is not set).");
  const QueueSettings settings = ReadQueueSettings(queue);
  const TransportChoice choice = ParseTransport(settings.transport);
  const JobBudgets budgets = BudgetsOf(settings.pagesTimeLimit, settings.jobTimeLimit);
  const QueuedJob queued = ReadQueuedJob(jobId);
  // Before the transport is opened: a job without a number waits for one whatever else it lacks.
  const std::string number = NumberOf(queued, settings.dialsTitles);

  const UniqueFd document = OpenDocument(argc, argv);
  const Identity identity = IdentityForJob(queued, settings.opPolicy);
  const std::unique_ptr<Transport> transport = OpenTransport(choice, identity);
  // Made by root, so that it goes whatever becomes of the child.
  const WorkFolder work(identity.uid, identity.gid);
  return RunSupervised(budgets, [&] {
    return Reported(retryInterval, [&] {
      BecomeIdentity(identity);
      EndWithSupervisor();
      LimitMemory();
      StopIfCanceled();
      // The page maker's copies of the document go into the job's own folder: cupsd's TMPDIR is
      // not this user's to write, and what is there goes with the folder.
      if (setenv("TMPDIR", work.PathOf(".").c_str(), 1) != 0)
        throw ComponentError(faxerr::kLocalFailure, "Cannot use the private temporary folder.");
      const std::string pagesName = "pages.tif";
      const UniqueFd pages(openat(work.Fd(), pagesName.c_str(),
                                  O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
      if (!pages.Valid())
        throw ComponentError(faxerr::kLocalFailure, "Cannot make the fax pages file.");
      const std::string owner = identity.sender;
      const int count = MakeJobPages(document.Get(), pages.Get(), work, transport->Coding(),
                                     CoverOf(queued, number, owner), settings.maxFaxPages);
      // cupsd keeps the count as the job's pages, also when the job is tried again; the line
      // also tells the supervisor that the pages are made.
      std::fprintf(stderr, "PAGE: total %d\n", count);
      const FaxJob job{jobId, owner, queued.title, number, count, pagesName};
      StopIfCanceled();
      return Done(transport->Send(job, work));
    });
  });
}

}  // namespace
}  // namespace tamberlo::fax

int main(int argc, char** argv) {
  if (argc == 1) {
    std::puts("direct FAX \"Unknown\" \"Fax service\"");
    return CUPS_BACKEND_OK;
  }
  if (argc != 6 && argc != 7) {
    std::fprintf(stderr, "Usage: %s job-id user title copies options [file]\n", argv[0]);
    return CUPS_BACKEND_FAILED;
  }
  // cupsd's back and side channels are of no use here, and no process of the job may inherit
  // them: from here on, every descriptor above stderr is the backend's own.
  close_range(3, ~0U, 0);
  tamberlo::fax::CancelJobOnTerm();
  // Read now: once the job runs, the backend is no longer root.
  const int retryInterval = tamberlo::fax::CupsdRetryInterval();
  return tamberlo::fax::Reported(
      retryInterval, [&] { return tamberlo::fax::HandleJob(argc, argv, retryInterval); });
}
