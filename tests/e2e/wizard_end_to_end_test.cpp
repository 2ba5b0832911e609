// The whole program on real parts, driven through its window as a user drives it: the SANE
// virtual scanner, the scan file on libtiff, and a private cupsd whose fax queue sends through
// the fax backend into an outbox or over the simulated fax line. Message boxes are real and
// answered by clicking OK.
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <filesystem>
#include <unistd.h>
#include <functional>
#include <sys/stat.h>

#include "faxservice/desk/address_window.h"
#include "faxservice/desk/held_fax_watch.h"
#include "fax_grid.h"
#include "platform/process/process_end.h"
#include "platform/process/termination_signals.h"
#include "platform/cups/fax_print_job.h"
#include "platform/real_platform_services.h"
#include "platform/sane/sane_scan_component.h"
#include "platform/tiff/edit_admin_components.h"
#include "platform/tiff/scan_file.h"
#include "platform/tiff/thumb_view.h"
#include "modal_dialog.h"
#include "option_changes.h"
#include "private_cupsd.h"
#include "sane_test_backend.h"
#include "review/scan_document.h"
#include "wizard/controls/animated_arrow.h"
#include "wizard/program.h"
#include "wizard/quit_requests.h"
#include "wizard/window_controls.h"
#include "wait_until.h"

namespace tamberlo {
namespace {

using testing::OnModalDialog;
using testing::OptionChangesAfterPages;
using testing::PrivateCupsd;
using testing::WaitUntil;

// The process's environment: SANE reads its configuration once, at the first sane_init.
class Machine : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ASSERT_EQ(QProcess::execute(VIRTUAL_SCANNER_SCRIPT, {dir.filePath("sane")}), 0);
    qputenv("SANE_CONFIG_DIR", QFile::encodeName(dir.filePath("sane")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath("config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath("data")));
    // A compose program under its own name in a system directory of the test's own, that
    // leaves a line in the outbox's compose.log at each start: the wizard's side of the road.
    ASSERT_TRUE(QDir().mkpath(dir.filePath("system")));
    QFile compose(dir.filePath("system/AWSNTO32.EXE"));
    ASSERT_TRUE(compose.open(QIODevice::WriteOnly));
    compose.write(
        "#!/bin/sh\n[ -z \"$FAX_OUTBOX\" ] || echo \"$*\" >>\"$FAX_OUTBOX/compose.log\"\n");
    compose.close();
    ASSERT_TRUE(compose.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    qputenv("TAMBERLO_SYSTEM_DIR", QFile::encodeName(dir.filePath("system")));
  }
  // The process ends without destructors (see main), so the folder goes here.
  void TearDown() override { dir.remove(); }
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

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp.isValid());
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    cupsd = std::make_unique<PrivateCupsd>();
    BeforeTheProgramStarts();
    InstallPlatform(MakeRealPlatformServices());
    // The program's components, with a scanner whose feeder the test loads.
    ASSERT_TRUE(Main({std::make_unique<SaneScanComponent>(feeder.Hook()),
                      MakeTiffEditComponent(PrintScanFile), MakeTiffAdminComponent(),
                      MakeTiffThumbComponent()}));
    Wizard().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Wizard()));
  }
  void TearDown() override {
    EndProgram();
    InstallPlatform({});
    cupsd.reset();
  }

  virtual void BeforeTheProgramStarts() {}

  SaneScanComponent& Scanner() { return *static_cast<SaneScanComponent*>(gScan); }

  // Scanner: picks the first device of the list, as a user would.
  void ChooseScanner() {
    OnModalDialog([](QWidget* dialog) {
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
    feeder.Clear();
    for (int i = 1; i < pictures.size(); ++i) feeder.Add(i, "test-picture", pictures[i]);
    feeder.Add(static_cast<int>(pictures.size()), "read-return-value", "SANE_STATUS_NO_DOCS");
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
  OptionChangesAfterPages feeder;       // what the scanner's feeder holds beyond its first sheet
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
  // The fax service's watcher brings up the addressing window for the held fax; Send gives
  // it its number and releases it.
  fax::HeldFaxWatch watch("root");
  fax::AddressEachWaitingFax(watch);
  watch.Start();
  const int job = cupsd->WaitForHeldJob();
  ASSERT_NE(job, 0);
  EXPECT_TRUE(cupsd->OutboxFiles().empty());
  fax::AddressWindow* window = nullptr;
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
          if ((window = qobject_cast<fax::AddressWindow*>(widget)) != nullptr) return true;
        return false;
      },
      2000));
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(window->Job(), job);
  QTest::keyClicks(window->findChild<QLineEdit*>("number"), "+49 30 1234");
  window->findChild<QPushButton*>("send")->click();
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
  ASSERT_TRUE(WaitUntil([&] { return QFile::exists(log); }, 10000));
  EXPECT_TRUE(
      cupsd->OutboxFiles().empty() ||
      (cupsd->OutboxFiles().size() == 1 && cupsd->OutboxFiles()[0].filename() == "compose.log"));
}

unsigned Mode(const QString& path) {
  struct stat status {};
  if (::stat(QFile::encodeName(path).constData(), &status) != 0) return 0;
  return status.st_mode & 07777u;
}

// The hand-off fails after the window is hidden: the system error, then the window closes; the
// scanned pages wait in the program's private folder for the fax service; nothing is printed.
// A frozen cupsd takes connections and never answers: the box still comes within the time a
// person waits (a bound a hang exceeds, not a speed to reach).
enum class CupsdFault { QueueRemoved, CupsdStopped, CupsdFrozen };

class FaxFails : public EndToEnd, public ::testing::WithParamInterface<CupsdFault> {};

TEST_P(FaxFails, WhenTheQueueOrCupsdIsGone) {
  MessageBoxAnswerer boxes;
  Wizard().btnNext->click();
  ChooseScanner();
  LoadFeeder({"Grid"});
  Wizard().btnScan->click();
  ASSERT_EQ(GetPageCount(), 1);
  const QString scanFile = gScan->Image();
  Wizard().btnNext->click();
  ASSERT_EQ(gStep, StepReview);
  const scanfile::BitonalPage scanned = scanfile::ReadPage(scanFile, 1);
  switch (GetParam()) {
    case CupsdFault::QueueRemoved: cupsd->RemoveQueue("Fax"); break;
    case CupsdFault::CupsdStopped: cupsd->Stop(); break;
    case CupsdFault::CupsdFrozen: cupsd->Freeze(); break;
  }
  const QDir unsent(machine->dir.filePath("data/tamberlo/unsent"));
  const QStringList before = unsent.entryList(QDir::Files);
  QElapsedTimer clock;
  clock.start();
  Wizard().btnNext->click();  // returns once the box has been answered
  EXPECT_LT(clock.elapsed(), 15000);
  EXPECT_EQ(boxes.messages,
            QStringList{"Tamberlo: System Error|Unable to launch the Microsoft Fax Wizard.\n\n"
                        "The Tamberlo will now close."});
  EXPECT_FALSE(Wizard().isVisible());
  EXPECT_FALSE(QFile::exists(scanFile));
  EXPECT_TRUE(cupsd->OutboxFiles().empty());

  QStringList kept = unsent.entryList(QDir::Files);
  for (const QString& name : before) kept.removeOne(name);
  ASSERT_EQ(kept.size(), 1);
  const QString keptFile = unsent.filePath(kept[0]);
  EXPECT_EQ(Mode(keptFile), 0600u);
  EXPECT_EQ(Mode(unsent.path()), 0700u);
  ASSERT_EQ(scanfile::CountPages(keptFile), 1);
  EXPECT_EQ(scanfile::ReadPage(keptFile, 1).bits, scanned.bits);
}

INSTANTIATE_TEST_SUITE_P(Roads, FaxFails,
                         ::testing::Values(CupsdFault::QueueRemoved, CupsdFault::CupsdStopped,
                                           CupsdFault::CupsdFrozen),
                         [](const ::testing::TestParamInfo<CupsdFault>& fault) {
                           switch (fault.param) {
                             case CupsdFault::QueueRemoved: return "QueueRemoved";
                             case CupsdFault::CupsdStopped: return "CupsdStopped";
                             case CupsdFault::CupsdFrozen: return "CupsdFrozen";
                           }
                           return "";
                         });

TEST_F(EndToEnd, AJamAfterTwoPagesKeepsThemAndSaysSo) {
  MessageBoxAnswerer boxes;
  Wizard().btnNext->click();
  ChooseScanner();
  LoadFeeder({"Grid", "Solid black", "Solid white", "Grid"});
  feeder.Add(2, "read-return-value", "SANE_STATUS_JAMMED");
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

// The scanner's settings are cancelled before a scan: the wizard is where a run that acquired
// nothing leaves it, and the arrow nudges again on the empty Acquisition step.
TEST_F(EndToEnd, ACancelledSettingsDialogLeavesTheStepAsARunWithoutPages) {
  MessageBoxAnswerer boxes;
  Wizard().btnNext->click();
  ChooseScanner();
  Wizard().chkSetup->SetValue(1);
  OnModalDialog([](QWidget* dialog) {
    ASSERT_EQ(dialog->objectName(), QString("scannerSetupDialog"));
    dialog->findChild<QPushButton*>("cancelButton")->click();
  });
  Wizard().btnScan->click();
  EXPECT_TRUE(boxes.messages.isEmpty()) << boxes.messages.join('\n').toStdString();
  EXPECT_EQ(gStep, StepAcquisition);
  EXPECT_EQ(GetPageCount(), 0);
  EXPECT_TRUE(Wizard().isEnabled());
  EXPECT_FALSE(Wizard().btnNext->isEnabled());
  ASSERT_TRUE(Wizard().Timer->isActive());
  QSignalSpy frames(Wizard().aniArrow, &AnimatedArrow::FrameChanged);
  Wizard().Timer->setInterval(50);
  EXPECT_TRUE(QTest::qWaitFor([&] { return frames.count() > 0; }, 5000));
}

// A close request from the window manager, and each signal a logout or a terminal sends, in the
// middle of a ten-sheet feeder run: the run ends after the sheet in hand, then the window closes
// by its closing steps; nothing crashes, no scan file stays, and the program ends as after Cancel.
enum class Ending { CloseRequest, Term, Int, Hup };

class EndDuringAFeederRun : public EndToEnd, public ::testing::WithParamInterface<Ending> {
 protected:
  // As the program's main does before its first thread. Threads that earlier tests left in Qt's
  // pool would still take the signals, so they go first; the private cupsd, started before,
  // keeps the signals of its own.
  void BeforeTheProgramStarts() override {
    QThreadPool::globalInstance()->waitForDone();
    BlockTerminationSignals();
  }
  void TearDown() override {
    EndToEnd::TearDown();
    // The closing stored the Setup box; the next test starts without it again.
    QFile::remove(machine->dir.filePath("config/Vellumor.conf"));
    sigset_t held;
    sigemptyset(&held);
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&held, number);
    pthread_sigmask(SIG_UNBLOCK, &held, nullptr);
  }
};

TEST_P(EndDuringAFeederRun, StopsTheRunThenCloses) {
  MessageBoxAnswerer boxes;
  const auto quitRequests = MakeSignalQuitRequests();
  CloseOnQuitRequests(*quitRequests);
  Wizard().btnNext->click();
  ChooseScanner();
  LoadFeeder({"Grid", "Solid black", "Solid white", "Grid", "Solid black", "Solid white", "Grid",
              "Solid black", "Solid white", "Grid"});
  QStringList events;
  int pages = 0;
  QObject::connect(gScan, &ScanComponent::PageDone, &Wizard(), [&] {
    if (++pages != 3) return;
    switch (GetParam()) {
      case Ending::CloseRequest:
        // What a window manager's close button sends to the window.
        QCoreApplication::postEvent(Wizard().windowHandle(), new QCloseEvent);
        break;
      // To the process, as a logout or another program sends it.
      case Ending::Term: ::kill(::getpid(), SIGTERM); break;
      case Ending::Int: ::kill(::getpid(), SIGINT); break;
      case Ending::Hup: ::kill(::getpid(), SIGHUP); break;
    }
  });
  QObject::connect(gScan, &ScanComponent::ScanDone, &Wizard(), [&] { events << "run ended"; });
  QObject::connect(&Wizard(), &frmVellumor::Unloaded, &Wizard(), [&] { events << "closed"; });
  if (GetParam() == Ending::CloseRequest) {
    // Qt holds a window manager's close back from a window that a modal box blocks, and the stop
    // box is one: with the scanner's setup shown before the run there is no stop box.
    Wizard().chkSetup->SetValue(1);
    OnModalDialog([](QWidget* dialog) { dialog->findChild<QPushButton*>("okButton")->click(); });
  }
  Wizard().btnScan->click();
  EXPECT_TRUE(QTest::qWaitFor([&] { return events.contains("closed"); }, 10000));
  EXPECT_EQ(events, QStringList({"run ended", "closed"}));
  EXPECT_GE(pages, 3);
  EXPECT_LT(pages, 10);
  EXPECT_FALSE(Wizard().isVisible());
  EXPECT_TRUE(FilesInTemp().isEmpty()) << FilesInTemp().join(' ').toStdString();
  EXPECT_TRUE(boxes.messages.isEmpty()) << boxes.messages.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Roads, EndDuringAFeederRun,
                         ::testing::Values(Ending::CloseRequest, Ending::Term, Ending::Int,
                                           Ending::Hup),
                         [](const ::testing::TestParamInfo<Ending>& road) {
                           switch (road.param) {
                             case Ending::CloseRequest: return "CloseRequest";
                             case Ending::Term: return "Sigterm";
                             case Ending::Int: return "Sigint";
                             case Ending::Hup: return "Sighup";
                           }
                           return "";
                         });

}  // namespace
}  // namespace tamberlo

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int status = 0;
  {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    tamberlo::machine = new tamberlo::Machine;
    ::testing::AddGlobalTestEnvironment(tamberlo::machine);
    status = RUN_ALL_TESTS();
  }
  // As the program ends: the jammed and busy scans cancel the test backend's reader mid-write.
  tamberlo::EndProcess(status);
}
