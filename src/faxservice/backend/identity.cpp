/*
 * Chooses the unprivileged account a job runs as and switches the process to it for good.
 * IdentityForJob resolves the job's owner, or else "lp", through Lookup. BecomeIdentity then takes
 * that result and replaces the groups, the group and the user in turn, checking the outcome
 * afterwards.
 */
#include "faxservice/backend/identity.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <vector>

#include "common/component_error.h"
#include "faxservice/fax_errors.h"

namespace tamberlo::fax {
namespace {

constexpr int kMaxGroups = 256;

bool Lookup(const std::string& name, Identity& identity) {
  // Lookup fails when the entry's strings do not fit this buffer, just as it does for an account
  // that does not exist.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (name.empty() || getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr)
    return false;
  identity = {found->pw_name, found->pw_uid, found->pw_gid};
  return true;
}

[[noreturn]] void DropFailed(const char* step) {
  throw ComponentError(faxerr::kLocalFailure, std::string("Cannot give up root: ") + step + ".");
}

}  // namespace

Identity IdentityForJob(const QueuedJob& job, const std::string& queuePolicy) {
  const bool authenticated = queuePolicy == kOwnersPolicy && !job.owner.empty();
  Identity identity;
  // cupsd names its local socket and loopback connections "localhost"; a remote user's name is
  // one of another machine, whatever account of this one bears it.
  const bool asOwner =
      authenticated && job.host == "localhost" && Lookup(job.owner, identity) && identity.uid != 0;
  if (!asOwner && !(Lookup("lp", identity) && identity.uid != 0))
    throw ComponentError(faxerr::kLocalFailure,
                         "There is no unprivileged account to run the fax as.");
  // The sender stays the authenticated owner even when the job runs as lp. A remote user "ann"
  // runs as lp, but the fax is signed "ann".
  identity.sender = authenticated ? job.owner : identity.name;
  return identity;
}

void BecomeIdentity(const Identity& identity) {
  if (geteuid() != 0) return;
  std::vector<gid_t> groups(kMaxGroups);
  int count = kMaxGroups;
  // getgrouplist returns -1 when the account has more than kMaxGroups groups.
  if (getgrouplist(identity.name.c_str(), identity.gid, groups.data(), &count) < 0)
    DropFailed("too many groups");
  // The groups and gid change before the uid, because a process that is no longer root cannot
  // change them.
  if (setgroups(static_cast<size_t>(count), groups.data()) != 0) DropFailed("setgroups");
  if (setgid(identity.gid) != 0) DropFailed("setgid");
  if (setuid(identity.uid) != 0) DropFailed("setuid");
  // Root must be gone for good, not just set aside.
  if (getuid() != identity.uid || geteuid() != identity.uid || getgid() != identity.gid ||
      getegid() != identity.gid || setuid(0) == 0)
    DropFailed("root is still there");
}

}  // namespace tamberlo::fax
