#include "platform/files/unsent_folder.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QFile>
#include <cerrno>

#include "common/component_error.h"
#include "common/data_folders.h"
#include "common/fd_io.h"
#include "common/unique_fd.h"

namespace tamberlo {
namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;
constexpr int kMostNameTries = 1000;

[[noreturn]] void Fail() { throw ComponentError(errnum::kPathFileAccess); }

// Makes every missing directory of an absolute path, each private to the user.
void MakePath(const QByteArray& path) {
  for (qsizetype slash = path.indexOf('/', 1);; slash = path.indexOf('/', slash + 1)) {
    const QByteArray prefix = slash < 0 ? path : path.left(slash);
    if (::mkdir(prefix.constData(), kFolderMode) != 0 && errno != EEXIST) Fail();
    if (slash < 0) return;
  }
}

// Opens the folder `name` in `parent`, making it when missing. It must be a real folder of this
// user, never a link; it is made private when it is not.
UniqueFd OpenPrivateFolder(int parent, const char* name) {
  if (::mkdirat(parent, name, kFolderMode) != 0 && errno != EEXIST) Fail();
  UniqueFd folder(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat status {};
  if (!folder.Valid() || ::fstat(folder.Get(), &status) != 0 || status.st_uid != ::geteuid())
    Fail();
  if ((status.st_mode & 07777) != kFolderMode && ::fchmod(folder.Get(), kFolderMode) != 0) Fail();
  return folder;
}

// The data folder may be shared with other programs and is only made when missing; each folder
// from there down to the unsent folder is the user's own.
UniqueFd OpenUnsentFolder() {
  const QByteArray data = QFile::encodeName(UserDataFolder());
  if (data.isEmpty()) Fail();
  MakePath(data);
  UniqueFd folder(::open(data.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.Valid()) Fail();
  for (const QByteArray& name : QByteArray(kUnsentFolderInData).split('/'))
    folder = OpenPrivateFolder(folder.Get(), name.constData());
  return folder;
}

QByteArray UnsentName(int attempt) {
  return "unsent-" +
         QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss")).toLatin1() +
         '-' + QByteArray::number(attempt) + ".tif";
}

// Another file system: a new file of this user's alone gets a synced copy. False when the name
// is taken.
bool CopyInto(int source, int folder, const QByteArray& name) {
  UniqueFd target(::openat(folder, name.constData(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode));
  if (!target.Valid()) {
    if (errno == EEXIST) return false;
    Fail();
  }
  if (CopyStream(source, target.Get()) != CopyEnd::kDone || ::fsync(target.Get()) != 0) {
    ::unlinkat(folder, name.constData(), 0);
    Fail();
  }
  return true;
}

class UnsentFolderFiles final : public UnsentScans {
 public:
  QString Keep(const QString& path) override { return MoveToUnsentFolder(path); }
};

}  // namespace

QString MoveToUnsentFolder(const QString& path) {
  const QByteArray source = QFile::encodeName(path);
  const UniqueFd file(::open(source.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat status {};
  if (!file.Valid() || ::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode)) Fail();
  // The scan file is this user's own; a rename keeps the mode, so it is made private first.
  if (::fchmod(file.Get(), kFileMode) != 0) Fail();
  const UniqueFd folder = OpenUnsentFolder();
  for (int attempt = 1; attempt <= kMostNameTries; ++attempt) {
    const QByteArray name = UnsentName(attempt);
    bool moved = ::renameat2(AT_FDCWD, source.constData(), folder.Get(), name.constData(),
                             RENAME_NOREPLACE) == 0;
    if (!moved && errno == EEXIST) continue;
    // EXDEV: another file system; EINVAL: one that cannot rename without replacing.
    if (!moved && errno != EXDEV && errno != EINVAL) Fail();
    if (!moved) {
      if (!CopyInto(file.Get(), folder.Get(), name)) continue;
      if (::unlink(source.constData()) != 0) Fail();
    }
    ::fsync(folder.Get());
    return UnsentFolder() + QLatin1Char('/') + QString::fromLatin1(name);
  }
  Fail();
}

std::unique_ptr<UnsentScans> MakeUnsentFolder() { return std::make_unique<UnsentFolderFiles>(); }

}  // namespace tamberlo
