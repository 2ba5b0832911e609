#include "faxservice/desk/address_window.h"

#include <QCompleter>
#include <QDir>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "common/component_error.h"
#include "faxservice/fax_errors.h"
#include "faxservice/number/fax_number.h"
#include "faxservice/pages/cover_page.h"
#include "faxservice/desk/attempt.h"
#include "faxservice/desk/cover_image.h"
#include "faxservice/desk/fax_pdf.h"
#include "faxservice/desk/held_fax_watch.h"
#include "faxservice/desk/preview_maker.h"
#include "faxservice/desk/recipients.h"

namespace tamberlo::fax {
namespace {

// The largest printed document read for its preview.
constexpr std::size_t kMostDocumentBytes = 64 << 20;
// Pages decoded of each attachment at most: the fax is bounded, however large the files.
constexpr int kMostPages = 200;
constexpr int kThumbnailWidth = 180;
// Room left between a window placed at a screen edge and the edge, for the frame.
constexpr int kScreenMargin = 16;
// Marks the attachments that are the wizard's unsent scans.
constexpr int kUnsentRole = Qt::UserRole + 1;

QLabel* WrappingLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  return label;
}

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

std::string Text(const QLineEdit* field) { return field->text().trimmed().toStdString(); }

}  // namespace

AddressWindow::AddressWindow(const QueuedFax& fax) : fax_(fax) {
  BuildCommon();
  BuildPreview();
  setWindowTitle(PrintedFaxTitle(fax, fax.pages));
}

AddressWindow::AddressWindow(const QStringList& unsent) {
  BuildCommon();
  BuildAttachments(unsent);
  setWindowTitle(tr("Fax: write a new fax"));
}

AddressWindow* AddressWindow::ForHeldFax(const QueuedFax& fax) {
  auto* window = new AddressWindow(fax);
  // Read and drawn away from the window's thread, the drawing by a process of its own: the
  // window answers meanwhile, whatever the document does.
  auto* maker = new PreviewMaker(window);
  connect(maker, &PreviewMaker::made, window, &AddressWindow::ShowPreview);
  connect(maker, &PreviewMaker::failed, window, &AddressWindow::ShowNoPreview);
  maker->StartForJob(fax.id, fax.owner, kMostDocumentBytes);
  return window;
}

void AddressWindow::BuildCommon() {
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName("addressWindow");
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  form->setRowWrapPolicy(QFormLayout::WrapLongRows);
  recipient_ = new QLineEdit(this);
  recipient_->setObjectName("recipient");
  recipient_->setAccessibleName("Recipient name");
  recipient_->setMaxLength(80);
  auto* recipientLabel = new QLabel(tr("&Recipient name:"), this);
  recipientLabel->setBuddy(recipient_);
  form->addRow(recipientLabel, recipient_);

  number_ = new QLineEdit(this);
  number_->setObjectName("number");
  number_->setAccessibleName("Fax number");
  number_->setMaxLength(80);
  // The label has no name of its own: its text, the reason, is what assistive technology reads.
  numberProblem_ = WrappingLabel(QString(), this);
  numberProblem_->setObjectName("numberProblem");
  auto* numberLabel = new QLabel(tr("Fax &number:"), this);
  numberLabel->setBuddy(number_);
  auto* numberBox = new QVBoxLayout;
  numberBox->addWidget(number_);
  numberBox->addWidget(numberProblem_);
  form->addRow(numberLabel, numberBox);

  OfferRecipients(number_);
  OfferRecipients(recipient_);

  note_ = new QPlainTextEdit(this);
  note_->setObjectName("note");
  note_->setAccessibleName("Cover note");
  note_->setTabChangesFocus(true);
  auto* noteLabel = new QLabel(tr("C&over note:"), this);
  noteLabel->setBuddy(note_);
  form->addRow(noteLabel, note_);

  auto* top = new QHBoxLayout;
  top->setObjectName("top");
  top->addLayout(form, 1);
  layout->addLayout(top, 1);

  problem_ = WrappingLabel(QString(), this);
  problem_->setObjectName("problem");
  layout->addWidget(problem_);

  auto* buttons = new QHBoxLayout;
  buttons->setObjectName("buttons");
  buttons->addStretch(1);
  send_ = new QPushButton(tr("&Send"), this);
  send_->setObjectName("send");
  send_->setDefault(true);
  cancel_ = new QPushButton(tr("Cancel &fax"), this);
  cancel_->setObjectName("cancelFax");
  buttons->addWidget(send_);
  buttons->addWidget(cancel_);
  layout->addLayout(buttons);

  connect(number_, &QLineEdit::textChanged, this, &AddressWindow::CheckNumber);
  // Typed into, or Return pressed in it (Send is greyed then): from now on the reason shows.
  connect(number_, &QLineEdit::textEdited, this, [this] { numberTouched_ = true; });
  connect(number_, &QLineEdit::returnPressed, this, [this] {
    numberTouched_ = true;
    CheckNumber();
  });
  connect(send_, &QPushButton::clicked, this, &AddressWindow::Send);
  connect(cancel_, &QPushButton::clicked, this, &AddressWindow::ConfirmCancel);
  CheckNumber();
  resize(kSize);
}

// The last recipients, offered as the person types into `field` (the name or the number):
// choosing one fills both.
void AddressWindow::OfferRecipients(QLineEdit* field) {
  auto* completer = new QCompleter(Recipients().Entries(), field);
  completer->setFilterMode(Qt::MatchContains);
  completer->setCaseSensitivity(Qt::CaseInsensitive);
  field->setCompleter(completer);
  // The completer writes the whole entry into the field first; split it afterwards.
  connect(
      completer, qOverload<const QString&>(&QCompleter::activated), this,
      [this, field](const QString& entry) {
        const QString name = Recipients::NameOf(entry);
        number_->setText(Recipients::NumberOf(entry));
        if (field == recipient_ || recipient_->text().isEmpty()) recipient_->setText(name);
      },
      Qt::QueuedConnection);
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
  findChild<QHBoxLayout*>("top")->insertLayout(0, preview);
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

void AddressWindow::BuildAttachments(const QStringList& unsent) {
  attachments_ = new QListWidget(this);
  attachments_->setObjectName("attachments");
  attachments_->setAccessibleName("Attached files");
  for (const QString& scan : unsent) {
    auto* item = new QListWidgetItem(
        tr("Unsent scan of %1").arg(QFileInfo(scan).lastModified().toString("yyyy-MM-dd HH:mm")),
        attachments_);
    item->setData(Qt::UserRole, scan);
    item->setData(kUnsentRole, true);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }
  auto* label = new QLabel(tr("Attached &files (ticked ones are sent):"), this);
  label->setBuddy(attachments_);
  auto* attach = new QPushButton(tr("&Attach files..."), this);
  attach->setObjectName("attach");
  connect(attach, &QPushButton::clicked, this, &AddressWindow::Attach);
  auto* status = new QPushButton(tr("Your fa&xes..."), this);
  status->setObjectName("showFaxes");
  connect(status, &QPushButton::clicked, this, &AddressWindow::statusWanted);
  auto* layout = qobject_cast<QVBoxLayout*>(this->layout());
  layout->insertWidget(1, label);
  layout->insertWidget(2, attachments_);
  auto* row = new QHBoxLayout;
  row->addWidget(attach);
  row->addWidget(status);
  row->addStretch(1);
  layout->insertLayout(3, row);
}

void AddressWindow::Attach() {
  AttachFiles(QFileDialog::getOpenFileNames(this, tr("Attach files to the fax"), QDir::homePath(),
                                            tr("Documents (*.pdf *.tif *.tiff)")));
}

void AddressWindow::AttachFiles(const QStringList& files) {
  for (const QString& file : files) {
    auto* item = new QListWidgetItem(QFileInfo(file).fileName(), attachments_);
    item->setData(Qt::UserRole, file);
    item->setToolTip(file);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Checked);
  }
}

// Send is greyed while the number breaks the rules; the reason shows beneath the field and is
// the field's description for assistive technology, except that an empty field the person has
// not touched yet is no mistake to point at.
void AddressWindow::CheckNumber() {
  QString reason;
  const bool valid =
      Attempt([&] { CheckFaxNumber(Text(number_)); }, [&](const QString& why) { reason = why; });
  if (!numberTouched_ && Text(number_).empty()) reason.clear();
  numberProblem_->setText(reason);
  numberProblem_->setVisible(!reason.isEmpty());
  number_->setAccessibleDescription(reason);
  send_->setEnabled(valid);
}

void AddressWindow::Report(const QString& problem) { problem_->setText(problem); }

void AddressWindow::Send() {
  numberTouched_ = true;
  CheckNumber();
  std::string number;
  if (!IgnoringErrors([&] { number = CheckFaxNumber(Text(number_)); })) return;
  if (fax_.id != 0)
    SendPrinted(number);
  else
    SendComposed(number);
}

// The note goes with the printed fax: the backend draws it as the fax's first page.
void AddressWindow::SendPrinted(const std::string& number) {
  const std::string note = note_->toPlainText().trimmed().toStdString();
  if (note.size() > kMaxCoverNoteBytes)
    return Report(tr("The cover note is too long: a printed fax's cover takes at most %1 bytes "
                     "of text, this note has %2.")
                      .arg(kMaxCoverNoteBytes)
                      .arg(note.size()));
  if (const std::string bad = FirstUndrawable(note); !bad.empty())
    return Report(tr("The cover page cannot show \"%1\" of the cover note: a printed fax's cover "
                     "shows Western European letters only.")
                      .arg(QString::fromStdString(bad)));
  if (!Attempt([&] { AddressFax(fax_.id, fax_.owner, number, Text(recipient_), note); },
               [this](const QString& problem) { Report(problem); }))
    return;
  Recipients().Remember(recipient_->text(), QString::fromStdString(number));
  Finish();
}

void AddressWindow::SendComposed(const std::string& number) {
  const auto report = [this](const QString& problem) { Report(problem); };
  std::vector<QImage> pages;
  QStringList sentScans;
  for (int row = 0; row < attachments_->count(); ++row) {
    const QListWidgetItem* item = attachments_->item(row);
    if (item->checkState() != Qt::Checked) continue;
    const QString file = item->data(Qt::UserRole).toString();
    FaxSheets sheets;
    if (!Attempt([&] { sheets = ReadFaxSheetsOfFile(file, kMostPages); }, report)) return;
    if (sheets.pageCount > kMostPages)
      return Report(tr("%1 has more than %2 pages.").arg(file).arg(kMostPages));
    pages.insert(pages.end(), sheets.pages.begin(), sheets.pages.end());
    if (item->data(kUnsentRole).toBool()) sentScans << file;
  }
  const std::string user = CurrentUser();
  const CoverText text{recipient_->text().trimmed(), QString::fromStdString(number),
                       QString::fromStdString(user), note_->toPlainText().trimmed(),
                       static_cast<int>(pages.size()) + 1};
  pages.insert(pages.begin(), RenderCoverPage(text));
  QTemporaryDir dir;
  const QString pdf = dir.filePath("fax.pdf");
  if (!Attempt(
          [&] {
            WriteFaxPdf(pages, pdf);
            const std::vector<std::string> queues = FaxQueues();
            if (queues.empty())
              throw ComponentError(faxerr::kLocalFailure, "There is no fax printer.");
            PrintFax(queues.front(), pdf.toStdString(), user, number, Text(recipient_));
          },
          report))
    return;
  // The scans are on their way now; the wizard kept them only until they were.
  for (const QString& scan : sentScans) QFile::remove(scan);
  Recipients().Remember(recipient_->text(), QString::fromStdString(number));
  Finish();
}

void AddressWindow::ConfirmCancel() {
  if (fax_.id == 0) return Finish();
  auto* box = new QMessageBox(QMessageBox::Question, tr("Cancel fax"),
                              tr("Cancel this fax? It will not be sent."),
                              QMessageBox::Yes | QMessageBox::No, this);
  box->setObjectName("confirmCancel");
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setDefaultButton(QMessageBox::No);
  connect(box, &QMessageBox::finished, this, [this](int answer) {
    if (answer != QMessageBox::Yes) return;
    if (Attempt([&] { CancelFax(fax_.id, fax_.owner); },
                [this](const QString& problem) { Report(problem); }))
      Finish();
  });
  box->open();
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

void AddressWindow::Finish() {
  emit done();
  close();
}

}  // namespace tamberlo::fax
