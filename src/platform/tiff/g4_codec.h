#pragma once

// Pixels in and out of the scan file through libtiff: Group 4 encoding of a new page, and decoding
// of the page whose directory sits at a given offset.

#include <QString>
#include <cstdint>

#include "platform/tiff/scan_file.h"
#include "platform/tiff/tiff_layout.h"

namespace tamberlo::scanfile {

// Raises ComponentError(kInvalidPropertyValue) for a page whose size and bits disagree.
EncodedPage EncodeGroup4(const BitonalPage& page);

// Raises ComponentError(kOperationFailed) when the page cannot be decoded as 1-bit black and white.
BitonalPage DecodePage(const QString& path, std::uint32_t ifdOffset);

}  // namespace tamberlo::scanfile
