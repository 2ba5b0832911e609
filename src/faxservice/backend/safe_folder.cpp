/*
 * Opens a destination folder one component at a time without following links, checks who may write
 * into it, and publishes files there without replacing any. A file is first written unnamed with
 * O_TMPFILE and synced. PublishFile then checks for a cancel and links the file in under the first
 * free variant of its name, so it only appears complete.
 */
#include "faxservice/backend/safe_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/component_error.h"
#include "common/fd_io.h"
#include "faxservice/cancel/job_cancel.h"
#include "faxservice/fax_errors.h"

namespace tamberlo::fax {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int kMaxNames = 1000;

[[noreturn]] void Unsafe(const std::string& path, const std::string& why) {
  throw ComponentError(faxerr::kUnsafeDestination, "The folder " + path + " " + why + ".");
}

[[noreturn]] void LocalFailure(const std::string& what) {
  throw ComponentError(faxerr::kLocalFailure, what + ": " + std::strerror(errno));
}

}  // namespace

UniqueFd OpenSafeFolder(const std::string& path, uid_t writer) {
  if (path.empty() || path.front() != '/') Unsafe(path, "is not an absolute path");
  // Each openat below resolves a single name relative to the folder reached so far, starting at
  // the root.
  UniqueFd folder(open("/", kFolderFlags));
  std::size_t start = 1;
  while (start < path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string name = path.substr(start, end - start);
    start = end + 1;
    if (name.empty() || name == ".") continue;
    if (name == "..") Unsafe(path, "goes up with \"..\"");
    UniqueFd next(openat(folder.Get(), name.c_str(), kFolderFlags));
    if (!next.Valid())
      Unsafe(path, errno == ELOOP || errno == ENOTDIR
                       ? "is or passes through a link or a file"
                       : std::string("cannot be opened: ") + std::strerror(errno));
    folder = std::move(next);
  }
  struct stat info {};
  // This also covers the descriptor of "/" itself, which the loop never checks, for instance when
  // path is just "/".
  if (!folder.Valid() || fstat(folder.Get(), &info) != 0) Unsafe(path, "cannot be opened");
  // Shared like /tmp: the sticky bit keeps each file its maker's to rename or remove, and a
  // file is only ever named whole and never over another, so others writing there is harmless.
  const bool shared = (info.st_mode & S_ISVTX) != 0 && (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  if (shared) return folder;
  if ((info.st_mode & S_IWOTH) != 0) Unsafe(path, "can be written by anyone");
  // Past the shared case, the folder must belong to the writer or to root.
  if (info.st_uid != writer && info.st_uid != 0) Unsafe(path, "belongs to another user");
  return folder;
}

UnnamedFile::UnnamedFile(int folder, const std::function<void(int fd)>& write)
    : folder_(folder), file_(openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600)) {
  if (!file_.Valid()) LocalFailure("Cannot make a file in the destination folder");
  write(file_.Get());
  if (fsync(file_.Get()) != 0) LocalFailure("Cannot write the file in the destination folder");
}

std::string UnnamedFile::Name(const std::string& stem, const std::string& ext) {
  for (int n = 1; n <= kMaxNames; ++n) {
    // The candidates run "fax.tif", "fax-2.tif" and so on up to "fax-1000.tif" for stem "fax" and
    // ext ".tif".
    const std::string name = stem + (n == 1 ? "" : "-" + std::to_string(n)) + ext;
    if (TryName(name)) return name;
  }
  errno = EEXIST;
  LocalFailure("No free name for " + stem + ext);
}

bool UnnamedFile::TryName(const std::string& name) {
  const std::string self = "/proc/self/fd/" + std::to_string(file_.Get());
  // linkat through /proc/self/fd with AT_SYMLINK_FOLLOW gives the unnamed file a name. It fails
  // with EEXIST rather than overwrite an existing one, and that failure moves on to the next
  // candidate.
  if (linkat(AT_FDCWD, self.c_str(), folder_, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    // Syncing the folder makes the new name itself durable, not just the file's contents.
    fsync(folder_);
    return true;
  }
  if (errno != EEXIST) LocalFailure("Cannot name the file in the destination folder");
  return false;
}

std::string PublishFile(int folder, const std::string& stem, const std::string& ext,
                        const std::function<void(int fd)>& write) {
  UnnamedFile file(folder, write);
  StopIfCanceled();
  return file.Name(stem, ext);
}

void CopyAll(int from, int to) {
  switch (CopyStream(from, to)) {
    case CopyEnd::kDone: return;
    case CopyEnd::kReadFailed: LocalFailure("Cannot read the fax pages");
    case CopyEnd::kWriteFailed:
    case CopyEnd::kTooLong: LocalFailure("Cannot write the fax pages");
  }
}

}  // namespace tamberlo::fax
