#pragma once

// Acting on a modal dialog from a test: the dialog runs an event loop of its own, so the test's
// steps are queued before it opens and run once it is up.
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <functional>

namespace tamberlo::testing {

// Runs `action` on the next modal dialog other than a message box, once it is up. Polls rather
// than waits: the dialog only opens after the caller has returned to the code that opens it.
inline void OnModalDialog(const std::function<void(QWidget*)>& action) {
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [poll, action] {
    QWidget* dialog = QApplication::activeModalWidget();
    if (dialog == nullptr || qobject_cast<QMessageBox*>(dialog) != nullptr) return;
    poll->stop();
    poll->deleteLater();
    action(dialog);
  });
  poll->start(10);
}

}  // namespace tamberlo::testing
