#include "wizard/termination_signals.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>

#include "wizard/program.h"

namespace tamberlo {
namespace {

sigset_t TerminationSignals() {
  sigset_t held;
  sigemptyset(&held);
  for (const int number : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&held, number);
  return held;
}

// Open for the whole life of the process; the held-back signals are read from it.
int SignalFd() {
  static const int fd = [] {
    const sigset_t held = TerminationSignals();
    return ::signalfd(-1, &held, SFD_NONBLOCK | SFD_CLOEXEC);
  }();
  return fd;
}

void DrainSignals() {
  signalfd_siginfo info{};
  while (::read(SignalFd(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
  }
}

void CloseEverything() {
  // A dialog waits for its user in a loop of its own; answering it lets the code behind it go on.
  for (QWidget* top : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<QDialog*>(top);
    if (dialog != nullptr && dialog != &Wizard() && dialog->isVisible()) dialog->reject();
  }
  Wizard().close();
}

}  // namespace

void BlockTerminationSignals() {
  const sigset_t held = TerminationSignals();
  pthread_sigmask(SIG_BLOCK, &held, nullptr);
}

void CloseOnTerminationSignals() {
  // Without the descriptor the signals stay held back and the program ends by Cancel only.
  if (SignalFd() < 0) return;
  auto* notifier = new QSocketNotifier(SignalFd(), QSocketNotifier::Read, &Wizard());
  QObject::connect(notifier, &QSocketNotifier::activated, &Wizard(), [] {
    DrainSignals();
    CloseEverything();
  });
}

}  // namespace tamberlo
