// The whole program on real parts, driven through its window as a user drives it: the SANE
// virtual scanner, the scan file on libtiff, and a private cupsd whose fax queue sends through
// the fax backend into an outbox or over the simulated fax line. Message boxes are real and answered by clicking OK.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>

#include "fax_grid.h"
#include "platform/real_platform.h"
#include "platform/sane/sane_component.h"
#include "platform/tiff/scan_file.h"
#include "private_cupsd.h"
#include "review/scan_document.h"
#include "wizard/program.h"
#include "wizard/window_controls.h"

namespace tamberlo {
namespace {

using testing::PrivateCupsd;

// The process's environment: SANE reads its configuration once, at the first sane_init.
class Machine : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ASSERT_EQ(QProcess::execute(VIRTUAL_SCANNER_SCRIPT, {dir.filePath("sane")}), 0);
    qputenv("SANE_CONFIG_DIR", QFile::encodeName(dir.filePath("sane")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath("config")));
    // The compose program, under its own name in a system directory of the test's own.
    ASSERT_TRUE(QDir().mkpath(dir.filePath("system")));
    ASSERT_TRUE(QFile::link(COMPOSE_PROGRAM, dir.filePath("system/AWSNTO32.EXE")));
    qputenv("TAMBERLO_SYSTEM_DIR", QFile::encodeName(dir.filePath("system")));
  }
  QTemporaryDir dir;
};

Machine* machine = nullptr;

// Answers every message box that comes up with OK, and keeps its title and text.
class MessageBoxAnswerer {
 public:
  MessageBoxAnswerer() {
    QObject::connect(&poll_, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      messages << box->windowTitle() + "|" + box->text();
      box->button(QMessageBox::Ok)->click();
    });
    poll_.start(20);
  }
  QStringList messages;

 private:
  QTimer poll_;
};

// Runs action on the next modal dialog other than a message box, once it is up.
void OnDialog(std::function<void(QWidget*)> action) {
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [poll, action] {
    QWidget* dialog = QApplication::activeModalWidget();
    if (dialog == nullptr || qobject_cast<QMessageBox*>(dialog) != nullptr) return;
    poll->stop();
    poll->deleteLater();
    action(dialog);
  });
  poll->start(20);
}

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp.isValid());
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    cupsd = std::make_unique<PrivateCupsd>();
    InstallPlatform(MakeRealPlatformServices());
    ASSERT_TRUE(Main(MakeRealImagingComponents()));
    Wizard().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Wizard()));
  }
  void TearDown() override {
    EndProgram();
    InstallPlatform({});
    cupsd.reset();
  }

  SaneScanComponent& Scanner() { return *static_cast<SaneScanComponent*>(gScan); }

  // Scanner: picks the first device of the list, as a user would.
  void ChooseScanner() {
    OnDialog([](QWidget* dialog) {
      dialog->findChild<QListWidget*>("deviceList")->setCurrentRow(0);
      dialog->findChild<QPushButton*>("okButton")->click();
    });
    Wizard().btnSelect->click();
  }

  // Loads the feeder with sheets whose pictures are given in order; it runs empty after them.
  void LoadFeeder(const QStringList& pictures) {
    Scanner().SetDeviceOption("source", "Automatic Document Feeder");
    Scanner().SetDeviceOption("read-return-value", "Default");
    Scanner().SetDeviceOption("test-picture", pictures.first());
    for (int i = 1; i < pictures.size(); ++i)
      Scanner().SetDeviceOptionAfterPage(i, "test-picture", pictures[i]);
    Scanner().SetDeviceOptionAfterPage(static_cast<int>(pictures.size()), "read-return-value",
                                       "SANE_STATUS_NO_DOCS");
  }

  // Clicks into the page box, types the page and leaves the box with Tab.
  void TypePage(const QString& page) {
    Wizard().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Wizard()));
    Wizard().txtPage->setFocus(Qt::MouseFocusReason);
    Wizard().txtPage->setText(page);
    QTest::keyClick(Wizard().txtPage, Qt::Key_Tab);
  }

  QStringList FilesInTemp() const { return QDir(temp.path()).entryList(QDir::Files); }

  QTemporaryDir temp;
  std::unique_ptr<PrivateCupsd> cupsd;  // with the queue "Fax" on FAX:
};

// The way out of the fax queue, and the file each job leaves in its folder.
struct Road {
  const char* label;
  const char* scheme;  // the queue's transport, into the outbox folder
  const char* prefix;  // the delivered fax pages' name
};

class ScanAndFax : public EndToEnd, public ::testing::WithParamInterface<Road> {};

TEST_P(ScanAndFax, ThreeScannedTheSecondDeletedAndGivenANumber) {
  cupsd->SetTransport(std::string(GetParam().scheme) + cupsd->Outbox().string());
  MessageBoxAnswerer boxes;
  EXPECT_TRUE(Wizard().optScan->isChecked());  // the virtual scanner is there
  Wizard().btnNext->click();
  ASSERT_EQ(gStep, StepAcquisition);
  ChooseScanner();
  LoadFeeder({"Grid", "Solid black", "Solid white"});
  Wizard().btnScan->click();
  ASSERT_EQ(GetPageCount(), 3);
  EXPECT_TRUE(Wizard().isEnabled());
  // The window's own focus, which it has again once it is the active window.
  EXPECT_EQ(Wizard().focusWidget(), Wizard().btnScan);
  const QString scanFile = gScan->Image();
  const scanfile::BitonalPage first = scanfile::ReadPage(scanFile, 1);
  const scanfile::BitonalPage third = scanfile::ReadPage(scanFile, 3);
  EXPECT_NE(first.bits, third.bits);

  Wizard().btnNext->click();
  ASSERT_EQ(gStep, StepReview);
  TypePage("2");
  ASSERT_EQ(GetSelectedPage(), 2);
  Wizard().btnDelete->click();
  ASSERT_EQ(GetPageCount(), 2);
  // The scanned pages as they are sent, on the fax grid.
  QTemporaryDir kept;
  const QString scanned = kept.filePath("scanned.tif");
  ASSERT_TRUE(QFile::copy(scanFile, scanned));
  const std::vector<testing::BilevelPage> expected =
      testing::FaxGridPages(scanned.toStdString(), kept.path().toStdString());
  ASSERT_EQ(expected.size(), 2u);
  Wizard().btnNext->click();  // "&Fax"

  EXPECT_FALSE(Wizard().isVisible());
  EXPECT_FALSE(QFile::exists(scanFile));
  EXPECT_TRUE(boxes.messages.isEmpty()) << boxes.messages.join('\n').toStdString();
  // What the addressing window will do: give the held fax its number and release it.
  const int job = cupsd->WaitForHeldJob();
  ASSERT_NE(job, 0);
  EXPECT_TRUE(cupsd->OutboxFiles().empty());
  cupsd->Release(job, "+49 30 1234");
  const std::filesystem::path delivered =
      cupsd->Outbox() / (GetParam().prefix + std::to_string(job) + ".tif");
  const testing::JobStatus status = cupsd->WaitForState(job, 9);
  ASSERT_EQ(status.state, 9) << status.message;
  const std::vector<testing::BilevelPage> faxed = testing::ReadBilevelTiff(delivered.string());
  ASSERT_EQ(faxed.size(), 2u);
  EXPECT_TRUE(testing::SamePixels(faxed[0], expected[0]));
  EXPECT_TRUE(testing::SamePixels(faxed[1], expected[1]));
}

INSTANTIATE_TEST_SUITE_P(Transports, ScanAndFax,
                         ::testing::Values(Road{"Outbox", "outbox:", "job-"},
                                           Road{"LoopbackLine", "loopback:", "fax-"}),
                         [](const auto& road) { return std::string(road.param.label); });

TEST_F(EndToEnd, NoStartsTheComposeProgramAndPrintsNothing) {
  qputenv("FAX_OUTBOX", QFile::encodeName(QString::fromStdString(cupsd->Outbox().string())));
  const QString log = QString::fromStdString((cupsd->Outbox() / "compose.log").string());
  Wizard().optFax->click();
  Wizard().btnNext->click();
  qunsetenv("FAX_OUTBOX");
  EXPECT_FALSE(Wizard().isVisible());
  QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(log), 10000);
  // The stand-in stays open until its user closes it; this test is its user.
  QProcess::execute("pkill", {"-f", machine->dir.filePath("system/AWSNTO32.EXE")});
  EXPECT_TRUE(cupsd->OutboxFiles().empty() ||
              (cupsd->OutboxFiles().size() == 1 && cupsd->OutboxFiles()[0].filename() == "compose.log"));
}

// The hand-off fails after the window is hidden: the system error, then the window closes and
// the scan file goes; nothing is printed.
class FaxFails : public EndToEnd, public ::testing::WithParamInterface<bool> {};

TEST_P(FaxFails, WhenTheQueueOrCupsdIsGone) {
  const bool stopCupsd = GetParam();
  MessageBoxAnswerer boxes;
  Wizard().btnNext->click();
  ChooseScanner();
  LoadFeeder({"Grid"});
  Wizard().btnScan->click();
  ASSERT_EQ(GetPageCount(), 1);
  const QString scanFile = gScan->Image();
  Wizard().btnNext->click();
  ASSERT_EQ(gStep, StepReview);
  if (stopCupsd)
    cupsd->Stop();
  else
    cupsd->RemoveQueue("Fax");
  Wizard().btnNext->click();
  EXPECT_EQ(boxes.messages,
            QStringList{"Tamberlo: System Error|Unable to launch the Microsoft Fax Wizard.\n\n"
                        "The Tamberlo will now close."});
  EXPECT_FALSE(Wizard().isVisible());
  EXPECT_FALSE(QFile::exists(scanFile));
  EXPECT_TRUE(cupsd->OutboxFiles().empty());
}

INSTANTIATE_TEST_SUITE_P(Roads, FaxFails, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& road) {
                           return road.param ? "CupsdStopped" : "QueueRemoved";
                         });

TEST_F(EndToEnd, AJamAfterTwoPagesKeepsThemAndSaysSo) {
  MessageBoxAnswerer boxes;
  Wizard().btnNext->click();
  ChooseScanner();
  LoadFeeder({"Grid", "Solid black", "Solid white", "Grid"});
  Scanner().SetDeviceOptionAfterPage(2, "read-return-value", "SANE_STATUS_JAMMED");
  Wizard().btnScan->click();
  EXPECT_EQ(GetPageCount(), 2);
  EXPECT_EQ(boxes.messages,
            QStringList{"Tamberlo: Configuration Error|Twain Communication Failure.\n\n"
                        "Please check your software installation and configuration."});
  EXPECT_TRUE(Wizard().isEnabled());
  EXPECT_EQ(gStep, StepAcquisition);
  EXPECT_EQ(FilesInTemp().size(), 1);
}

TEST_F(EndToEnd, ABusyScannerOnANewDocumentIsTriedOnceMore) {
  MessageBoxAnswerer boxes;
  Wizard().btnNext->click();
  ChooseScanner();
  LoadFeeder({"Grid", "Solid black"});
  Scanner().SetDeviceOption("read-return-value", "SANE_STATUS_DEVICE_BUSY");
  int runs = 0;
  // The scanner is free again by the time the first run has ended.
  QObject::connect(gScan, &ScanComponent::ScanDone, &Wizard(), [&] {
    if (++runs == 1) LoadFeeder({"Grid", "Solid black"});
  });
  Wizard().btnScan->click();
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(GetPageCount(), 2);
  EXPECT_TRUE(boxes.messages.isEmpty()) << boxes.messages.join('\n').toStdString();
  EXPECT_TRUE(Wizard().isEnabled());
}

}  // namespace
}  // namespace tamberlo

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  tamberlo::machine = new tamberlo::Machine;
  ::testing::AddGlobalTestEnvironment(tamberlo::machine);
  return RUN_ALL_TESTS();
}
