#pragma once

#include <QImage>
#include <QString>
#include <vector>

namespace tamberlo::fax {

// Writes 1-bit pages, one image each, as a PDF whose pages have the size the images describe.
// Raises kLocalFailure when the file cannot be written.
void WriteFaxPdf(const std::vector<QImage>& pages, const QString& path);

}  // namespace tamberlo::fax
