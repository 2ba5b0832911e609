#pragma once

#include <QObject>
#include <QTimer>
#include <ctime>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "faxservice/desk/fax_jobs.h"
#include "faxservice/desk/fax_status.h"

namespace tamberlo::fax {

// A fax as the last look saw it.
struct FollowedFax {
  QueuedFax fax;
  FaxProgress progress;
};

// Delivered or failed: a fax at this stage is finished and stays so.
bool IsFinished(FaxStage stage);

// Follows the user's faxes for the list, the agent and its notifications: looks at cupsd and at
// the fax servers faxes were handed to every second, off the window's thread, remembers the
// stage each fax was last seen at, and tells when one is finished. Its actions on a fax also
// run off that thread.
class FaxFollower : public QObject {
  Q_OBJECT

 public:
  explicit FaxFollower(std::string user, QObject* parent = nullptr);
  // Looks every second from now on; the first look starts at once.
  void Start();
  // One look now, unless one is still out: a cupsd that does not answer is not asked twice.
  void Poll();

  // The faxes of the last answered look, newest first.
  const std::vector<FollowedFax>& Faxes() const { return faxes_; }
  // The fax `job` as the last answered look saw it; null when it saw none.
  const FollowedFax* Find(int job) const;
  // Whether a look has ended yet, answered or not.
  bool Looked() const { return looked_; }

  // Sends a failed fax again.
  void Resend(int job);
  // Cancels a fax that waits: at the HylaFAX server it was handed to, else in cupsd.
  void Cancel(int job);

 signals:
  // A look has ended; when it was answered, Faxes() holds what it saw.
  void looked();
  // A fax has been delivered or has failed since the follower was made: seen on its way
  // before, or done by cupsd since then. `to` names the recipient and number.
  void faxFinished(int job, tamberlo::fax::FaxStage stage, const QString& words, const QString& to);
  // A fax sent again by Resend has failed again.
  void failedAgain(int job, const QString& words, const QString& to);
  // An action could not be done; why, for the user to read.
  void actionFailed(const QString& problem);

 private:
  struct Look;
  // The user's faxes and, for each handed to a HylaFAX server, the server's word on it unless
  // already `settled`; off the window's thread.
  static Look TakeLook(Look look, const std::string& user, const std::set<std::string>& settled);
  void Take(const Look& look);
  std::optional<HylafaxJobState> ServerStateOf(const QueuedFax& fax, const Look& look) const;
  void Acted(int job, const QString& problem, bool resent);

  std::string user_;
  std::time_t started_;
  QTimer timer_;
  bool looking_ = false;
  bool looked_ = false;
  int looks_ = 0;
  // Looks started before this one may have missed an action's effect: they are not taken.
  int firstFreshLook_ = 0;
  std::vector<FollowedFax> faxes_;
  std::map<int, FaxStage> stages_;
  std::set<int> resent_;  // sent again from here, until they are finished
  // A server's answer once it is final (delivered or failed) is not asked again.
  std::map<std::string, HylafaxJobState> finalServerStates_;
};

}  // namespace tamberlo::fax
