// The completion on both roads and its error path, with scriptable printers and program start.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>

#include "../fakes/fake_components.h"
#include "fax/complete_wizard.h"
#include "fax/fax_printer.h"
#include "wizard/program.h"

namespace tamberlo {
namespace {

using fakes::FakeWorld;

class Completion : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(world.Start()); }
  void ScanPages(int pages) {
    GoNext();
    world.GivePages(pages);
    GoNext();
    world.script.calls.clear();
  }
  FakeWorld world;
};

TEST_F(Completion, FaxPrinterIsTheFirstWithThePortExactlyFax) {
  world.printers->printers = {{"a", "d", "fax:"}, {"b", "d", "FAX:"}, {"c", "d", "FAX:"}};
  EXPECT_TRUE(FaxPrinterExists());
  EXPECT_EQ(FindFaxPrinter()->DeviceName, "b");
  world.printers->printers.clear();
  EXPECT_FALSE(FaxPrinterExists());
  EXPECT_FALSE(FindFaxPrinter().has_value());
}

TEST_F(Completion, FaxPrintsEveryPageToTheFaxPrinterThenCloses) {
  ScanPages(3);
  const QString file = world.scan->image;
  Wizard().btnNext->click();
  const QStringList& calls = world.script.calls;
  EXPECT_TRUE(world.script.Called("SetCurrentPrinter(Fax)"));
  EXPECT_TRUE(world.script.Called("PrintImage(1,3,1,0,Fax,Fax driver,FAX:)"));
  // The file is deleted by the closing, after the print call has returned.
  EXPECT_LT(calls.indexOf("PrintImage(1,3,1,0,Fax,Fax driver,FAX:)"),
            calls.indexOf("SaveSetting(0)"));
  EXPECT_FALSE(QFile::exists(file));
  EXPECT_FALSE(Wizard().isVisible());
  EXPECT_TRUE(world.messages.empty());
  EXPECT_TRUE(calls.filter("StartProgram").isEmpty());
}

TEST_F(Completion, NoStartsTheComposeProgramFromTheSystemDirectory) {
  qputenv("TAMBERLO_SYSTEM_DIR", "/opt/faxservice");
  Wizard().optFax->setChecked(true);
  Wizard().btnNext->click();
  qunsetenv("TAMBERLO_SYSTEM_DIR");
  EXPECT_TRUE(world.script.Called("StartProgram(/opt/faxservice/AWSNTO32.EXE)"));
  EXPECT_TRUE(world.script.calls.filter("PrintImage").isEmpty());
  EXPECT_FALSE(Wizard().isVisible());
  EXPECT_TRUE(world.messages.empty());
}

// A system directory that cannot be had starts nothing: a bare name would be found on PATH.
TEST(CompletionFailure, NoWithoutAUsableSystemDirectoryStartsNothing) {
  const std::pair<const char*, QByteArray> cases[] = {
      {"relative", "faxservice"},
      {"too long", "/" + QByteArray(260, 'd')},
  };
  for (const auto& [name, value] : cases) {
    SCOPED_TRACE(name);
    FakeWorld fresh;
    ASSERT_TRUE(fresh.Start());
    qputenv("TAMBERLO_SYSTEM_DIR", value);
    Wizard().optFax->setChecked(true);
    Wizard().btnNext->click();
    qunsetenv("TAMBERLO_SYSTEM_DIR");
    EXPECT_TRUE(fresh.script.calls.filter("StartProgram").isEmpty());
    ASSERT_EQ(fresh.messages.size(), 1u);
    EXPECT_EQ(fresh.messages[0].title, "Tamberlo: System Error");
    EXPECT_FALSE(Wizard().isVisible());
  }
}

unsigned Mode(const QString& path) {
  struct stat status {};
  if (::stat(QFile::encodeName(path).constData(), &status) != 0) return 0;
  return status.st_mode & 07777u;
}

QStringList UnsentFiles(const FakeWorld& world) {
  return QDir(world.dataHome.filePath("tamberlo/unsent")).entryList(QDir::Files);
}

// Every failure of the hand-off, of whatever kind, ends in the same system error; nothing is shown
// again. On the printing road the scanned pages are kept for the fax service in the program's
// private folder; on the other road there are none to send.
TEST(CompletionFailure, ReportsTheSystemErrorClosesAndKeepsThePagesOfAFax) {
  using Thrown = fakes::Script::Thrown;
  struct Case {
    const char* name;
    bool scan;
    const char* failing;  // member that fails, or "" for a fax printer gone since start-up
    Thrown thrown;
  };
  const Case cases[] = {
      {"printer cannot be made current", true, "SetCurrentPrinter", Thrown::ComponentError},
      {"current printer unreadable", true, "CurrentPrinter", Thrown::ComponentError},
      {"print refused", true, "PrintImage", Thrown::ComponentError},
      {"fax printer gone since start-up", true, "", Thrown::ComponentError},
      {"print raises a library's own exception", true, "PrintImage", Thrown::LibraryError},
      {"print runs out of memory", true, "PrintImage", Thrown::OutOfMemory},
      {"compose program does not start", false, "StartProgram", Thrown::ComponentError},
      {"compose start raises a library's own exception", false, "StartProgram",
       Thrown::LibraryError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWorld world;
    ASSERT_TRUE(world.Start());
    GoNext();
    world.GivePages(2);
    const QString file = world.scan->image;
    GoNext();
    if (!c.scan) {
      GoBack();
      GoBack();
      Wizard().optFax->setChecked(true);
    }
    if (*c.failing == '\0')
      world.printers->printers.pop_back();
    else if (c.thrown == Thrown::ComponentError)
      world.script.Fail(c.failing, 482);
    else
      world.script.FailWith(c.failing, c.thrown);
    Wizard().btnNext->click();
    ASSERT_EQ(world.messages.size(), 1u);
    EXPECT_EQ(world.messages[0].title, "Tamberlo: System Error");
    EXPECT_TRUE(
        world.messages[0].text.startsWith("Unable to launch the Microsoft Fax Wizard.\r\n"));
    EXPECT_FALSE(Wizard().isVisible());
    EXPECT_FALSE(QFile::exists(file));
    if (*c.failing == '\0') {
      EXPECT_TRUE(world.script.calls.filter("PrintImage").isEmpty());
    }

    const QStringList unsent = UnsentFiles(world);
    ASSERT_EQ(unsent.size(), c.scan ? 1 : 0);
    if (!c.scan) continue;
    const QString kept = world.dataHome.filePath("tamberlo/unsent/" + unsent[0]);
    EXPECT_EQ(Mode(kept), 0600u);
    EXPECT_EQ(Mode(world.dataHome.filePath("tamberlo/unsent")), 0700u);
  }
}

}  // namespace
}  // namespace tamberlo
