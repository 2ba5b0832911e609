/*
 * Writes a new fax and prints it. The attachment list and its buttons are slotted into the column
 * of the shared address fields. The wizard's unsent scans are offered unticked, and files the user
 * picks are added ticked. On Send, each ticked attachment is decoded to fax pages in list order,
 * and a cover page that counts them all goes first. Off the window's thread, the pages become a
 * PDF in a temporary directory, which is printed to the first fax queue. Only when that succeeds
 * are the sent scans deleted, the number remembered and the window closed; otherwise the problem
 * shows in the fields and everything stays as it was.
 */
#include "faxservice/desk/compose_window.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "common/component_error.h"
#include "faxservice/fax_errors.h"
#include "faxservice/desk/address_fields.h"
#include "faxservice/desk/off_thread.h"
#include "faxservice/desk/cover_image.h"
#include "faxservice/desk/fax_jobs.h"
#include "faxservice/desk/fax_pdf.h"
#include "faxservice/desk/fax_sheets.h"

namespace tamberlo::fax {
namespace {

// Pages decoded of each attachment at most: the fax is bounded, however large the files.
constexpr int kMostPages = 200;
// Marks the attachments that are the wizard's unsent scans.
constexpr int kUnsentRole = Qt::UserRole + 1;

}  // namespace

ComposeWindow::ComposeWindow(const QStringList& unsent) {
  // Both a successful send and Cancel end in close(), which destroys the window, so no one may
  // keep its pointer past that.
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName("composeWindow");
  fields_ = new AddressFields(this);
  connect(fields_, &AddressFields::sendPressed, this, &ComposeWindow::Send);
  connect(fields_, &AddressFields::cancelPressed, this, &ComposeWindow::close);
  // BuildAttachments inserts into the fields' column, so the fields must exist first.
  BuildAttachments(unsent);
  setWindowTitle(tr("Fax: write a new fax"));
}

void ComposeWindow::BuildAttachments(const QStringList& unsent) {
  attachments_ = new QListWidget(this);
  attachments_->setObjectName("attachments");
  attachments_->setAccessibleName("Attached files");
  // Each scan is labelled by its file's modification time and keeps its path under Qt::UserRole.
  // It starts unticked, so it is sent only if the user ticks it.
  for (const QString& scan : unsent) {
    auto* item = new QListWidgetItem(
        tr("Unsent scan of %1").arg(QFileInfo(scan).lastModified().toString("yyyy-MM-dd HH:mm")),
        attachments_);
    item->setData(Qt::UserRole, scan);
    // This flag is how Send later tells which sent files to delete: only these scans, never files
    // the user attached.
    item->setData(kUnsentRole, true);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }
  auto* label = new QLabel(tr("Attached &files (ticked ones are sent):"), this);
  label->setBuddy(attachments_);
  auto* attach = new QPushButton(tr("&Attach files..."), this);
  attach->setObjectName("attach");
  connect(attach, &QPushButton::clicked, this, &ComposeWindow::Attach);
  auto* status = new QPushButton(tr("Your fa&xes..."), this);
  status->setObjectName("showFaxes");
  connect(status, &QPushButton::clicked, this, &ComposeWindow::statusWanted);
  // Below the fields, above the problem line.
  QVBoxLayout* column = fields_->Column();
  // Each insert shifts the later items down, so the label, the list and the button row land one
  // after another in this order.
  column->insertWidget(1, label);
  column->insertWidget(2, attachments_);
  auto* row = new QHBoxLayout;
  row->addWidget(attach);
  row->addWidget(status);
  row->addStretch(1);
  column->insertLayout(3, row);
}

void ComposeWindow::Attach() {
  // A cancelled dialog returns an empty list, which adds nothing.
  AttachFiles(QFileDialog::getOpenFileNames(this, tr("Attach files to the fax"), QDir::homePath(),
                                            tr("Documents (*.pdf *.tif *.tiff)")));
}

void ComposeWindow::AttachFiles(const QStringList& files) {
  for (const QString& file : files) {
    auto* item = new QListWidgetItem(QFileInfo(file).fileName(), attachments_);
    item->setData(Qt::UserRole, file);
    item->setToolTip(file);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Checked);
  }
}

// A failure in any ticked attachment stops the whole send before anything is printed, and its
// reason goes to the fields.
void ComposeWindow::Send(const std::string& number) {
  const auto report = [this](const QString& problem) { fields_->Report(problem); };
  std::vector<QImage> pages;
  QStringList sentScans;
  for (int row = 0; row < attachments_->count(); ++row) {
    const QListWidgetItem* item = attachments_->item(row);
    if (item->checkState() != Qt::Checked) continue;
    const QString file = item->data(Qt::UserRole).toString();
    FaxSheets sheets;
    // Reading is bounded by kMostPages. The page count check below refuses a longer file instead
    // of sending it cut short.
    if (!Attempt([&] { sheets = ReadFaxSheetsOfFile(file, kMostPages); }, report)) return;
    if (sheets.pageCount > kMostPages)
      return fields_->Report(tr("%1 has more than %2 pages.").arg(file).arg(kMostPages));
    pages.insert(pages.end(), sheets.pages.begin(), sheets.pages.end());
    // Only ticked unsent scans are collected, so unticked ones survive the send.
    if (item->data(kUnsentRole).toBool()) sentScans << file;
  }
  const std::string user = CurrentUser();
  // The count includes the cover itself: ticked attachments of 3 and 4 pages give 8. With nothing
  // ticked, the fax is the cover alone and says 1.
  const CoverText text{fields_->RecipientText().trimmed(), QString::fromStdString(number),
                       QString::fromStdString(user), fields_->Note(),
                       static_cast<int>(pages.size()) + 1};
  // The cover goes in front only after the count, so it is never counted twice.
  pages.insert(pages.begin(), RenderCoverPage(text));
  // The done callback clears the waiting state on both outcomes.
  fields_->SetWaiting(true);
  AttemptOffThread(
      this,
      [pages = std::move(pages), user, number, recipient = fields_->Recipient()] {
        // The directory and fax.pdf are removed when this work returns, after PrintFax has handed
        // the file to cupsd.
        const QTemporaryDir dir;
        const QString pdf = dir.filePath("fax.pdf");
        WriteFaxPdf(pages, pdf);
        // Queues are looked up at send time and the first in cupsd's order is used.
        const std::vector<std::string> queues = FaxQueues();
        // Thrown as a ComponentError so its message reaches the done callback as the problem.
        if (queues.empty()) throw ComponentError(faxerr::kLocalFailure, "There is no fax printer.");
        PrintFax(queues.front(), pdf.toStdString(), user, number, recipient);
      },
      [this, number, sentScans](const QString& problem) {
        fields_->SetWaiting(false);
        // An empty problem is treated as success.
        if (!problem.isEmpty()) return fields_->Report(problem);
        // The scans are on their way now; the wizard kept them only until they were.
        for (const QString& scan : sentScans) QFile::remove(scan);
        // The number is remembered only once the fax was actually taken.
        fields_->RememberRecipient(number);
        close();
      });
}

}  // namespace tamberlo::fax
