/*
 * Funnels SANE work onto one worker thread: jobs are queued to a context object that lives there,
 * and the first job creates the library, keeping any failure for Library() to raise.
 */
#include "platform/sane/device_thread.h"

#include "common/error_number.h"

namespace tamberlo {

DeviceThread::DeviceThread() : context_(new QObject) {
  context_->moveToThread(&thread_);
  thread_.start();
  QMetaObject::invokeMethod(
      context_,
      [this] {
        initError_ = ErrorNumberOf([this] { library_ = std::make_unique<SaneLibrary>(); });
      },
      Qt::QueuedConnection);
}

DeviceThread::~DeviceThread() {
  QMetaObject::invokeMethod(
      context_,
      [this] {
        library_.reset();
        thread_.quit();
      },
      Qt::QueuedConnection);
  // Waits until the queued teardown has quit the thread, so context_ is deleted only after its
  // last job ran.
  thread_.wait();
  delete context_;
}

void DeviceThread::Post(std::function<void()> job) {
  QMetaObject::invokeMethod(context_, std::move(job), Qt::QueuedConnection);
}

SaneLibrary& DeviceThread::Library() {
  if (!library_) throw ComponentError(initError_);
  return *library_;
}

}  // namespace tamberlo
