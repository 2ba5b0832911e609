// The preview of a printed fax, made by the desk program started as preview maker: the same
// first page and page count the window showed when it read the document itself; a reason when
// there is none; nothing the maker sends that is not exactly one fax page; nothing left running
// once the window is gone.
#include <signal.h>
#include <unistd.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <filesystem>
#include <fstream>

#include "bilevel_tiff.h"
#include "fax_test_files.h"
#include "faxservice/desk/fax_sheets.h"
#include "faxservice/desk/preview_maker.h"
#include "hostile_pdfs.h"

using namespace tamberlo::fax;
namespace fs = std::filesystem;

namespace {

// The preview maker this process started, once it runs (its process group is its own); 0
// until then.
pid_t StartedMaker() {
  // Only all-digit entries under /proc are processes; each one's stat line is read whole and
  // matched by its command name in parentheses and by its parent, so only a maker started by this
  // test process counts.
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
    if (entry.path().filename().string().find_first_not_of("0123456789") != std::string::npos)
      continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name may itself hold spaces or ')', so the later fields are found from the last
    // ')': two characters on comes the one-letter state, skipped by %*c, and then the parent's
    // pid.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos || text.find("(AWSNTO32.EXE)") == std::string::npos) continue;
    int parent = 0;
    if (std::sscanf(text.c_str() + close + 2, "%*c %d", &parent) == 1 && parent == getpid())
      return std::stoi(entry.path().filename().string());
  }
  return 0;
}

// Signal 0 sent to -group probes every process in the group without signalling any; only ESRCH
// means none is left, so another error such as EPERM counts as still there.
bool GroupGone(pid_t group) { return kill(-group, 0) != 0 && errno == ESRCH; }

}  // namespace

class PreviewMakerTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void goodDocumentShowsItsFirstFaxPage_data();
  void goodDocumentShowsItsFirstFaxPage();
  void unreadableDocumentSaysWhy();
  void packedSheetIsTakenOnlyWhole_data();
  void packedSheetIsTakenOnlyWhole();
  void closedWindowEndsTheMakerAndItsDrawer();

 private:
  // Holds the files the _data slots write; it lives as long as the test object, so the paths in
  // their rows stay valid while the tests run.
  QTemporaryDir dir_;
};

void PreviewMakerTest::initTestCase() {
  QVERIFY(dir_.isValid());
  SetPreviewProgram(AWSNTO32_PROGRAM);
}

void PreviewMakerTest::goodDocumentShowsItsFirstFaxPage_data() {
  QTest::addColumn<QString>("file");
  const QString scan = dir_.filePath("scan.tif");
  std::vector<tamberlo::testing::BilevelPage> pages;
  // Three pages drawn from different seeds, so the count the maker reports can be told apart from
  // a one-page result.
  for (unsigned i = 0; i < 3; ++i)
    pages.push_back(tamberlo::testing::TextLikePage(1654, 2339, 200, 200, 40 + i));
  tamberlo::testing::WriteBilevelTiff(scan.toStdString(), pages);
  const QString letter = dir_.filePath("letter.pdf");
  tamberlo::testing::WriteFile(letter.toStdString(),
                               tamberlo::testing::DrawnPdf("0 0 0 rg 100 500 300 200 re f"));
  QTest::newRow("three-page scan") << scan;
  QTest::newRow("letter") << letter;
}

void PreviewMakerTest::goodDocumentShowsItsFirstFaxPage() {
  QFETCH(QString, file);
  // The in-process reading is the reference that the maker's first page and page count must match.
  const FaxSheets here = ReadFaxSheetsOfFile(file, 1);
  PreviewMaker maker;
  QSignalSpy made(&maker, &PreviewMaker::made);
  QSignalSpy failed(&maker, &PreviewMaker::failed);
  maker.Start(tamberlo::testing::ReadFile(file.toStdString()));
  // Waits for either signal, up to 15 s, so a refusal reaches the next check with its reason
  // instead of ending as a timeout.
  QTRY_VERIFY_WITH_TIMEOUT(made.count() + failed.count() > 0, 15000);
  // value(0) gives an empty list when nothing failed, so the message can be built on either path.
  QVERIFY2(failed.isEmpty(), qPrintable(failed.value(0).value(0).toString()));
  const auto sheets = made.at(0).at(0).value<FaxSheets>();
  QCOMPARE(sheets.pageCount, here.pageCount);
  // Only the first page comes back, even for the three-page scan, while pageCount still counts
  // them all.
  QCOMPARE(sheets.pages.size(), std::size_t{1});
  QCOMPARE(sheets.pages[0], here.pages[0]);
  // QImage equality compares size, format and pixels but not resolution, so dots per metre are
  // checked separately.
  QCOMPARE(sheets.pages[0].dotsPerMeterX(), here.pages[0].dotsPerMeterX());
  QCOMPARE(sheets.pages[0].dotsPerMeterY(), here.pages[0].dotsPerMeterY());
}

void PreviewMakerTest::unreadableDocumentSaysWhy() {
  PreviewMaker maker;
  QSignalSpy made(&maker, &PreviewMaker::made);
  QSignalSpy failed(&maker, &PreviewMaker::failed);
  // Text that is neither PDF nor TIFF: the maker must answer with failed and exactly this reason,
  // and never with made.
  maker.Start("Dear <b>Sir</b>, this is no PDF.");
  QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 15000);
  QCOMPARE(failed.at(0).at(0).toString(), QString("the document is neither a PDF nor a TIFF file"));
  QCOMPARE(made.count(), 0);
}

void PreviewMakerTest::packedSheetIsTakenOnlyWhole_data() {
  QTest::addColumn<QByteArray>("packed");
  QTest::addColumn<bool>("taken");
  QTest::addColumn<QImage>("page");
  const FaxSheets sheets = ReadFaxSheetsOfFile(
      [&] {
        const QString letter = dir_.filePath("packed.pdf");
        tamberlo::testing::WriteFile(letter.toStdString(),
                                     tamberlo::testing::DrawnPdf("0 0 0 rg 0 0 595 842 re f"));
        return letter;
      }(),
      1);
  const QByteArray whole = QByteArray::fromStdString(PackFirstSheet(sheets));
  // The packed form is one text head line followed by raw rows; the rows are kept apart so the
  // bad-head cases below can pair any head with the real rows.
  const qsizetype headEnd = whole.indexOf('\n');
  const QByteArray rows = whole.mid(headEnd + 1);
  const auto withHead = [&](const QByteArray& head) { return head + "\n" + rows; };
  QCOMPARE(whole.left(headEnd), QByteArray("fax-sheet 1 1728 2288 8031 7717"));
  const QImage page = sheets.pages[0];
  QTest::newRow("whole") << whole << true << page;
  QTest::newRow("a byte short") << whole.chopped(1) << false << page;
  QTest::newRow("a byte more") << whole + "x" << false << page;
  QTest::newRow("no head") << rows << false << page;
  QTest::newRow("not a fax line") << withHead("fax-sheet 1 1727 2288 8031 7717") << false << page;
  QTest::newRow("no rows") << QByteArray("fax-sheet 1 1728 0 8031 7717\n") << false << page;
  // At 1728 one-bit pixels a row is 216 bytes, so these bodies match their heads exactly and only
  // the row count is at fault.
  QTest::newRow("a row longer than a fax page")
      << QByteArray("fax-sheet 1 1728 2289 8031 7717\n") + QByteArray(216 * 2289, '\0') << false
      << page;
  QTest::newRow("longer than four pages")
      << QByteArray("fax-sheet 1 1728 9149 8031 7717\n") + QByteArray(216 * 9149, '\0') << false
      << page;
  // 4294969584 is 2^32 + 2288: cut to 32 bits it would read as the 2288 rows that really follow,
  // so the count must be refused whole.
  QTest::newRow("rows overflowing the size")
      << withHead("fax-sheet 1 1728 4294969584 8031 7717") << false << page;
  QTest::newRow("no pages") << withHead("fax-sheet 0 1728 2288 8031 7717") << false << page;
  QTest::newRow("negative pages") << withHead("fax-sheet -1 1728 2288 8031 7717") << false << page;
  QTest::newRow("no resolution") << withHead("fax-sheet 1 1728 2288 0 7717") << false << page;
  QTest::newRow("another kind") << withHead("fax-page 1 1728 2288 8031 7717") << false << page;
  QTest::newRow("a field more") << withHead("fax-sheet 1 1728 2288 8031 7717 1") << false << page;
}

void PreviewMakerTest::packedSheetIsTakenOnlyWhole() {
  QFETCH(QByteArray, packed);
  QFETCH(bool, taken);
  QFETCH(QImage, page);
  const std::optional<FaxSheets> sheets = UnpackFirstSheet(packed);
  QCOMPARE(sheets.has_value(), taken);
  if (!taken) return;
  QCOMPARE(sheets->pageCount, 1);
  // The PDF was filled black over its whole page, so the middle of the 1728 by 2288 page, (864,
  // 1144), must be black after unpacking.
  QCOMPARE(sheets->pages[0], page);
  // Black where the page was drawn, as it looks.
  QCOMPARE(sheets->pages[0].pixel(864, 1144), qRgb(0, 0, 0));
}

// The window goes (sent, canceled, closed) while a document is still being drawn: the maker and
// the pdftoppm it started go with it.
void PreviewMakerTest::closedWindowEndsTheMakerAndItsDrawer() {
  auto maker = std::make_unique<PreviewMaker>();
  maker->Start(tamberlo::testing::SlowToDrawPdf(7));
  pid_t group = 0;
  // The assignment inside the retry keeps the pid that was found; the maker has up to 5 s to
  // appear.
  QTRY_VERIFY_WITH_TIMEOUT((group = StartedMaker()) != 0, 5000);
  // Long enough for pdftoppm to be at work on the page.
  QTest::qWait(2000);
  // The group must be seen alive first, or the check after reset could pass for a maker that had
  // already ended by itself.
  QVERIFY(!GroupGone(group));
  // Destroying the maker stands for the window going away; within 2 s its whole group must be
  // gone.
  maker.reset();
  QTRY_VERIFY_WITH_TIMEOUT(GroupGone(group), 2000);
}

QTEST_GUILESS_MAIN(PreviewMakerTest)
#include "preview_maker_test.moc"
