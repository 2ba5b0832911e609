// The thumbnail component on real files, offscreen.

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/resource.h>

#include "common/component_error.h"
#include "platform/tiff/thumb_render.h"
#include "platform/tiff/thumb_view.h"
#include "test_pages.h"
#include "common/error_number.h"

namespace tamberlo {

using tamberlo::ErrorNumberOf;

class ThumbViewTest : public QObject {
  Q_OBJECT

 private:
  // Each call writes a new numbered file, so no test reuses a path; page n is TextPage(n), so
  // every page differs.
  QString Document(int pages) {
    const QString path = dir_.filePath(QString("doc%1.tif").arg(++documents_));
    for (int page = 1; page <= pages; ++page) scanfile::AppendPage(path, testing::TextPage(page));
    return path;
  }

  // The component as the window places it: 141 x 185 inside its group box.
  std::unique_ptr<ThumbView> ShownView(const QString& path) {
    auto view = std::make_unique<ThumbView>();
    view->resize(141, 185);
    view->SetImage(path);
    view->show();
    // A view that never got exposed comes back null, and callers QVERIFY it before use.
    if (!QTest::qWaitForWindowExposed(view.get())) return nullptr;
    return view;
  }

  static QScrollBar* Bar(ThumbView& view) {
    // Needs the inner list to carry the object name "thumbList"; findChild returns null otherwise.
    return view.findChild<QAbstractScrollArea*>("thumbList")->verticalScrollBar();
  }

  QTemporaryDir dir_;
  int documents_ = 0;

 private slots:
  // Runs after every test: any view left open fails it, which is why shown views live in
  // unique_ptrs that die at scope end.
  void cleanup() { QVERIFY(QApplication::topLevelWidgets().isEmpty()); }

  void imageReloadsOnlyWhenThePathChanges() {
    const QString path = Document(3);
    ThumbView view;
    view.SetImage(path);
    QCOMPARE(view.Image(), path);
    QCOMPARE(view.ThumbCount(), 3);

    scanfile::AppendPage(path, testing::TextPage(9));
    // The file now has four pages, but the same path does not reload, so the count stays 3; only
    // clearing with an empty path and setting it again reads the fourth page.
    view.SetImage(path);
    QCOMPARE(view.ThumbCount(), 3);
    view.SetImage("");
    QCOMPARE(view.ThumbCount(), 0);
    QCOMPARE(view.Image(), QString());
    view.SetImage(path);
    QCOMPARE(view.ThumbCount(), 4);
    view.SetImage(dir_.filePath("missing.tif"));
    // A missing file is not an error here; it just yields no thumbnails.
    QCOMPARE(view.ThumbCount(), 0);
  }

  void selectionFlagsAndTheirRange() {
    ThumbView view;
    view.SetImage(Document(4));
    // Pages count from 1 and 0 means nothing is selected; after selecting 3 and then 2 the answer
    // is 2, the lowest selected page rather than the latest one.
    QCOMPARE(view.FirstSelectedThumb(), 0);
    view.SetThumbSelected(3, true);
    view.SetThumbSelected(2, true);
    QCOMPARE(view.FirstSelectedThumb(), 2);
    view.SetThumbSelected(2, false);
    QCOMPARE(view.FirstSelectedThumb(), 3);
    // With four pages, 0, 5 and -1 fall outside 1..4, are rejected and leave the selection as it
    // was.
    for (const int out : {0, 5, -1}) {
      QCOMPARE(ErrorNumberOf([&] { view.SetThumbSelected(out, true); }),
               errnum::kInvalidPropertyValue);
    }
    QCOMPARE(view.FirstSelectedThumb(), 3);
  }

  void deleteThumbsDropsThumbnailsAndTheirFlagsOnly() {
    const QString path = Document(5);
    ThumbView view;
    view.SetImage(path);
    view.SetThumbSelected(4, true);
    // Removes pages 2 and 3 of 5, leaving old pages 1, 4 and 5; selected old page 4 is now
    // thumbnail 2.
    view.DeleteThumbs(2, 2);
    QCOMPARE(view.ThumbCount(), 3);
    QCOMPARE(view.FirstSelectedThumb(), 2);   // the old page 4
    QCOMPARE(scanfile::CountPages(path), 5);  // the file is not the component's business
    // Start 3 with count 2 would reach thumbnail 4 of 3, and a count of 0 is refused as well;
    // neither changes the count.
    QCOMPARE(ErrorNumberOf([&] { view.DeleteThumbs(3, 2); }), errnum::kInvalidPropertyValue);
    QCOMPARE(ErrorNumberOf([&] { view.DeleteThumbs(1, 0); }), errnum::kInvalidPropertyValue);
    QCOMPARE(view.ThumbCount(), 3);
  }

  void clickReportsThePageAndLeavesTheSelection() {
    const auto view = ShownView(Document(5));
    QVERIFY(view);
    QSignalSpy clicks(view.get(), &ThumbComponent::ThumbClick);
    // Selecting and then clearing page 4 leaves it scrolled into view with nothing selected, so
    // the centre click lands on it.
    view->SetThumbSelected(4, true);  // scrolls page 4 into view
    view->SetThumbSelected(4, false);
    auto* viewport = view->findChild<QAbstractScrollArea*>("thumbList")->viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, viewport->rect().center());
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(clicks.at(0).at(0).toInt(), 4);
    QCOMPARE(view->FirstSelectedThumb(), 0);
  }

  // A screen reader's hit test: the page under the point, also once scrolled; nothing over the
  // scroll bar.
  void hitTestNamesThePageUnderThePoint_data() {
    // A non-zero value selects that page first, to scroll it into view before the hit test.
    QTest::addColumn<int>("selected");   // 0: none, the view at its top
    QTest::addColumn<double>("across");  // where, as shares of the list's width and height
    QTest::addColumn<double>("down");
    QTest::addColumn<QString>("name");  // empty: no item there
    QTest::newRow("first page at the top") << 0 << 0.5 << 0.1 << "Page 1 of 5";
    QTest::newRow("last page scrolled into view") << 5 << 0.5 << 0.9 << "Page 5 of 5";
    QTest::newRow("over the scroll bar") << 0 << 0.97 << 0.5 << "";
  }

  void hitTestNamesThePageUnderThePoint() {
    QFETCH(int, selected);
    QFETCH(double, across);
    QFETCH(double, down);
    QFETCH(QString, name);
    const auto view = ShownView(Document(5));
    QVERIFY(view);
    if (selected != 0) view->SetThumbSelected(selected, true);
    auto* list = view->findChild<QAbstractScrollArea*>("thumbList");
    const QPoint point = list->mapToGlobal(
        QPoint(static_cast<int>(list->width() * across), static_cast<int>(list->height() * down)));
    QAccessibleInterface* item =
        QAccessible::queryAccessibleInterface(list)->childAt(point.x(), point.y());
    QCOMPARE(item ? item->text(QAccessible::Name) : QString(), name);
  }

  void scrollBarOnlyWhenPagesDoNotFit_data() {
    QTest::addColumn<int>("pages");
    QTest::addColumn<bool>("scrolls");
    QTest::newRow("one page") << 1 << false;
    QTest::newRow("five pages") << 5 << true;
  }

  void scrollBarOnlyWhenPagesDoNotFit() {
    QFETCH(int, pages);
    QFETCH(bool, scrolls);
    const auto view = ShownView(Document(pages));
    QVERIFY(view);
    // One page fits the 185-pixel-high view, so the bar is hidden and has no range; five pages
    // need both.
    QCOMPARE(Bar(*view)->isVisible(), scrolls);
    QCOMPARE(Bar(*view)->maximum() > 0, scrolls);
  }

  // Draws what is in view now, then lets the decoding ahead run until it rests.
  static bool DecodingComesToRest(ThumbView& view) {
    // The synchronous repaint requests the visible thumbnails before the timer is checked;
    // qWaitFor gives false if the timer is still running when it times out.
    view.findChild<QAbstractScrollArea*>("thumbList")->viewport()->repaint();
    const QTimer* fetch = view.findChild<QTimer*>("fetchAhead");
    return QTest::qWaitFor([fetch] { return !fetch->isActive(); });
  }

  void decodesOnlyWhatIsShownOrNext() {
    const auto view = ShownView(Document(60));
    QVERIFY(view);
    QVERIFY(DecodingComesToRest(*view));
    QVERIFY(view->DecodedThumbCount() >= 1);
    // At the top of 60 pages at most 4 are decoded; after jumping to the bottom the total stays at
    // 12 or fewer, so the pages passed over were never decoded.
    QVERIFY2(view->DecodedThumbCount() <= 4,
             qPrintable(QString::number(view->DecodedThumbCount())));
    Bar(*view)->setValue(Bar(*view)->maximum());
    QVERIFY(DecodingComesToRest(*view));
    QVERIFY2(view->DecodedThumbCount() <= 12,
             qPrintable(QString::number(view->DecodedThumbCount())));
  }

  void selectedThumbnailIsMarked() {
    const auto view = ShownView(Document(2));
    QVERIFY(view);
    // Counts pixels exactly in the palette's highlight colour: none before any selection, more
    // than 300 once page 1 is selected.
    const QRgb highlight = view->palette().color(QPalette::Highlight).rgb();
    const auto marked = [&] {
      const QImage shot = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
      int count = 0;
      for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) count += shot.pixel(x, y) == highlight;
      }
      return count;
    };
    QCOMPARE(marked(), 0);
    view->SetThumbSelected(1, true);
    QVERIFY2(marked() > 300, "the selection frame is hardly there");
  }

  void damagedPageIsDrawnBlankWithoutTakingWhatItClaims_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("error");
    QTest::newRow("sound") << "three-sound-pages.tif" << int{errnum::kNone};
    QTest::newRow("strip-too-short")
        << "uncompressed-strip-too-short.tif" << int{errnum::kOperationFailed};
    QTest::newRow("page-2^29-wide") << "page-too-wide.tif" << int{errnum::kOperationFailed};
  }

  void damagedPageIsDrawnBlankWithoutTakingWhatItClaims() {
    QFETCH(QString, file);
    QFETCH(int, error);
    const QString path = dir_.filePath(file);
    QVERIFY(QFile::copy(QStringLiteral(TAMBERLO_DAMAGED_DIR "/") + file, path));
    // The engine's own verdict on page 1 is checked first, so each row's file is known to be sound
    // or damaged as named.
    QCOMPARE(ErrorNumberOf([&] { scanfile::ReadPage(path, 1); }), error);
    const auto peakKiB = [] {
      rusage usage{};
      getrusage(RUSAGE_SELF, &usage);
      // ru_maxrss is a peak in kilobytes on Linux, so the difference below measures how far
      // showing the view raised the peak; it must stay under 32 MiB.
      return usage.ru_maxrss;
    };
    const long before = peakKiB();
    const auto view = ShownView(path);
    QVERIFY(view);
    // Polls until the first thumbnail has been produced, blank or not.
    QTRY_VERIFY(view->DecodedThumbCount() >= 1);
    // The first page's box: the crossed grey placeholder of a page that cannot be read.
    const QImage shot = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb grey = QColor(Qt::lightGray).rgb();
    int placeholder = 0;
    // Only the top half is scanned, where the first thumbnail sits; more than 1000 light grey
    // pixels there count as the placeholder.
    for (int y = 0; y < shot.height() / 2; ++y) {
      for (int x = 0; x < shot.width(); ++x) placeholder += shot.pixel(x, y) == grey;
    }
    QCOMPARE(placeholder > 1000, error != errnum::kNone);
    QVERIFY2(peakKiB() - before < 32 * 1024, qPrintable(QString::number(peakKiB() - before)));
  }

  void thumbnailShrinksThePageKeepingItsShape() {
    // Left half black, right half white.
    scanfile::BitonalPage page{800, 1000, 200, 200, {}};
    page.bits.assign(100 * 1000, 0);
    // 800 pixels make 100 bytes a row; setting the first 50 bytes marks the left 400 pixels, which
    // the thumbnail shows as black.
    for (int y = 0; y < 1000; ++y) std::fill_n(page.bits.begin() + y * 100, 50, 0xFF);
    const QImage thumb = RenderThumbnail(page, QSize(120, 120));
    // An 800 by 1000 page fitted into 120 by 120 keeps its 4:5 shape: height 120 and width 120 ×
    // 800 / 1000 = 96. Columns 10 and 85 lie well inside the black and white halves.
    QCOMPARE(thumb.size(), QSize(96, 120));
    QCOMPARE(qGray(thumb.pixel(10, 60)), 0);
    QCOMPARE(qGray(thumb.pixel(85, 60)), 255);
  }
};

}  // namespace tamberlo

// QTEST_MAIN supplies the application object the widgets need, and the moc include is required
// because Q_OBJECT is declared in this source file.
QTEST_MAIN(tamberlo::ThumbViewTest)
#include "thumb_view_test.moc"
