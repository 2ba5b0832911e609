/*
 * Lists the scans in UnsentFolder() that are TIFF or PDF plain files, oldest first. QDir::Time
 * puts the newest first and Reversed flips the order. An empty folder path gives an empty list.
 */
#include "faxservice/desk/unsent_scan_list.h"

#include <QDir>

#include "common/data_folders.h"

namespace tamberlo::fax {

QStringList UnsentScanList() {
  const QString path = UnsentFolder();
  if (path.isEmpty()) return {};
  QStringList scans;
  for (const QFileInfo& file :
       QDir(path).entryInfoList({"*.tif", "*.tiff", "*.pdf"}, QDir::Files | QDir::NoSymLinks,
                                QDir::Time | QDir::Reversed))
    scans << file.absoluteFilePath();
  return scans;
}

}  // namespace tamberlo::fax
