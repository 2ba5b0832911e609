#include "faxservice/backend/work_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>

#include "common/component_error.h"
#include "faxservice/fax_errors.h"

namespace tamberlo::fax {
namespace {

// What the user may leave in the folder is removed this deep, no deeper.
constexpr int kMaxDepth = 8;

bool FolderPassableBy(const std::string& folder, uid_t uid, gid_t gid) {
  struct stat info {};
  if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  const mode_t search = info.st_uid == uid ? S_IXUSR : info.st_gid == gid ? S_IXGRP : S_IXOTH;
  return (info.st_mode & search) != 0;
}

// cupsd's TMPDIR (or a folder above it) is often closed to all but root and lp; the user works
// in the folder by path, so every folder on the way must let the user through.
bool PassableBy(const std::string& base, uid_t uid, gid_t gid) {
  for (std::size_t end = base.find('/', 1); end != std::string::npos; end = base.find('/', end + 1))
    if (!FolderPassableBy(base.substr(0, end), uid, gid)) return false;
  return FolderPassableBy("/", uid, gid) && FolderPassableBy(base, uid, gid);
}

std::string MakePrivateFolder(uid_t uid, gid_t gid) {
  const char* tmpdir = std::getenv("TMPDIR");
  for (const std::string& base :
       {std::string(tmpdir != nullptr ? tmpdir : ""), std::string("/tmp")}) {
    if (base.empty() || base.front() != '/' || !PassableBy(base, uid, gid)) continue;
    std::string pattern = base + "/fax-job.XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) return pattern;
  }
  throw ComponentError(faxerr::kLocalFailure, "Cannot make a private temporary folder.");
}

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

// Removes what is in the folder `fd`: a link is removed as a link, a folder through a descriptor
// opened without following links, so nothing outside is touched whatever the user renames.
void EmptyFolder(int fd, int depth) {
  std::unique_ptr<DIR, DirCloser> dir(fdopendir(dup(fd)));
  if (!dir) return;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || unlinkat(fd, name.c_str(), 0) == 0 || depth >= kMaxDepth)
      continue;
    const UniqueFd inner(openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!inner.Valid()) continue;
    EmptyFolder(inner.Get(), depth + 1);
    unlinkat(fd, name.c_str(), AT_REMOVEDIR);
  }
}

}  // namespace

WorkFolder::WorkFolder(uid_t uid, gid_t gid) : path_(MakePrivateFolder(uid, gid)) {
  fd_.Reset(open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd_.Valid() || (geteuid() == 0 && fchown(fd_.Get(), uid, gid) != 0)) {
    rmdir(path_.c_str());
    throw ComponentError(faxerr::kLocalFailure, "Cannot open the private temporary folder.");
  }
}

WorkFolder::~WorkFolder() {
  // A failure to remove something leaves it behind.
  EmptyFolder(fd_.Get(), 0);
  rmdir(path_.c_str());
}

}  // namespace tamberlo::fax
