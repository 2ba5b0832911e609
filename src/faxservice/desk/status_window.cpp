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

#include "common/component_error.h"
#include "faxservice/desk/address_window.h"
#include "faxservice/desk/attempt.h"

namespace tamberlo::fax {
namespace {

enum Column { kRecipient, kNumber, kPages, kTime, kState };

// Room left between a window placed at a screen edge and the edge, for the frame.
constexpr int kScreenMargin = 16;

bool IsFinal(FaxStage stage) { return stage == FaxStage::Delivered || stage == FaxStage::Failed; }

QString RecipientOf(const QueuedFax& fax) {
  return QString::fromStdString(fax.recipient.empty() ? fax.title : fax.recipient);
}

}  // namespace

StatusWindow::StatusWindow(std::string user, QWidget* parent)
    : QWidget(parent), user_(std::move(user)), started_(std::time(nullptr)) {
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
  connect(this, &StatusWindow::faxFinished, this, &StatusWindow::TellFailedAgain);
  connect(&timer_, &QTimer::timeout, this, &StatusWindow::Refresh);
  timer_.start(1000);
  resize(760, 420);
  Refresh();
}

std::optional<HylafaxJobState> StatusWindow::ServerState(const QueuedFax& fax) {
  const std::string job = HylafaxJobOf(fax).toStdString();
  if (job.empty()) return std::nullopt;
  if (auto known = finalServerStates_.find(job); known != finalServerStates_.end())
    return known->second;
  std::optional<HylafaxJobState> state;
  IgnoringErrors([&] {
    const HylafaxServer server = HylafaxServerOf(fax, PrintServer());
    state = QueryHylafaxJob(server.host, server.port, user_, job);
  });
  if (state && (state->state == "DONE" || state->state == "FAILED"))
    finalServerStates_[job] = *state;
  return state;
}

void StatusWindow::Refresh() {
  std::vector<QueuedFax> faxes;
  if (!IgnoringErrors([&] { faxes = ListFaxes(user_, false); })) return;
  const int selected = SelectedJob();
  faxes_->clear();
  shown_.clear();
  for (const QueuedFax& fax : faxes) {
    const FaxProgress progress = ProgressOf(fax, ServerState(fax));
    Show(fax, progress);
    const auto before = stages_.find(fax.id);
    // A fax may go from queued to done between two looks: then cupsd's time tells it is new.
    const bool news =
        before != stages_.end() ? !IsFinal(before->second) : fax.completed >= started_;
    if (news && IsFinal(progress.stage))
      emit faxFinished(fax.id, progress.stage, progress.words,
                       RecipientOf(fax) + " (" + QString::fromStdString(fax.phone) + ")");
    stages_[fax.id] = progress.stage;
    if (fax.id == selected)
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
  return std::any_of(shown_.begin(), shown_.end(), [this](const auto& entry) {
    const FaxStage stage = stages_.at(entry.first);
    return entry.second.phone.empty() && !IsFinal(stage) && stage != FaxStage::Canceled;
  });
}

void StatusWindow::ShowBesideWaitingFaxes() {
  if (!AFaxIsToBeAddressed()) {
    show();
    raise();
    activateWindow();
    return;
  }
  QWidget* const needing = QApplication::activeWindow();
  setAttribute(Qt::WA_ShowWithoutActivating);
  const QRect screen = this->screen()->availableGeometry();
  // Beside the addressing window, which opens at the left edge, when the screen has the room;
  // else beneath it.
  const int room = screen.width() - AddressWindow::kSize.width() - 3 * kScreenMargin;
  const bool beside = room >= minimumSizeHint().width();
  if (beside) resize(std::min(width(), room), height());
  move(screen.right() - width() - kScreenMargin, screen.top() + kScreenMargin);
  show();
  if (!beside) lower();
  // Some platforms activate every window shown: the window that had the person keeps them.
  if (needing != nullptr) needing->activateWindow();
}

void StatusWindow::Show(const QueuedFax& fax, const FaxProgress& progress) {
  shown_[fax.id] = fax;
  const QString recipient = RecipientOf(fax);
  const int count = PagesOf(fax);
  const QString pages = count > 0 ? QString::number(count) : QString();
  const QString time =
      QDateTime::fromSecsSinceEpoch(fax.created).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
  auto* item = new QTreeWidgetItem(
      faxes_, {recipient, QString::fromStdString(fax.phone), pages, time, progress.words});
  item->setData(0, Qt::UserRole, fax.id);
  item->setToolTip(kState, progress.words);
}

int StatusWindow::SelectedJob() const {
  const QTreeWidgetItem* item = faxes_->currentItem();
  return item != nullptr ? item->data(0, Qt::UserRole).toInt() : 0;
}

void StatusWindow::UpdateButtons() {
  const auto fax = shown_.find(SelectedJob());
  const bool known = fax != shown_.end();
  const FaxStage stage = known ? stages_[fax->first] : FaxStage::Canceled;
  resend_->setEnabled(known && stage == FaxStage::Failed && HylafaxJobOf(fax->second).isEmpty());
  // A fax queued at a HylaFAX server is canceled there.
  cancel_->setEnabled(known && (stage == FaxStage::WaitingForNumber || stage == FaxStage::Queued ||
                                stage == FaxStage::Retrying));
  address_->setEnabled(known && stage == FaxStage::WaitingForNumber);
  open_->setEnabled(known && !DeliveredFileOf(fax->second).isEmpty());
}

void StatusWindow::Address() {
  const auto fax = shown_.find(SelectedJob());
  if (fax == shown_.end()) return;
  AddressWindow* window = AddressWindow::ForHeldFax(fax->second);
  connect(window, &AddressWindow::done, this, &StatusWindow::Refresh);
  window->show();
  window->raise();
  window->activateWindow();
}

void StatusWindow::Resend() {
  problem_->clear();
  const int job = SelectedJob();
  if (Attempt([&] { ResendFax(job, user_); }, [&](const QString& p) { problem_->setText(p); })) {
    resent_.insert(job);
    // On its way again: failing before the next look is news too.
    stages_[job] = FaxStage::Queued;
  }
  Refresh();
}

void StatusWindow::TellFailedAgain(int job, FaxStage stage, const QString& words,
                                   const QString& to) {
  if (resent_.erase(job) == 0 || stage != FaxStage::Failed) return;
  auto* box = new QMessageBox(QMessageBox::Warning, tr("Fax failed again"),
                              tr("The fax to %1 was sent again and failed again.").arg(to),
                              QMessageBox::Ok, this);
  box->setObjectName("failedAgain");
  box->setInformativeText(words);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

void StatusWindow::ConfirmCancelWaiting() {
  const QTreeWidgetItem* item = faxes_->currentItem();
  if (item == nullptr) return;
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
    if (answer == QMessageBox::Yes && SelectedJob() == job) CancelWaiting();
  });
  box->open();
}

void StatusWindow::CancelWaiting() {
  const auto selected = shown_.find(SelectedJob());
  if (selected == shown_.end()) return;
  const QueuedFax fax = selected->second;
  problem_->clear();
  Attempt(
      [&] {
        if (HylafaxJobOf(fax).isEmpty())
          CancelFax(fax.id, user_);
        else
          CancelAtServer(fax, user_);
      },
      [&](const QString& p) { problem_->setText(p); });
  Refresh();
}

void StatusWindow::OpenPages() {
  const auto fax = shown_.find(SelectedJob());
  if (fax == shown_.end()) return;
  const QString file = DeliveredFileOf(fax->second);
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
  notifications.asyncCall("Notify", QStringLiteral("Fax"), 0u, QString(), summary, body,
                          QStringList(), QVariantMap(), -1);
}

}  // namespace tamberlo::fax
