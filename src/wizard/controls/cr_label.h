#pragma once

#include <QLabel>
#include <QString>

namespace tamberlo {

// A plain-text label whose text may break lines with a carriage return alone. text() and the
// accessible name give the text exactly as set; drawing and size hints start a new line at every
// line break, be it CR, LF or CR LF. Word wrap, alignment, margin, indent and frame work as in
// QLabel.
class CrLabel : public QLabel {
  Q_OBJECT

 public:
  explicit CrLabel(QWidget* parent = nullptr);
  explicit CrLabel(const QString& text, QWidget* parent = nullptr);

  // The text as drawn: every CR LF pair and every lone CR turned into LF.
  static QString DisplayText(const QString& text);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int TextFlags() const;
  int DrawnIndent() const;
  int HintedIndent() const;
  QSize SizeForWidth(int width) const;
};

}  // namespace tamberlo
