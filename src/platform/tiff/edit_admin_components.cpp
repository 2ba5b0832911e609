/*
 * Backs the edit and admin components with the scan file code. PageCount counts pages through
 * scanfile and keeps the last count together with the path and file state it was taken at.
 * PrintImage hands the page range to the print job, and DeletePages passes straight to
 * scanfile::DeletePages.
 */
#include "platform/tiff/edit_admin_components.h"

#include "common/component_error.h"
#include "platform/tiff/scan_file.h"

namespace tamberlo {

qint32 TiffEditComponent::PageCount() {
  if (image_.isEmpty()) throw ComponentError(errnum::kFileNotFound, "no image named");
  const std::optional<scanfile::FileState> state = scanfile::StateOf(image_);
  // A file that is missing or cannot be looked at counts as no pages and drops the kept count.
  if (!state) {
    counted_.reset();
    return 0;
  }
  // FileState includes this process's count of ended scan-file edits, so any edit made through
  // scanfile forces a recount even when size and times look unchanged.
  if (!counted_ || counted_->path != image_ || counted_->state != *state) {
    counted_ = Count{image_, *state, scanfile::CountPages(image_)};
  }
  return counted_->pages;
}

// The fax queue is addressed by its device name; format, annotations, driver and port do not
// apply to it.
void TiffEditComponent::PrintImage(qint16 startPage, qint32 endPage, qint16, bool,
                                   const QString& deviceName, const QString&, const QString&) {
  print_(image_, startPage, endPage, deviceName);
}

void TiffAdminComponent::DeletePages(qint32 first, qint32 count) {
  if (image_.isEmpty()) throw ComponentError(errnum::kFileNotFound, "no image named");
  // scanfile::DeletePages checks the run against the document and raises kInvalidPropertyValue.
  scanfile::DeletePages(image_, first, count);
}

std::unique_ptr<EditComponent> MakeTiffEditComponent(PrintJob printJob) {
  return std::make_unique<TiffEditComponent>(std::move(printJob));
}

std::unique_ptr<AdminComponent> MakeTiffAdminComponent() {
  return std::make_unique<TiffAdminComponent>();
}

}  // namespace tamberlo
