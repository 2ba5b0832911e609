#pragma once

#include <QApplication>
#include <QCursor>

namespace tamberlo {

class BusyPointer {
 public:
  BusyPointer() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
  ~BusyPointer() { QApplication::restoreOverrideCursor(); }
  BusyPointer(const BusyPointer&) = delete;
  BusyPointer& operator=(const BusyPointer&) = delete;
};

template <class Command>
void WithBusyPointer(Command&& command) {
  BusyPointer busy;
  command();
}

}  // namespace tamberlo
