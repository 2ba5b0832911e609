#include "faxservice/desk/address_window.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QVBoxLayout>

#include "faxservice/pages/cover_page.h"
#include "faxservice/desk/off_thread.h"
#include "faxservice/desk/held_fax_watch.h"
#include "faxservice/desk/preview_maker.h"

namespace tamberlo::fax {
namespace {

// The largest printed document read for its preview.
constexpr std::size_t kMostDocumentBytes = 64 << 20;
constexpr int kThumbnailWidth = 180;
// Room left between a window placed at a screen edge and the edge, for the frame.
constexpr int kScreenMargin = 16;

QString PagesInWords(int pages) {
  return pages == 1 ? AddressWindow::tr("1 page") : AddressWindow::tr("%1 pages").arg(pages);
}

// Says which printed fax this is: when, how long, and its title when a program gave it one
// of its own (the wizard's faxes are all called "Fax").
QString PrintedFaxTitle(const QueuedFax& fax, int pages) {
  QString title = AddressWindow::tr("Fax: address the fax printed at %1")
                      .arg(QDateTime::fromSecsSinceEpoch(fax.created).toString("HH:mm"));
  if (pages > 0) title += ", " + PagesInWords(pages);
  const QString name = QString::fromStdString(fax.title).trimmed();
  if (!name.isEmpty() && name != "Fax") title += " (" + name + ")";
  return title;
}

}  // namespace

AddressWindow::AddressWindow(const QueuedFax& fax) : fax_(fax) {
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName("addressWindow");
  fields_ = new AddressFields(this);
  connect(fields_, &AddressFields::sendPressed, this, &AddressWindow::Send);
  connect(fields_, &AddressFields::cancelPressed, this, &AddressWindow::ConfirmCancel);
  BuildPreview();
  setWindowTitle(PrintedFaxTitle(fax, fax.pages));
}

AddressWindow* AddressWindow::ForHeldFax(const QueuedFax& fax) {
  auto* window = new AddressWindow(fax);
  // Read and drawn away from the window's thread, the drawing by a process of its own: the
  // window answers meanwhile, whatever the document or cupsd does.
  auto* maker = new PreviewMaker(window);
  connect(maker, &PreviewMaker::made, window, &AddressWindow::ShowPreview);
  connect(maker, &PreviewMaker::failed, window, &AddressWindow::ShowNoPreview);
  maker->StartForJob(fax.id, fax.owner, kMostDocumentBytes);
  return window;
}

void AddressWindow::BuildPreview() {
  auto* preview = new QVBoxLayout;
  picture_ = new QLabel(tr("Making the preview..."), this);
  picture_->setObjectName("thumbnail");
  // A reason may come from the document's reader: shown as it is, never as markup.
  picture_->setTextFormat(Qt::PlainText);
  picture_->setWordWrap(true);
  picture_->setMaximumWidth(kThumbnailWidth + 10);
  pageCount_ =
      WrappingLabel(fax_.pages > 0 ? PagesInWords(fax_.pages) : tr("Counting pages..."), this);
  pageCount_->setObjectName("pageCount");
  preview->addWidget(picture_);
  preview->addWidget(pageCount_);
  preview->addStretch(1);
  fields_->Top()->insertLayout(0, preview);
}

void AddressWindow::ShowPreview(const FaxSheets& sheets) {
  const QPixmap page = QPixmap::fromImage(
      sheets.pages.front().scaledToWidth(kThumbnailWidth, Qt::SmoothTransformation));
  // The window is up by now, laid out for the words that waited here: it makes room anew.
  picture_->setWordWrap(false);
  picture_->setMinimumSize(page.size());
  picture_->setPixmap(page);
  picture_->setAccessibleName(tr("First page"));
  pageCount_->setText(PagesInWords(sheets.pageCount));
  setWindowTitle(PrintedFaxTitle(fax_, sheets.pageCount));
}

void AddressWindow::ShowNoPreview(const QString& why) {
  picture_->setText(tr("No preview: %1").arg(why));
  pageCount_->setText(fax_.pages > 0 ? PagesInWords(fax_.pages) : tr("Page count unknown"));
}

// The note goes with the printed fax: the backend draws it as the fax's first page.
void AddressWindow::Send(const std::string& number) {
  const std::string note = fields_->Note().toStdString();
  if (note.size() > kMaxCoverNoteBytes)
    return fields_->Report(
        tr("The cover note is too long: a printed fax's cover takes at most %1 bytes "
           "of text, this note has %2.")
            .arg(kMaxCoverNoteBytes)
            .arg(note.size()));
  if (const std::string bad = FirstUndrawable(note); !bad.empty())
    return fields_->Report(
        tr("The cover page cannot show \"%1\" of the cover note: a printed fax's cover "
           "shows Western European letters only.")
            .arg(QString::fromStdString(bad)));
  fields_->SetWaiting(true);
  AttemptOffThread(
      this,
      [job = fax_.id, owner = fax_.owner, number, recipient = fields_->Recipient(), note] {
        AddressFax(job, owner, number, recipient, note);
      },
      [this, number](const QString& problem) {
        fields_->SetWaiting(false);
        if (!problem.isEmpty()) return fields_->Report(problem);
        fields_->RememberRecipient(number);
        Finish();
      });
}

void AddressWindow::ConfirmCancel() {
  auto* box = new QMessageBox(QMessageBox::Question, tr("Cancel fax"),
                              tr("Cancel this fax? It will not be sent."),
                              QMessageBox::Yes | QMessageBox::No, this);
  box->setObjectName("confirmCancel");
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setDefaultButton(QMessageBox::No);
  connect(box, &QMessageBox::finished, this, [this](int answer) {
    if (answer != QMessageBox::Yes) return;
    fields_->SetWaiting(true);
    AttemptOffThread(
        this, [job = fax_.id, owner = fax_.owner] { CancelFax(job, owner); },
        [this](const QString& problem) {
          fields_->SetWaiting(false);
          if (!problem.isEmpty()) return fields_->Report(problem);
          Finish();
        });
  });
  box->open();
}

void AddressWindow::Finish() {
  emit done();
  close();
}

void AddressEachWaitingFax(HeldFaxWatch& watch) {
  QObject::connect(&watch, &HeldFaxWatch::faxWaiting, [](const QueuedFax& fax) {
    AddressWindow* window = AddressWindow::ForHeldFax(fax);
    // At the screen's left edge: the list of faxes opens at its right one.
    const QRect screen = window->screen()->availableGeometry();
    window->move(screen.left() + kScreenMargin, screen.top() + kScreenMargin);
    window->show();
    window->raise();
    window->activateWindow();
  });
}

}  // namespace tamberlo::fax
