// The fax service's desktop program against a private cupsd whose fax queue sends over the
// simulated line (or to a private HylaFAX server): addressing a printed fax, composing one,
// following faxes. Needs root, as cupsd runs the fax backend as root.
#include <arpa/inet.h>
#include <cups/cups.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAccessible>
#include <QApplication>
#include <QCompleter>
#include <QDBusConnection>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <memory>
#include <optional>

#include "bilevel_tiff.h"
#include "fax_grid.h"
#include "common/component_error.h"
#include "common/cups_request.h"
#include "common/error_number.h"
#include "faxservice/fax_errors.h"
#include "fax_test_files.h"
#include "faxservice/desk/address_window.h"
#include "faxservice/desk/compose_window.h"
#include "faxservice/desk/fax_follower.h"
#include "faxservice/desk/off_thread.h"
#include "faxservice/desk/fax_jobs.h"
#include "faxservice/desk/fax_status.h"
#include "faxservice/desk/held_fax_watch.h"
#include "faxservice/desk/preview_maker.h"
#include "faxservice/desk/recipients.h"
#include "faxservice/desk/status_window.h"
#include "faxservice/message/job_message.h"
#include "faxservice/number/fax_number.h"
#include "private_cupsd.h"
#include "private_hylafax.h"

using tamberlo::ComponentError;
using tamberlo::ErrorNumberOf;
using namespace tamberlo::fax;
namespace fs = std::filesystem;

namespace {

constexpr int kHeld = 4, kCanceled = 7, kCompleted = 9;

// A local account for faxes that are not root's; made once, left for later runs.
std::string OtherUser() {
  const char* name = "tamberlo-fax";
  if (getpwnam(name) == nullptr)
    QProcess::execute("useradd",
                      {"--system", "--no-create-home", "--shell", "/usr/sbin/nologin", name});
  return name;
}

// Lists the faxes in a child process that runs as `user`; 0 when exactly `job` comes back.
int ListedOnlyAs(const std::string& user, int job) {
  const passwd* account = getpwnam(user.c_str());
  if (account == nullptr) return -1;
  const pid_t child = fork();
  if (child == 0) {
    if (setgid(account->pw_gid) != 0 || setuid(account->pw_uid) != 0) _exit(2);
    // libcups answers cupsd's challenge with the user it noted in the parent, root.
    cupsSetUser(user.c_str());
    const std::vector<QueuedFax> faxes = ListFaxes(user, false);
    _exit(faxes.size() == 1 && faxes[0].id == job ? 0 : 1);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The HylaFAX job id in the message of a fax the backend handed to the server.
std::string ServerJobOf(const std::string& message) {
  const std::optional<HylafaxJob> job = ReadHylafaxJobMessage(message);
  return job ? job->id : "";
}

// Whether any row between these shares of the page's height holds black.
bool InkBetween(const tamberlo::testing::BilevelPage& page, double top, double bottom) {
  for (auto y = static_cast<std::uint32_t>(page.height * top);
       y < static_cast<std::uint32_t>(page.height * bottom); ++y)
    for (std::uint32_t x = 0; x < page.width; ++x)
      if (tamberlo::testing::IsBlack(page, x, y)) return true;
  return false;
}

// A cover page: the head at its top, the note's first line below the rule, nothing lower.
bool LooksLikeACover(const tamberlo::testing::BilevelPage& page) {
  return InkBetween(page, 0.05, 0.28) && InkBetween(page, 0.30, 0.34) &&
         !InkBetween(page, 0.36, 1.0);
}

std::size_t FilesIn(const fs::path& folder) {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Until the addressing window shows the first page, or why it cannot.
void WaitForPreview(AddressWindow* window) {
  const auto* picture = window->findChild<QLabel*>("thumbnail");
  QTRY_VERIFY_WITH_TIMEOUT(!picture->pixmap().isNull() || picture->text().startsWith("No preview"),
                           std::chrono::milliseconds(kPreviewTime).count() + 5000);
}

// Until the watch or follower has ended `count` more looks at cupsd: whatever was to come of what
// they saw before has come.
template <class Watch>
bool LooksEnded(Watch* watch, int count = 2) {
  QSignalSpy looked(watch, &Watch::looked);
  return QTest::qWaitFor([&] { return looked.count() >= count; }, 10000);
}

// Until the question box has been answered and is gone.
bool Answered(QWidget* window, const char* box) {
  return QTest::qWaitFor([&] { return window->findChild<QMessageBox*>(box) == nullptr; });
}

template <class Window>
Window* OpenWindow() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* window = qobject_cast<Window*>(widget); window != nullptr && window->isVisible())
      return window;
  return nullptr;
}

// The desktop's notification service, as far as the program uses it: keeps what it was shown.
class NotificationServer : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  QStringList shown;  // "summary | body"

 public slots:
  uint Notify(const QString&, uint, const QString&, const QString& summary, const QString& body,
              const QStringList&, const QVariantMap&, int) {
    shown << summary + " | " + body;
    return static_cast<uint>(shown.size());
  }
};

// A session bus of the test's own; stopped by its pid when the object goes.
class PrivateSessionBus {
 public:
  PrivateSessionBus() {
    daemon_.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    if (daemon_.waitForStarted() && daemon_.waitForReadyRead(5000))
      address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
  }
  ~PrivateSessionBus() {
    QDBusConnection::disconnectFromBus("test-session");
    daemon_.terminate();
    daemon_.waitForFinished(5000);
  }
  const QString& Address() const { return address_; }

 private:
  QProcess daemon_;
  QString address_;
};

}  // namespace

class FaxDeskTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void printedFaxIsAddressedAndDelivered();
  void badNumberIsRefusedWithItsReason_data();
  void badNumberIsRefusedWithItsReason();
  void cancelFaxCancelsAfterConfirmation();
  void faxWhoseWindowWasClosedIsNoDeadEnd();
  void printedDocumentGetsAHostileNoteAsItsFirstPage();
  void coverNoteTheCoverCannotTakeIsRefused_data();
  void coverNoteTheCoverCannotTakeIsRefused();
  void composedFaxHasCoverAttachmentAndUnsentScan();
  void statusFollowsHylafaxJobToFailed();
  void faxAtHylafaxIsCanceledThereFromTheList();
  void faxForADownServerShowsItsNextTry();
  void anotherUsersFaxesNeverShow();
  void agentNotifiesDeliveredAndFailedFaxes();
  void recipientsAreRememberedNewestFirst();
  void numberReasonShowsOnceTouchedAndIsHeard();
  void addressingWindowKeepsTheFocusWhenTheListOpens();
  void cancelWaitingFaxAsksFirst();
  void resendThatFailsAgainSaysSo();
  void frozenCupsdFreezesNoWindow();

 private:
  // A fax printed without a number, and the addressing window the watch opened for it.
  AddressWindow* PrintUnaddressed(int pages, int* job);
  std::string ScanFile(int pages, const QString& name = "scan.tif");

  QTemporaryDir dir_;
  std::unique_ptr<tamberlo::testing::PrivateCupsd> cupsd_;
  std::unique_ptr<HeldFaxWatch> watch_;
  fs::path received_;
};

void FaxDeskTest::initTestCase() {
  QVERIFY(dir_.isValid());
  QVERIFY2(geteuid() == 0, "cupsd runs the fax backend as root");
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.filePath("config")));
  qputenv("XDG_DATA_HOME", QFile::encodeName(dir_.filePath("data")));
  SetPreviewProgram(AWSNTO32_PROGRAM);
}

void FaxDeskTest::init() {
  // The backend handles root's faxes as the print service's user: the line's folder is its.
  received_ = fs::path(dir_.filePath("received").toStdString()) / QTest::currentTestFunction() /
              (QTest::currentDataTag() ? QTest::currentDataTag() : "");
  fs::create_directories(received_);
  const passwd* lp = getpwnam("lp");
  QVERIFY(lp != nullptr);
  QCOMPARE(chown(received_.c_str(), lp->pw_uid, lp->pw_gid), 0);
  cupsd_ = std::make_unique<tamberlo::testing::PrivateCupsd>(
      tamberlo::testing::PrivateCupsd::Queues::FaxQueue, "loopback:" + received_.string());
  watch_ = std::make_unique<HeldFaxWatch>("root");
  AddressEachWaitingFax(*watch_);
}

void FaxDeskTest::cleanup() {
  // A test that failed while cupsd was frozen leaves it waking.
  if (cupsd_) cupsd_->Thaw();
  watch_.reset();
  for (QWidget* window : QApplication::topLevelWidgets()) window->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  cupsd_.reset();
}

std::string FaxDeskTest::ScanFile(int pages, const QString& name) {
  std::vector<tamberlo::testing::BilevelPage> scan;
  for (int i = 0; i < pages; ++i)
    scan.push_back(
        tamberlo::testing::TextLikePage(1654, 2339, 200, 200, 40 + static_cast<unsigned>(i)));
  const std::string path = dir_.filePath(name).toStdString();
  tamberlo::testing::WriteBilevelTiff(path, scan);
  return path;
}

AddressWindow* FaxDeskTest::PrintUnaddressed(int pages, int* job) {
  *job = cupsd_->Submit(ScanFile(pages));
  watch_->Start();
  // The window is up within two seconds of the print, with nothing done by the user; its
  // preview follows.
  AddressWindow* window = nullptr;
  [&] { QTRY_VERIFY_WITH_TIMEOUT((window = OpenWindow<AddressWindow>()) != nullptr, 2000); }();
  if (window != nullptr) WaitForPreview(window);
  return window;
}

void FaxDeskTest::printedFaxIsAddressedAndDelivered() {
  int job = 0;
  AddressWindow* window = PrintUnaddressed(3, &job);
  QVERIFY(window != nullptr);
  QCOMPARE(window->Job(), job);
  QVERIFY(window->windowTitle().contains("Fax"));
  // The title tells this fax from another: its length, not the wizard's name for every fax.
  QVERIFY2(window->windowTitle().contains("3 pages") && !window->windowTitle().contains("\"Fax\""),
           qPrintable(window->windowTitle()));
  QCOMPARE(window->findChild<QLabel*>("pageCount")->text(), QString("3 pages"));
  const auto* thumbnail = window->findChild<QLabel*>("thumbnail");
  QVERIFY(!thumbnail->pixmap().isNull());
  // Shown whole: the page arrives once the window is up, where the wait's words were.
  QTRY_VERIFY2(thumbnail->height() >= thumbnail->pixmap().height(),
               qPrintable(QString::number(thumbnail->height())));

  QTest::keyClicks(window->findChild<QLineEdit*>("recipient"), "Alice Example");
  QTest::keyClicks(window->findChild<QLineEdit*>("number"), "+49 (30) 1234-5");
  QTest::keyClicks(window->findChild<QPlainTextEdit*>("note"), "Three pages follow.");
  auto* send = window->findChild<QPushButton*>("send");
  QVERIFY(send->isEnabled());
  QPointer<AddressWindow> open(window);
  send->click();
  QTRY_VERIFY(open.isNull());

  // One fax: the note is its first page, in the same call, file and row as the printed pages.
  const tamberlo::testing::JobStatus status = cupsd_->WaitForState(job, kCompleted);
  QVERIFY2(status.state == kCompleted, status.message.c_str());
  QVERIFY2(status.message.find("4 pages received") != std::string::npos, status.message.c_str());
  QCOMPARE(FilesIn(received_), std::size_t{1});
  const auto faxed = tamberlo::testing::ReadBilevelTiff(
      (received_ / ("fax-" + std::to_string(job) + ".tif")).string());
  QCOMPARE(faxed.size(), std::size_t{4});
  QVERIFY(LooksLikeACover(faxed[0]));
  const auto printed = tamberlo::testing::FaxGridPages(ScanFile(3), dir_.path().toStdString());
  QCOMPARE(printed.size(), std::size_t{3});
  for (std::size_t i = 0; i < printed.size(); ++i)
    QVERIFY2(tamberlo::testing::SamePixels(faxed[i + 1], printed[i]), std::to_string(i).c_str());
  const std::vector<QueuedFax> faxes = ListFaxes("root", false);
  QCOMPARE(faxes.size(), std::size_t{1});
  QCOMPARE(faxes[0].id, job);
  QCOMPARE(faxes[0].phone, std::string("+49 (30) 1234-5"));
  QCOMPARE(faxes[0].recipient, std::string("Alice Example"));
  QCOMPARE(faxes[0].pages, 4);
  // Sent once, asked once: the next looks open no second window.
  QVERIFY(LooksEnded(watch_.get()));
  QCOMPARE(OpenWindow<AddressWindow>(), nullptr);
}

void FaxDeskTest::badNumberIsRefusedWithItsReason_data() {
  QTest::addColumn<QString>("number");
  QTest::newRow("letters") << "030 12ab";
  QTest::newRow("empty") << "";
  QTest::newRow("too-long") << QString(41, '5');
  QTest::newRow("no-digit") << "+()";
  QTest::newRow("too-few-digits") << "12";
  QTest::newRow("too-many-digits") << QString(34, '5');
}

void FaxDeskTest::badNumberIsRefusedWithItsReason() {
  QFETCH(QString, number);
  int job = 0;
  AddressWindow* window = PrintUnaddressed(1, &job);
  QVERIFY(window != nullptr);
  QTest::keyClicks(window->findChild<QLineEdit*>("number"), number);
  // Return in the field is the attempt to send that an untouched empty field waits for.
  QTest::keyClick(window->findChild<QLineEdit*>("number"), Qt::Key_Return);
  std::string reason;
  try {
    CheckFaxNumber(number.toStdString());
  } catch (const ComponentError& e) {
    reason = e.what();
  }
  QVERIFY(!reason.empty());
  auto* problem = window->findChild<QLabel*>("numberProblem");
  QVERIFY(problem->isVisible());
  QCOMPARE(problem->text().toStdString(), reason);
  auto* send = window->findChild<QPushButton*>("send");
  QVERIFY(!send->isEnabled());
  QVERIFY(LooksEnded(watch_.get()));
  QCOMPARE(cupsd_->Status(job).state, kHeld);
  QVERIFY(fs::is_empty(received_));
}

void FaxDeskTest::cancelFaxCancelsAfterConfirmation() {
  int job = 0;
  AddressWindow* window = PrintUnaddressed(1, &job);
  QVERIFY(window != nullptr);
  QPointer<AddressWindow> open(window);
  const auto answer = [&](QMessageBox::StandardButton button) {
    window->findChild<QPushButton*>("cancelFax")->click();
    QMessageBox* box = nullptr;
    QTRY_VERIFY((box = window->findChild<QMessageBox*>("confirmCancel")) != nullptr &&
                box->isVisible());
    box->button(button)->click();
  };
  answer(QMessageBox::No);
  QVERIFY(Answered(window, "confirmCancel"));
  QVERIFY(!open.isNull());
  QCOMPARE(cupsd_->Status(job).state, kHeld);

  answer(QMessageBox::Yes);
  QTRY_VERIFY(open.isNull());
  QCOMPARE(cupsd_->WaitForState(job, kCanceled).state, kCanceled);
  QVERIFY(fs::is_empty(received_));
}

void FaxDeskTest::faxWhoseWindowWasClosedIsNoDeadEnd() {
  int job = 0;
  AddressWindow* window = PrintUnaddressed(2, &job);
  QVERIFY(window != nullptr);
  QPointer<AddressWindow> open(window);
  window->close();  // as the title bar's x does
  QTRY_VERIFY(open.isNull());
  // The watch does not pester with it again, but a watch started anew (the next session) does.
  QVERIFY(LooksEnded(watch_.get()));
  QCOMPARE(OpenWindow<AddressWindow>(), nullptr);
  HeldFaxWatch restarted("root");
  QSignalSpy offered(&restarted, &HeldFaxWatch::faxWaiting);
  restarted.Poll();
  QTRY_COMPARE(offered.count(), 1);
  QCOMPARE(offered.at(0).at(0).value<QueuedFax>().id, job);
  restarted.Poll();
  QVERIFY(LooksEnded(&restarted, 1));
  QCOMPARE(offered.count(), 1);

  // Meanwhile the list offers to address it.
  StatusWindow list("root");
  list.show();
  auto* faxes = list.findChild<QTreeWidget*>("faxes");
  auto* address = list.findChild<QPushButton*>("address");
  QTRY_COMPARE(faxes->topLevelItemCount(), 1);
  QCOMPARE(faxes->topLevelItem(0)->text(4), QString("Waiting for a number"));
  QVERIFY(!address->isEnabled());
  faxes->setCurrentItem(faxes->topLevelItem(0));
  QVERIFY(address->isEnabled());
  address->click();
  QTRY_VERIFY((window = OpenWindow<AddressWindow>()) != nullptr);
  QCOMPARE(window->Job(), job);
  QTest::keyClicks(window->findChild<QLineEdit*>("number"), "0301234");
  window->findChild<QPushButton*>("send")->click();
  QCOMPARE(cupsd_->WaitForState(job, kCompleted).state, kCompleted);
  QTRY_VERIFY(faxes->topLevelItemCount() == 1 &&
              faxes->topLevelItem(0)->text(4).startsWith("Delivered: Fax of 2 pages"));
  QCOMPARE(faxes->topLevelItem(0)->text(2), QString("2"));
}

// Any program's print: a PDF printed without a number, its note full of what PDF syntax and
// the font fear, sent from the addressing window.
void FaxDeskTest::printedDocumentGetsAHostileNoteAsItsFirstPage() {
  const std::string letter = dir_.filePath("letter.pdf").toStdString();
  tamberlo::testing::WriteFile(letter,
                               tamberlo::testing::DrawnPdf("0 0 0 rg 100 500 300 200 re f"));
  const int job = cupsd_->Submit(letter, {"-t", "letter.pdf"});
  watch_->Start();
  AddressWindow* window = nullptr;
  QTRY_VERIFY_WITH_TIMEOUT((window = OpenWindow<AddressWindow>()) != nullptr, 2000);
  QCOMPARE(window->Job(), job);
  QTest::keyClicks(window->findChild<QLineEdit*>("recipient"), "Eve (Accounts)");
  QTest::keyClicks(window->findChild<QLineEdit*>("number"), "0301234");
  window->findChild<QPlainTextEdit*>("note")->setPlainText(QString::fromUtf8(
      "Re: offer (draft) \\ ) Tj ET <41> \u00e9t\u00e9 \u20ac 50%\n\tsecond line"));
  QPointer<AddressWindow> open(window);
  window->findChild<QPushButton*>("send")->click();
  QTRY_VERIFY(open.isNull());

  const tamberlo::testing::JobStatus status = cupsd_->WaitForState(job, kCompleted);
  QVERIFY2(status.state == kCompleted, status.message.c_str());
  QCOMPARE(FilesIn(received_), std::size_t{1});
  const auto faxed = tamberlo::testing::ReadBilevelTiff(
      (received_ / ("fax-" + std::to_string(job) + ".tif")).string());
  QCOMPARE(faxed.size(), std::size_t{2});
  QVERIFY(LooksLikeACover(faxed[0]));
  // Then the letter, whose black box lies 142-342 pt from the top of its 842.
  QVERIFY(InkBetween(faxed[1], 0.2, 0.38));
  QVERIFY(!InkBetween(faxed[1], 0.0, 0.15));
  const std::vector<QueuedFax> faxes = ListFaxes("root", false);
  QCOMPARE(faxes.size(), std::size_t{1});
  QCOMPARE(faxes[0].pages, 2);
}

void FaxDeskTest::coverNoteTheCoverCannotTakeIsRefused_data() {
  QTest::addColumn<QString>("note");
  QTest::addColumn<QString>("reasonPart");
  QTest::newRow("too-long") << QString(1100, 'x') << "too long";
  QTest::newRow("cyrillic") << QString::fromUtf8("\u041f\u0440\u0438\u0432\u0435\u0442")
                            << QString::fromUtf8("\"\u041f\"");
}

void FaxDeskTest::coverNoteTheCoverCannotTakeIsRefused() {
  QFETCH(QString, note);
  QFETCH(QString, reasonPart);
  int job = 0;
  AddressWindow* window = PrintUnaddressed(1, &job);
  QVERIFY(window != nullptr);
  QTest::keyClicks(window->findChild<QLineEdit*>("number"), "0301234");
  window->findChild<QPlainTextEdit*>("note")->setPlainText(note);
  window->findChild<QPushButton*>("send")->click();
  const QString problem = window->findChild<QLabel*>("problem")->text();
  QVERIFY2(problem.contains(reasonPart), qPrintable(problem));
  QVERIFY(window->isVisible());
  QVERIFY(LooksEnded(watch_.get()));
  QCOMPARE(cupsd_->Status(job).state, kHeld);
  QVERIFY(fs::is_empty(received_));
}

void FaxDeskTest::composedFaxHasCoverAttachmentAndUnsentScan() {
  const QString pdf = dir_.filePath("letter.pdf");
  tamberlo::testing::WriteFile(pdf.toStdString(),
                               tamberlo::testing::DrawnPdf("0 0 0 rg 100 500 300 200 re f"));
  const QString unsentDir = dir_.filePath("data/tamberlo/unsent");
  QVERIFY(QDir().mkpath(unsentDir));
  const std::string unsent = ScanFile(1, "data/tamberlo/unsent/scan-1.tif");

  ComposeWindow window({QString::fromStdString(unsent)});
  window.setAttribute(Qt::WA_DeleteOnClose, false);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  QVERIFY(window.windowTitle().contains("Fax"));
  window.AttachFiles({pdf});
  auto* attachments = window.findChild<QListWidget*>("attachments");
  QCOMPARE(attachments->count(), 2);
  QCOMPARE(attachments->item(0)->checkState(), Qt::Unchecked);  // the scan, until ticked
  attachments->item(0)->setCheckState(Qt::Checked);
  QTest::keyClicks(window.findChild<QLineEdit*>("recipient"), "Bob");
  QTest::keyClicks(window.findChild<QLineEdit*>("number"), "0301234");
  QTest::keyClicks(window.findChild<QPlainTextEdit*>("note"), "Please sign both pages.");
  window.findChild<QPushButton*>("send")->click();
  QTRY_VERIFY(!window.isVisible());
  QVERIFY2(window.findChild<QLabel*>("problem")->text().isEmpty(),
           qPrintable(window.findChild<QLabel*>("problem")->text()));

  const std::vector<QueuedFax> faxes = ListFaxes("root", false);
  QCOMPARE(faxes.size(), std::size_t{1});
  const int job = faxes[0].id;
  QCOMPARE(faxes[0].phone, std::string("0301234"));
  const tamberlo::testing::JobStatus status = cupsd_->WaitForState(job, kCompleted);
  QVERIFY2(status.state == kCompleted, status.message.c_str());
  // One call, one file, one row, its cover counted.
  QCOMPARE(FilesIn(received_), std::size_t{1});
  QCOMPARE(ListFaxes("root", false).size(), std::size_t{1});
  QCOMPARE(ListFaxes("root", false).front().pages, 3);
  const auto faxed = tamberlo::testing::ReadBilevelTiff(
      (received_ / ("fax-" + std::to_string(job) + ".tif")).string());
  QCOMPARE(faxed.size(), std::size_t{3});
  // The cover looks as the one the backend draws for a printed fax.
  QVERIFY(LooksLikeACover(faxed[0]));
  // The cover page has its text at the top and nothing at the foot; then the scan, ticked
  // first, then the letter, whose black box lies 142-342 pt from the top of its 842.
  QVERIFY(InkBetween(faxed[0], 0.0, 0.2));
  QVERIFY(!InkBetween(faxed[0], 0.8, 1.0));
  QVERIFY(InkBetween(faxed[1], 0.0, 1.0));
  QVERIFY(InkBetween(faxed[2], 0.2, 0.38));
  QVERIFY(!InkBetween(faxed[2], 0.0, 0.15));
  QVERIFY(!InkBetween(faxed[2], 0.45, 1.0));
  // The scan went with the fax; the wizard's copy is gone.
  QVERIFY(!fs::exists(unsent));
  QVERIFY(fs::exists(pdf.toStdString()));
}

void FaxDeskTest::statusFollowsHylafaxJobToFailed() {
  if (!tamberlo::testing::CanRunHylafax()) QSKIP("the HylaFAX daemons need root");
  tamberlo::testing::PrivateHylafax server;
  cupsd_->SetTransport("hylafax://127.0.0.1:" + std::to_string(server.Port()));
  const int job = cupsd_->Submit(ScanFile(1), {"-o", "phone=123"});
  const tamberlo::testing::JobStatus handed = cupsd_->WaitForState(job, kCompleted);
  QVERIFY2(handed.state == kCompleted, handed.message.c_str());
  const std::string serverJob = ServerJobOf(handed.message);
  QCOMPARE(handed.message, HylafaxJobMessage(serverJob, {"127.0.0.1", server.Port()}));

  StatusWindow window("root");
  QSignalSpy finished(&window.Follower(), &FaxFollower::faxFinished);
  window.show();
  auto* faxes = window.findChild<QTreeWidget*>("faxes");
  QTRY_COMPARE(faxes->topLevelItemCount(), 1);
  const QString queued = faxes->topLevelItem(0)->text(4);
  QVERIFY2(queued.startsWith("Queued at the fax server (HylaFAX job " +
                             QString::fromStdString(serverJob) + ")"),
           qPrintable(queued));
  QCOMPARE(faxes->topLevelItem(0)->text(1), QString("123"));

  QVERIFY(tamberlo::IgnoringErrors(
      [&] { KillHylafaxJob("127.0.0.1", server.Port(), "root", serverJob); }));
  QTRY_VERIFY_WITH_TIMEOUT(
      faxes->topLevelItemCount() == 1 && faxes->topLevelItem(0)->text(4).startsWith("Failed"),
      10000);
  QCOMPARE(finished.count(), 1);
  QCOMPARE(finished.at(0).at(0).toInt(), job);
  QCOMPARE(finished.at(0).at(1).value<FaxStage>(), FaxStage::Failed);
}

void FaxDeskTest::faxAtHylafaxIsCanceledThereFromTheList() {
  if (!tamberlo::testing::CanRunHylafax()) QSKIP("the HylaFAX daemons need root");
  tamberlo::testing::PrivateHylafax server;
  cupsd_->SetTransport("hylafax://127.0.0.1:" + std::to_string(server.Port()));
  const int job = cupsd_->Submit(ScanFile(1), {"-o", "phone=123"});
  const tamberlo::testing::JobStatus handed = cupsd_->WaitForState(job, kCompleted);
  QVERIFY2(handed.state == kCompleted, handed.message.c_str());
  const std::string serverJob = ServerJobOf(handed.message);
  // The queue sends elsewhere now: the fax is still canceled where it is.
  cupsd_->SetTransport("loopback:" + received_.string());

  StatusWindow window("root");
  window.show();
  auto* faxes = window.findChild<QTreeWidget*>("faxes");
  auto* cancel = window.findChild<QPushButton*>("cancelWaiting");
  QTRY_COMPARE(faxes->topLevelItemCount(), 1);
  faxes->setCurrentItem(faxes->topLevelItem(0));
  QVERIFY2(cancel->isEnabled(), qPrintable(faxes->topLevelItem(0)->text(4)));
  const auto answer = [&](QMessageBox::StandardButton button) {
    cancel->click();
    QMessageBox* box = nullptr;
    QTRY_VERIFY((box = window.findChild<QMessageBox*>("confirmCancel")) != nullptr &&
                box->isVisible());
    box->button(button)->click();
  };
  answer(QMessageBox::No);
  QVERIFY(Answered(&window, "confirmCancel"));
  QVERIFY(LooksEnded(&window.Follower()));
  QVERIFY(server.JobFile(serverJob).count("status") == 0 ||
          server.JobFile(serverJob).at("status").find("abort") == std::string::npos);
  QVERIFY(faxes->topLevelItem(0)->text(4).startsWith("Queued at the fax server"));

  answer(QMessageBox::Yes);
  QTRY_VERIFY_WITH_TIMEOUT(
      faxes->topLevelItemCount() == 1 && faxes->topLevelItem(0)->text(4).startsWith("Failed"),
      10000);
  const QString state = faxes->topLevelItem(0)->text(4);
  QVERIFY2(state.contains("abort", Qt::CaseInsensitive), qPrintable(state));
  QVERIFY(window.findChild<QLabel*>("problem")->text().isEmpty());
  QVERIFY(!cancel->isEnabled());
}

void FaxDeskTest::faxForADownServerShowsItsNextTry() {
  // A port bound here but not listening: the fax server is down, connections are refused.
  const int closed = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  QCOMPARE(bind(closed, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  QCOMPARE(getsockname(closed, reinterpret_cast<sockaddr*>(&address), &length), 0);
  cupsd_->SetTransport("hylafax://127.0.0.1:" + std::to_string(ntohs(address.sin_port)));
  const QDateTime printed = QDateTime::currentDateTimeUtc();
  const int job = cupsd_->Submit(ScanFile(2), {"-o", "phone=123"});

  // cupsd holds the fax until the retry interval (2 s here) has passed, and says no more.
  StatusWindow window("root");
  auto* faxes = window.findChild<QTreeWidget*>("faxes");
  QTRY_VERIFY_WITH_TIMEOUT(
      faxes->topLevelItemCount() == 1 && faxes->topLevelItem(0)->text(4).startsWith("Retrying at "),
      10000);
  const QDateTime seen = QDateTime::currentDateTimeUtc();
  const QueuedFax fax = ListFaxes("root", false).at(0);
  QCOMPARE(fax.id, job);
  const QDateTime next = NextTryOf(fax);
  QVERIFY2(next >= printed.addSecs(1) && next <= seen.addSecs(3), qPrintable(next.toString()));
  const QString words = faxes->topLevelItem(0)->text(4);
  QVERIFY2(words.startsWith("Retrying at " + next.toLocalTime().toString("HH:mm") +
                            ": Cannot connect to the fax server"),
           qPrintable(words));
  QVERIFY2(!words.contains("Next try"), qPrintable(words));
  QCOMPARE(faxes->topLevelItem(0)->text(2), QString("2"));
  close(closed);
}

void FaxDeskTest::anotherUsersFaxesNeverShow() {
  const std::string other = OtherUser();
  QVERIFY(getpwnam(other.c_str()) != nullptr);
  const std::string scan = ScanFile(1);
  chmod(scan.c_str(), 0644);
  // Printed by them: the fax queue takes a job only in the name of who prints it.
  chmod(dir_.path().toLocal8Bit().constData(), 0711);
  const int theirs = cupsd_->SubmitAs(other, scan);
  const int mine = cupsd_->Submit(scan, {"-o", "phone=123"});
  QCOMPARE(cupsd_->WaitForState(theirs, kHeld).state, kHeld);
  QCOMPARE(cupsd_->WaitForState(mine, kCompleted).state, kCompleted);

  StatusWindow window("root");
  auto* faxes = window.findChild<QTreeWidget*>("faxes");
  QVERIFY(LooksEnded(&window.Follower()));
  QCOMPARE(faxes->topLevelItemCount(), 1);
  QCOMPARE(faxes->topLevelItem(0)->text(2), QString("1"));
  QCOMPARE(ListFaxes("root", false).at(0).id, mine);
  // Their held fax opens no window here; asked as them, only theirs comes back.
  QSignalSpy waiting(watch_.get(), &HeldFaxWatch::faxWaiting);
  watch_->Poll();
  QVERIFY(LooksEnded(watch_.get(), 1));
  QCOMPARE(waiting.count(), 0);
  // Claiming their name shows nothing of theirs: cupsd lists by who it authenticated.
  for (const QueuedFax& fax : ListFaxes(other, false)) QVERIFY(fax.id != theirs);
  // Asked as them, by a process of theirs, only theirs comes back.
  QCOMPARE(ListedOnlyAs(other, theirs), 0);
}

void FaxDeskTest::agentNotifiesDeliveredAndFailedFaxes() {
  PrivateSessionBus bus;
  QVERIFY2(bus.Address().startsWith("unix:"), qPrintable(bus.Address()));
  QDBusConnection connection = QDBusConnection::connectToBus(bus.Address(), "test-session");
  QVERIFY(connection.isConnected());
  NotificationServer server;
  QVERIFY(connection.registerObject("/org/freedesktop/Notifications", &server,
                                    QDBusConnection::ExportAllSlots));
  QVERIFY(connection.registerService("org.freedesktop.Notifications"));

  // The watcher as the desktop session starts it, on this bus and this cupsd.
  QProcess agent;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("DBUS_SESSION_BUS_ADDRESS", bus.Address());
  environment.insert("CUPS_SERVER", QString::fromStdString(cupsd_->Server()));
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  agent.setProcessEnvironment(environment);
  agent.setProcessChannelMode(QProcess::ForwardedChannels);
  agent.start(AWSNTO32_PROGRAM, {"--agent"});
  QVERIFY(agent.waitForStarted());
  QTest::qWait(1000);

  const std::string scan = ScanFile(1);
  const int delivered = cupsd_->Submit(scan, {"-o", "phone=0301234", "-t", "Invoice"});
  const int failed = cupsd_->Submit(scan, {"-o", "phone=030-12a"});
  QCOMPARE(cupsd_->WaitForState(delivered, kCompleted).state, kCompleted);
  QCOMPARE(cupsd_->WaitForState(failed, kCanceled).state, kCanceled);
  QTRY_COMPARE_WITH_TIMEOUT(server.shown.size(), 2, 10000);
  // And no more, nor twice: until a later fax is told, nothing else is.
  const int later = cupsd_->Submit(scan, {"-o", "phone=0301235", "-t", "Later"});
  QCOMPARE(cupsd_->WaitForState(later, kCompleted).state, kCompleted);
  QTRY_COMPARE_WITH_TIMEOUT(server.shown.size(), 3, 10000);
  agent.terminate();
  QVERIFY(agent.waitForFinished(5000));

  QCOMPARE(server.shown.size(), 3);
  const QString last = server.shown.takeLast();
  QVERIFY2(last.startsWith("Fax to Later (0301235) delivered"), qPrintable(last));
  server.shown.sort();
  // The folder as the queue names it, and the received fax in it.
  const QString received =
      QString::fromStdString(received_.string()) + "/fax-" + QString::number(delivered) + ".tif";
  QCOMPARE(server.shown[0],
           "Fax to Invoice (0301234) delivered | Delivered: Fax of 1 page "
           "received as " +
               received);
  QCOMPARE(server.shown[1], QString("Fax to scan.tif (030-12a) failed | Failed: The fax number "
                                    "may not contain \"a\"."));
}

void FaxDeskTest::recipientsAreRememberedNewestFirst() {
  Recipients first;
  for (int i = 0; i < Recipients::kKept + 3; ++i)
    QVERIFY(first.Remember("Name " + QString::number(i), "0" + QString::number(i)));
  QVERIFY(first.Remember("Carol", "02"));  // sent to again: moves to the front, once
  const Recipients again;
  QCOMPARE(again.Entries().size(), Recipients::kKept);
  QCOMPARE(again.Entries().front(), QString("Carol <02>"));
  QCOMPARE(again.Entries().count("Carol <02>") + again.Entries().count("Name 2 <02>"), 1);
  QCOMPARE(Recipients::NumberOf(again.Entries().front()), QString("02"));
  QCOMPARE(Recipients::NameOf(again.Entries().front()), QString("Carol"));
  QVERIFY(QFile::exists(dir_.filePath("config/tamberlo/recipients")));

  // Typing part of a remembered name offers its number, in the number field and in the name
  // field; choosing it fills both.
  QVERIFY(first.Remember("Dave", "0221 555"));
  ComposeWindow window(QStringList{});
  auto* completer = window.findChild<QLineEdit*>("number")->completer();
  completer->setCompletionPrefix("caro");
  QCOMPARE(completer->currentCompletion(), QString("Carol <02>"));
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  auto* name = window.findChild<QLineEdit*>("recipient");
  auto* number = window.findChild<QLineEdit*>("number");
  name->setFocus();
  QTest::keyClicks(name, "dav");
  QVERIFY(name->completer() != nullptr);
  QTRY_VERIFY(name->completer()->popup()->isVisible());
  QTest::keyClick(name->completer()->popup(), Qt::Key_Down);
  QTest::keyClick(name->completer()->popup(), Qt::Key_Return);
  QTRY_COMPARE(number->text(), QString("0221 555"));
  QCOMPARE(name->text(), QString("Dave"));
  QVERIFY(window.findChild<QPushButton*>("send")->isEnabled());
}

// The reason the number is refused shows beneath the field and is the field's description for
// assistive technology; an empty field shows none until the person typed or tried to send.
void FaxDeskTest::numberReasonShowsOnceTouchedAndIsHeard() {
  ComposeWindow window(QStringList{});
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  auto* number = window.findChild<QLineEdit*>("number");
  auto* problem = window.findChild<QLabel*>("numberProblem");
  auto* send = window.findChild<QPushButton*>("send");
  QAccessibleInterface* field = QAccessible::queryAccessibleInterface(number);
  QVERIFY(field != nullptr);
  const auto heard = [&] {
    QAccessibleInterface* label = QAccessible::queryAccessibleInterface(problem);
    return std::make_pair(field->text(QAccessible::Description),
                          problem->isVisible() ? label->text(QAccessible::Name) : QString());
  };
  QCOMPARE(field->text(QAccessible::Name), QString("Fax number"));
  QVERIFY(!problem->isVisible());
  QCOMPARE(heard(), std::make_pair(QString(), QString()));
  QVERIFY(!send->isEnabled());

  const QString shortReason = "The fax number is too short: it needs at least 3 digits.";
  QTest::keyClicks(number, "12");
  QVERIFY(problem->isVisible());
  QCOMPARE(problem->text(), shortReason);
  QCOMPARE(heard(), std::make_pair(shortReason, shortReason));
  QTest::keyClicks(number, "x");
  const QString letter = "The fax number may not contain \"x\".";
  QCOMPARE(heard(), std::make_pair(letter, letter));
  QTest::keyClick(number, Qt::Key_Backspace);
  QTest::keyClicks(number, "3");
  QVERIFY(!problem->isVisible());
  QCOMPARE(heard(), std::make_pair(QString(), QString()));
  QVERIFY(send->isEnabled());
  QCOMPARE(field->text(QAccessible::Name), QString("Fax number"));
  number->selectAll();
  QTest::keyClick(number, Qt::Key_Delete);
  QCOMPARE(heard(), std::make_pair(QString("The fax number is empty."),
                                   QString("The fax number is empty.")));
  QVERIFY(!send->isEnabled());
}

// The window that needs the person has the keyboard: the list, opened meanwhile (as the demo
// opens it after the wizard), opens beside it without taking the focus.
void FaxDeskTest::addressingWindowKeepsTheFocusWhenTheListOpens() {
  int job = 0;
  AddressWindow* window = PrintUnaddressed(1, &job);
  QVERIFY(window != nullptr);
  QTRY_COMPARE(QApplication::activeWindow(), window);
  auto* list = new StatusWindow("root");
  list->setAttribute(Qt::WA_DeleteOnClose);
  list->ShowBesideWaitingFaxes();
  // Shown once its faxes have been looked at.
  QTRY_VERIFY(list->isVisible());
  QVERIFY(QTest::qWaitForWindowExposed(list));
  // Whatever showing it made the platform do has been done.
  QCoreApplication::processEvents();
  QCOMPARE(QApplication::activeWindow(), window);
  QTest::keyClicks(window->findChild<QLineEdit*>("number"), "0301234");
  QCOMPARE(window->findChild<QLineEdit*>("number")->text(), QString("0301234"));
  // Side by side: the list at the screen's right edge, the addressing window at its left.
  QVERIFY2(list->geometry().right() > window->geometry().right() &&
               list->geometry().left() > window->geometry().left(),
           qPrintable(QString("list %1,%2 window %3,%4")
                          .arg(list->x())
                          .arg(list->width())
                          .arg(window->x())
                          .arg(window->width())));
  list->close();

  // With nothing to address, the list is what the person asked for: it comes to the front.
  window->findChild<QPushButton*>("send")->click();
  QCOMPARE(cupsd_->WaitForState(job, kCompleted).state, kCompleted);
  auto* asked = new StatusWindow("root");
  asked->setAttribute(Qt::WA_DeleteOnClose);
  asked->ShowBesideWaitingFaxes();
  QTRY_COMPARE(QApplication::activeWindow(), asked);
}

void FaxDeskTest::cancelWaitingFaxAsksFirst() {
  // "None" is what a GTK print dialog sends when no number was typed: the fax waits for one.
  const int job = cupsd_->Submit(ScanFile(1), {"-o", "phone=None"});
  QCOMPARE(cupsd_->WaitForState(job, kHeld).state, kHeld);
  StatusWindow list("root");
  list.show();
  auto* faxes = list.findChild<QTreeWidget*>("faxes");
  auto* cancel = list.findChild<QPushButton*>("cancelWaiting");
  auto* resend = list.findChild<QPushButton*>("resend");
  QTRY_COMPARE(faxes->topLevelItemCount(), 1);
  QCOMPARE(faxes->topLevelItem(0)->text(4), QString("Waiting for a number"));
  QCOMPARE(faxes->topLevelItem(0)->text(1), QString());
  faxes->setCurrentItem(faxes->topLevelItem(0));
  QVERIFY(cancel->isEnabled());
  const auto answer = [&](QMessageBox::StandardButton button) {
    cancel->click();
    QMessageBox* box = nullptr;
    QTRY_VERIFY((box = list.findChild<QMessageBox*>("confirmCancel")) != nullptr &&
                box->isVisible());
    QVERIFY2(box->text().contains("scan.tif"), qPrintable(box->text()));
    box->button(button)->click();
  };
  answer(QMessageBox::No);
  QVERIFY(Answered(&list, "confirmCancel"));
  QCOMPARE(cupsd_->Status(job).state, kHeld);
  answer(QMessageBox::Yes);
  QCOMPARE(cupsd_->WaitForState(job, kCanceled).state, kCanceled);
  // Canceled on purpose: nothing to resend.
  QTRY_VERIFY(faxes->topLevelItemCount() == 1 &&
              faxes->topLevelItem(0)->text(4).startsWith("Canceled"));
  faxes->setCurrentItem(faxes->topLevelItem(0));
  QVERIFY(!resend->isEnabled());
  QVERIFY(!cancel->isEnabled());
}

void FaxDeskTest::resendThatFailsAgainSaysSo() {
  const int job = cupsd_->Submit(ScanFile(1), {"-o", "phone=030-12a"});
  QCOMPARE(cupsd_->WaitForState(job, kCanceled).state, kCanceled);
  StatusWindow list("root");
  list.show();
  auto* faxes = list.findChild<QTreeWidget*>("faxes");
  auto* resend = list.findChild<QPushButton*>("resend");
  QTRY_COMPARE(faxes->topLevelItemCount(), 1);
  faxes->setCurrentItem(faxes->topLevelItem(0));
  // The state whole, beneath the list and as the cell's tooltip.
  const QString words = "Failed: The fax number may not contain \"a\".";
  QCOMPARE(faxes->topLevelItem(0)->text(4), words);
  QCOMPARE(faxes->topLevelItem(0)->toolTip(4), words);
  QCOMPARE(list.findChild<QLabel*>("detail")->text(), "scan.tif (030-12a): " + words);
  QVERIFY(resend->isEnabled());
  resend->click();
  QVERIFY2(list.findChild<QLabel*>("problem")->text().isEmpty(),
           qPrintable(list.findChild<QLabel*>("problem")->text()));
  QMessageBox* box = nullptr;
  QTRY_VERIFY_WITH_TIMEOUT(
      (box = list.findChild<QMessageBox*>("failedAgain")) != nullptr && box->isVisible(), 10000);
  QVERIFY2(box->text().contains("failed again"), qPrintable(box->text()));
  QCOMPARE(box->informativeText(), words);
  box->button(QMessageBox::Ok)->click();
  // Told once.
  QVERIFY(Answered(&list, "failedAgain"));
  QVERIFY(LooksEnded(&list.Follower()));
  QCOMPARE(list.findChildren<QMessageBox*>("failedAgain").size(), qsizetype{0});
}

// A frozen cupsd takes connections and never answers. The desk's request gives up by its
// deadline with an error, and all the while the window's thread goes on: the list's looks and
// the request wait off it.
void FaxDeskTest::frozenCupsdFreezesNoWindow() {
  const int job = cupsd_->Submit(ScanFile(1), {"-o", "phone=None"});
  QCOMPARE(cupsd_->WaitForState(job, kHeld).state, kHeld);
  StatusWindow list("root");
  list.show();
  auto* faxes = list.findChild<QTreeWidget*>("faxes");
  QTRY_COMPARE(faxes->topLevelItemCount(), 1);

  cupsd_->Freeze();
  // A timer of the window's thread notes the longest the thread went without running it.
  QElapsedTimer clock;
  clock.start();
  qint64 lastTick = 0;
  qint64 longestGap = 0;
  const auto tick = [&] {
    longestGap = std::max(longestGap, clock.elapsed() - lastTick);
    lastTick = clock.elapsed();
  };
  QTimer probe;
  connect(&probe, &QTimer::timeout, tick);
  probe.start(20);
  std::optional<int> error;
  RunOffThread(
      &list, [] { return ErrorNumberOf([] { ListFaxes("root", false); }); },
      [&](int number) { error = number; });
  // Meanwhile the person works the window.
  faxes->setCurrentItem(faxes->topLevelItem(0));
  QVERIFY(list.findChild<QPushButton*>("address")->isEnabled());
  const auto deadline = std::chrono::milliseconds(tamberlo::kCupsdDeadline).count();
  QTRY_VERIFY_WITH_TIMEOUT(error.has_value(), deadline + 10000);
  const qint64 waited = clock.elapsed();
  tick();
  QCOMPARE(*error, tamberlo::faxerr::kLocalFailure);
  // It waited for cupsd until the deadline and gave up by it, with the 2 s libcups may add (a
  // bound a hang exceeds, not a speed).
  QVERIFY2(waited >= deadline && waited < deadline + 5000, qPrintable(QString::number(waited)));
  // A thread that waited for cupsd would have left the timer unrun until the deadline.
  QVERIFY2(longestGap < deadline / 2, qPrintable(QString::number(longestGap)));
  QCOMPARE(faxes->topLevelItemCount(), 1);

  // Once cupsd answers again, so does the list's next look.
  cupsd_->Thaw();
  QVERIFY(LooksEnded(&list.Follower(), 1));
  QTRY_COMPARE(faxes->topLevelItemCount(), 1);
  QCOMPARE(faxes->topLevelItem(0)->text(4), QString("Waiting for a number"));
}

QTEST_MAIN(FaxDeskTest)
#include "fax_desk_test.moc"
