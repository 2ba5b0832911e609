#pragma once

#include <string>

#include "faxservice/backend/queued_job.h"
#include "faxservice/backend/work_folder.h"
#include "faxservice/pages/cover_page.h"
#include "faxservice/pages/fax_pages.h"

namespace tamberlo::fax {

// The cover page a job asks for, dated now: its note is the job's fax-cover-note, sent by
// `sender` to `number`. The note is empty when the job wants no cover.
CoverSheet CoverOf(const QueuedJob& job, const std::string& number, const std::string& sender);

// Writes the job's fax pages to the empty descriptor `pages`: the document's, after a cover
// page when the cover has a note, which then counts itself among the fax's pages. Its
// intermediate files go to `work`. Returns how many pages were written; a fax of more than
// `maxFaxPages` pages is refused (kUnreadableDocument).
int MakeJobPages(int document, int pages, const WorkFolder& work, FaxCoding coding,
                 CoverSheet cover, int maxFaxPages);

}  // namespace tamberlo::fax
