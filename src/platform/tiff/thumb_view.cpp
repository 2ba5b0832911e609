#include "platform/tiff/thumb_view.h"

#include <QAbstractScrollArea>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <vector>

#include "common/component_error.h"
#include "platform/tiff/scan_file.h"
#include "platform/tiff/thumb_accessible.h"
#include "platform/tiff/thumb_render.h"
#include "platform/tiff/tiff_components.h"

namespace tamberlo {
namespace {

constexpr int kMargin = 4;
constexpr int kFrame = 3;               // width of the selection frame
constexpr double kPageRatio = 297.0 / 210.0;  // A4 portrait, the shape of a thumbnail's box
// Decoded thumbnails this many rows beyond the prefetch range are dropped again.
constexpr int kKeepRows = 8;

struct Thumb {
  QImage image;  // empty when the page could not be read
  bool decoded = false;
  bool selected = false;
};

void RequireRun(bool valid) {
  if (!valid) throw ComponentError(errnum::kInvalidPropertyValue, "no such thumbnail");
}

}  // namespace

class ThumbList : public QAbstractScrollArea, public ThumbRows {
 public:
  explicit ThumbList(QWidget* parent) : QAbstractScrollArea(parent) {
    MakeThumbListAccessible(this);
    setObjectName("thumbList");
    setAccessibleName(QStringLiteral("Pages"));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    fetch_.setSingleShot(true);
    fetch_.setInterval(0);
    QObject::connect(&fetch_, &QTimer::timeout, [this] { FetchAhead(); });
  }

  std::function<void(qint32)> clicked;
  QString path;
  std::vector<Thumb> thumbs;

  void Load(const QString& file) {
    path = file;
    thumbs.assign(file.isEmpty() ? 0 : static_cast<std::size_t>(scanfile::CountPages(file)),
                  Thumb{});
    verticalScrollBar()->setValue(0);
    Relayout();
    AnnounceRowsChanged(this);
  }

  void Relayout() {
    verticalScrollBar()->setRange(
        0, std::max(0, static_cast<int>(thumbs.size()) * CellHeight() - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(std::max(1, CellHeight() / 4));
    viewport()->update();
  }

  void EnsureVisible(int index) {
    const int top = index * CellHeight();
    QScrollBar* bar = verticalScrollBar();
    if (top < bar->value()) {
      bar->setValue(top);
    } else if (top + CellHeight() > bar->value() + viewport()->height()) {
      bar->setValue(top + CellHeight() - viewport()->height());
    }
  }

  int RowCount() const override { return static_cast<int>(thumbs.size()); }
  bool RowSelected(int row) const override { return thumbs[static_cast<std::size_t>(row)].selected; }
  QRect RowRect(int row) const override {
    return QRect(viewport()->x(), viewport()->y() + row * CellHeight() - verticalScrollBar()->value(),
                 viewport()->width(), CellHeight());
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
      PaintCell(painter, row, QRect(0, row * CellHeight() - verticalScrollBar()->value(),
                                    viewport()->width(), CellHeight()));
    }
    if (!thumbs.empty()) fetch_.start();
  }

  void resizeEvent(QResizeEvent* event) override {
    QAbstractScrollArea::resizeEvent(event);
    if (BoxSize() != renderedBox_) {
      for (int row = 0; row < static_cast<int>(thumbs.size()); ++row) Forget(row);
    }
    Relayout();
  }

  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    const int row = (event->position().toPoint().y() + verticalScrollBar()->value()) / CellHeight();
    if (row >= 0 && row < static_cast<int>(thumbs.size()) && clicked) clicked(row + 1);
  }

  void scrollContentsBy(int, int) override { viewport()->update(); }

 private:
  // The box does not depend on whether the scroll bar shows, so showing it cannot change
  // whether it is needed.
  QSize BoxSize() const {
    const int width = std::max(16, contentsRect().width() -
                                       verticalScrollBar()->sizeHint().width() - 2 * kMargin);
    const int fitting = viewport()->height() - LabelHeight() - 3 * kMargin;
    return {width, std::max(16, std::min(static_cast<int>(width * kPageRatio), fitting))};
  }

  int LabelHeight() const { return fontMetrics().height(); }
  int CellHeight() const { return BoxSize().height() + LabelHeight() + 3 * kMargin; }

  std::pair<int, int> VisibleRows() const {
    const int top = verticalScrollBar()->value();
    const int last = std::min(static_cast<int>(thumbs.size()) - 1,
                              (top + viewport()->height() - 1) / CellHeight());
    return {top / CellHeight(), last};
  }

  Thumb& Decoded(int row) {
    Thumb& thumb = thumbs[static_cast<std::size_t>(row)];
    if (!thumb.decoded) {
      renderedBox_ = BoxSize();
      // A page that cannot be read is drawn as such; the other thumbnails are unaffected.
      IgnoringErrors([&] {
        thumb.image = RenderThumbnail(scanfile::ReadPage(path, row + 1), renderedBox_);
      });
      thumb.decoded = true;
    }
    return thumb;
  }

  void PaintCell(QPainter& painter, int row, const QRect& cell) {
    const Thumb& thumb = Decoded(row);
    const QSize box = BoxSize();
    const QRect boxRect(cell.center().x() - box.width() / 2, cell.top() + kMargin, box.width(),
                        box.height());
    const QRect label(cell.left(), boxRect.bottom() + kMargin, cell.width(), LabelHeight());
    const QColor highlight = palette().color(QPalette::Highlight);
    if (thumb.selected) {
      painter.fillRect(cell, highlight.lighter(170));
      painter.fillRect(label, highlight);
    }
    if (thumb.image.isNull()) {
      painter.setPen(QPen(Qt::darkGray, 1));
      painter.fillRect(boxRect, Qt::lightGray);
      painter.drawLine(boxRect.topLeft(), boxRect.bottomRight());
      painter.drawLine(boxRect.topRight(), boxRect.bottomLeft());
    } else {
      QRect page(QPoint(), thumb.image.size().scaled(box, Qt::KeepAspectRatio));
      page.moveCenter(boxRect.center());
      painter.drawImage(page, thumb.image);
      painter.setPen(QPen(Qt::darkGray, 1));
      painter.drawRect(page.adjusted(0, 0, -1, -1));
    }
    if (thumb.selected) {
      painter.setPen(QPen(highlight, kFrame, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
      painter.drawRect(boxRect.adjusted(-kFrame / 2 - 1, -kFrame / 2 - 1, kFrame / 2 + 1,
                                        kFrame / 2 + 1));
    }
    QFont font = painter.font();
    font.setBold(thumb.selected);
    painter.setFont(font);
    painter.setPen(palette().color(thumb.selected ? QPalette::HighlightedText : QPalette::Text));
    painter.drawText(label, Qt::AlignCenter, QString::number(row + 1));
  }

  // Decodes one thumbnail of the screen below (or the row above) the view per turn of the
  // event loop, and drops those far away.
  void FetchAhead() {
    const auto [first, last] = VisibleRows();
    const int screen = last - first + 1;
    const int count = static_cast<int>(thumbs.size());
    for (int row = 0; row < count; ++row) {
      if (row < first - 1 - kKeepRows || row > last + screen + kKeepRows) Forget(row);
    }
    std::vector<int> ahead = {first - 1};
    for (int row = last + 1; row <= std::min(count - 1, last + screen); ++row) ahead.push_back(row);
    for (const int row : ahead) {
      if (row >= 0 && !thumbs[static_cast<std::size_t>(row)].decoded) {
        Decoded(row);
        fetch_.start();
        return;
      }
    }
  }

  void Forget(int row) {
    Thumb& thumb = thumbs[static_cast<std::size_t>(row)];
    thumb = Thumb{QImage(), false, thumb.selected};
  }

  QTimer fetch_;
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
  if (path != list_->path) list_->Load(path);
}

qint32 ThumbView::FirstSelectedThumb() {
  const auto& thumbs = list_->thumbs;
  const auto found = std::find_if(thumbs.begin(), thumbs.end(),
                                  [](const Thumb& thumb) { return thumb.selected; });
  return found == thumbs.end() ? 0 : static_cast<qint32>(found - thumbs.begin()) + 1;
}

void ThumbView::SetThumbSelected(qint32 thumb, bool selected) {
  RequireRun(thumb >= 1 && thumb <= ThumbCount());
  list_->thumbs[static_cast<std::size_t>(thumb) - 1].selected = selected;
  if (selected) list_->EnsureVisible(thumb - 1);
  list_->viewport()->update();
  AnnounceRowSelection(list_, thumb - 1);
}

void ThumbView::DeleteThumbs(qint32 first, qint32 count) {
  RequireRun(first >= 1 && count >= 1 && std::int64_t{first} - 1 + count <= ThumbCount());
  auto& thumbs = list_->thumbs;
  thumbs.erase(thumbs.begin() + (first - 1), thumbs.begin() + (first - 1 + count));
  list_->Relayout();
  AnnounceRowsChanged(list_);
}

qint32 ThumbView::ThumbCount() const { return static_cast<qint32>(list_->thumbs.size()); }

qint32 ThumbView::DecodedThumbCount() const {
  return static_cast<qint32>(std::count_if(list_->thumbs.begin(), list_->thumbs.end(),
                                           [](const Thumb& thumb) { return thumb.decoded; }));
}

std::unique_ptr<ThumbComponent> MakeTiffThumbComponent() { return std::make_unique<ThumbView>(); }

}  // namespace tamberlo
