// The fax service's compose program as this system supplies it: it shows that it was started,
// and leaves a line in the outbox's compose.log so that tests can see each start.
#include <QApplication>
#include <cstdio>

#include "platform/compose/compose_log.h"
#include "platform/compose/compose_window.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (!tamberlo::LogStart(app.arguments().mid(1)))
    std::fputs("cannot write compose.log in FAX_OUTBOX\n", stderr);
  tamberlo::ComposeWindow window;
  window.show();
  return app.exec();
}
