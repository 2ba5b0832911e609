#include "platform/process/termination_signals.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QSocketNotifier>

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

class SignalFdRequests final : public QuitRequests {
 public:
  SignalFdRequests() {
    // Without the descriptor the signals stay held back and the program ends by Cancel only.
    if (SignalFd() < 0) return;
    auto* notifier = new QSocketNotifier(SignalFd(), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
      DrainSignals();
      emit Received();
    });
  }
};

}  // namespace

void BlockTerminationSignals() {
  const sigset_t held = TerminationSignals();
  pthread_sigmask(SIG_BLOCK, &held, nullptr);
}

std::unique_ptr<QuitRequests> MakeSignalQuitRequests() {
  return std::make_unique<SignalFdRequests>();
}

}  // namespace tamberlo
