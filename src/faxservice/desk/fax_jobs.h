#pragma once

#include <ctime>
#include <string>
#include <vector>

namespace tamberlo::fax {

// A job of a fax queue as cupsd reports it to its owner.
struct QueuedFax {
  int id = 0;
  std::string queue;
  std::string owner;      // job-originating-user-name
  std::string title;      // job-name
  std::string recipient;  // fax-recipient, set when the fax was addressed here
  std::string phone;      // empty while the fax waits for its number
  int state = 0;          // IPP job-state: 3 pending, 4 held, 5 processing, 6 stopped,
                          // 7 canceled, 8 aborted, 9 completed
  std::string reasons;    // job-state-reasons, comma-separated
  std::string message;    // job-printer-state-message: the backend's last word on it
  int pages = 0;          // job-impressions(-completed): the backend counts the fax pages it
                          // made; 0 when unknown
  std::time_t created = 0;
  std::time_t completed = 0;  // when cupsd was done with it; 0 while it is not
};

// The user this process prints and asks as (libcups' idea of it).
std::string CurrentUser();

// The cupsd this process asks, as libcups names it: a socket's path, or a host name.
std::string PrintServer();

// The queues whose device is exactly "FAX:", in cupsd's order. Raises kLocalFailure when cupsd
// cannot be asked.
std::vector<std::string> FaxQueues();

// `user`'s jobs on the fax queues, newest first; with `waitingOnly` only those not yet done.
// cupsd is asked for the user's own jobs, and anything it returns of another user is dropped.
std::vector<QueuedFax> ListFaxes(const std::string& user, bool waitingOnly);

// A job whose documents are still being printed to cupsd: held, and not yet whole, until the
// last one is in (cupsd says "job-incoming" until then, however many it has).
bool StillArriving(const QueuedFax& fax);
// Held, whole and without a number: the faxes the addressing window is for.
bool WaitsForNumber(const QueuedFax& fax);

// Gives a held fax its number, recipient and cover note (none when empty), then releases it.
// The backend draws the note's cover page as the fax's first page.
void AddressFax(int job, const std::string& user, const std::string& number,
                const std::string& recipient, const std::string& coverNote = {});
void CancelFax(int job, const std::string& user);
// Sends a failed or canceled fax again.
void ResendFax(int job, const std::string& user);

// The document the job printed, read over IPP as its owner; at most `limit` bytes (more
// raises kUnreadableDocument). Raises kLocalFailure when cupsd refuses it.
std::string FetchDocument(int job, const std::string& user, std::size_t limit);

// Prints `file` (a PDF) to `queue` as `user` with the number and recipient; returns the job id.
int PrintFax(const std::string& queue, const std::string& file, const std::string& user,
             const std::string& number, const std::string& recipient);

}  // namespace tamberlo::fax
