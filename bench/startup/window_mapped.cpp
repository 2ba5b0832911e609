// Starts a program and prints how many milliseconds passed until a top-level window was mapped
// on the X server of $DISPLAY, then ends the program (SIGTERM) and waits for it. One measure
// for the wizard and its peer alike; run.sh pairs them.
// Usage: bench_window_mapped PROGRAM [ARGUMENT...]
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>

extern char** environ;

namespace {

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};

constexpr int kGiveUpMs = 30000;

// True once a window that is not a menu or tooltip (override-redirect) is mapped on the root.
bool WaitForMap(Display* display, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == MapNotify && !event.xmap.override_redirect) return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd ready{ConnectionNumber(display), POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(left.count())) < 0) return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PROGRAM [ARGUMENT...]\n", argv[0]);
    return 2;
  }
  const std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
  if (!display) return 2;
  XSelectInput(display.get(), DefaultRootWindow(display.get()), SubstructureNotifyMask);
  XSync(display.get(), False);
  const auto start = std::chrono::steady_clock::now();
  // The program's own output would mix with the figure.
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, argv[1], &quiet, nullptr, argv + 1, environ);
  posix_spawn_file_actions_destroy(&quiet);
  if (spawned != 0) return 2;
  const bool mapped = WaitForMap(display.get(), start + std::chrono::milliseconds(kGiveUpMs));
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  kill(child, SIGTERM);
  int status = 0;
  waitpid(child, &status, 0);
  if (!mapped) return 1;
  std::printf("%.1f\n", took.count());
  return 0;
}
