// The CUPS backend for the device URI "FAX:": takes a job from the fax queue, makes its fax
// pages without root and hands them to the queue's transport. The exit code tells cupsd
// whether the job is done, held for a number or a transport, retried later, or ended; SIGTERM
// (cupsd canceling the job) ends its child processes and unwinds it, leaving nothing behind.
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
#include <string>

#include "common/component_error.h"
#include "faxservice/backend/exit_codes.h"
#include "faxservice/backend/identity.h"
#include "faxservice/backend/job_pages.h"
#include "faxservice/backend/queued_job.h"
#include "faxservice/backend/message_notes.h"
#include "faxservice/backend/transport.h"
#include "faxservice/backend/work_folder.h"
#include "faxservice/cancel/job_cancel.h"
#include "faxservice/fax_errors.h"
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

// Handles one job; returns what became of it in words.
std::string HandleJob(int argc, char** argv) {
  const int jobId = JobIdOf(argv[1]);
  const char* queue = std::getenv("PRINTER");
  if (queue == nullptr || *queue == '\0')
    throw ComponentError(faxerr::kLocalFailure, "cupsd named no queue (PRINTER is not set).");
  // The queue's own value, never the job's options: a job may not choose where it goes.
  const TransportChoice choice = ParseTransport(QueueTransport(queue));
  const int maxFaxPages = QueueMaxFaxPages(queue);
  const QueuedJob queued = ReadQueuedJob(jobId);
  const std::string number = NumberOf(queued, QueueDialsTitles(queue));

  const UniqueFd document = OpenDocument(argc, argv);
  const Identity identity = IdentityForJob(queued, QueueOpPolicy(queue));
  const std::unique_ptr<Transport> transport = OpenTransport(choice, identity);
  BecomeIdentity(identity);
  LimitMemory();
  StopIfCanceled();

  WorkFolder work;
  // The page maker's copies of the document go into the job's own folder: cupsd's TMPDIR is not
  // this user's to write, and what is there goes with the folder.
  if (setenv("TMPDIR", work.PathOf(".").c_str(), 1) != 0)
    throw ComponentError(faxerr::kLocalFailure, "Cannot use the private temporary folder.");
  const std::string pagesName = "pages.tif";
  const UniqueFd pages(openat(work.Fd(), pagesName.c_str(),
                              O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!pages.Valid())
    throw ComponentError(faxerr::kLocalFailure, "Cannot make the fax pages file.");
  const std::string owner = identity.sender;
  const int count = MakeJobPages(document.Get(), pages.Get(), work, transport->Coding(),
                                 CoverOf(queued, number, owner), maxFaxPages);
  // cupsd keeps the count as the job's pages, also when the job is tried again.
  std::fprintf(stderr, "PAGE: total %d\n", count);
  const FaxJob job{jobId, owner, queued.title, number, count, pagesName};
  StopIfCanceled();
  return transport->Send(job, work);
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
  tamberlo::fax::CancelJobOnTerm();
  // Read now: once the job runs, the backend is no longer root.
  const int retryInterval = tamberlo::fax::CupsdRetryInterval();
  // The one place where a failure becomes the job's message and exit code.
  try {
    const std::string done = tamberlo::fax::HandleJob(argc, argv);
    // cupsd 2.4 clears a completed job's job-printer-state-message unless the line was a
    // WARNING or worse; the user's side reads where the fax went (the HylaFAX job id) there.
    std::fprintf(stderr, "WARNING: %s\n", done.c_str());
    return CUPS_BACKEND_OK;
  } catch (const tamberlo::ComponentError& error) {
    // cupsd canceled, held or stopped the job and has set its state; any failure since is the
    // cancel's doing, and an exit code but this one would stop the queue or count a try.
    if (tamberlo::fax::JobCanceled()) {
      std::fprintf(stderr, "WARNING: %s\n",
                   error.Number() == tamberlo::faxerr::kJobCanceled ? error.what()
                                                                    : "The fax was canceled.");
      return tamberlo::fax::BackendExitCode(tamberlo::faxerr::kJobCanceled);
    }
    const int code = tamberlo::fax::BackendExitCode(error.Number());
    std::string note;
    if (code == CUPS_BACKEND_RETRY)
      note = tamberlo::fax::NextTryNote(std::time(nullptr) + retryInterval);
    else if (code == CUPS_BACKEND_CANCEL)
      note = tamberlo::fax::kNotSentNote;
    std::fprintf(stderr, "ERROR: %s%s\n", error.what(), note.c_str());
    return code;
  }
}
