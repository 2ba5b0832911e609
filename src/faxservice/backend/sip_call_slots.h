#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "common/unique_fd.h"

// How many calls a SIP account has at a time, across all the jobs of all its queues: one lock
// file per call the account may have, in a folder only root may use, each locked (flock) for
// the length of a call.

namespace tamberlo::fax {

inline constexpr const char* kSipLockFolder = "/run/tamberlo/sip";

class SipCallSlots {
 public:
  // A slot taken; given back when it goes.
  class Taken {
   public:
    explicit Taken(int fd) : fd_(fd) {}
    ~Taken();
    Taken(const Taken&) = delete;
    Taken& operator=(const Taken&) = delete;

   private:
    int fd_;
  };

  // Opens, as root, the `calls` lock files of the account USER@HOST in the folder the
  // environment names (TAMBERLO_SIP_LOCKS), else kSipLockFolder; the folder is made (0700) when
  // missing. Raises kInvalidTransport when the folder is a link, not root's or open to others.
  SipCallSlots(const std::string& account, int calls);

  // Takes a free slot, polling while all are taken; raises kLineBusy when none came free within
  // `bound`, kJobCanceled when the job was canceled meanwhile.
  Taken Take(std::chrono::milliseconds bound) const;

 private:
  std::vector<UniqueFd> slots_;
};

}  // namespace tamberlo::fax
