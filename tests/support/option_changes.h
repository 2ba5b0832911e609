#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/sane/sane_device.h"
#include "platform/sane/scan_job.h"

namespace tamberlo::testing {

// Device options that change in the middle of a scan run, once a number of its pages is written:
// a feeder that jams after some pages, another sheet from page 3 on. A scanning component made
// with Hook() applies them in each run until they are cleared.
class OptionChangesAfterPages {
 public:
  // `name` becomes `value` once `pages` pages of a run are written.
  void Add(int pages, const QByteArray& name, const QString& value) {
    const std::lock_guard lock(state_->mutex);
    state_->changes.push_back({pages, name, value});
  }
  void Clear() {
    const std::lock_guard lock(state_->mutex);
    state_->changes.clear();
  }
  AfterPage Hook() const {
    return [state = state_](int pagesWritten, SaneDevice& device) {
      const std::lock_guard lock(state->mutex);
      for (const Change& change : state->changes)
        if (change.afterPages == pagesWritten) device.SetOption(change.name, change.value);
    };
  }

 private:
  struct Change {
    int afterPages;
    QByteArray name;
    QString value;
  };
  // Shared with the hook, which runs on the component's device thread.
  struct State {
    std::mutex mutex;
    std::vector<Change> changes;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace tamberlo::testing
