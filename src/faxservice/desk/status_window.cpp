/*
 * Shows the user's faxes through a FaxFollower the window owns. Each time the follower signals
 * that it looked, Redraw rebuilds every row from Faxes(), keeps the selection by the job id stored
 * in each row, and refreshes the buttons and the detail line. The buttons look the selected fax up
 * again with Find(SelectedJob()) and hand the work to the follower, whose failures show in the
 * problem label. ShowBesideWaitingFaxes waits for the first look before it decides where the
 * window goes. NotifyDesktop sends a desktop notification over the session D-Bus.
 */
#include "faxservice/desk/status_window.h"

#include <algorithm>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDateTime>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "faxservice/desk/address_window.h"

namespace tamberlo::fax {
namespace {

// Column indexes in the order of the header labels set in the constructor.
enum Column { kRecipient, kNumber, kPages, kTime, kState };

// Room left between a window placed at a screen edge and the edge, for the frame.
constexpr int kScreenMargin = 16;

// A fax without a recipient is shown by its title.
QString RecipientOf(const QueuedFax& fax) {
  return QString::fromStdString(fax.recipient.empty() ? fax.title : fax.recipient);
}

}  // namespace

StatusWindow::StatusWindow(std::string user, QWidget* parent)
    : QWidget(parent), follower_(new FaxFollower(std::move(user), this)) {
  setObjectName("statusWindow");
  setWindowTitle(tr("Fax: your faxes"));
  auto* layout = new QVBoxLayout(this);
  faxes_ = new QTreeWidget(this);
  faxes_->setObjectName("faxes");
  faxes_->setAccessibleName("Your faxes");
  faxes_->setRootIsDecorated(false);
  faxes_->setWordWrap(true);
  faxes_->setHeaderLabels({tr("Recipient"), tr("Number"), tr("Pages"), tr("Time"), tr("State")});
  faxes_->header()->setStretchLastSection(true);
  // The state column is left out: as the last section it stretches over the remaining width.
  for (int column : {kRecipient, kNumber, kPages, kTime})
    faxes_->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  auto* label = new QLabel(tr("Your &faxes, newest first:"), this);
  label->setBuddy(faxes_);
  layout->addWidget(label);
  layout->addWidget(faxes_, 1);
  // The selected fax's state whole: the column cuts a long reason short.
  detail_ = new QLabel(this);
  detail_->setObjectName("detail");
  detail_->setWordWrap(true);
  detail_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(detail_);

  auto* buttons = new QHBoxLayout;
  resend_ = new QPushButton(tr("&Resend"), this);
  resend_->setObjectName("resend");
  cancel_ = new QPushButton(tr("Cancel &waiting fax"), this);
  cancel_->setObjectName("cancelWaiting");
  address_ = new QPushButton(tr("&Address..."), this);
  address_->setObjectName("address");
  open_ = new QPushButton(tr("&Open pages"), this);
  open_->setObjectName("openPages");
  auto* close = new QPushButton(tr("&Close"), this);
  for (QPushButton* button : {address_, resend_, cancel_, open_}) buttons->addWidget(button);
  buttons->addStretch(1);
  buttons->addWidget(close);
  layout->addLayout(buttons);
  problem_ = new QLabel(this);
  problem_->setObjectName("problem");
  problem_->setWordWrap(true);
  layout->addWidget(problem_);

  connect(resend_, &QPushButton::clicked, this, &StatusWindow::Resend);
  connect(cancel_, &QPushButton::clicked, this, &StatusWindow::ConfirmCancelWaiting);
  connect(address_, &QPushButton::clicked, this, &StatusWindow::Address);
  connect(open_, &QPushButton::clicked, this, &StatusWindow::OpenPages);
  connect(close, &QPushButton::clicked, this, &QWidget::close);
  connect(faxes_, &QTreeWidget::currentItemChanged, this, &StatusWindow::UpdateButtons);
  connect(faxes_, &QTreeWidget::currentItemChanged, this, &StatusWindow::ShowDetail);
  connect(follower_, &FaxFollower::looked, this, &StatusWindow::Redraw);
  connect(follower_, &FaxFollower::failedAgain, this,
          [this](int, const QString& words, const QString& to) { TellFailedAgain(to, words); });
  connect(follower_, &FaxFollower::actionFailed, problem_, &QLabel::setText);
  resize(760, 420);
  // Started only after the connections are made, so no signal of the follower goes unheard.
  follower_->Start();
}

void StatusWindow::Redraw() {
  // Saved as a job id before clear() deletes the items; it is 0 when nothing is selected.
  const int selected = SelectedJob();
  faxes_->clear();
  for (const FollowedFax& followed : follower_->Faxes()) {
    Show(followed);
    if (followed.fax.id == selected)
      faxes_->setCurrentItem(faxes_->topLevelItem(faxes_->topLevelItemCount() - 1));
  }
  UpdateButtons();
  ShowDetail();
}

void StatusWindow::ShowDetail() {
  const QTreeWidgetItem* item = faxes_->currentItem();
  if (item == nullptr) return detail_->clear();
  const QString number = item->text(kNumber);
  detail_->setText(item->text(kRecipient) + (number.isEmpty() ? "" : " (" + number + ")") + ": " +
                   item->text(kState));
}

bool StatusWindow::AFaxIsToBeAddressed() const {
  const std::vector<FollowedFax>& faxes = follower_->Faxes();
  return std::any_of(faxes.begin(), faxes.end(), [](const FollowedFax& followed) {
    const FaxStage stage = followed.progress.stage;
    // A fax with no number that is neither finished nor canceled still waits to be addressed.
    return followed.fax.phone.empty() && !IsFinished(stage) && stage != FaxStage::Canceled;
  });
}

void StatusWindow::ShowBesideWaitingFaxes() {
  // Before the first look the list is empty, so the call is made again on the next looked signal;
  // the single-shot connection then drops itself.
  if (!follower_->Looked()) {
    connect(follower_, &FaxFollower::looked, this, &StatusWindow::ShowBesideWaitingFaxes,
            Qt::SingleShotConnection);
    return;
  }
  if (!AFaxIsToBeAddressed()) {
    show();
    raise();
    activateWindow();
    return;
  }
  // Taken before show(), so the window that had the focus can get it back.
  QWidget* const needing = QApplication::activeWindow();
  setAttribute(Qt::WA_ShowWithoutActivating);
  const QRect screen = this->screen()->availableGeometry();
  // Beside the addressing window, which opens at the left edge, when the screen has the room;
  // else beneath it.
  const int room = screen.width() - AddressWindow::kSize.width() - 3 * kScreenMargin;
  const bool beside = room >= minimumSizeHint().width();
  // The width is only ever shrunk to the room, never grown.
  if (beside) resize(std::min(width(), room), height());
  // The top-right corner, a margin in from the right and top edges.
  move(screen.right() - width() - kScreenMargin, screen.top() + kScreenMargin);
  show();
  // Lowered so that the addressing window it lies beneath stays on top.
  if (!beside) lower();
  // Some platforms activate every window shown: the window that had the person keeps them.
  if (needing != nullptr) needing->activateWindow();
}

void StatusWindow::Show(const FollowedFax& followed) {
  const QueuedFax& fax = followed.fax;
  const FaxProgress& progress = followed.progress;
  const QString recipient = RecipientOf(fax);
  const int count = PagesOf(fax);
  // An unknown or zero page count leaves the cell empty.
  const QString pages = count > 0 ? QString::number(count) : QString();
  const QString time =
      QDateTime::fromSecsSinceEpoch(fax.created).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
  auto* item = new QTreeWidgetItem(
      faxes_, {recipient, QString::fromStdString(fax.phone), pages, time, progress.words});
  // SelectedJob and Redraw read the job id back from here.
  item->setData(0, Qt::UserRole, fax.id);
  item->setToolTip(kState, progress.words);
}

int StatusWindow::SelectedJob() const {
  const QTreeWidgetItem* item = faxes_->currentItem();
  return item != nullptr ? item->data(0, Qt::UserRole).toInt() : 0;
}

void StatusWindow::UpdateButtons() {
  const FollowedFax* fax = follower_->Find(SelectedJob());
  const bool known = fax != nullptr;
  // An unknown fax counts as Canceled, which none of the button tests accept, so every button is
  // disabled.
  const FaxStage stage = known ? fax->progress.stage : FaxStage::Canceled;
  // Only a failed fax that has no HylaFAX job can be resent.
  resend_->setEnabled(known && stage == FaxStage::Failed && HylafaxJobOf(fax->fax).isEmpty());
  // A fax queued at a HylaFAX server is canceled there.
  cancel_->setEnabled(known && (stage == FaxStage::WaitingForNumber || stage == FaxStage::Queued ||
                                stage == FaxStage::Retrying));
  address_->setEnabled(known && stage == FaxStage::WaitingForNumber);
  // Enabled only when the fax names a delivered file, so OpenPages is not reached with an empty
  // path.
  open_->setEnabled(known && !DeliveredFileOf(fax->fax).isEmpty());
}

void StatusWindow::Address() {
  const FollowedFax* fax = follower_->Find(SelectedJob());
  if (fax == nullptr) return;
  AddressWindow* window = AddressWindow::ForHeldFax(fax->fax);
  // When the addressing window is done, the follower polls at once, so the list shows the new
  // state without waiting for the next look.
  connect(window, &AddressWindow::done, follower_, &FaxFollower::Poll);
  window->show();
  window->raise();
  window->activateWindow();
}

void StatusWindow::Resend() {
  problem_->clear();
  follower_->Resend(SelectedJob());
}

void StatusWindow::TellFailedAgain(const QString& to, const QString& words) {
  auto* box = new QMessageBox(QMessageBox::Warning, tr("Fax failed again"),
                              tr("The fax to %1 was sent again and failed again.").arg(to),
                              QMessageBox::Ok, this);
  box->setObjectName("failedAgain");
  box->setInformativeText(words);
  // Deleted on close; open() shows it without blocking this method.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

void StatusWindow::ConfirmCancelWaiting() {
  const QTreeWidgetItem* item = faxes_->currentItem();
  if (item == nullptr) return;
  // The job is taken now, while the selection is the fax the question names.
  const int job = SelectedJob();
  auto* box =
      new QMessageBox(QMessageBox::Question, tr("Cancel fax"),
                      tr("Cancel the fax to %1? It will not be sent.").arg(item->text(kRecipient)),
                      QMessageBox::Yes | QMessageBox::No, this);
  box->setObjectName("confirmCancel");
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setDefaultButton(QMessageBox::No);
  // The list is redrawn every second; the answer is for the fax it was asked of.
  connect(box, &QMessageBox::finished, this, [this, job](int answer) {
    // A No, a closed box, or a selection moved to another fax while the box was open cancels
    // nothing.
    if (answer != QMessageBox::Yes || SelectedJob() != job) return;
    problem_->clear();
    follower_->Cancel(job);
  });
  box->open();
}

void StatusWindow::OpenPages() {
  const FollowedFax* fax = follower_->Find(SelectedJob());
  if (fax == nullptr) return;
  const QString file = DeliveredFileOf(fax->fax);
  problem_->clear();
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(file)))
    problem_->setText(tr("No program on this desktop opens %1.").arg(file));
}

void NotifyDesktop(const QString& summary, const QString& body) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  QDBusInterface notifications("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                               "org.freedesktop.Notifications", bus);
  if (!notifications.isValid()) return;
  // Notification spec arguments: the app name, replaces-id 0 for a new notification, no icon,
  // summary, body, no actions, no hints, and -1 for the server's default timeout. The reply is not
  // awaited.
  notifications.asyncCall("Notify", QStringLiteral("Fax"), 0u, QString(), summary, body,
                          QStringList(), QVariantMap(), -1);
}

}  // namespace tamberlo::fax
