#include "faxservice/desk/held_fax_watch.h"

#include "common/component_error.h"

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
  std::vector<QueuedFax> faxes;
  if (!IgnoringErrors([&] { faxes = ListFaxes(user_, true); })) return;
  for (const QueuedFax& fax : faxes)
    if (WaitsForNumber(fax) && seen_.insert(fax.id).second) emit faxWaiting(fax);
}

}  // namespace tamberlo::fax
