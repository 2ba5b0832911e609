#pragma once

#include <QObject>

namespace tamberlo {

// Requests from outside the window to end the program: a logout, Ctrl+C, a closed terminal.
class QuitRequests : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

 signals:
  void Received();
};

}  // namespace tamberlo
