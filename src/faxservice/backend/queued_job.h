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
  std::string host = {};       // job-originating-host-name: "localhost" for this machine's users
};

// The queue's own values the backend goes by, never the job's options: a job may not choose
// where it goes.
struct QueueSettings {
  std::string transport;  // fax-transport-default, empty when the queue has none
  // fax-number-from-title-default is true: a job without a phone is then dialled at its title.
  bool dialsTitles = false;
  // printer-op-policy: the name of the policy cupsd checks its jobs' operations by.
  std::string opPolicy;
  // The fax pages a job may have: fax-max-pages-default, brought within 1..kMostMaxFaxPages,
  // or kDefaultMaxFaxPages when it is not a number.
  int maxFaxPages = 0;
  // fax-pages-time-limit-default and fax-job-time-limit-default as the queue has them.
  std::string pagesTimeLimit;
  std::string jobTimeLimit;
};

// The queue's settings, read in one request; raises kLocalFailure when cupsd cannot be asked.
QueueSettings ReadQueueSettings(const std::string& queue);

// The job's attributes from cupsd; raises kLocalFailure when cupsd cannot be asked.
QueuedJob ReadQueuedJob(int jobId);

// A title dialled instead of a phone has at least this many digits: nobody's document is
// faxed to 112 for its name.
inline constexpr int kMinTitleDigits = 6;

// The number to dial, normalized: the job's phone (as a print dialog sends it, where "None" is
// none), else, when `titleIsNumber` (the queue's choice), its title when that is a number of
// at least kMinTitleDigits digits. Raises kNoNumber when it has neither, kInvalidNumber when
// its phone breaks the rules.
std::string NumberOf(const QueuedJob& job, bool titleIsNumber);

}  // namespace tamberlo::fax
