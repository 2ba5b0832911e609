#pragma once

#include <QWidget>
#include <string>

#include "faxservice/desk/address_fields.h"
#include "faxservice/desk/fax_jobs.h"
#include "faxservice/desk/fax_sheets.h"

class QLabel;

namespace tamberlo::fax {

// The window that addresses a printed fax that waits for its number: Send gives it the number
// and releases it, Cancel fax cancels it. Its first page and page count show beside the fields.
class AddressWindow : public QWidget {
  Q_OBJECT

 public:
  // Its preview still to come: ShowPreview or ShowNoPreview.
  explicit AddressWindow(const QueuedFax& fax);

  // The window with its document read over IPP as the fax's owner; its preview follows once a
  // process of its own has made it, within kPreviewTime. The window answers meanwhile.
  static AddressWindow* ForHeldFax(const QueuedFax& fax);

  // The printed fax's page count and first page.
  void ShowPreview(const FaxSheets& sheets);
  // No preview, and why.
  void ShowNoPreview(const QString& why);

  // The size it opens at; the list of faxes makes room for it.
  static constexpr QSize kSize = AddressFields::kWindowSize;

  int Job() const { return fax_.id; }

 signals:
  // The fax was sent or canceled; the window closes itself.
  void done();

 private:
  void BuildPreview();
  void Send(const std::string& number);
  void ConfirmCancel();
  void Finish();

  QueuedFax fax_;
  AddressFields* fields_;
  QLabel* picture_ = nullptr;  // the first page, or why there is none
  QLabel* pageCount_ = nullptr;
};

class HeldFaxWatch;
// From now on opens an addressing window for each fax the watch reports.
void AddressEachWaitingFax(HeldFaxWatch& watch);

}  // namespace tamberlo::fax
