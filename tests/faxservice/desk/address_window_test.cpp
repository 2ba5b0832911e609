// The addressing window of a printed fax answers the person while its preview is still to come:
// while cupsd, frozen, holds back the document, and while the document takes long to draw.
// Needs root, as the private cupsd runs the fax backend as root.
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "fax_test_files.h"
#include "faxservice/desk/address_window.h"
#include "faxservice/desk/fax_jobs.h"
#include "faxservice/desk/preview_maker.h"
#include "hostile_pdfs.h"
#include "private_cupsd.h"
#include "processes.h"

using namespace tamberlo::fax;
using tamberlo::testing::PrivateCupsd;

namespace {

constexpr int kHeld = 4;

// Whether a preview maker this process started is drawing.
bool MakerAtWork() {
  for (const pid_t pid : tamberlo::testing::Processes())
    if (tamberlo::testing::ParentOf(pid) == getpid() && tamberlo::testing::Alive(pid) &&
        tamberlo::testing::CommandLineOf(pid).find(kPreviewArgument) != std::string::npos)
      return true;
  return false;
}

// Wakes cupsd from another thread once told to, or after a while all the same: a window whose
// thread waited for cupsd then answers only after the wake-up, and the test fails instead of
// waiting for libcups to give up.
class CupsdWaker {
 public:
  explicit CupsdWaker(PrivateCupsd& cupsd)
      : thread_([this, &cupsd] {
          std::unique_lock lock(mutex_);
          told_.wait_for(lock, std::chrono::seconds(10), [this] { return wake_; });
          woken_ = true;
          cupsd.Thaw();
        }) {}
  ~CupsdWaker() {
    Wake();
    thread_.join();
  }
  CupsdWaker(const CupsdWaker&) = delete;
  CupsdWaker& operator=(const CupsdWaker&) = delete;

  void Wake() {
    {
      const std::lock_guard lock(mutex_);
      wake_ = true;
    }
    told_.notify_one();
  }
  bool Woken() const { return woken_; }

 private:
  std::mutex mutex_;
  std::condition_variable told_;
  bool wake_ = false;
  std::atomic<bool> woken_ = false;
  std::thread thread_;
};

}  // namespace

class AddressWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void windowAnswersWhileItsPreviewIsToCome_data();
  void windowAnswersWhileItsPreviewIsToCome();
  void windowAnswersWhileCupsdTakesItsNumber();

 private:
  QTemporaryDir dir_;
  std::unique_ptr<PrivateCupsd> cupsd_;
};

void AddressWindowTest::initTestCase() {
  QVERIFY(dir_.isValid());
  QVERIFY2(geteuid() == 0, "cupsd runs the fax backend as root");
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.filePath("config")));
  SetPreviewProgram(AWSNTO32_PROGRAM);
}

void AddressWindowTest::init() { cupsd_ = std::make_unique<PrivateCupsd>(); }

void AddressWindowTest::cleanup() {
  for (QWidget* window : QApplication::topLevelWidgets()) window->close();
  // Gone, with its preview maker and whatever that started.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // Awake whatever happened, so that it can be stopped.
  if (cupsd_) cupsd_->Thaw();
  cupsd_.reset();
}

void AddressWindowTest::windowAnswersWhileItsPreviewIsToCome_data() {
  QTest::addColumn<QByteArray>("document");
  QTest::addColumn<bool>("freeze");  // else the document is drawn meanwhile
  QTest::newRow("cupsd frozen while it hands out the document")
      << QByteArray::fromStdString(tamberlo::testing::DrawnPdf("0 0 0 rg 100 500 300 200 re f"))
      << true;
  QTest::newRow("document slow to draw")
      << QByteArray::fromStdString(tamberlo::testing::SlowToDrawPdf(7)) << false;
}

void AddressWindowTest::windowAnswersWhileItsPreviewIsToCome() {
  QFETCH(QByteArray, document);
  QFETCH(bool, freeze);
  const std::string file = dir_.filePath("letter.pdf").toStdString();
  tamberlo::testing::WriteFile(file, document.toStdString());
  const int job = cupsd_->Submit(file);
  QCOMPARE(cupsd_->WaitForState(job, kHeld).state, kHeld);
  const std::vector<QueuedFax> faxes = ListFaxes("root", true);
  QCOMPARE(faxes.size(), std::size_t{1});
  QCOMPARE(faxes[0].id, job);

  if (freeze) cupsd_->Freeze();
  CupsdWaker waker(*cupsd_);
  QPointer<AddressWindow> window = AddressWindow::ForHeldFax(faxes[0]);
  window->show();
  auto* picture = window->findChild<QLabel*>("thumbnail");
  // Drawn on the window's thread, the document would keep the maker from being seen at work.
  if (!freeze) QTRY_VERIFY_WITH_TIMEOUT(MakerAtWork(), 10000);
  // What the window's thread saw when it came to an event posted to it.
  bool answered = false;
  bool wokenThen = true;
  bool drawingThen = false;
  QString pictureThen;
  QMetaObject::invokeMethod(
      window,
      [&] {
        answered = true;
        wokenThen = waker.Woken();
        drawingThen = MakerAtWork();
        pictureThen = picture->text();
      },
      Qt::QueuedConnection);
  QTRY_VERIFY_WITH_TIMEOUT(answered, 15000);
  QVERIFY2(!wokenThen, "the window answered only once the waker's time was up");
  QCOMPARE(drawingThen, !freeze);
  QCOMPARE(pictureThen, QString("Making the preview..."));
  // The person addresses the fax meanwhile.
  QTest::keyClicks(window->findChild<QLineEdit*>("number"), "0301234");
  QVERIFY(window->findChild<QPushButton*>("send")->isEnabled());
  QCOMPARE(picture->text(), QString("Making the preview..."));

  waker.Wake();
  if (!freeze) return;
  // Woken, cupsd hands out the document, and its first page shows.
  QTRY_VERIFY_WITH_TIMEOUT(!picture->pixmap().isNull(),
                           std::chrono::milliseconds(kPreviewTime).count());
  QCOMPARE(window->findChild<QLabel*>("pageCount")->text(), QString("1 page"));
}

// Send asks cupsd off the window's thread: with cupsd frozen the window still answers, and
// Send and Cancel fax are greyed so the fax cannot be addressed twice; once cupsd wakes, the fax
// goes and the window closes.
void AddressWindowTest::windowAnswersWhileCupsdTakesItsNumber() {
  const std::string file = dir_.filePath("letter.pdf").toStdString();
  tamberlo::testing::WriteFile(file, tamberlo::testing::DrawnPdf("0 0 0 rg 100 500 300 200 re f"));
  const int job = cupsd_->Submit(file);
  QCOMPARE(cupsd_->WaitForState(job, kHeld).state, kHeld);
  const std::vector<QueuedFax> faxes = ListFaxes("root", true);
  QCOMPARE(faxes.size(), std::size_t{1});
  QPointer<AddressWindow> window = AddressWindow::ForHeldFax(faxes[0]);
  window->show();
  QTRY_VERIFY_WITH_TIMEOUT(!window->findChild<QLabel*>("thumbnail")->pixmap().isNull(),
                           std::chrono::milliseconds(kPreviewTime).count());
  QTest::keyClicks(window->findChild<QLineEdit*>("number"), "0301234");

  cupsd_->Freeze();
  CupsdWaker waker(*cupsd_);
  window->findChild<QPushButton*>("send")->click();
  bool answered = false;
  bool wokenThen = true;
  QMetaObject::invokeMethod(
      window,
      [&] {
        answered = true;
        wokenThen = waker.Woken();
      },
      Qt::QueuedConnection);
  QTRY_VERIFY_WITH_TIMEOUT(answered, 15000);
  QVERIFY2(!wokenThen, "the window answered only once the waker's time was up");
  QVERIFY(!window.isNull());
  QVERIFY(!window->findChild<QPushButton*>("send")->isEnabled());
  QVERIFY(!window->findChild<QPushButton*>("cancelFax")->isEnabled());

  waker.Wake();
  QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), 10000);
  QVERIFY(cupsd_->Status(job).state != kHeld);
}

QTEST_MAIN(AddressWindowTest)
#include "address_window_test.moc"
