#include "platform/tiff/edit_admin_components.h"

#include "common/component_error.h"
#include "platform/tiff/scan_file.h"
#include "platform/tiff/thumb_view.h"
#include "platform/tiff/tiff_components.h"

namespace tamberlo {

qint32 TiffEditComponent::PageCount() {
  if (image_.isEmpty()) throw ComponentError(errnum::kFileNotFound, "no image named");
  return scanfile::CountPages(image_);
}

void TiffAdminComponent::DeletePages(qint32 first, qint32 count) {
  if (image_.isEmpty()) throw ComponentError(errnum::kFileNotFound, "no image named");
  scanfile::DeletePages(image_, first, count);
}

std::unique_ptr<EditComponent> MakeTiffEditComponent() {
  return std::make_unique<TiffEditComponent>();
}

std::unique_ptr<AdminComponent> MakeTiffAdminComponent() {
  return std::make_unique<TiffAdminComponent>();
}

std::unique_ptr<ThumbComponent> MakeTiffThumbComponent() { return std::make_unique<ThumbView>(); }

}  // namespace tamberlo
