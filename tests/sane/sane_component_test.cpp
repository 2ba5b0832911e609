// The scanning component against the SANE test backend's virtual scanner, writing real files.
#include <QtTest>
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QListWidget>
#include <QPageSize>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <functional>

#include "common/component_error.h"
#include "platform/sane/sane_scan_component.h"
#include "platform/sane/sane_errors.h"
#include "platform/sane/scanner_memory.h"
#include "platform/tiff/scan_file.h"
#include "common/error_number.h"
#include "../support/modal_dialog.h"
#include "../support/option_changes.h"
#include "../support/sane_test_backend.h"

using namespace tamberlo;
using tamberlo::ErrorNumberOf;
using tamberlo::testing::OnModalDialog;
using tamberlo::testing::OptionChangesAfterPages;

namespace {

// A page's content: 'B' all black, 'W' all white, 'G' both (the grid picture).
char Content(const scanfile::BitonalPage& page) {
  // Counts black bits over each row's first width bits, skipping the padding in the row's last
  // byte: 157 pixels take (157+7)/8 = 20 bytes, 3 bits of them padding.
  const int rowBytes = (page.width + 7) / 8;
  long black = 0;
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < page.width; ++x)
      black += (page.bits[static_cast<std::size_t>(y * rowBytes + x / 8)] >> (7 - x % 8)) & 1;
  // One black pixel among white ones is enough for 'G', so any mixed page counts as the grid.
  return black == 0 ? 'W' : black == long(page.width) * page.height ? 'B' : 'G';
}

// One letter per page of the file in order, e.g. "BWG" for black, white, grid; empty for a file of
// no pages.
QString Contents(const QString& path) {
  QString contents;
  for (int page = 1; page <= scanfile::CountPages(path); ++page)
    contents += Content(scanfile::ReadPage(path, page));
  return contents;
}

// The virtual scanner's test-picture value for a content letter; any letter but 'B' and 'W' gives
// the grid.
const char* Picture(char content) {
  return content == 'B' ? "Solid black" : content == 'W' ? "Solid white" : "Grid";
}

struct Run {
  QStringList events;  // "started", "page N", "done"
  int error = 0;
};

// Runs StartScan; `onPage` runs in each page-done event.
Run Scan(SaneScanComponent& scan, const std::function<void(int)>& onPage = {}) {
  Run run;
  // The connections are tied to guard, so they end when Scan returns and no lambda is left holding
  // the local run.
  QObject guard;
  QObject::connect(&scan, &ScanComponent::ScanStarted, &guard, [&] { run.events << "started"; });
  QObject::connect(&scan, &ScanComponent::ScanDone, &guard, [&] { run.events << "done"; });
  QObject::connect(&scan, &ScanComponent::PageDone, &guard, [&](qint32 page) {
    run.events << QStringLiteral("page %1").arg(page);
    if (onPage) onPage(page);
  });
  // The events are collected while StartScan runs; ErrorNumberOf gives the number of an error it
  // raises, 0 in the passing cases.
  run.error = ErrorNumberOf([&] { scan.StartScan(); });
  return run;
}

// The expected event list of a run: "started", one "page N" per page, then "done"; Events({}) is a
// run that acquired nothing.
QStringList Events(std::initializer_list<int> pages) {
  QStringList events{"started"};
  for (int page : pages) events << QStringLiteral("page %1").arg(page);
  return events << "done";
}

// QVERIFY returns only from Click, so a missing button fails the test while the caller goes on.
void Click(QWidget* dialog, const char* button) {
  auto* b = dialog->findChild<QPushButton*>(button);
  QVERIFY(b);
  b->click();
}

}  // namespace

class SaneComponent : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  // The scan file for the current test, set in init inside the temporary directory.
  QString file_;

  // A component with a small scan area at 50 dpi, one picture, `source`.
  std::unique_ptr<SaneScanComponent> Scanner(char content = 'B', const QString& source = "Flatbed",
                                             AfterPage afterPage = {}) {
    // The after-page hook goes to the component unchanged; tests that change device options
    // mid-run pass one in.
    auto scan = std::make_unique<SaneScanComponent>(std::move(afterPage));
    scan->SetDeviceOption("resolution", "50");
    scan->SetDeviceOption("br-x", "80");
    scan->SetDeviceOption("br-y", "100");
    scan->SetDeviceOption("test-picture", Picture(content));
    scan->SetDeviceOption("source", source);
    // Points the component at this test's file.
    scan->SetImage(file_);
    return scan;
  }

  // The scan file with one page per letter of `contents`.
  void MakeFile(const QString& contents) {
    // Starts from no file and appends one scanned page per letter (page option 2) with the
    // matching picture, then checks the file reads back as asked.
    QFile::remove(file_);
    auto scan = Scanner();
    scan->SetPageOption(2);
    for (QChar c : contents) {
      scan->SetDeviceOption("test-picture", Picture(c.toLatin1()));
      QCOMPARE(Scan(*scan).error, 0);
    }
    QCOMPARE(Contents(file_), contents);
  }

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    // A SANE configuration for the test backend is written under the temporary directory before
    // SANE is first initialized.
    QCOMPARE(QProcess::execute(VIRTUAL_SCANNER_SCRIPT, {dir_.filePath("sane")}), 0);
    // SANE reads this once per process, at the first sane_init.
    qputenv("SANE_CONFIG_DIR", dir_.filePath("sane").toLocal8Bit());
    // The remembered choice goes to a private config directory, never the user's.
    qputenv("XDG_CONFIG_HOME", dir_.filePath("config").toLocal8Bit());
    QCOMPARE(scanner_memory::FilePath(), dir_.filePath("config/tamberlo/scanner.conf"));
  }
  // Each test starts with no scan file and no remembered scanner file, so choices saved by one
  // test never reach the next.
  void init() {
    file_ = dir_.filePath("scan.tif");
    QFile::remove(file_);
    QFile::remove(scanner_memory::FilePath());
  }
  // Every dialog a test opens must be closed by the time it ends.
  void cleanup() { QVERIFY(QApplication::topLevelWidgets().isEmpty()); }

  // A fresh 0-byte file scanned in multi-page mode becomes a one-page file.
  void newDocumentFromFlatbed() {
    auto scan = Scanner('B');
    QVERIFY(scan->ScannerAvailable());
    QFile(file_).open(QIODevice::WriteOnly);  // a fresh 0-byte file, as the program makes
    scan->SetMultiPage(true);
    QCOMPARE(Scan(*scan).events, Events({1}));
    QCOMPARE(Contents(file_), QString("B"));
    const scanfile::BitonalPage page = scanfile::ReadPage(file_, 1);
    // 80 mm at 50 dpi is 80 / 25.4 x 50 = 157.5 pixels, kept as 157; 100 mm gives 196.9, kept as
    // 196.
    QCOMPARE(page.width, 157);  // 80 x 100 mm at 50 dpi
    QCOMPARE(page.height, 196);
    QCOMPARE(page.xResolution, 50.0);
  }

  // As the rows show, page option 2 appends, 3 inserts before Page, 4 replaces Page and 6 makes a
  // new document; page events carry the new pages' numbers in the file.
  void placesPagesInTheFile_data() {
    QTest::addColumn<int>("pageOption");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("feederPages");  // 0: one page from the flatbed
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QString>("contents");
    // The file holds black, white; the new pages are grids.
    QTest::newRow("append") << 2 << 0 << 0 << Events({3}) << "BWG";
    QTest::newRow("append from feeder") << 2 << 0 << 2 << Events({3, 4}) << "BWGG";
    QTest::newRow("insert before 1") << 3 << 1 << 0 << Events({1}) << "GBW";
    QTest::newRow("insert two before 2") << 3 << 2 << 2 << Events({2, 3}) << "BGGW";
    QTest::newRow("replace 2") << 4 << 2 << 0 << Events({2}) << "BG";
    // Replacing scans a single sheet even with three asked from the feeder, so only page 1
    // changes.
    QTest::newRow("replace takes one page from feeder") << 4 << 1 << 3 << Events({1}) << "GW";
    QTest::newRow("new document over the old") << 6 << 0 << 3 << Events({1, 2, 3}) << "GGG";
  }
  void placesPagesInTheFile() {
    QFETCH(int, pageOption);
    QFETCH(int, page);
    QFETCH(int, feederPages);
    QFETCH(QStringList, events);
    QFETCH(QString, contents);
    MakeFile("BW");
    auto scan = Scanner('G', feederPages ? "Automatic Document Feeder" : "Flatbed");
    scan->SetMultiPage(true);
    // The count is set only for the feeder rows; flatbed rows leave it at its default.
    if (feederPages) scan->SetPageCount(static_cast<qint16>(feederPages));
    scan->SetPageOption(static_cast<qint16>(pageOption));
    scan->SetPage(page);
    QCOMPARE(Scan(*scan).events, events);
    QCOMPARE(Contents(file_), contents);
  }

  void feederRunsUntilEmpty() {
    auto scan = Scanner('B', "Automatic Document Feeder");
    scan->SetMultiPage(true);
    // 32767 is the largest qint16, so the run ends because the feeder is empty, not because the
    // count is reached.
    scan->SetPageCount(32767);
    // Each page is in the file when its event comes (later ones may be too: scanning goes on).
    QList<int> pagesMissing;
    const Run run = Scan(*scan, [&](int page) {
      if (scanfile::CountPages(file_) < page) pagesMissing << page;
    });
    QCOMPARE(run.error, 0);
    // The run stops after ten pages, when the backend's feeder is empty.
    QCOMPARE(run.events, Events({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    QCOMPARE(pagesMissing, QList<int>{});
    // MultiPage False takes one sheet from the feeder.
    scan->SetMultiPage(false);
    // Appending after the ten pages numbers the single new page 11.
    scan->SetPageOption(2);
    QCOMPARE(Scan(*scan).events, Events({11}));
  }

  void greyDepthsMatchLineArt_data() {
    QTest::addColumn<QString>("depth");
    QTest::newRow("8 bit") << "8";
    QTest::newRow("16 bit") << "16";
  }
  // A 1-bit scan of the grid is the reference; 8- and 16-bit grey scans of the same picture must
  // turn into exactly the same bits and size.
  void greyDepthsMatchLineArt() {
    QFETCH(QString, depth);
    auto scan = Scanner('G');
    scan->SetDeviceOption("depth", "1");
    QCOMPARE(Scan(*scan).error, 0);
    const scanfile::BitonalPage lineArt = scanfile::ReadPage(file_, 1);
    QCOMPARE(Content(lineArt), 'G');
    scan->SetDeviceOption("depth", depth);
    // Removing the file makes the next scan page 1 again, so ReadPage reads the grey result.
    QFile::remove(file_);
    QCOMPARE(Scan(*scan).error, 0);
    const scanfile::BitonalPage page = scanfile::ReadPage(file_, 1);
    QCOMPARE(page.width, lineArt.width);
    QCOMPARE(page.height, lineArt.height);
    QVERIFY(page.bits == lineArt.bits);
  }

  // Every pairing of depth 1, 8 and 16 with single- or three-pass colour, each for a solid black
  // and a solid white picture: twelve rows.
  void colourFrames_data() {
    QTest::addColumn<QString>("depth");
    QTest::addColumn<bool>("threePass");  // separate red, green and blue frames
    QTest::addColumn<char>("picture");
    for (const char* depth : {"1", "8", "16"})
      for (bool threePass : {false, true})
        for (char picture : {'B', 'W'})
          QTest::addRow("%s bit%s, %c", depth, threePass ? " three-pass" : "", picture)
              << QString(depth) << threePass << picture;
  }
  // Colour frames, three separate passes included, must still end as one page whose solid content
  // survives and whose width is the 157 pixels of the grey scans.
  void colourFrames() {
    QFETCH(QString, depth);
    QFETCH(bool, threePass);
    QFETCH(char, picture);
    auto scan = Scanner(picture);
    scan->SetDeviceOption("mode", "Color");
    scan->SetDeviceOption("depth", depth);
    scan->SetDeviceOption("three-pass", threePass ? "true" : "false");
    QCOMPARE(Scan(*scan).events, Events({1}));
    const scanfile::BitonalPage page = scanfile::ReadPage(file_, 1);
    QCOMPARE(Content(page), picture);
    QCOMPARE(page.width, 157);
  }

  // With ppl-loss 5 the page is 152 pixels wide, 5 fewer than the usual 157; the hand scanner's 11
  // cm at 50 dpi is 216.5 pixels, kept as 216.
  void frameShapes_data() {
    QTest::addColumn<QByteArray>("option");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    // Lines padded past their pixels, in line art where padding bits are easy to leak.
    QTest::newRow("padded lines") << QByteArray("ppl-loss") << "5" << 152 << 196;
    // The height is not known before the end of the page (a fixed 11 cm width here).
    QTest::newRow("height unknown") << QByteArray("hand-scanner") << "true" << 216 << 334;
  }
  void frameShapes() {
    QFETCH(QByteArray, option);
    QFETCH(QString, value);
    QFETCH(int, width);
    QFETCH(int, height);
    auto scan = Scanner('B');
    scan->SetDeviceOption("depth", "1");
    scan->SetDeviceOption(option, value);
    QCOMPARE(Scan(*scan).events, Events({1}));
    const scanfile::BitonalPage page = scanfile::ReadPage(file_, 1);
    QCOMPARE(Content(page), 'B');
    QCOMPARE(page.width, width);
    QCOMPARE(page.height, height);
  }

  // Each row makes the device return status at once or after some pages; error is what StartScan
  // reports, and contents is the file afterwards.
  void deviceFailures_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("afterPages");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("contents");  // the file held "W" before the run
    // Busy and access denied both end as error 70, with the file left as it was.
    QTest::newRow("busy") << "SANE_STATUS_DEVICE_BUSY" << 0 << 70 << "W";
    QTest::newRow("access denied") << "SANE_STATUS_ACCESS_DENIED" << 0 << 70 << "W";
    QTest::newRow("jammed") << "SANE_STATUS_JAMMED" << 0 << sane_errors::kJammed << "W";
    QTest::newRow("cover open") << "SANE_STATUS_COVER_OPEN" << 0 << sane_errors::kCoverOpen << "W";
    QTest::newRow("io error") << "SANE_STATUS_IO_ERROR" << 0 << sane_errors::kIoError << "W";
    QTest::newRow("no documents") << "SANE_STATUS_NO_DOCS" << 0 << sane_errors::kNoDocuments << "W";
    // Every read ends the page at once: a page without lines.
    QTest::newRow("empty page") << "SANE_STATUS_EOF" << 0 << sane_errors::kEmptyPage << "W";
    // Pages finished before the jam stay in the file, and the jam is still reported.
    QTest::newRow("jam after two pages")
        << "SANE_STATUS_JAMMED" << 2 << sane_errors::kJammed << "WBB";
    // A feeder that runs out after pages is the normal end of a run: no error, two pages kept.
    QTest::newRow("feeder empty after two pages") << "SANE_STATUS_NO_DOCS" << 2 << 0 << "WBB";
  }
  void deviceFailures() {
    QFETCH(QString, status);
    QFETCH(int, afterPages);
    QFETCH(int, error);
    QFETCH(QString, contents);
    MakeFile("W");
    // changes.Hook() is handed to the component, and Add sets the failing status only after the
    // given number of pages.
    OptionChangesAfterPages changes;
    auto scan = Scanner('B', "Automatic Document Feeder", changes.Hook());
    scan->SetMultiPage(true);
    scan->SetPageCount(32767);
    scan->SetPageOption(2);
    if (afterPages)
      changes.Add(afterPages, "read-return-value", status);
    else
      scan->SetDeviceOption("read-return-value", status);
    const Run run = Scan(*scan);
    QCOMPARE(run.error, error);
    // Started and done are both sent even when the run fails.
    QCOMPARE(run.events.first(), QString("started"));
    QCOMPARE(run.events.last(), QString("done"));
    QCOMPARE(Contents(file_), contents);
  }

  void targetFailures_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("pageOption");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("error");
    // Naming no file or an unwritable one, or placing outside the file's one page (inserting
    // before page 2, replacing page 0), is refused with the file untouched.
    QTest::newRow("no file named") << "" << 6 << 0 << sane_errors::kNoScanFile;
    QTest::newRow("unwritable") << "/nonexistent-dir/scan.tif" << 6 << 0
                                << sane_errors::kScanFileWrite;
    QTest::newRow("insert past the end")
        << "scan.tif" << 3 << 2 << int(errnum::kInvalidPropertyValue);
    QTest::newRow("replace page 0") << "scan.tif" << 4 << 0 << int(errnum::kInvalidPropertyValue);
  }
  void targetFailures() {
    QFETCH(QString, path);
    QFETCH(int, pageOption);
    QFETCH(int, page);
    QFETCH(int, error);
    MakeFile("W");
    auto scan = Scanner();
    // Relative names go into the temporary directory, where "scan.tif" is this test's own file; an
    // empty or absolute path is used as given.
    scan->SetImage(path.isEmpty() || path.startsWith('/') ? path : dir_.filePath(path));
    scan->SetPageOption(static_cast<qint16>(pageOption));
    scan->SetPage(page);
    QCOMPARE(Scan(*scan).error, error);
    QCOMPARE(Contents(file_), QString("W"));
  }

  // Page type 2, file type 3, scan to 0, page option 1 and page count 0 are each refused as
  // invalid property values on a fresh component.
  void refusesValuesItCannotWrite_data() {
    QTest::addColumn<std::function<void(ScanComponent&)>>("write");
    QTest::newRow("page type 2") << std::function<void(ScanComponent&)>(
        [](ScanComponent& s) { s.SetPageType(2); });
    QTest::newRow("file type 3") << std::function<void(ScanComponent&)>(
        [](ScanComponent& s) { s.SetFileType(3); });
    QTest::newRow("scan to 0") << std::function<void(ScanComponent&)>(
        [](ScanComponent& s) { s.SetScanTo(0); });
    QTest::newRow("page option 1")
        << std::function<void(ScanComponent&)>([](ScanComponent& s) { s.SetPageOption(1); });
    QTest::newRow("page count 0") << std::function<void(ScanComponent&)>(
        [](ScanComponent& s) { s.SetPageCount(0); });
  }
  void refusesValuesItCannotWrite() {
    QFETCH(std::function<void(ScanComponent&)>, write);
    SaneScanComponent scan;
    QCOMPARE(ErrorNumberOf([&] { write(scan); }), errnum::kInvalidPropertyValue);
  }

  // Clicking Stop in the stop box at page 1 ends the run without error, before all ten feeder
  // pages; each page in the file still had its event.
  void stopBoxEndsRunAfterCurrentPage() {
    auto scan = Scanner('B', "Automatic Document Feeder");
    scan->SetMultiPage(true);
    scan->SetPageCount(32767);
    scan->SetStopScanBox(true);
    const Run run = Scan(*scan, [](int page) {
      if (page == 1) Click(QApplication::activeModalWidget(), "stopButton");
    });
    QCOMPARE(run.error, 0);
    const int pages = scanfile::CountPages(file_);
    QVERIFY2(pages >= 1 && pages < 10, qPrintable(QString::number(pages)));
    // Started and done plus one event per page in the file.
    QCOMPARE(run.events.size(), pages + 2);
  }

  // What the window asks when it is closed during a run: the same end as the stop box's, with or
  // without the box; a setup dialog open before the run is cancelled.
  void stopScanEndsRunAfterCurrentPage_data() {
    QTest::addColumn<bool>("stopBox");
    QTest::newRow("with the stop box") << true;
    QTest::newRow("without the stop box") << false;
  }
  void stopScanEndsRunAfterCurrentPage() {
    QFETCH(bool, stopBox);
    auto scan = Scanner('B', "Automatic Document Feeder");
    scan->SetMultiPage(true);
    scan->SetPageCount(32767);
    scan->SetStopScanBox(stopBox);
    const Run run = Scan(*scan, [&scan](int page) {
      // The stop comes from code at page 2, as when the window closes; the pages already written
      // stay.
      if (page == 2) scan->StopScan();
    });
    QCOMPARE(run.error, 0);
    const int pages = scanfile::CountPages(file_);
    QVERIFY2(pages >= 2 && pages < 10, qPrintable(QString::number(pages)));
    QCOMPARE(run.events.size(), pages + 2);
  }

  // StopScan while the setup dialog is up ends the run at once: only started and done, and no page
  // in the file.
  void stopScanCancelsTheSetupBeforeTheRun() {
    auto scan = Scanner();
    scan->SetShowSetupBeforeScan(true);
    OnModalDialog([&scan](QWidget* dialog) {
      QCOMPARE(dialog->objectName(), QString("scannerSetupDialog"));
      scan->StopScan();
    });
    const Run run = Scan(*scan);
    QCOMPARE(run.error, 0);
    QCOMPARE(run.events, Events({}));
    QCOMPARE(scanfile::CountPages(file_), 0);
  }

  void selectDialogRemembersChoice() {
    SaneScanComponent scan;
    // With nothing remembered, the first device, test:0, is in use.
    QCOMPARE(scan.Device(), QString("test:0"));
    OnModalDialog([](QWidget* dialog) {
      auto* list = dialog->findChild<QListWidget*>("deviceList");
      QVERIFY(list);
      // The test backend offers two devices here; the second is picked and confirmed.
      QCOMPARE(list->count(), 2);
      QVERIFY(list->item(1)->text().contains("test:1"));
      list->setCurrentRow(1);
      Click(dialog, "okButton");
    });
    scan.ShowSelectScanner();
    QCOMPARE(scan.Device(), QString("test:1"));
    OnModalDialog([](QWidget* dialog) {
      dialog->findChild<QListWidget*>("deviceList")->setCurrentRow(0);
      Click(dialog, "cancelButton");
    });
    scan.ShowSelectScanner();
    // Cancel keeps the earlier choice even though row 0 was selected.
    QCOMPARE(scan.Device(), QString("test:1"));
    // The next run starts with it.
    QCOMPARE(SaneScanComponent().Device(), QString("test:1"));
  }

  void rememberedDeviceUsedWhilePresent_data() {
    QTest::addColumn<QString>("remembered");
    QTest::addColumn<QString>("used");
    QTest::newRow("present") << "test:1"
                             << "test:1";
    QTest::newRow("gone") << "test:7"
                          << "test:0";
    QTest::newRow("none") << ""
                          << "test:0";
  }
  // Remembered test:1 is used because it exists; a remembered device that is missing, or none at
  // all, falls back to test:0.
  void rememberedDeviceUsedWhilePresent() {
    QFETCH(QString, remembered);
    QFETCH(QString, used);
    // The none row saves nothing, and init removed any earlier file.
    if (!remembered.isEmpty()) scanner_memory::SetChosenDevice(remembered);
    SaneScanComponent scan;
    QCOMPARE(scan.Device(), used);
    // The Scanner dialog marks the device in use.
    OnModalDialog([used](QWidget* dialog) {
      auto* list = dialog->findChild<QListWidget*>("deviceList");
      QVERIFY(list->currentItem()->text().contains(used));
      Click(dialog, "cancelButton");
    });
    scan.ShowSelectScanner();
  }

  // A first use on a device starts from settings for faxing; what the Setup dialog leaves is
  // kept for that device and shown again in the next run.
  void firstUseStartsFromFaxDefaultsAndSetupIsKept() {
    {
      // The first component on this device opens the Setup dialog at 200 dpi, flatbed, grey and
      // A4; the changes made there are confirmed with OK.
      SaneScanComponent scan;
      OnModalDialog([](QWidget* dialog) {
        auto* resolution = dialog->findChild<QDoubleSpinBox*>("option_resolution");
        QCOMPARE(resolution->value(), 200.0);
        QCOMPARE(dialog->findChild<QComboBox*>("option_source")->currentText(), QString("Flatbed"));
        QCOMPARE(dialog->findChild<QComboBox*>("option_mode")->currentText(), QString("Gray"));
        QCOMPARE(dialog->findChild<QComboBox*>("paperSize")->currentData().toInt(),
                 int(QPageSize::A4));
        resolution->setValue(75);
        auto* method = dialog->findChild<QComboBox*>("blackAndWhiteMethod");
        method->setCurrentIndex(method->findData(int(Binarization::Method::Photo)));
        Click(dialog, "okButton");
      });
      scan.ShowScannerSetup();
    }
    // A new component, made after the first is destroyed, reads the kept resolution and method
    // back.
    SaneScanComponent next;
    OnModalDialog([](QWidget* dialog) {
      QCOMPARE(dialog->findChild<QDoubleSpinBox*>("option_resolution")->value(), 75.0);
      QCOMPARE(dialog->findChild<QComboBox*>("blackAndWhiteMethod")->currentData().toInt(),
               int(Binarization::Method::Photo));
      Click(dialog, "okButton");
    });
    next.ShowScannerSetup();
    QCOMPARE(next.BlackAndWhite().method, Binarization::Method::Photo);
  }

  // The remembered device's settings come back while it is present; a device gone is no error,
  // the one used instead gets its own settings and the gone one's stay kept.
  void rememberedSettingsUsedWhileDevicePresent_data() {
    QTest::addColumn<QString>("remembered");
    QTest::addColumn<QString>("used");
    QTest::addColumn<double>("resolution");
    QTest::newRow("present") << "test:1"
                             << "test:1" << 75.0;
    QTest::newRow("gone") << "test:7"
                          << "test:0" << 200.0;  // the first use's fax default
  }
  void rememberedSettingsUsedWhileDevicePresent() {
    QFETCH(QString, remembered);
    QFETCH(QString, used);
    QFETCH(double, resolution);
    // Settings kept for the remembered device: options by name plus a fixed 50 % black-and-white
    // choice.
    const scanner_memory::DeviceSettings kept{
        {{"source", "Flatbed"}, {"resolution", "75"}, {"br-x", "60"}, {"br-y", "40"}},
        {Binarization::Method::Fixed, 50}};
    scanner_memory::SetChosenDevice(remembered);
    scanner_memory::SetSettings(remembered, kept);
    SaneScanComponent scan;
    scan.SetImage(file_);
    QCOMPARE(scan.Device(), used);
    QCOMPARE(Scan(scan).error, 0);
    // The page's resolution shows which settings applied: 75 from the kept options, or the 200 fax
    // default for test:0.
    QCOMPARE(scanfile::ReadPage(file_, 1).xResolution, resolution);
    const std::optional<scanner_memory::DeviceSettings> still =
        scanner_memory::Settings(remembered);
    // The gone device's kept options are still stored as written.
    QVERIFY(still);
    QCOMPARE(still->options, kept.options);
  }

  void setupDialogShowsAndSetsOptions() {
    auto scan = Scanner('B');
    OnModalDialog([](QWidget* dialog) {
      for (const char* name :
           {"option_mode", "option_depth", "option_source", "option_test-picture"})
        QVERIFY2(dialog->findChild<QComboBox*>(name), name);
      for (const char* name : {"option_resolution", "option_tl-x", "option_br-y"})
        QVERIFY2(dialog->findChild<QDoubleSpinBox*>(name), name);
      auto* threePass = dialog->findChild<QWidget*>("option_three-pass");
      QVERIFY(threePass && !threePass->isEnabled());  // only active in colour
      auto* mode = dialog->findChild<QComboBox*>("option_mode");
      mode->setCurrentText("Color");
      // setCurrentText emits no textActivated, so the signal is sent by hand to apply the choice
      // as a user pick would; colour mode then enables three-pass.
      emit mode->textActivated("Color");
      QVERIFY(threePass->isEnabled());
      auto* picture = dialog->findChild<QComboBox*>("option_test-picture");
      picture->setCurrentText("Solid white");
      emit picture->textActivated("Solid white");
      dialog->findChild<QDoubleSpinBox*>("option_resolution")->setValue(40);
      Click(dialog, "okButton");
    });
    scan->ShowScannerSetup();
    QCOMPARE(Scan(*scan).error, 0);
    const scanfile::BitonalPage page = scanfile::ReadPage(file_, 1);
    QCOMPARE(Content(page), 'W');
    QCOMPARE(page.xResolution, 40.0);
  }

  void setupDialogChoosesBlackAndWhite() {
    // Grey bands from the virtual scanner: one page-wide threshold first, then the photo
    // choice made in the dialog, which must reach the scan as dots.
    auto scan = Scanner('B');
    scan->SetDeviceOption("test-picture", "Color pattern");
    scan->SetDeviceOption("mode", "Gray");
    scan->SetDeviceOption("depth", "8");
    // A page-wide threshold gives the reference bits that the photo choice must differ from.
    scan->SetBlackAndWhite({Binarization::Method::Fixed, 50});
    QCOMPARE(Scan(*scan).error, 0);
    const scanfile::BitonalPage fixed = scanfile::ReadPage(file_, 1);
    OnModalDialog([](QWidget* dialog) {
      auto* method = dialog->findChild<QComboBox*>("blackAndWhiteMethod");
      QVERIFY(method);
      // The dialog opens on the method the component holds.
      QCOMPARE(method->currentText(), QString("One threshold for the whole page"));
      method->setCurrentIndex(method->findData(int(Binarization::Method::Photo)));
      dialog->findChild<QSpinBox*>("blackAndWhiteLevel")->setValue(60);
      Click(dialog, "okButton");
    });
    scan->ShowScannerSetup();
    QCOMPARE(scan->BlackAndWhite().method, Binarization::Method::Photo);
    QCOMPARE(scan->BlackAndWhite().level, 60);
    QCOMPARE(Scan(*scan).error, 0);
    const scanfile::BitonalPage photo = scanfile::ReadPage(file_, 1);
    QCOMPARE(Content(photo), 'G');
    QCOMPARE(photo.width, fixed.width);
    // Same width, different bits: the dialog's photo choice with level 60 reached the scan.
    QVERIFY(photo.bits != fixed.bits);
  }

  void setupEditorsFollowOptionKinds() {
    SaneScanComponent scan;
    // Turning on the backend's test options exposes one option of each SANE kind and constraint.
    scan.SetDeviceOption("enable-test-options", "true");
    const QList<QPair<const char*, const char*>> editors{
        {"option_int", "QLineEdit"},
        {"option_int-constraint-range", "QSpinBox"},
        {"option_int-constraint-word-list", "QComboBox"},
        {"option_fixed", "QLineEdit"},
        {"option_fixed-constraint-range", "QDoubleSpinBox"},
        {"option_fixed-constraint-word-list", "QComboBox"},
        {"option_string", "QLineEdit"},
        {"option_string-constraint-string-list", "QComboBox"},
        {"option_bool-soft-select-soft-detect", "QCheckBox"}};
    // Unconstrained ints, fixed values and strings get line edits, ranges get spin boxes, word and
    // string lists get combo boxes, and the bool a check box; each must be enabled.
    OnModalDialog([&editors](QWidget* dialog) {
      for (const auto& [name, kind] : editors) {
        auto* editor = dialog->findChild<QWidget*>(name);
        QVERIFY2(editor, name);
        QCOMPARE(editor->metaObject()->className(), kind);
        QVERIFY2(editor->isEnabled(), name);
      }
      auto* words = dialog->findChild<QComboBox*>("option_int-constraint-word-list");
      QCOMPARE(words->currentText(), QString("42"));
      // Emitted by hand since a change made from code sends no textActivated.
      emit words->textActivated("256");
      dialog->findChild<QDoubleSpinBox*>("option_fixed-constraint-range")->setValue(100);
      Click(dialog, "okButton");
    });
    scan.ShowScannerSetup();
    // The device kept the values: the dialog shows them when it opens again.
    OnModalDialog([](QWidget* dialog) {
      QCOMPARE(dialog->findChild<QComboBox*>("option_int-constraint-word-list")->currentText(),
               QString("256"));
      // The device rounds to its steps of 2 from -42.17.
      QCOMPARE(dialog->findChild<QDoubleSpinBox*>("option_fixed-constraint-range")->value(), 99.83);
      Click(dialog, "okButton");
    });
    scan.ShowScannerSetup();
  }

  void setupBeforeScan_data() {
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<QStringList>("events");
    QTest::newRow("scan") << QByteArray("okButton") << Events({1});
    // A cancelled setup is a run that acquired nothing.
    QTest::newRow("cancel") << QByteArray("cancelButton") << Events({});
  }
  // With setup before the scan, OK runs the scan and Cancel ends the run with no pages and no
  // error.
  void setupBeforeScan() {
    QFETCH(QByteArray, button);
    QFETCH(QStringList, events);
    auto scan = Scanner();
    scan->SetShowSetupBeforeScan(true);
    QVERIFY(scan->ShowSetupBeforeScan());
    OnModalDialog([button](QWidget* dialog) {
      QCOMPARE(dialog->objectName(), QString("scannerSetupDialog"));
      Click(dialog, button.constData());
    });
    const Run run = Scan(*scan);
    QCOMPARE(run.error, 0);
    QCOMPARE(run.events, events);
    // Two events means started and done only, so the file has no page; otherwise it holds the one
    // scanned page.
    QCOMPARE(scanfile::CountPages(file_), events.size() == 2 ? 0 : 1);
  }
};

QTEST_MAIN(SaneComponent)
#include "sane_component_test.moc"
