/*
 * Limits the calls a SIP account has at once with flock on lock files. The constructor opens the
 * lock folder, making it when missing and checking that it is root's with no rights for anyone
 * else. It then opens or creates one file per allowed call, named ACCOUNT.1 to ACCOUNT.N. Take
 * tries non-blocking exclusive locks on them until one is won, the bound passes or the job is
 * canceled. The Taken it returns unlocks a descriptor owned by slots_, so it must not outlive its
 * SipCallSlots.
 */
#include "faxservice/backend/sip_call_slots.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "common/component_error.h"
#include "faxservice/cancel/job_cancel.h"
#include "faxservice/fax_errors.h"

namespace tamberlo::fax {
namespace {

// With the two-minute wait used by the SIP transport, this is at most about 480 rounds.
constexpr std::chrono::milliseconds kPoll{250};

[[noreturn]] void Unusable(const std::string& folder, const std::string& what) {
  throw ComponentError(faxerr::kInvalidTransport,
                       "The SIP call lock folder " + folder + " " + what +
                           "; make it a folder of root's with mode 0700, or remove it.");
}

std::string LockFolder() {
  const char* named = std::getenv("TAMBERLO_SIP_LOCKS");
  if (named == nullptr || *named == '\0') return kSipLockFolder;
  if (*named != '/') Unusable(named, "is no absolute path");
  return named;
}

// The folder and those above it made when missing, root's alone (the umask only takes away).
void MakeFolders(const std::string& folder) {
  // For "/run/tamberlo/sip" this makes "/run", then "/run/tamberlo", then the folder itself; mkdir
  // errors such as EEXIST are ignored, and OpenLockFolder's checks decide.
  for (std::size_t slash = folder.find('/', 1); slash != std::string::npos;
       slash = folder.find('/', slash + 1))
    mkdir(folder.substr(0, slash).c_str(), 0700);
  mkdir(folder.c_str(), 0700);
}

UniqueFd OpenLockFolder() {
  const std::string folder = LockFolder();
  MakeFolders(folder);
  // O_NOFOLLOW refuses a link only in the last component.
  UniqueFd fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat status {};
  if (!fd.Valid() || fstat(fd.Get(), &status) != 0) Unusable(folder, "cannot be opened");
  if (status.st_uid != 0 || (status.st_mode & 077) != 0) Unusable(folder, "is not root's alone");
  return fd;
}

UniqueFd OpenSlot(int folder, const std::string& name) {
  UniqueFd slot(
      openat(folder, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  struct stat status {};
  // A name that is not a regular file, or is not root's, is refused.
  if (!slot.Valid() || fstat(slot.Get(), &status) != 0 || !S_ISREG(status.st_mode) ||
      status.st_uid != 0)
    throw ComponentError(faxerr::kInvalidTransport,
                         "The SIP call lock " + name + " cannot be opened as a file of root's.");
  return slot;
}

}  // namespace

SipCallSlots::Taken::~Taken() { flock(fd_, LOCK_UN); }

SipCallSlots::SipCallSlots(const std::string& account, int calls) {
  // The folder descriptor closes when the constructor returns; each slot keeps its own descriptor.
  const UniqueFd folder = OpenLockFolder();
  // With calls of 0 or less no slot is opened, so Take can only end in kLineBusy or a cancel.
  for (int slot = 1; slot <= calls; ++slot)
    slots_.push_back(OpenSlot(folder.Get(), account + "." + std::to_string(slot)));
}

SipCallSlots::Taken SipCallSlots::Take(std::chrono::milliseconds bound) const {
  const auto giveUp = std::chrono::steady_clock::now() + bound;
  while (true) {
    // A cancel is checked on every round, before any lock is tried.
    StopIfCanceled();
    for (const UniqueFd& slot : slots_)
      if (flock(slot.Get(), LOCK_EX | LOCK_NB) == 0) return Taken(slot.Get());
    if (std::chrono::steady_clock::now() >= giveUp)
      throw ComponentError(faxerr::kLineBusy,
                           "The SIP account has as many calls as it may have; trying again later.");
    std::this_thread::sleep_for(kPoll);
  }
}

}  // namespace tamberlo::fax
