#pragma once

// Pixels in and out of the scan file through libtiff: Group 4 encoding of a new page, and decoding
// of the page whose directory sits at a given offset or of a page's strip alone.
// Group 4 through libtiff, not the fax service's coder: the wizard links nothing of the service.

#include <QString>
#include <cstdint>
#include <vector>

#include "platform/tiff/bitonal_page.h"
#include "platform/tiff/tiff_layout.h"

namespace tamberlo::scanfile {

// Raises ComponentError(kInvalidPropertyValue) for a page whose size and bits disagree.
EncodedPage EncodeGroup4(const BitonalPage& page);

// Raises ComponentError(kOperationFailed) when the page cannot be decoded as 1-bit black and white.
// Finding that directory makes libtiff walk the file's whole chain of pages first.
BitonalPage DecodePage(const QString& path, std::uint32_t ifdOffset);

// The page that info describes (a standard one: one Group 4 strip, MINISWHITE) from its strip,
// without the file: its cost does not grow with the document. Raises as DecodePage does.
BitonalPage DecodeStrip(const PageInfo& info, std::vector<std::uint8_t> strip);

}  // namespace tamberlo::scanfile
