#pragma once

#include <QStringList>
#include <QWidget>

#include "faxservice/desk/fax_jobs.h"
#include "faxservice/desk/fax_sheets.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace tamberlo::fax {

// The window that addresses a fax: for a printed fax that waits for its number (Send gives it
// the number and releases it, Cancel fax cancels it), or for a new one composed here from a
// cover note and attached files (Send prints it to the fax queue).
class AddressWindow : public QWidget {
  Q_OBJECT

 public:
  // A printed fax, its preview still to come: ShowPreview or ShowNoPreview.
  explicit AddressWindow(const QueuedFax& fax);
  // A new fax; `unsent` are scans the wizard could not hand over, offered for attaching.
  explicit AddressWindow(const QStringList& unsent);

  // The window for a printed fax, with its document read over IPP as the fax's owner; its
  // preview follows once a process of its own has made it, within kPreviewTime.
  static AddressWindow* ForHeldFax(const QueuedFax& fax);

  // The printed fax's page count and first page.
  void ShowPreview(const FaxSheets& sheets);
  // No preview, and why.
  void ShowNoPreview(const QString& why);

  // Adds files as ticked attachments (what the file dialog chose).
  void AttachFiles(const QStringList& files);

  // The size it opens at; the list of faxes makes room for it.
  static constexpr QSize kSize{620, 480};

  // The printed fax's job, 0 when composing.
  int Job() const { return fax_.id; }

 signals:
  // The fax was sent or canceled; the window closes itself.
  void done();
  void statusWanted();

 private:
  void BuildCommon();
  void OfferRecipients(QLineEdit* field);
  void BuildPreview();
  void BuildAttachments(const QStringList& unsent);
  void CheckNumber();
  void Send();
  void SendPrinted(const std::string& number);
  void SendComposed(const std::string& number);
  void ConfirmCancel();
  void Attach();
  void Report(const QString& problem);
  void Finish();

  QueuedFax fax_;
  bool numberTouched_ = false;  // typed into, or Send tried
  QLineEdit* recipient_ = nullptr;
  QLineEdit* number_ = nullptr;
  QLabel* numberProblem_ = nullptr;
  QLabel* picture_ = nullptr;  // a printed fax's first page, or why there is none
  QLabel* pageCount_ = nullptr;
  QPlainTextEdit* note_ = nullptr;
  QListWidget* attachments_ = nullptr;
  QLabel* problem_ = nullptr;
  QPushButton* send_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

class HeldFaxWatch;
// From now on opens an addressing window for each fax the watch reports.
void AddressEachWaitingFax(HeldFaxWatch& watch);

}  // namespace tamberlo::fax
