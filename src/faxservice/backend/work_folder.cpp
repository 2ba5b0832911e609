#include "faxservice/backend/work_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "common/component_error.h"
#include "faxservice/fax_errors.h"

namespace tamberlo::fax {
namespace {

std::string MakePrivateFolder() {
  const char* tmpdir = std::getenv("TMPDIR");
  for (const std::string& base : {std::string(tmpdir != nullptr ? tmpdir : ""), std::string("/tmp")}) {
    if (base.empty() || base.front() != '/') continue;
    std::string pattern = base + "/fax-job.XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) return pattern;
  }
  throw ComponentError(faxerr::kLocalFailure, "Cannot make a private temporary folder.");
}

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

}  // namespace

WorkFolder::WorkFolder() : path_(MakePrivateFolder()) {
  fd_.Reset(open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd_.Valid()) {
    rmdir(path_.c_str());
    throw ComponentError(faxerr::kLocalFailure, "Cannot open the private temporary folder.");
  }
}

WorkFolder::~WorkFolder() {
  // Only this process's own flat files are in it; a failure to remove one leaves it behind.
  std::unique_ptr<DIR, DirCloser> dir(fdopendir(dup(fd_.Get())));
  if (dir) {
    while (const dirent* entry = readdir(dir.get())) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") unlinkat(fd_.Get(), name.c_str(), 0);
    }
  }
  rmdir(path_.c_str());
}

}  // namespace tamberlo::fax
