#include "wizard/controls/cr_label.h"

#include <QPainter>
#include <QStyle>

#include <algorithm>

namespace tamberlo {

CrLabel::CrLabel(QWidget* parent) : CrLabel(QString(), parent) {}

CrLabel::CrLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setTextFormat(Qt::PlainText);
}

QString CrLabel::DisplayText(const QString& text) {
  QString shown = text;
  shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return shown;
}

int CrLabel::TextFlags() const {
  int flags = static_cast<int>(QStyle::visualAlignment(layoutDirection(), alignment()));
  if (wordWrap()) {
    flags |= Qt::TextWordWrap;
  }
  // Like QLabel, an "&" marks an access key only once the label has a buddy to pass it to.
  if (buddy() != nullptr) {
    flags |= Qt::TextShowMnemonic;
    if (style()->styleHint(QStyle::SH_UnderlineShortcut, nullptr, this) == 0) {
      flags |= Qt::TextHideMnemonic;
    }
  }
  return flags;
}

// A framed label without an explicit indent keeps its text off the frame by half an "x" when
// drawn, and asks for room of a whole "x" in its size hints, as QLabel does.
int CrLabel::DrawnIndent() const {
  if (indent() < 0 && frameWidth() > 0) {
    return fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2 - margin();
  }
  return indent();
}

int CrLabel::HintedIndent() const {
  if (indent() < 0 && frameWidth() > 0) {
    return fontMetrics().horizontalAdvance(QLatin1Char('x')) - 2 * margin();
  }
  return indent();
}

void CrLabel::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  drawFrame(&painter);
  QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
  const int flags = TextFlags();
  const int inset = DrawnIndent();
  if (inset > 0) {
    if ((flags & Qt::AlignLeft) != 0) area.setLeft(area.left() + inset);
    if ((flags & Qt::AlignRight) != 0) area.setRight(area.right() - inset);
    if ((flags & Qt::AlignTop) != 0) area.setTop(area.top() + inset);
    if ((flags & Qt::AlignBottom) != 0) area.setBottom(area.bottom() - inset);
  }
  style()->drawItemText(&painter, area, flags, palette(), isEnabled(), DisplayText(text()),
                        foregroundRole());
}

QSize CrLabel::SizeForWidth(int width) const {
  const QFontMetrics metrics = fontMetrics();
  const int flags = TextFlags() & ~(Qt::AlignHCenter | Qt::AlignVCenter);
  const QMargins frame = contentsMargins();
  int hExtra = 2 * margin() + frame.left() + frame.right();
  int vExtra = 2 * margin() + frame.top() + frame.bottom();
  const int inset = HintedIndent();
  if (inset > 0) {
    if ((flags & (Qt::AlignLeft | Qt::AlignRight)) != 0) hExtra += inset;
    if ((flags & (Qt::AlignTop | Qt::AlignBottom)) != 0) vExtra += inset;
  }
  const QString shown = DisplayText(text());
  // Without a width to fit, a wrapping label tries a line of about 80 characters and then
  // narrower ones while the text stays short, as QLabel does.
  const bool tryWidths = width < 0 && wordWrap();
  int available = tryWidths ? std::min(metrics.averageCharWidth() * 80, maximumWidth())
                            : (width < 0 ? 2000 : width);
  available = std::max(0, available - hExtra);
  QRect box = metrics.boundingRect(0, 0, available, 2000, flags, shown);
  if (tryWidths && box.height() < 4 * metrics.lineSpacing() && box.width() > available / 2) {
    box = metrics.boundingRect(0, 0, available / 2, 2000, flags, shown);
  }
  if (tryWidths && box.height() < 2 * metrics.lineSpacing() && box.width() > available / 4) {
    box = metrics.boundingRect(0, 0, available / 4, 2000, flags, shown);
  }
  return QSize(box.width() + hExtra, box.height() + vExtra).expandedTo(minimumSize());
}

QSize CrLabel::sizeHint() const { return SizeForWidth(-1); }

// As small as the longest word (wrapping) or the whole text (not), and as low as the text set
// in one line per break.
QSize CrLabel::minimumSizeHint() const {
  const int height = std::min(SizeForWidth(QWIDGETSIZE_MAX).height(), sizeHint().height());
  return {SizeForWidth(0).width(), height};
}

int CrLabel::heightForWidth(int width) const { return SizeForWidth(width).height(); }

}  // namespace tamberlo
