// The desk lists the scans exactly where the wizard keeps them, whatever the environment says.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "common/data_folders.h"
#include "faxservice/desk/unsent_scan_list.h"
#include "platform/files/unsent_folder.h"

namespace tamberlo {
namespace {

struct Environment {
  const char* name;
  QByteArray xdgDataHome;  // relative to the test's folder when it starts without "/"
};

class UnsentScanList : public ::testing::TestWithParam<Environment> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home_.isValid());
    oldHome_ = qgetenv("HOME");
    oldXdg_ = qgetenv("XDG_DATA_HOME");
    qputenv("HOME", QFile::encodeName(home_.path()));
    const QByteArray xdg = GetParam().xdgDataHome;
    qputenv("XDG_DATA_HOME", xdg.startsWith('/') ? QFile::encodeName(home_.path()) + xdg : xdg);
  }
  void TearDown() override {
    qputenv("HOME", oldHome_);
    qputenv("XDG_DATA_HOME", oldXdg_);
  }

  // A scan file as the wizard leaves it when the fax queue does not take it.
  QString Scan(const QString& name) {
    QFile file(QDir(home_.path()).filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("II*\0", 4);
    return file.fileName();
  }

  QTemporaryDir home_;
  QByteArray oldHome_;
  QByteArray oldXdg_;
};

TEST_P(UnsentScanList, ListsWhatTheWizardKeptAndNoLink) {
  const QString first = MoveToUnsentFolder(Scan("first.tif"));
  const QString second = MoveToUnsentFolder(Scan("second.tif"));
  // Oldest first, by modification time.
  QFile older(first);
  ASSERT_TRUE(older.open(QIODevice::ReadWrite));
  ASSERT_TRUE(older.setFileTime(QDateTime::currentDateTime().addSecs(-60),
                                QFileDevice::FileModificationTime));
  older.close();
  ASSERT_TRUE(QFile::link(first, QDir(UnsentFolder()).filePath("link.tif")));
  EXPECT_EQ(fax::UnsentScanList(), QStringList({first, second}));
}

INSTANTIATE_TEST_SUITE_P(
    Environments, UnsentScanList,
    ::testing::Values(Environment{"XdgDataHomeSet", "/data"},
                      // A relative $XDG_DATA_HOME is invalid: both sides use ~/.local/share.
                      Environment{"XdgDataHomeRelative", "data"},
                      Environment{"XdgDataHomeEmpty", ""}),
    [](const ::testing::TestParamInfo<Environment>& row) { return row.param.name; });

}  // namespace
}  // namespace tamberlo
