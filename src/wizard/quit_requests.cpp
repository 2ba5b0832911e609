#include "wizard/quit_requests.h"

#include <QApplication>
#include <QDialog>

#include "wizard/program.h"

namespace tamberlo {
namespace {

void CloseEverything() {
  // A dialog waits for its user in a loop of its own; answering it lets the code behind it go on.
  for (QWidget* top : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<QDialog*>(top);
    if (dialog != nullptr && dialog != &Wizard() && dialog->isVisible()) dialog->reject();
  }
  Wizard().close();
}

}  // namespace

void CloseOnQuitRequests(QuitRequests& requests) {
  QObject::connect(&requests, &QuitRequests::Received, &Wizard(), CloseEverything);
}

}  // namespace tamberlo
