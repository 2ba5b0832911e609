#pragma once

#include <string>

namespace tamberlo::fax {

// What cupsd knows of a job, read from its own IPP attributes (the backend's command line
// mixes the queue's defaults with the job's options and turns line breaks into spaces).
struct QueuedJob {
  std::string owner;  // job-originating-user-name
  std::string title;  // job-name
  std::string phone;  // the job's "phone" option, empty when it has none
  // Defaulted: a job written with the three fields above lacks nothing.
  std::string recipient = {};  // fax-recipient: who the fax is for, empty when unnamed
  std::string coverNote = {};  // fax-cover-note: the note of its cover page, empty for none
};

// The queue's own value of the option `name` (a "...-default" set with lpadmin -o), empty when
// the queue has none. Raises kLocalFailure when cupsd cannot be asked.
std::string QueueOption(const std::string& queue, const char* name);

// The queue's own fax-transport-default, empty when the queue has none. Raises kLocalFailure
// when cupsd cannot be asked.
std::string QueueTransport(const std::string& queue);

// The job's attributes from cupsd; raises kLocalFailure when cupsd cannot be asked.
QueuedJob ReadQueuedJob(int jobId);

// The number to dial, normalized: the job's phone (as a print dialog sends it, where "None" is
// none), else its title when that is a number. Raises kNoNumber when it has neither,
// kInvalidNumber when its phone breaks the rules.
std::string NumberOf(const QueuedJob& job);

}  // namespace tamberlo::fax
