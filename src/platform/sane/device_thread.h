#pragma once

// The one thread on which the scanning component talks to SANE. Some backends block for seconds
// (network discovery, a scan in progress), so the window's thread never calls SANE itself.

#include <QEventLoop>
#include <QObject>
#include <QThread>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

#include "platform/sane/sane_device.h"

namespace tamberlo {

class DeviceThread {
 public:
  // Starts the thread; sane_init runs there first.
  DeviceThread();
  // sane_exit runs on the thread, then the thread ends.
  ~DeviceThread();
  DeviceThread(const DeviceThread&) = delete;
  DeviceThread& operator=(const DeviceThread&) = delete;

  // Queues `job` and returns at once; the job reports its own outcome.
  void Post(std::function<void()> job);

  // The library, or ComponentError when sane_init failed. Device thread only.
  SaneLibrary& Library();

  // Runs `task` on the thread and waits for it in a local event loop that holds user input
  // back; returns its result or raises its ComponentError on the calling thread.
  template <class Task>
  auto Call(Task task) -> std::invoke_result_t<Task, SaneLibrary&>;

 private:
  QThread thread_;
  QObject* context_;                      // lives on thread_, so queued calls to it run there
  std::unique_ptr<SaneLibrary> library_;  // touched on thread_ only
  int initError_ = 0;
};

template <class Task>
auto DeviceThread::Call(Task task) -> std::invoke_result_t<Task, SaneLibrary&> {
  using Result = std::invoke_result_t<Task, SaneLibrary&>;
  constexpr bool kVoid = std::is_void_v<Result>;
  std::optional<std::conditional_t<kVoid, bool, Result>> result;
  std::exception_ptr error;
  QEventLoop loop;
  Post([&] {
    try {
      if constexpr (kVoid) {
        task(Library());
        result = true;
      } else {
        result = task(Library());
      }
    } catch (...) {
      error = std::current_exception();
    }
    QMetaObject::invokeMethod(
        &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
  });
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  if (error) std::rethrow_exception(error);
  if constexpr (!kVoid) return std::move(*result);
}

}  // namespace tamberlo
