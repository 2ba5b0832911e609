#pragma once

#include <QWidget>
#include <string>

#include "faxservice/desk/fax_follower.h"

class QLabel;
class QPushButton;
class QTreeWidget;

namespace tamberlo::fax {

// The user's faxes, newest first, with their state in words, followed as they go: a view of a
// FaxFollower of its own. Resends a failed fax, cancels a waiting one, addresses one that waits
// for its number (its window may have been closed unanswered), opens the pages a fax was
// delivered as.
class StatusWindow : public QWidget {
  Q_OBJECT

 public:
  explicit StatusWindow(std::string user, QWidget* parent = nullptr);
  // The faxes it shows, as it follows them.
  FaxFollower& Follower() const { return *follower_; }
  // Shows the list once the faxes have been looked at. While a fax is still to be addressed, its
  // addressing window (the watcher's, maybe in another process) needs the person: the list then
  // opens without the focus at the screen's right edge, beside that window, or beneath it when
  // the screen is too narrow.
  void ShowBesideWaitingFaxes();

 private:
  void Redraw();
  void Show(const FollowedFax& followed);
  void UpdateButtons();
  void ShowDetail();
  bool AFaxIsToBeAddressed() const;
  void TellFailedAgain(const QString& to, const QString& words);
  void ConfirmCancelWaiting();
  int SelectedJob() const;
  void Resend();
  void Address();
  void OpenPages();

  FaxFollower* follower_ = nullptr;
  QTreeWidget* faxes_ = nullptr;
  QPushButton* resend_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* address_ = nullptr;
  QPushButton* open_ = nullptr;
  QLabel* detail_ = nullptr;
  QLabel* problem_ = nullptr;
};

// Shows a desktop notification; does nothing without a session bus or notification service.
void NotifyDesktop(const QString& summary, const QString& body);

}  // namespace tamberlo::fax
