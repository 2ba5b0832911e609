#pragma once

#include <pthread.h>

#include <cstdint>
#include <span>

#include "faxservice/sip/fax_media.h"

namespace tamberlo::fax {

// The real-time heart of a media: a thread that hears the far end's datagrams on the borrowed
// socket and ticks once per 20 ms of the monotonic clock. Ticks are counted from the start, so a
// late wake-up catches up instead of letting the line time drift.
class MediaPump {
 public:
  class Handler {
   public:
    virtual void Heard(std::span<const std::uint8_t> datagram) = 0;  // from the far end only
    virtual void Tick() = 0;                                         // 20 ms of line time passed
   protected:
    ~Handler() = default;
  };

  // Starts the thread (kLocalFailure when it cannot); the handler is called only on it.
  MediaPump(const MediaPath& path, Handler& handler);
  ~MediaPump();  // wakes the thread and waits for it
  MediaPump(const MediaPump&) = delete;
  MediaPump& operator=(const MediaPump&) = delete;

  // Sends one datagram to the far end; for the handler, on the pump's thread.
  void Send(std::span<const std::uint8_t> datagram) const;

 private:
  static void* Run(void* self);
  void Loop();
  void HearAll();

  MediaPath path_;
  Handler& handler_;
  int wake_ = -1;
  pthread_t thread_{};
};

}  // namespace tamberlo::fax
