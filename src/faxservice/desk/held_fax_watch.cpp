/*
 * Polls cupsd for the user's faxes off the window's thread. It emits faxWaiting once per fax that
 * waits for its number, and emits looked after each poll, whether cupsd answered or not.
 */
#include "faxservice/desk/held_fax_watch.h"

#include <optional>

#include "common/component_error.h"
#include "faxservice/desk/off_thread.h"

namespace tamberlo::fax {

HeldFaxWatch::HeldFaxWatch(std::string user, QObject* parent)
    : QObject(parent), user_(std::move(user)) {
  connect(&timer_, &QTimer::timeout, this, &HeldFaxWatch::Poll);
}

void HeldFaxWatch::Start() {
  timer_.start(500);
  Poll();
}

void HeldFaxWatch::Poll() {
  if (looking_) return;
  looking_ = true;
  RunOffThread(
      this,
      [user = user_] {
        std::optional<std::vector<QueuedFax>> faxes;
        IgnoringErrors([&] { faxes = ListFaxes(user, true); });
        return faxes;
      },
      [this](const std::optional<std::vector<QueuedFax>>& faxes) {
        looking_ = false;
        if (faxes)
          for (const QueuedFax& fax : *faxes)
            if (WaitsForNumber(fax) && seen_.insert(fax.id).second) emit faxWaiting(fax);
        emit looked();
      });
}

}  // namespace tamberlo::fax
