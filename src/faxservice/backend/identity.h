#pragma once

#include <sys/types.h>

#include <string>

#include "faxservice/backend/queued_job.h"

namespace tamberlo::fax {

// The operation policy (tamberlo-fax-policy.conf) under which cupsd authenticates whoever
// creates or changes a job, so that a job's owner is who printed it, not a name a client sent.
inline constexpr char kOwnersPolicy[] = "tamberlo-fax";

// The local account a job is handled as once root is given up.
struct Identity {
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;
  // The name the fax is handed over and signed under: the job's owner where cupsd authenticated
  // it (a remote user's too), otherwise the account's.
  std::string sender = {};
};

// The job's owner when cupsd authenticated it (the queue's policy is kOwnersPolicy and the job
// came from this machine) and it is a local account other than root; otherwise the print
// service's own unprivileged account "lp". Raises kLocalFailure when neither exists.
Identity IdentityForJob(const QueuedJob& job, const std::string& queuePolicy);

// Gives up root for good: the identity's groups, group and user, each checked. Does nothing
// when the process does not run as root (a backend installed to run as the service's user).
// Raises kLocalFailure when a step fails.
void BecomeIdentity(const Identity& identity);

}  // namespace tamberlo::fax
