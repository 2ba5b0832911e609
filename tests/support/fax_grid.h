#pragma once

#include <string>
#include <vector>

#include "bilevel_tiff.h"

namespace tamberlo::testing {

// The pages of a document (PDF or TIFF) as the fax service puts them on the fax grid (fine
// resolution, Group 4), decoded; made in outDir.
std::vector<BilevelPage> FaxGridPages(const std::string& document, const std::string& outDir);

// Pixel for pixel; the bits that pad a row to whole bytes are not pixels.
bool SamePixels(const BilevelPage& a, const BilevelPage& b);

}  // namespace tamberlo::testing
