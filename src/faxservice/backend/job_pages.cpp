/*
 * Turns a job's document into fax pages, with a cover page in front when the job gives a cover
 * note. With a note, MakeJobPages first renders the document alone into a work file, so the cover
 * can state the total. It then joins the cover PDF and those pages into the output descriptor.
 */
#include "faxservice/backend/job_pages.h"

#include <fcntl.h>
#include <unistd.h>

#include <ctime>

#include "common/component_error.h"
#include "common/fd_io.h"
#include "common/unique_fd.h"
#include "faxservice/fax_errors.h"

namespace tamberlo::fax {
namespace {

UniqueFd NewFile(const WorkFolder& work, const char* name) {
  // O_EXCL with O_NOFOLLOW makes the call fail rather than reuse or follow anything already under
  // this name in the work folder.
  UniqueFd file(openat(work.Fd(), name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file.Valid()) throw ComponentError(faxerr::kLocalFailure, "Cannot make the cover page.");
  return file;
}

bool Blank(const std::string& text) {
  // A note of only whitespace counts as none: CoverOf turns it into an empty note, and no cover is
  // made.
  return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

std::string Now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  char text[32] = {};
  // When localtime_r fails, text stays zero-filled and the cover carries no date.
  if (localtime_r(&now, &local) != nullptr)
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return text;
}

}  // namespace

CoverSheet CoverOf(const QueuedJob& job, const std::string& number, const std::string& sender) {
  return {job.recipient, number, sender, Now(), Blank(job.coverNote) ? "" : job.coverNote, 0};
}

int MakeJobPages(int document, int pages, const WorkFolder& work, FaxCoding coding,
                 CoverSheet cover, int maxFaxPages) {
  if (cover.note.empty())
    return MakeFaxPages(document, pages, FaxResolution::Fine, coding, maxFaxPages);
  // The cover says how many pages follow it, which only the document's fax pages tell.
  const UniqueFd documentPages = NewFile(work, "document.tif");
  const int count =
      MakeFaxPages(document, documentPages.Get(), FaxResolution::Fine, coding, maxFaxPages);
  // The cover counts itself: a document of 3 fax pages gives cover.pages 4.
  cover.pages = count + 1;
  const UniqueFd coverPdf = NewFile(work, "cover.pdf");
  if (!WriteAll(coverPdf.Get(), CoverPagePdf(cover)))
    throw ComponentError(faxerr::kLocalFailure, "Cannot make the cover page.");
  // The document's pages are on the grid now: they are copied, not made again.
  return MakeFaxPages({coverPdf.Get(), documentPages.Get()}, pages, FaxResolution::Fine, coding,
                      maxFaxPages);
}

}  // namespace tamberlo::fax
