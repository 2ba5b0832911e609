// The per-user setting in its real store: $XDG_CONFIG_HOME/Vellumor.conf, [Default].
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "../fakes/qt_print.h"
#include "common/error_number.h"
#include "platform/settings/settings_store.h"

namespace tamberlo {
namespace {

// QSettings reads the configuration folder once per process, so it is set before anything.
QTemporaryDir& ConfigHome() {
  // A function-local static, so one temporary folder serves the whole process; main calls this
  // first, and its path becomes the configuration folder before any store is made.
  static QTemporaryDir home;
  return home;
}

QString ConfigFile() { return ConfigHome().filePath("Vellumor.conf"); }

class SettingsStoreTest : public ::testing::Test {
 protected:
  // Removes whatever an earlier test wrote, so each test begins with no file and a read falls back
  // to the given default.
  void SetUp() override { QFile::remove(ConfigFile()); }
  std::unique_ptr<SettingsStore> store = MakeUserSettingsStore();
};

TEST_F(SettingsStoreTest, RoundTripThroughTheUsersFile) {
  EXPECT_EQ(store->GetSetting("Vellumor", "Default", "ShowTwainSetup", "0"), "0");
  store->SaveSetting("Vellumor", "Default", "ShowTwainSetup", "1");
  QFile file(ConfigFile());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // The first argument shows up only as the file name: the file holds just the [Default] group
  // with the one key.
  EXPECT_EQ(file.readAll(), "[Default]\nShowTwainSetup=1\n");
  // A second, newly made store reads the value back from the file, not from the store that wrote
  // it.
  EXPECT_EQ(MakeUserSettingsStore()->GetSetting("Vellumor", "Default", "ShowTwainSetup", "0"), "1");
}

TEST_F(SettingsStoreTest, ReadsWhateverTextTheFileHolds) {
  QFile file(ConfigFile());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("[Default]\nShowTwainSetup=abc\n");
  file.close();
  EXPECT_EQ(store->GetSetting("Vellumor", "Default", "ShowTwainSetup", "0"), "abc");
}

TEST_F(SettingsStoreTest, AFileThatCannotBeWrittenIsAnError) {
  // mkpath puts a directory where the file should be, so the write cannot succeed, and
  // ErrorNumberOf turns that failure into a nonzero number.
  ASSERT_TRUE(QDir().mkpath(ConfigFile()));  // a folder where the file should be
  EXPECT_NE(tamberlo::ErrorNumberOf(
                [&] { store->SaveSetting("Vellumor", "Default", "ShowTwainSetup", "1"); }),
            0);
  // QFile::remove in the next SetUp cannot delete a directory, so the folder is removed here.
  QDir(ConfigFile()).removeRecursively();
}

}  // namespace
}  // namespace tamberlo

int main(int argc, char** argv) {
  // Set before any test runs; ConfigHome() creates the temporary folder on this first call.
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(tamberlo::ConfigHome().path()));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
