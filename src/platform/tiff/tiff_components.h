#pragma once

#include <memory>

#include "components/imaging_components.h"
#include "components/print_job.h"

namespace tamberlo {

// The image-edit, image-admin and thumbnail components over the scan file on libtiff.
std::unique_ptr<EditComponent> MakeTiffEditComponent(PrintJob printJob);
std::unique_ptr<AdminComponent> MakeTiffAdminComponent();
std::unique_ptr<ThumbComponent> MakeTiffThumbComponent();

}  // namespace tamberlo
