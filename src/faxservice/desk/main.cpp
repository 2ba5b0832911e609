// The fax service's program on the user's desktop. No arguments: write a new fax. --agent:
// watch this user's faxes and ask for the number of each printed one that waits for it, and
// tell when a fax is delivered or fails. --faxes: the list of this user's faxes. --preview is
// the watcher's own helper, started by it for each preview.
#include <QApplication>
#include <cstdio>
#include <string_view>

#include "faxservice/desk/address_window.h"
#include "faxservice/desk/compose_window.h"
#include "faxservice/desk/fax_follower.h"
#include "faxservice/desk/fax_jobs.h"
#include "faxservice/desk/held_fax_watch.h"
#include "faxservice/desk/preview_maker.h"
#include "faxservice/desk/status_window.h"
#include "faxservice/desk/unsent_scan_list.h"

namespace {

using namespace tamberlo::fax;

void Announce(int, FaxStage stage, const QString& words, const QString& to) {
  NotifyDesktop(stage == FaxStage::Delivered ? QObject::tr("Fax to %1 delivered").arg(to)
                                             : QObject::tr("Fax to %1 failed").arg(to),
                words);
}

StatusWindow* OpenStatus(const std::string& user) {
  auto* window = new StatusWindow(user);
  window->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(&window->Follower(), &FaxFollower::faxFinished, &Announce);
  return window;
}

}  // namespace

int main(int argc, char** argv) {
  // Without a window, nor a connection to the display, for the document may be hostile.
  if (argc == 2 && std::string_view(argv[1]) == kPreviewArgument)
    return MakePreviewOnStandardStreams();
  QApplication app(argc, argv);
  app.setApplicationName("tamberlo-fax");
  const QStringList arguments = app.arguments().mid(1);
  const std::string user = CurrentUser();
  if (arguments == QStringList{"--agent"}) {
    app.setQuitOnLastWindowClosed(false);
    HeldFaxWatch watch(user);
    AddressEachWaitingFax(watch);
    // Follows the faxes unseen, for the notifications.
    FaxFollower follower(user);
    QObject::connect(&follower, &FaxFollower::faxFinished, &Announce);
    watch.Start();
    follower.Start();
    return app.exec();
  }
  if (arguments == QStringList{"--faxes"}) {
    OpenStatus(user)->ShowBesideWaitingFaxes();
    return app.exec();
  }
  if (!arguments.isEmpty()) {
    std::fputs("usage: AWSNTO32.EXE [--agent | --faxes]\n", stderr);
    return 2;
  }
  auto* compose = new ComposeWindow(UnsentScanList());
  // Asked for from the compose window: the list comes to the front.
  QObject::connect(compose, &ComposeWindow::statusWanted, [&] {
    StatusWindow* list = OpenStatus(user);
    list->show();
    list->activateWindow();
  });
  compose->show();
  compose->raise();
  compose->activateWindow();
  return app.exec();
}
