#pragma once

#include <QObject>
#include <QTimer>
#include <set>
#include <string>

#include "faxservice/desk/fax_jobs.h"

namespace tamberlo::fax {

// Watches the user's faxes for one that waits for its number, by a light poll of cupsd off the
// window's thread, and tells of each such fax once.
class HeldFaxWatch : public QObject {
  Q_OBJECT

 public:
  explicit HeldFaxWatch(std::string user, QObject* parent = nullptr);
  // Polls every half second from now on.
  void Start();
  // One look at the user's faxes, unless one is still out; a cupsd that does not answer is asked
  // again next time.
  void Poll();

 signals:
  void faxWaiting(const tamberlo::fax::QueuedFax& fax);
  // A look has ended, answered or not.
  void looked();

 private:
  std::string user_;
  QTimer timer_;
  std::set<int> seen_;
  bool looking_ = false;
};

}  // namespace tamberlo::fax
