#pragma once

#include <QDialog>

namespace tamberlo {

// Stands where the fax service's compose wizard would open.
class ComposeWindow : public QDialog {
  Q_OBJECT

 public:
  explicit ComposeWindow(QWidget* parent = nullptr);
};

}  // namespace tamberlo
