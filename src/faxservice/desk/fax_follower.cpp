/*
 * Polls cupsd and the HylaFAX servers on a one-second timer, with at most one look in flight.
 * Looks are numbered, so a look started before an action took effect is thrown away and taken
 * again. Each look runs TakeLook off the window's thread on copies of the user and the settled
 * jobs. Take then merges the result on the window's thread: final server answers are cached for
 * good, each fax's progress is derived, and a fax is news when last seen unfinished or completed
 * by cupsd after the follower was made. Resend and Cancel run off the thread and end in Acted,
 * which forces a fresh look.
 */
#include "faxservice/desk/fax_follower.h"

#include <algorithm>

#include "common/component_error.h"
#include "faxservice/desk/off_thread.h"

namespace tamberlo::fax {

// What one look saw; made off the window's thread.
struct FaxFollower::Look {
  // The look's place in the sequence counted by looks_; Take compares it with firstFreshLook_.
  int number = 0;
  // False when cupsd could not list the faxes; Take then keeps the previous faxes.
  bool answered = false;
  std::vector<QueuedFax> faxes;
  std::map<std::string, HylafaxJobState> serverStates;  // by HylaFAX job, as servers answered
};

namespace {

// Any other server state is asked again at the next look.
bool IsFinalAtServer(const HylafaxJobState& state) {
  return state.state == "DONE" || state.state == "FAILED";
}

QString RecipientAndNumber(const QueuedFax& fax) {
  // Falls back to the job title when no recipient was set, e.g. title "Fax to Ann" and phone "555"
  // give "Fax to Ann (555)".
  return QString::fromStdString(fax.recipient.empty() ? fax.title : fax.recipient) + " (" +
         QString::fromStdString(fax.phone) + ")";
}

}  // namespace

bool IsFinished(FaxStage stage) {
  return stage == FaxStage::Delivered || stage == FaxStage::Failed;
}

FaxFollower::FaxFollower(std::string user, QObject* parent)
    : QObject(parent), user_(std::move(user)), started_(std::time(nullptr)) {
  // The timer only starts ticking in Start.
  connect(&timer_, &QTimer::timeout, this, &FaxFollower::Poll);
}

void FaxFollower::Start() {
  timer_.start(1000);
  Poll();
}

FaxFollower::Look FaxFollower::TakeLook(Look look, const std::string& user,
                                        const std::set<std::string>& settled) {
  // On a failed listing, faxes stay empty and answered stays false.
  look.answered = IgnoringErrors([&] { look.faxes = ListFaxes(user, false); });
  for (const QueuedFax& fax : look.faxes) {
    const std::string job = HylafaxJobOf(fax).toStdString();
    // Jobs not handed to a server, and those with a final answer cached, are skipped. A server
    // that fails to answer just leaves its job out of serverStates.
    if (job.empty() || settled.count(job) != 0) continue;
    IgnoringErrors([&] {
      const HylafaxServer server = HylafaxServerOf(fax, PrintServer());
      look.serverStates[job] = QueryHylafaxJob(server.host, server.port, user, job);
    });
  }
  return look;
}

void FaxFollower::Poll() {
  // A tick while a look is out does nothing, so a slow cupsd never has two looks pending.
  if (looking_) return;
  looking_ = true;
  Look look;
  look.number = ++looks_;
  // The worker gets its own copy of the settled jobs, since finalServerStates_ changes on the
  // window's thread.
  std::set<std::string> settled;
  for (const auto& entry : finalServerStates_) settled.insert(entry.first);
  RunOffThread(
      this,
      [look = std::move(look), user = user_, settled = std::move(settled)]() mutable {
        return TakeLook(std::move(look), user, settled);
      },
      [this](const Look& seen) { Take(seen); });
}

const FollowedFax* FaxFollower::Find(int job) const {
  const auto fax = std::find_if(faxes_.begin(), faxes_.end(), [job](const FollowedFax& followed) {
    return followed.fax.id == job;
  });
  // The pointer stays valid only until the next answered look replaces faxes_.
  return fax != faxes_.end() ? &*fax : nullptr;
}

std::optional<HylafaxJobState> FaxFollower::ServerStateOf(const QueuedFax& fax,
                                                          const Look& look) const {
  const std::string job = HylafaxJobOf(fax).toStdString();
  // A cached final answer wins over anything the current look carries.
  if (const auto known = finalServerStates_.find(job); known != finalServerStates_.end())
    return known->second;
  if (const auto answered = look.serverStates.find(job); answered != look.serverStates.end())
    return answered->second;
  return std::nullopt;
}

void FaxFollower::Take(const Look& look) {
  looking_ = false;
  // A stale look is dropped and a new one started at once, without marking Looked() or emitting
  // looked().
  if (look.number < firstFreshLook_) return Poll();
  looked_ = true;
  // faxes_ and stages_ are left untouched, but looked() still fires so views waiting on the first
  // look can show that nothing came back.
  if (!look.answered) {
    emit looked();
    return;
  }
  for (const auto& [job, state] : look.serverStates)
    if (IsFinalAtServer(state)) finalServerStates_[job] = state;
  std::vector<FollowedFax> seen;
  std::vector<FollowedFax> finished;
  for (const QueuedFax& fax : look.faxes) {
    const FaxProgress progress = ProgressOf(fax, ServerStateOf(fax, look));
    seen.push_back({fax, progress});
    const auto before = stages_.find(fax.id);
    // A fax may go from queued to done between two looks: then cupsd's time tells it is new.
    const bool news =
        before != stages_.end() ? !IsFinished(before->second) : fax.completed >= started_;
    if (news && IsFinished(progress.stage)) finished.push_back(seen.back());
    // Stages are recorded for every fax, news or not, so the next look compares against this one.
    stages_[fax.id] = progress.stage;
  }
  // Faxes missing from this look drop out of Faxes(), but their stages stay remembered.
  faxes_ = std::move(seen);
  // looked() fires before the finish signals, so their listeners already find the fax in Faxes().
  emit looked();
  for (const FollowedFax& done : finished) {
    const QString to = RecipientAndNumber(done.fax);
    emit faxFinished(done.fax.id, done.progress.stage, done.progress.words, to);
    // A finished resend leaves resent_ either way; only a failure is reported as failing again.
    if (resent_.erase(done.fax.id) != 0 && done.progress.stage == FaxStage::Failed)
      emit failedAgain(done.fax.id, done.progress.words, to);
  }
}

void FaxFollower::Resend(int job) {
  AttemptOffThread(
      this, [job, user = user_] { ResendFax(job, user); },
      [this, job](const QString& problem) { Acted(job, problem, true); });
}

void FaxFollower::Cancel(int job) {
  const FollowedFax* followed = Find(job);
  if (followed == nullptr) return;
  AttemptOffThread(
      this,
      [fax = followed->fax, user = user_] {
        // No HylaFAX job means the fax has not reached a server, so cupsd cancels it.
        if (HylafaxJobOf(fax).isEmpty())
          CancelFax(fax.id, user);
        else
          CancelAtServer(fax, user);
      },
      [this, job](const QString& problem) { Acted(job, problem, false); });
}

void FaxFollower::Acted(int job, const QString& problem, bool resent) {
  // Only failures are reported; success shows up in the next look.
  if (!problem.isEmpty()) emit actionFailed(problem);
  if (problem.isEmpty() && resent) {
    resent_.insert(job);
    // On its way again: failing before the next look is news too.
    stages_[job] = FaxStage::Queued;
  }
  // A look already out may have started before the action took effect.
  firstFreshLook_ = looks_ + 1;
  // If a look is still out, this Poll does nothing. That look is then stale, and Take starts the
  // fresh one when it comes back.
  Poll();
}

}  // namespace tamberlo::fax
