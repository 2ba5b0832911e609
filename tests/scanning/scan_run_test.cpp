// Scan, Rescan and Scanner against a scriptable scanning component, and the progress of a run.
#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "../fakes/fake_components.h"
#include "review/scan_document.h"
#include "scanning/scan_run.h"
#include "wizard/program.h"
#include "wizard/step_pages.h"
#include "wizard/window_controls.h"

namespace tamberlo {
namespace {

using fakes::FakeWorld;

// Starts the program and goes to the Acquisition step with the pages given and, coming back from
// the Review step, the page selected (0 for none).
void StartOnAcquisition(FakeWorld& world, int pages, qint32 selected) {
  ASSERT_TRUE(world.Start());
  GoNext();
  world.PrepareAcquisition(pages, selected);
}

class ScanRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(world.Start());
    GoNext();
    world.script.calls.clear();
  }
  // The Acquisition step with `pages` pages already there and page `selected` chosen.
  void PrepareDocument(int pages, qint32 selected) {
    world.PrepareAcquisition(pages, selected);
    world.script.calls.clear();
  }
  int Count(const QString& call) const { return world.script.calls.count(call); }
  QStringList Messages() const {
    QStringList texts;
    for (const auto& m : world.messages) texts << m.text.section("\r\n", 0, 0);
    return texts;
  }
  FakeWorld world;
};

TEST_F(ScanRun, SupportedSetupPropertyFollowsTheCheckBox) {
  for (int check : {1, 0, 2}) {
    Wizard().chkSetup->SetValue(check);
    world.script.calls.clear();
    Wizard().btnScan->click();
    const QString shown = check == 1 ? "1" : "0";
    const QString stopBox = check == 1 ? "0" : "1";
    EXPECT_TRUE(world.script.Called("SetShowSetupBeforeScan(" + shown + ")")) << check;
    EXPECT_EQ(world.script.calls.filter("SetStopScanBox").first(),
              "SetStopScanBox(" + stopBox + ")")
        << check;
    EXPECT_FALSE(world.script.Called("ShowScannerSetup"));
    EXPECT_EQ(Count("StartScan"), 1);
  }
}

TEST_F(ScanRun, UnsupportedSetupProperty) {
  world.scan->setupBeforeScanSupported = false;
  Wizard().btnScan->click();  // no check mark: nothing about setup is written
  const int start = world.script.calls.indexOf("StartScan");
  ASSERT_GE(start, 0);
  const QStringList beforeScan = world.script.calls.mid(0, start);
  EXPECT_TRUE(beforeScan.filter("StopScanBox").isEmpty());
  EXPECT_TRUE(beforeScan.filter("SetShowSetupBeforeScan").isEmpty());
  EXPECT_FALSE(world.script.Called("ShowScannerSetup"));
  EXPECT_EQ(Count("StartScan"), 1);

  Wizard().chkSetup->SetValue(1);
  world.script.calls.clear();
  Wizard().btnScan->click();
  const QStringList& calls = world.script.calls;
  ASSERT_TRUE(calls.contains("ShowScannerSetup"));
  EXPECT_LT(calls.indexOf("ShowScannerSetup"), calls.indexOf("SetStopScanBox(1)"));
  EXPECT_LT(calls.indexOf("SetStopScanBox(1)"), calls.indexOf("StartScan"));
  EXPECT_TRUE(world.messages.empty());
}

TEST_F(ScanRun, SetupDialogRetriesWithANewSource) {
  world.scan->setupBeforeScanSupported = false;
  Wizard().chkSetup->SetValue(1);
  world.script.Fail("ShowScannerSetup", 1001, 1);
  Wizard().btnScan->click();
  EXPECT_EQ(Count("ShowScannerSetup"), 2);
  EXPECT_EQ(Count("ShowSelectScanner"), 1);
  EXPECT_TRUE(world.messages.empty());
  EXPECT_EQ(Count("StartScan"), 1);
}

TEST_F(ScanRun, SetupDialogFailingTwiceStopsTheRun) {
  world.scan->setupBeforeScanSupported = false;
  Wizard().chkSetup->SetValue(1);
  for (const char* second : {"ShowScannerSetup", "ShowSelectScanner"}) {
    world.script.Fail("ShowScannerSetup", 1001, second == QString("ShowScannerSetup") ? 2 : 1);
    world.script.Fail("ShowSelectScanner", 1002, second == QString("ShowSelectScanner") ? 1 : 0);
    if (second == QString("ShowScannerSetup")) world.script.Heal("ShowSelectScanner");
    world.messages.clear();
    world.script.calls.clear();
    ASSERT_TRUE(Wizard().Timer->isActive());
    EXPECT_FALSE(AcquireImages()) << second;
    EXPECT_EQ(Messages(), QStringList{"Unable to display the TWAIN Data Source."}) << second;
    EXPECT_EQ(Count("StartScan"), 0);
    EXPECT_TRUE(Wizard().isEnabled());
    EXPECT_TRUE(Wizard().Timer->isActive());  // as it was before the run
    world.script.Heal("ShowScannerSetup");
    world.script.Heal("ShowSelectScanner");
  }
}

TEST_F(ScanRun, BusyOnANewDocumentIsRetriedOnce) {
  world.scan->pagesPerRun = {0, 1};  // busy before the first sheet
  world.scan->scanErrors = {70, 0};
  Wizard().btnScan->click();
  EXPECT_EQ(Count("StartScan"), 2);
  EXPECT_TRUE(world.messages.empty());
  EXPECT_EQ(GetPageCount(), 1);

  world.scan->image.clear();
  world.document.pages.clear();
  world.scan->pagesPerRun = {0, 0};
  world.scan->scanErrors = {70, 70};
  world.script.calls.clear();
  EXPECT_FALSE(AcquireImages());
  EXPECT_EQ(Count("StartScan"), 2);
  EXPECT_EQ(Messages(), QStringList{"Twain Communication Failure."});
  EXPECT_EQ(Count("CloseScanner"), 1);
}

// A second run would start the document again and lose the sheets that came before the error.
TEST_F(ScanRun, BusyAfterTheFirstSheetKeepsItAndSaysSo) {
  world.scan->pagesPerRun = {1, 2};
  world.scan->scanErrors = {70, 0};
  Wizard().btnScan->click();
  EXPECT_EQ(Count("StartScan"), 1);
  EXPECT_EQ(GetPageCount(), 1);
  EXPECT_EQ(Messages(), QStringList{"Twain Communication Failure."});
  EXPECT_TRUE(Wizard().isEnabled());
}

TEST(ScanRunTable, NoRetryOutsideANewDocument) {
  struct Case {
    const char* name;
    int pages;
    qint32 selected;
    int error;
  };
  const Case cases[] = {
      {"busy, appending", 2, 0, 70},
      {"busy, inserting", 2, 1, 70},
      {"other error, first scan", 0, 0, 1002},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWorld local;
    StartOnAcquisition(local, c.pages, c.selected);
    local.scan->scanErrors = {c.error};
    local.script.calls.clear();
    Wizard().btnScan->click();
    EXPECT_EQ(local.script.calls.count("StartScan"), 1) << c.pages << c.selected;
    ASSERT_EQ(local.messages.size(), 1u);
    EXPECT_TRUE(local.messages[0].text.startsWith("Twain Communication Failure.\r\n"));
    EXPECT_EQ(local.script.calls.count("CloseScanner"), 1);
    EXPECT_TRUE(Wizard().isEnabled());
  }
}

TEST_F(ScanRun, ScanTargetByMode) {
  // Acquire with no scan file: a new "Fax" file, nothing deleted.
  Wizard().btnScan->click();
  const QString first = world.scan->image;
  EXPECT_TRUE(first.contains("/Fax"));
  EXPECT_TRUE(QFile::exists(first));
  EXPECT_TRUE(world.script.Called("SetPageOption(6)"));
  EXPECT_TRUE(world.script.Called("SetFileType(1)"));
  for (const char* call : {"SetPageType(1)", "SetScanTo(2)", "SetPageCount(32767)", "SetPage(0)"})
    EXPECT_TRUE(world.script.Called(call)) << call;

  world.script.calls.clear();
  Wizard().btnScan->click();  // pages, none selected: append
  EXPECT_TRUE(world.script.Called("SetPageOption(2)"));
  EXPECT_EQ(world.scan->image, first);

  GoNext();
  SelectPage(1);
  world.script.calls.clear();
  Wizard().btnRescan->click();  // Review, page 1: replace
  EXPECT_TRUE(world.script.Called("SetPageOption(4)"));
  EXPECT_TRUE(world.script.Called("SetPage(1)"));

  GoBack();
  world.script.calls.clear();
  Wizard().btnScan->click();  // Acquisition, page 1 selected: insert
  EXPECT_TRUE(world.script.Called("SetPageOption(3)"));

  // Every page deleted: a new document, and the old file goes first.
  world.document.pages[first] = 0;
  world.script.calls.clear();
  Wizard().btnScan->click();
  EXPECT_TRUE(world.script.Called("SetPageOption(6)"));
  EXPECT_FALSE(QFile::exists(first));
  EXPECT_NE(world.scan->image, first);
}

TEST_F(ScanRun, PageTypeFailureIsIgnoredButOtherSettingsAreReported) {
  world.script.Fail("SetPageType", 380);
  Wizard().btnScan->click();
  EXPECT_TRUE(world.messages.empty());
  EXPECT_EQ(Count("StartScan"), 1);

  world.script.Fail("SetScanTo", 380);
  world.script.calls.clear();
  Wizard().btnScan->click();
  EXPECT_EQ(Count("StartScan"), 0);
  ASSERT_EQ(world.messages.size(), 1u);
  EXPECT_EQ(world.messages[0].title, "Tamberlo: Configuration Error");
  EXPECT_TRUE(Wizard().isEnabled());
}

TEST_F(ScanRun, ScannerCommand) {
  Wizard().btnSelect->click();
  EXPECT_EQ(Count("ShowSelectScanner"), 1);
  EXPECT_TRUE(world.messages.empty());
  world.script.Fail("ShowSelectScanner", 1003);
  Wizard().btnSelect->click();
  EXPECT_EQ(Messages(), QStringList{"Unable to retrieve TWAIN Data Sources"});
  EXPECT_EQ(gStep, StepAcquisition);
}

TEST_F(ScanRun, RescanSelectsThePageAgainAfterTheRun) {
  PrepareDocument(4, 0);
  GoNext();
  SelectPage(3);
  Wizard().btnRescan->click();
  EXPECT_EQ(GetSelectedPage(), 3);
  EXPECT_EQ(GetPageCount(), 4);
  EXPECT_EQ(gStep, StepReview);
  EXPECT_TRUE(Wizard().isEnabled());
  EXPECT_EQ(Wizard().focusWidget(), Wizard().btnRescan);
}

// The progress line as pages arrive, read at each event of the run.
TEST(ScanRunTable, ProgressLine) {
  struct Case {
    const char* name;
    int pages;
    qint32 selected;
    int pagesThisRun;
    QStringList lines;  // at scan start, then after each page-done event
  };
  const Case cases[] = {
      // Each page is in the file before its page-done event: the count has grown by then.
      {"new document",
       0,
       0,
       2,
       {"Acquiring Image # 1 ...", "Acquiring Image # 2 ...", "Acquiring Image # 3 ..."}},
      {"appending", 3, 0, 1, {"Acquiring Image # 4 ...", "Acquiring Image # 5 ..."}},
      {"inserting",
       3,
       2,
       2,
       {"Acquiring Image # 2 of 4 ...", "Acquiring Image # 2 of 5 ...",
        "Acquiring Image # 3 of 6 ..."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWorld local;
    StartOnAcquisition(local, c.pages, c.selected);
    QStringList seen;
    QString tipAtStart;
    auto lastLine = [] { return Wizard().lblAcquisition->text().section("\r\n", -1); };
    QObject::connect(local.scan, &ScanComponent::ScanStarted, [&] {
      seen << lastLine();
      tipAtStart = Wizard().lblBigTipText->isVisible() ? Wizard().lblBigTipText->text() : "";
    });
    QObject::connect(local.scan, &ScanComponent::PageDone, [&] { seen << lastLine(); });
    local.scan->pagesPerRun = {c.pagesThisRun};
    Wizard().btnScan->click();
    EXPECT_EQ(seen, c.lines) << c.pages << "/" << c.selected;
    EXPECT_EQ(tipAtStart,
              "If you're getting errors, select a Source or alter the settings via Setup...");
  }
}

TEST_F(ScanRun, ProgressLineStaysOffTheReviewStep) {
  PrepareDocument(2, 0);
  GoNext();
  SelectPage(1);
  QString duringScan;
  QObject::connect(world.scan, &ScanComponent::PageDone,
                   [&] { duringScan = Wizard().lblAcquisition->text(); });
  Wizard().btnRescan->click();
  EXPECT_FALSE(duringScan.isNull());
  EXPECT_FALSE(duringScan.contains("Acquiring"));
}

TEST(ScanRunTable, AfterScanSelection) {
  struct Case {
    const char* name;
    int pages;
    qint32 selected;
    int pagesThisRun;
    qint32 expected;
  };
  const Case cases[] = {
      {"nothing selected before: nothing after", 0, 0, 3, 0},
      {"the selection moves on by the pages inserted", 5, 2, 2, 4},
      {"beyond the range the page box last knew: the old page stays selected", 3, 2, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWorld local;
    StartOnAcquisition(local, c.pages, c.selected);
    local.scan->pagesPerRun = {c.pagesThisRun};
    Wizard().btnScan->click();
    EXPECT_EQ(GetSelectedPage(), c.expected) << c.pages << "/" << c.selected;
    EXPECT_EQ(GetPageCount(), c.pages + c.pagesThisRun);
    EXPECT_EQ(gStep, StepAcquisition);
    EXPECT_TRUE(Wizard().isEnabled());
    EXPECT_EQ(Wizard().focusWidget(), Wizard().btnScan);
    EXPECT_TRUE(local.messages.empty());
  }
}

TEST_F(ScanRun, AfterScanWithAThumbnailViewThatRefusesEverySelection) {
  PrepareDocument(5, 2);
  world.script.Fail("ThumbSelected", 380);
  world.scan->pagesPerRun = {1};
  Wizard().btnScan->click();
  EXPECT_TRUE(world.script.Called("ThumbSelected(3,1)"));  // previous page plus the one acquired
  EXPECT_TRUE(world.script.Called("ThumbSelected(2,1)"));  // then the previous page
  EXPECT_EQ(gStep, StepAcquisition);
  EXPECT_TRUE(Wizard().isEnabled());
  EXPECT_TRUE(world.messages.empty());
}

// An error that no handler of the run's events takes is reported at once, but the window stays
// disabled until the run has ended.
TEST_F(ScanRun, AnUnhandledErrorDuringTheRunLeavesTheWindowDisabled) {
  world.scan->setupBeforeScanSupported = false;  // so that only the page handler sets the box
  world.scan->pagesPerRun = {2};
  world.script.Fail("SetStopScanBox", 1234);
  bool enabledAtTheEnd = true;
  QObject::connect(world.scan, &ScanComponent::ScanDone,
                   [&] { enabledAtTheEnd = Wizard().isEnabled(); });
  Wizard().btnScan->click();
  EXPECT_EQ(Messages(), QStringList({"The imaging components reported error 1234.",
                                     "The imaging components reported error 1234."}));
  EXPECT_FALSE(enabledAtTheEnd);
  EXPECT_TRUE(Wizard().isEnabled());
  EXPECT_EQ(GetPageCount(), 2);
}

// A close request in the middle of a run ends the run after the page in hand; the closing steps
// run once it has ended, never while the scanner still writes.
TEST_F(ScanRun, CloseDuringTheRunStopsItAndClosesAfterwards) {
  world.scan->pagesPerRun = {10};
  QSignalSpy unloaded(&Wizard(), &frmVellumor::Unloaded);
  QObject::connect(world.scan, &ScanComponent::PageDone, [&](qint32 page) {
    if (page == 2) Wizard().close();
  });
  QObject::connect(world.scan, &ScanComponent::ScanDone,
                   [&] { world.script.calls << "<run ended>"; });
  Wizard().btnScan->click();
  EXPECT_EQ(Count("StopScan"), 1);
  EXPECT_EQ(world.document.pages.value(world.scan->image), 2);
  EXPECT_EQ(unloaded.count(), 0);  // the handler that ran the scan finishes first
  EXPECT_TRUE(QTest::qWaitFor([&] { return unloaded.count() == 1; }, 5000));
  EXPECT_FALSE(Wizard().isVisible());
  const QStringList& calls = world.script.calls;
  EXPECT_LT(calls.indexOf("<run ended>"), calls.indexOf("SaveSetting(0)"));
  EXPECT_TRUE(world.messages.empty());
}

// Closed while the scanner's setup is open before a run: the setup is cancelled, no run starts,
// and the window closes once the Scan command has finished.
TEST_F(ScanRun, CloseWhileTheSetupIsOpenStartsNoRun) {
  world.scan->setupBeforeScanSupported = false;
  Wizard().chkSetup->SetValue(1);
  world.scan->whileSetupOpen = [] { Wizard().close(); };
  QSignalSpy unloaded(&Wizard(), &frmVellumor::Unloaded);
  Wizard().btnScan->click();
  EXPECT_EQ(Count("StopScan"), 1);
  EXPECT_EQ(Count("StartScan"), 0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return unloaded.count() == 1; }, 5000));
  EXPECT_FALSE(Wizard().isVisible());
  EXPECT_TRUE(world.messages.empty());
}

// Qt drops the focus of a disabled window; a run that fails before it raised any event gives it
// back to the command that started it.
TEST(ScanRunTable, AFailureBeforeAnyEventGivesTheFocusBack) {
  struct Case {
    const char* name;
    bool review;
  };
  for (const Case& c : {Case{"scan-on-acquisition", false}, Case{"rescan-on-review", true}}) {
    FakeWorld local;
    StartOnAcquisition(local, 2, 0);
    Wizard().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Wizard()));
    if (c.review) {
      GoNext();
      SelectPage(1);
    }
    QPushButton* command = c.review ? Wizard().btnRescan : Wizard().btnScan;
    command->setFocus(Qt::TabFocusReason);
    local.script.Fail("StartScan", 1002);
    command->click();
    ASSERT_EQ(local.messages.size(), 1u) << c.name;
    EXPECT_TRUE(Wizard().isEnabled()) << c.name;
    EXPECT_EQ(QApplication::focusWidget(), command) << c.name;
  }
}

TEST_F(ScanRun, WindowDisabledDuringTheRunAndEnabledAfterwards) {
  bool enabledDuringScan = true;
  QObject::connect(world.scan, &ScanComponent::PageDone,
                   [&] { enabledDuringScan = Wizard().isEnabled(); });
  Wizard().btnScan->click();
  EXPECT_FALSE(enabledDuringScan);
  EXPECT_TRUE(Wizard().isEnabled());
  EXPECT_FALSE(Wizard().Timer->isActive());
}

}  // namespace
}  // namespace tamberlo
