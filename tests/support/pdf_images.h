#pragma once

#include <QString>
#include <filesystem>
#include <vector>

#include "bilevel_tiff.h"

namespace tamberlo::testing {

// The images of a PDF as pdfimages decodes them, one PBM file each, written into outDir.
std::vector<BilevelPage> PdfImages(const std::filesystem::path& pdf, const QString& outDir);

}  // namespace tamberlo::testing
