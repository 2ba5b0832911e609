/*
 * Implements the wizard's custom controls: the check box maps its three check states to the values
 * 0, 1 and 2, the scroll bar range-checks a value before taking it, and the text box filters its
 * focus-out events.
 */
#include "wizard/window_controls.h"

#include <QFocusEvent>

#include "common/component_error.h"

namespace tamberlo {

int ValueCheckBox::Value() const {
  switch (checkState()) {
    // Greyed (PartiallyChecked) reads as 2.
    case Qt::Checked: return 1;
    case Qt::PartiallyChecked: return 2;
    case Qt::Unchecked: break;
  }
  return 0;
}

void ValueCheckBox::SetValue(int value) {
  switch (value) {
    case 0: setCheckState(Qt::Unchecked); break;
    case 1: setCheckState(Qt::Checked); break;
    case 2: setCheckState(Qt::PartiallyChecked); break;
    default: throw ComponentError(errnum::kInvalidPropertyValue);
  }
}

// A click never reaches the greyed state; from greyed it gives the check mark.
void ValueCheckBox::nextCheckState() {
  setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

CheckedScrollBar::CheckedScrollBar(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {}

void CheckedScrollBar::SetValue(int value) {
  // Raising instead of clamping lets the caller see a value that lies outside the current range.
  if (value < minimum() || value > maximum()) throw ComponentError(errnum::kInvalidPropertyValue);
  setValue(value);
}

void FocusTextBox::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  // Focus lost to another window or to a popup emits nothing.
  if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
    emit LostFocus();
}

}  // namespace tamberlo
