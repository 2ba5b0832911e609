#pragma once

#include <sys/types.h>

#include <string>

namespace tamberlo::fax {

// The local account a job is handled as once root is given up.
struct Identity {
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;
};

// The job's owner when that is a local account other than root; otherwise the print service's
// own unprivileged account "lp". Raises kLocalFailure when neither exists.
Identity IdentityForJob(const std::string& owner);

// Gives up root for good: the identity's groups, group and user, each checked. Does nothing
// when the process does not run as root (a backend installed to run as the service's user).
// Raises kLocalFailure when a step fails.
void BecomeIdentity(const Identity& identity);

}  // namespace tamberlo::fax
