/*
 * Shows a scan file's pages as a virtual column of fixed-height cells. ThumbList works out every
 * cell position from the scroll value and CellHeight, so layout and painting touch only the
 * visible rows. Thumbnails are decoded when a row is painted. A single-shot, zero-interval timer
 * also decodes one row ahead per turn of the event loop and drops cached rows far from the view.
 * ThumbView turns the component's 1-based thumb numbers into 0-based rows, checks them, and tells
 * accessibility about selection and row changes. Selection and cache are both keyed by row, so
 * deleting rows shifts their keys through DropRun.
 */
#include "platform/tiff/thumb_view.h"

#include <QAbstractScrollArea>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "common/component_error.h"
#include "platform/tiff/scan_file.h"
#include "platform/tiff/thumb_accessible.h"
#include "platform/tiff/thumb_render.h"

namespace tamberlo {
namespace {

constexpr int kMargin = 4;
constexpr int kFrame = 3;                     // width of the selection frame
constexpr double kPageRatio = 297.0 / 210.0;  // A4 portrait, the shape of a thumbnail's box
// Decoded thumbnails this many rows beyond the prefetch range are dropped again.
constexpr int kKeepRows = 8;

void RequireRun(bool valid) {
  if (!valid) throw ComponentError(errnum::kInvalidPropertyValue, "no such thumbnail");
}

// Node handles let DropRun change a set element or a map key without copying the image.
int& RowOf(std::set<int>::node_type& node) { return node.value(); }
int& RowOf(std::map<int, QImage>::node_type& node) { return node.key(); }

// Drops the rows [first, first + count) from a set of rows (or a map by row) and moves the
// rows after them up.
template <typename Rows>
void DropRun(Rows& rows, int first, int count) {
  // Example: rows {1,3,5,7} with first 3 and count 2 drop 3 and become {1,3,5}. A separate
  // container lets the loop end once every node has been extracted.
  Rows kept;
  while (!rows.empty()) {
    auto node = rows.extract(rows.begin());
    int& row = RowOf(node);
    if (row >= first && row < first + count) continue;
    if (row >= first + count) row -= count;
    kept.insert(std::move(node));
  }
  rows = std::move(kept);
}

}  // namespace

class ThumbList : public QAbstractScrollArea, public ThumbRows {
 public:
  explicit ThumbList(QWidget* parent) : QAbstractScrollArea(parent) {
    // Runs before anything below can make Qt build a plain scroll-area interface for this widget.
    MakeThumbListAccessible(this);
    setObjectName("thumbList");
    setAccessibleName(QStringLiteral("Pages"));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Named, so that a test can wait until the decoding ahead has come to rest.
    fetch_->setObjectName("fetchAhead");
    // A zero-interval single-shot timer fires after pending events, so scrolling and painting stay
    // responsive between decodes.
    fetch_->setSingleShot(true);
    fetch_->setInterval(0);
    QObject::connect(fetch_, &QTimer::timeout, [this] { FetchAhead(); });
  }

  // Receives the 1-based page number.
  std::function<void(qint32)> clicked;
  QString path;
  // Rows are only numbers and arithmetic on them: what a layout or a paint does depends on the
  // rows in view, not on how many pages the document has.
  int count = 0;
  std::set<int> selected;
  // A failed page is cached as a null image so that it is not read again on every paint.
  std::map<int, QImage> decoded;  // a null image for a page that could not be read

  void Load(const QString& file) {
    path = file;
    // An empty path means no pages, and the file is not opened.
    count = file.isEmpty() ? 0 : scanfile::CountPages(file);
    selected.clear();
    decoded.clear();
    verticalScrollBar()->setValue(0);
    Relayout();
    AnnounceRowsChanged(this);
  }

  void Relayout() {
    // Example: 10 rows of 200 pixels in a 500-pixel viewport give a range of 0 to 1500.
    verticalScrollBar()->setRange(0, std::max(0, count * CellHeight() - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(std::max(1, CellHeight() / 4));
    viewport()->update();
  }

  // Scrolls as little as possible: up to the cell's top, or down until its bottom is in view.
  void EnsureVisible(int index) {
    const int top = index * CellHeight();
    QScrollBar* bar = verticalScrollBar();
    if (top < bar->value()) {
      bar->setValue(top);
    } else if (top + CellHeight() > bar->value() + viewport()->height()) {
      bar->setValue(top + CellHeight() - viewport()->height());
    }
  }

  void Remove(int first, int run) {
    // Does not relayout; the caller does that afterwards.
    count -= run;
    DropRun(selected, first, run);
    DropRun(decoded, first, run);
  }

  int RowCount() const override { return count; }
  bool RowSelected(int row) const override { return selected.contains(row); }
  // The viewport sits inside the frame, so its offset turns content positions into widget
  // coordinates.
  QRect RowRect(int row) const override {
    return QRect(viewport()->x(),
                 viewport()->y() + row * CellHeight() - verticalScrollBar()->value(),
                 viewport()->width(), CellHeight());
  }
  int RowAt(QPoint point) const override {
    // y is converted to content coordinates. The y >= 0 test is needed because division truncates
    // toward zero, so -5 / 200 would give row 0.
    const int y = point.y() - viewport()->y() + verticalScrollBar()->value();
    const bool across =
        point.x() >= viewport()->x() && point.x() < viewport()->x() + viewport()->width();
    const int row = y / CellHeight();
    return across && y >= 0 && row < count ? row : -1;
  }
  void ClickRow(int row) override {
    if (clicked) clicked(row + 1);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), palette().base());
    const auto [first, last] = VisibleRows();
    for (int row = first; row <= last; ++row) {
      PaintCell(painter, row,
                QRect(0, row * CellHeight() - verticalScrollBar()->value(), viewport()->width(),
                      CellHeight()));
    }
    // Restarting after each paint starts decoding ahead of wherever the view has scrolled.
    if (count > 0) fetch_->start();
  }

  void resizeEvent(QResizeEvent* event) override {
    QAbstractScrollArea::resizeEvent(event);
    // Cached images were rendered for the old box size, so a new size clears them and they are
    // rendered again.
    if (BoxSize() != renderedBox_) decoded.clear();
    Relayout();
  }

  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    // Event positions are in viewport coordinates; RowAt expects the widget's own.
    const int row = RowAt(viewport()->mapTo(this, event->position().toPoint()));
    if (row >= 0) ClickRow(row);
  }

  // Cells are placed from the scroll value, so scrolling only needs a repaint.
  void scrollContentsBy(int, int) override { viewport()->update(); }

 private:
  // The box does not depend on whether the scroll bar shows, so showing it cannot change
  // whether it is needed.
  QSize BoxSize() const {
    // Example: a 200-pixel-wide contents area with a 16-pixel scroll bar gives 200 − 16 − 8 = 176
    // wide and 248 high at the A4 ratio, capped to what fits in the viewport, and never below 16.
    const int width = std::max(
        16, contentsRect().width() - verticalScrollBar()->sizeHint().width() - 2 * kMargin);
    const int fitting = viewport()->height() - LabelHeight() - 3 * kMargin;
    return {width, std::max(16, std::min(static_cast<int>(width * kPageRatio), fitting))};
  }

  int LabelHeight() const { return fontMetrics().height(); }
  // The three margins lie above the box, between the box and the label, and below the label.
  int CellHeight() const { return BoxSize().height() + LabelHeight() + 3 * kMargin; }

  std::pair<int, int> VisibleRows() const {
    const int top = verticalScrollBar()->value();
    // Example: scroll 450, cell 300, viewport 500 gives rows 1 to 3. With no rows, last is -1 and
    // nothing is painted.
    const int last = std::min(count - 1, (top + viewport()->height() - 1) / CellHeight());
    return {top / CellHeight(), last};
  }

  const QImage& Decoded(int row) {
    const auto found = decoded.find(row);
    if (found != decoded.end()) return found->second;
    // resizeEvent compares against this to tell whether the cache still fits.
    renderedBox_ = BoxSize();
    QImage image;
    // A page that cannot be read is drawn as such; the other thumbnails are unaffected.
    IgnoringErrors(
        [&] { image = RenderThumbnail(scanfile::ReadPage(path, row + 1), renderedBox_); });
    return decoded.emplace(row, std::move(image)).first->second;
  }

  void PaintCell(QPainter& painter, int row, const QRect& cell) {
    const QImage& image = Decoded(row);
    const bool isSelected = selected.contains(row);
    const QSize box = BoxSize();
    const QRect boxRect(cell.center().x() - box.width() / 2, cell.top() + kMargin, box.width(),
                        box.height());
    const QRect label(cell.left(), boxRect.bottom() + kMargin, cell.width(), LabelHeight());
    const QColor highlight = palette().color(QPalette::Highlight);
    if (isSelected) {
      painter.fillRect(cell, highlight.lighter(170));
      painter.fillRect(label, highlight);
    }
    if (image.isNull()) {
      painter.setPen(QPen(Qt::darkGray, 1));
      painter.fillRect(boxRect, Qt::lightGray);
      painter.drawLine(boxRect.topLeft(), boxRect.bottomRight());
      painter.drawLine(boxRect.topRight(), boxRect.bottomLeft());
    } else {
      // Fitted into the box keeping its proportions and centred, so a page of another shape leaves
      // part of the box empty.
      QRect page(QPoint(), image.size().scaled(box, Qt::KeepAspectRatio));
      page.moveCenter(boxRect.center());
      painter.drawImage(page, image);
      painter.setPen(QPen(Qt::darkGray, 1));
      painter.drawRect(page.adjusted(0, 0, -1, -1));
    }
    if (isSelected) {
      painter.setPen(QPen(highlight, kFrame, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
      // The 3-pixel pen is drawn 2 pixels outside the box, so the frame does not cover the
      // thumbnail.
      painter.drawRect(
          boxRect.adjusted(-kFrame / 2 - 1, -kFrame / 2 - 1, kFrame / 2 + 1, kFrame / 2 + 1));
    }
    QFont font = painter.font();
    font.setBold(isSelected);
    painter.setFont(font);
    painter.setPen(palette().color(isSelected ? QPalette::HighlightedText : QPalette::Text));
    painter.drawText(label, Qt::AlignCenter, QString::number(row + 1));
  }

  // Decodes one thumbnail of the screen below (or the row above) the view per turn of the
  // event loop, and drops those far away.
  void FetchAhead() {
    const auto [first, last] = VisibleRows();
    const int screen = last - first + 1;
    // Example: visible rows 10 to 12 give screen 3, keep rows 1 to 23, and decode ahead rows 9,
    // 13, 14 and 15.
    const int keepFrom = first - 1 - kKeepRows;
    const int keepTo = last + screen + kKeepRows;
    std::erase_if(decoded, [keepFrom, keepTo](const auto& held) {
      return held.first < keepFrom || held.first > keepTo;
    });
    std::vector<int> ahead = {first - 1};
    for (int row = last + 1; row <= std::min(count - 1, last + screen); ++row) ahead.push_back(row);
    for (const int row : ahead) {
      // -1 at the top of the list is skipped. Once every row ahead is cached the timer is not
      // restarted, and fetching stops until the next paint.
      if (row >= 0 && !decoded.contains(row)) {
        Decoded(row);
        fetch_->start();
        return;
      }
    }
  }

  // Parented to the list, so it is deleted with the list.
  QTimer* const fetch_ = new QTimer(this);
  QSize renderedBox_;
};

ThumbView::ThumbView(QWidget* parent) : ThumbComponent(parent), list_(new ThumbList(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(list_);
  list_->clicked = [this](qint32 thumb) { emit ThumbClick(thumb); };
}

QString ThumbView::Image() { return list_->path; }

void ThumbView::SetImage(const QString& path) {
  // Setting the same path again keeps the selection and the cache.
  if (path != list_->path) list_->Load(path);
}

qint32 ThumbView::FirstSelectedThumb() {
  // The set is ordered, so begin() is the lowest selected row; 0 means nothing is selected.
  return list_->selected.empty() ? 0 : *list_->selected.begin() + 1;
}

void ThumbView::SetThumbSelected(qint32 thumb, bool selected) {
  RequireRun(thumb >= 1 && thumb <= ThumbCount());
  if (selected)
    list_->selected.insert(thumb - 1);
  else
    list_->selected.erase(thumb - 1);
  // Only selecting scrolls; deselecting leaves the view where it is.
  if (selected) list_->EnsureVisible(thumb - 1);
  list_->viewport()->update();
  AnnounceRowSelection(list_, thumb - 1);
}

void ThumbView::DeleteThumbs(qint32 first, qint32 count) {
  // The 64-bit sum keeps first − 1 + count from overflowing. Example: first 3 and count 2 with 4
  // thumbs gives 4, which is allowed.
  RequireRun(first >= 1 && count >= 1 && std::int64_t{first} - 1 + count <= ThumbCount());
  list_->Remove(first - 1, count);
  list_->Relayout();
  AnnounceRowsChanged(list_);
}

qint32 ThumbView::ThumbCount() const { return list_->count; }

// Null images of unreadable pages are counted too.
qint32 ThumbView::DecodedThumbCount() const { return static_cast<qint32>(list_->decoded.size()); }

std::unique_ptr<ThumbComponent> MakeTiffThumbComponent() { return std::make_unique<ThumbView>(); }

}  // namespace tamberlo
