#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

#include "common/unique_fd.h"

namespace tamberlo::fax {

// Opens the folder at the absolute path one component at a time, following no link, and checks
// that the last one either belongs to `writer` or root and is not writable by anyone, or is
// shared like /tmp (writable by its group or anyone, with the sticky bit), whoever owns it.
// Raises kUnsafeDestination otherwise, with what is wrong in words.
UniqueFd OpenSafeFolder(const std::string& path, uid_t writer);

// A file in a folder that has no name yet: nobody sees it before it is named whole, and it is
// gone when the object goes unnamed.
class UnnamedFile {
 public:
  // `write` fills the file, which is then synced. Raises kLocalFailure when the folder takes
  // no file.
  UnnamedFile(int folder, const std::function<void(int fd)>& write);
  // Gives the file the first free name of stem + ext, stem-2 + ext, ...; no file is ever
  // replaced. Returns the name given; raises kLocalFailure when none can be given.
  std::string Name(const std::string& stem, const std::string& ext);
  // Gives the file this name when it is free: false when it is taken (by a file or a link),
  // kLocalFailure when the folder takes no name.
  bool TryName(const std::string& name);

 private:
  int folder_;
  UniqueFd file_;
};

// Writes a file into the folder that appears whole or not at all (an UnnamedFile named once
// written). Returns the name given. Raises kJobCanceled, and names nothing, when the job was
// canceled while the file was written; kLocalFailure when the folder takes no file.
std::string PublishFile(int folder, const std::string& stem, const std::string& ext,
                        const std::function<void(int fd)>& write);

// Copies the whole of one descriptor's file into another from their current offsets; raises
// kLocalFailure on a read or write error.
void CopyAll(int from, int to);

}  // namespace tamberlo::fax
