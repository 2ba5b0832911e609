#pragma once

#include <memory>

#include "components/imaging_components.h"

namespace tamberlo {

// The scanning component on SANE, writing into the scan file.
std::unique_ptr<ScanComponent> MakeSaneScanComponent();

}  // namespace tamberlo
