#pragma once

#include <chrono>
#include <string>

#include "faxservice/pages/fax_modes.h"

namespace tamberlo::fax {

struct HylafaxSubmission {
  std::string user;      // the job's owner, sent as USER and FROMUSER
  std::string number;    // already checked by the number rules
  std::string faxPages;  // path of the TIFF/F file
  FaxResolution resolution;
  // How long the server keeps trying before it gives the job up as failed ("Kill time
  // expired"); whole minutes, at least one.
  std::chrono::minutes killTime = std::chrono::hours(3);
};

// The server as a job's message names it: HOST:PORT, an IPv6 address in brackets.
std::string HylafaxServerName(const std::string& host, int port);

// Submits over the client protocol (TCP, passive data connections, bounded time per step)
// and returns the server's job id once the server accepted the job. Cannot connect, or no
// answer in time: kServerUnreachable. Server says try later (a 4xx reply): kServerBusy; server
// refuses (any other reply but 1xx/2xx): kServerRefused; either with the server's reply as the
// reason. A number that cannot go on the wire as it is (a quote, a control character) raises
// kInvalidNumber, any other such value kServerRefused; nothing is sent for such a job.
// Once the job is canceled (job_cancel.h) no further command is sent and kJobCanceled is
// raised; a job the server already accepted is killed there first, and the reason says
// whether it was or is still queued at the server, by its job id.
std::string SubmitToHylafax(const std::string& host, int port, const HylafaxSubmission& job);

// Kills a job at the server as `user` (its owner): the server gives it up at once, as failed.
// Raises as SubmitToHylafax does: kServerBusy or kServerRefused (with the server's reply) when
// the server does not kill it, kServerUnreachable when it cannot be asked.
void KillHylafaxJob(const std::string& host, int port, const std::string& user,
                    const std::string& jobId);

// The job's state as the server names it (READY, ACTIVE, SLEEPING, DONE, FAILED, ...) and the
// server's status text, read as `user`; for the user side that follows a fax.
struct HylafaxJobState {
  std::string state;
  std::string status;
};
HylafaxJobState QueryHylafaxJob(const std::string& host, int port, const std::string& user,
                                const std::string& jobId);

}  // namespace tamberlo::fax
