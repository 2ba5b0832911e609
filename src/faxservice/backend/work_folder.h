#pragma once

#include <string>

#include "common/unique_fd.h"

namespace tamberlo::fax {

// A private folder (mode 0700) of the process's user for the job's intermediate files, made
// under TMPDIR or, when this user cannot write there, /tmp; removed with everything in it.
class WorkFolder {
 public:
  WorkFolder();  // raises kLocalFailure when no folder can be made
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
