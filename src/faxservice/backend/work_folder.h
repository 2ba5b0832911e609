#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <string>

#include "common/unique_fd.h"

namespace tamberlo::fax {

// A private folder (mode 0700) of one user for a job's intermediate files, made under TMPDIR
// when that user may pass through it, else under /tmp; removed with everything in it, without
// following a link the user may have put there.
class WorkFolder {
 public:
  // Made by this process; when it runs as root, for the user `uid` (who cannot remove it from
  // under root's hands). Raises kLocalFailure when no folder can be made.
  explicit WorkFolder(uid_t uid = geteuid(), gid_t gid = getegid());
  ~WorkFolder();
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;

  int Fd() const { return fd_.Get(); }
  // The path of a file in the folder, for the parts that take paths.
  std::string PathOf(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
  UniqueFd fd_;
};

}  // namespace tamberlo::fax
