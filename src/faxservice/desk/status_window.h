#pragma once

#include <QTimer>
#include <QWidget>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "faxservice/desk/fax_jobs.h"
#include "faxservice/desk/fax_status.h"

class QLabel;
class QPushButton;
class QTreeWidget;

namespace tamberlo::fax {

// The user's faxes, newest first, with their state in words, followed as they go; resends a
// failed fax, cancels a waiting one, addresses one that waits for its number (its window may
// have been closed unanswered), opens the pages a fax was delivered as.
class StatusWindow : public QWidget {
  Q_OBJECT

 public:
  explicit StatusWindow(std::string user, QWidget* parent = nullptr);
  // Asks cupsd (and the fax servers) again; the window does so every second while shown.
  void Refresh();
  // Shows the list. While a fax is still to be addressed, its addressing window (the watcher's,
  // maybe in another process) needs the person: the list then opens without the focus at the
  // screen's right edge, beside that window, or beneath it when the screen is too narrow.
  void ShowBesideWaitingFaxes();

 signals:
  // A fax has been delivered or has failed since the window was made: seen on its way before,
  // or done by cupsd since then. `to` names the recipient and number.
  void faxFinished(int job, tamberlo::fax::FaxStage stage, const QString& words,
                   const QString& to);

 private:
  std::optional<HylafaxJobState> ServerState(const QueuedFax& fax);
  void Show(const QueuedFax& fax, const FaxProgress& progress);
  void UpdateButtons();
  void ShowDetail();
  bool AFaxIsToBeAddressed() const;
  void TellFailedAgain(int job, FaxStage stage, const QString& words, const QString& to);
  void ConfirmCancelWaiting();
  int SelectedJob() const;
  void Resend();
  void CancelWaiting();  // once asked
  void Address();
  void OpenPages();

  std::string user_;
  std::time_t started_;
  QTimer timer_;
  QTreeWidget* faxes_ = nullptr;
  QPushButton* resend_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* address_ = nullptr;
  QPushButton* open_ = nullptr;
  QLabel* detail_ = nullptr;
  QLabel* problem_ = nullptr;
  std::map<int, QueuedFax> shown_;
  std::map<int, FaxStage> stages_;
  std::set<int> resent_;  // sent again from here, until they are done
  // A server's answer once it is final (delivered or failed) is not asked again.
  std::map<std::string, HylafaxJobState> finalServerStates_;
};

// Shows a desktop notification; does nothing without a session bus or notification service.
void NotifyDesktop(const QString& summary, const QString& body);

}  // namespace tamberlo::fax
