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

// Runs a command under the busy pointer; the pointer comes back however the command ends.
template <class Command>
void WithBusyPointer(Command&& command) {
  BusyPointer busy;
  command();
}

}  // namespace tamberlo
