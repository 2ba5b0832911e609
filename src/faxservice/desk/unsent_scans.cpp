/*
 * Lists the TIFF and PDF plain files in tamberlo/unsent under the user's data location, oldest
 * first: QDir::Time puts the newest first and Reversed flips the order. A missing folder gives an
 * empty list.
 */
#include "faxservice/desk/unsent_scans.h"

#include <QDir>
#include <QStandardPaths>

namespace tamberlo::fax {

QStringList UnsentScans() {
  const QDir folder(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                    "/tamberlo/unsent");
  QStringList scans;
  for (const QFileInfo& file :
       folder.entryInfoList({"*.tif", "*.tiff", "*.pdf"}, QDir::Files | QDir::NoSymLinks,
                            QDir::Time | QDir::Reversed))
    scans << file.absoluteFilePath();
  return scans;
}

}  // namespace tamberlo::fax
