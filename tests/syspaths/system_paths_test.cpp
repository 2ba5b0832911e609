// The system and temporary directories and unique temporary files, over the POSIX stand-ins.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "../fakes/qt_print.h"
#include "common/error_number.h"
#include "common/component_error.h"
#include "common/data_folders.h"
#include "syspaths/system_paths.h"
#include "platform/files/unsent_folder.h"

namespace tamberlo {
namespace {

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const QByteArray& value)
      : name_(name), old_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name)) {
    qputenv(name, value);
  }
  ~ScopedEnv() {
    if (had_)
      qputenv(name_, old_);
    else
      qunsetenv(name_);
  }

 private:
  const char* name_;
  QByteArray old_;
  bool had_;
};

// A row of a table of texts: its name, the text given and the text expected.
struct TextCase {
  const char* name;
  QString text;
  QString expected;
};

TEST(TrimAtNull, CutsAtTheFirstNul) {
  const TextCase cases[] = {
      {"no NUL", "abc", "abc"},
      {"NUL first", QString::fromLatin1("\0abc", 4), ""},
      {"two NULs", QString::fromLatin1("ab\0cd\0", 6), "ab"},
      {"empty", "", ""},
  };
  for (const TextCase& c : cases) EXPECT_EQ(TrimAtNull(c.text), c.expected) << c.name;
}

TEST(NormalizeDirectory, EndsWithOneSeparator) {
  const TextCase cases[] = {
      {"NUL-ended", QString::fromLatin1("/opt/fax\0     ", 14), "/opt/fax/"},
      {"NUL-ended with separator", QString::fromLatin1("/opt/fax/\0    ", 14), "/opt/fax/"},
      {"empty", "", "/"},
      {"space-padded", "/opt/fax   ", "/opt/fax/"},
      // Spaces after a separator stay: only the test for the separator ignores them.
      {"spaces after the separator", "/opt/fax/  ", "/opt/fax/  "},
  };
  for (const TextCase& c : cases) EXPECT_EQ(NormalizeDirectory(c.text), c.expected) << c.name;
}

TEST(SystemDirectory, ComesFromTheEnvironmentWithATrailingSeparator) {
  {
    ScopedEnv env("TAMBERLO_SYSTEM_DIR", "/opt/faxservice");
    EXPECT_EQ(SystemDirectory(), "/opt/faxservice/");
  }
  {
    ScopedEnv env("TAMBERLO_SYSTEM_DIR", "/opt/faxservice/");
    EXPECT_EQ(SystemDirectory(), "/opt/faxservice/");
  }
  {
    ScopedEnv env("TAMBERLO_SYSTEM_DIR", "");
    EXPECT_TRUE(SystemDirectory().startsWith('/'));
    EXPECT_TRUE(SystemDirectory().endsWith('/'));
  }
}

TEST(SystemDirectory, IsTheEmptyTextWhenRelativeOrTooLong) {
  const std::pair<const char*, QByteArray> cases[] = {
      {"relative", "faxservice"},
      {"dot", "./faxservice"},
      {"too long", "/" + QByteArray(254, 'd')},
  };
  for (const auto& [name, value] : cases) {
    ScopedEnv env("TAMBERLO_SYSTEM_DIR", value);
    EXPECT_EQ(SystemDirectory(), "") << name;
  }
}

TEST(TempDirectory, FollowsTmpdirAndRefusesWhatDoesNotFit) {
  {
    ScopedEnv env("TMPDIR", "/var/tmp");
    EXPECT_EQ(TempDirectory(), "/var/tmp/");
  }
  {
    ScopedEnv env("TMPDIR", "");
    EXPECT_EQ(TempDirectory(), "/tmp/");
  }
  {
    // 254 characters and the added separator no longer leave room for the NUL.
    ScopedEnv env("TMPDIR", "/" + QByteArray(253, 'd'));
    EXPECT_EQ(TempDirectory(), "");
  }
  {
    ScopedEnv env("TMPDIR", "/" + QByteArray(252, 'd'));
    EXPECT_EQ(TempDirectory().size(), 254);
  }
}

TEST(MakeTempFileName, TwoCallsGiveTwoNewPrivateFiles) {
  QTemporaryDir dir;
  ScopedEnv env("TMPDIR", QFile::encodeName(dir.path()));
  const QString first = MakeTempFileName(std::nullopt, "Fax");
  const QString second = MakeTempFileName(std::nullopt, "Fax");
  ASSERT_FALSE(first.isEmpty());
  ASSERT_FALSE(second.isEmpty());
  EXPECT_NE(first, second);
  for (const QString& path : {first, second}) {
    EXPECT_TRUE(path.startsWith(dir.path() + "/Fax"));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_size, 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << path.toStdString();
  }
}

TEST(MakeTempFileName, NeverReusesAnExistingFile) {
  QTemporaryDir dir;
  QSet<QString> names;
  for (int i = 0; i < 50; ++i) names.insert(MakeTempFileName(dir.path() + "/", "Fax"));
  EXPECT_EQ(names.size(), 50);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 50);
}

TEST(MakeTempFileName, FailsWithTheEmptyText) {
  QTemporaryDir dir;
  EXPECT_EQ(MakeTempFileName(dir.path() + "/missing/", "Fax"), "");
  // A directory whose file names would not fit the buffer.
  const QString deep = dir.path() + "/" + QString(245 - dir.path().size(), QChar(u'd'));
  ASSERT_TRUE(QDir().mkpath(deep));
  EXPECT_EQ(MakeTempFileName(deep, "Fax"), "");
  EXPECT_TRUE(QDir(deep).isEmpty());
}

// Without a temporary folder the scan file must not land in the current one.
TEST(MakeTempFileName, MakesNoFileWhenTheTemporaryDirectoryCannotBeHad) {
  QTemporaryDir dir;
  const QString saved = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(dir.path()));
  {
    ScopedEnv env("TMPDIR", "/" + QByteArray(259, 'd'));
    EXPECT_EQ(MakeTempFileName(std::nullopt, "Fax"), "");
  }
  QDir::setCurrent(saved);
  EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

TEST(MakeTempFileName, UniqueNumberNamesWithoutCreatingAndMustFitSixteenBits) {
  QTemporaryDir dir;
  const QString name = MakeTempFileName(dir.path(), "Fax", 0x1A);
  EXPECT_EQ(name, dir.path() + "/Fax001A.tmp");
  EXPECT_FALSE(QFile::exists(name));
  for (qint64 unique : {32768LL, -32769LL, 100000LL})
    EXPECT_EQ(tamberlo::ErrorNumberOf([&] { MakeTempFileName(dir.path(), "Fax", unique); }),
              errnum::kOverflow)
        << unique;
}

unsigned Mode(const QString& path) {
  struct stat status {};
  if (::lstat(QFile::encodeName(path).constData(), &status) != 0) return 0;
  return status.st_mode & 07777u;
}

QString FileWith(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return QString();
  file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
  return path;
}

// Moved by rename on the same file system and by copy from another one (/dev/shm is a tmpfs of
// its own here); either way the bytes arrive in a private file of a private folder, under a name
// that leaves the earlier ones alone, and the original is gone.
TEST(UnsentFolder, KeepsEveryFilePrivatelyAndReplacesNone) {
  QTemporaryDir dataHome;
  QTemporaryDir sameDisk;
  QTemporaryDir otherDisk(QStringLiteral("/dev/shm/tamberlo-test-XXXXXX"));
  ASSERT_TRUE(dataHome.isValid() && sameDisk.isValid() && otherDisk.isValid());
  const ScopedEnv xdg("XDG_DATA_HOME", QFile::encodeName(dataHome.filePath("data")));
  struct Case {
    const char* name;
    QString source;
  };
  const Case cases[] = {{"same-file-system", sameDisk.filePath("Fax1.tmp")},
                        {"other-file-system", otherDisk.filePath("Fax2.tmp")},
                        {"same-again", sameDisk.filePath("Fax3.tmp")}};
  QStringList kept;
  for (const Case& c : cases) {
    const QByteArray bytes = QByteArray("pages of ") + c.name;
    ASSERT_FALSE(FileWith(c.source, bytes).isEmpty()) << c.name;
    const QString moved = MoveToUnsentFolder(c.source);
    EXPECT_EQ(QFileInfo(moved).absolutePath(), UnsentFolder()) << c.name;
    EXPECT_FALSE(QFile::exists(c.source)) << c.name;
    EXPECT_FALSE(kept.contains(moved)) << c.name;
    QFile file(moved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.name;
    EXPECT_EQ(file.readAll(), bytes) << c.name;
    EXPECT_EQ(Mode(moved), 0600u) << c.name;
    kept << moved;
  }
  EXPECT_EQ(UnsentFolder(), dataHome.filePath("data/tamberlo/unsent"));
  EXPECT_EQ(Mode(UnsentFolder()), 0700u);
  EXPECT_EQ(Mode(dataHome.filePath("data/tamberlo")), 0700u);
  EXPECT_EQ(QDir(UnsentFolder()).entryList(QDir::Files).size(), 3);
}

// The folder is never reached through a link, a folder left open to others is made private, and a
// file that cannot be moved stays where it was.
TEST(UnsentFolder, RefusesLinksAndMakesAnOpenFolderPrivate) {
  QTemporaryDir dataHome;
  QTemporaryDir elsewhere;
  ASSERT_TRUE(dataHome.isValid() && elsewhere.isValid());
  const ScopedEnv xdg("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));
  ASSERT_TRUE(QDir(dataHome.path()).mkpath("tamberlo"));
  ASSERT_TRUE(QFile::link(elsewhere.path(), dataHome.filePath("tamberlo/unsent")));
  const QString scan = FileWith(elsewhere.filePath("Fax1.tmp"), "pages");
  EXPECT_EQ(tamberlo::ErrorNumberOf([&] { MoveToUnsentFolder(scan); }), errnum::kPathFileAccess);
  EXPECT_TRUE(QFile::exists(scan));

  ASSERT_TRUE(QFile::remove(dataHome.filePath("tamberlo/unsent")));
  ASSERT_TRUE(QDir(dataHome.path()).mkpath("tamberlo/unsent"));
  ::chmod(QFile::encodeName(dataHome.filePath("tamberlo/unsent")).constData(), 0777);
  const QString moved = MoveToUnsentFolder(scan);
  EXPECT_EQ(Mode(dataHome.filePath("tamberlo/unsent")), 0700u);
  EXPECT_TRUE(QFile::exists(moved));

  const QString link = elsewhere.filePath("Fax2.tmp");
  ASSERT_TRUE(QFile::link(moved, link));
  EXPECT_EQ(tamberlo::ErrorNumberOf([&] { MoveToUnsentFolder(link); }), errnum::kPathFileAccess);
  EXPECT_EQ(tamberlo::ErrorNumberOf([&] { MoveToUnsentFolder(elsewhere.filePath("none.tmp")); }),
            errnum::kPathFileAccess);
}

}  // namespace
}  // namespace tamberlo
