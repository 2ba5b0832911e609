#pragma once

// Controls of the wizard window whose behaviour Qt's stock widgets do not have.

#include <QCheckBox>
#include <QLineEdit>
#include <QScrollBar>

namespace tamberlo {

// A check box with the values 0 (empty), 1 (check mark) and 2 (greyed). Only the program sets 2;
// a click toggles between 0 and 1.
class ValueCheckBox : public QCheckBox {
  Q_OBJECT
 public:
  using QCheckBox::QCheckBox;
  int Value() const;
  // Raises the invalid-property-value error for anything but 0, 1 and 2.
  void SetValue(int value);

 protected:
  void nextCheckState() override;
};

// A vertical scroll bar that refuses a value outside [Min, Max] instead of clamping it.
class CheckedScrollBar : public QScrollBar {
  Q_OBJECT
 public:
  explicit CheckedScrollBar(QWidget* parent = nullptr);
  // Raises the invalid-property-value error when value lies outside the range.
  void SetValue(int value);
};

// A single-line text box that reports when it loses the keyboard focus inside the window. A
// switch to another window or a popup is no loss of focus.
class FocusTextBox : public QLineEdit {
  Q_OBJECT
 public:
  using QLineEdit::QLineEdit;

 signals:
  void LostFocus();

 protected:
  void focusOutEvent(QFocusEvent* event) override;
};

}  // namespace tamberlo
