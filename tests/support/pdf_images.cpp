/*
 * Runs pdfimages into outDir with the prefix "img". It reads back each img-* file in name order as
 * a page. A run that takes longer than 30 s or exits nonzero throws with its stderr.
 */
#include "pdf_images.h"

#include <QDir>
#include <QProcess>
#include <stdexcept>

namespace tamberlo::testing {

std::vector<BilevelPage> PdfImages(const std::filesystem::path& pdf, const QString& outDir) {
  QProcess pdfimages;
  pdfimages.start("pdfimages", {QString::fromStdString(pdf.string()), outDir + "/img"});
  if (!pdfimages.waitForFinished(30000) || pdfimages.exitCode() != 0)
    throw std::runtime_error("pdfimages failed: " + pdfimages.readAllStandardError().toStdString());
  std::vector<BilevelPage> images;
  for (const QString& name : QDir(outDir).entryList({"img-*"}, QDir::Files, QDir::Name))
    images.push_back(ReadPbm(QDir(outDir).filePath(name).toStdString()));
  return images;
}

}  // namespace tamberlo::testing
