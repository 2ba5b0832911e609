#include "review/scan_document.h"

#include <QFile>

#include "common/component_error.h"
#include "wizard/program.h"

namespace tamberlo {

qint32 GetPageCount() {
  qint32 count = 0;
  // Pointing the image-edit component at the file on every call is what makes the count that of
  // the file as it is now; printing relies on it too.
  gEdit->SetImage(gScan->Image());
  if (gEdit->Image().isEmpty()) return 0;
  IgnoringErrors([&] { count = gEdit->PageCount(); });
  return count;
}

qint32 GetSelectedPage() {
  qint32 page = 0;
  IgnoringErrors([&] { page = gThumb->FirstSelectedThumb(); });
  return page;
}

qint16 GetScanMode() {
  if (GetPageCount() == 0) return ScanModeAcquire;
  if (GetSelectedPage() == 0) return ScanModeAppend;
  if (gScan->MultiPage()) return ScanModeInsert;
  return ScanModeReplace;
}

void ShowDocument(const QString& path) {
  ErrorsIgnored stretch;
  QString current;
  // A component whose name cannot be read is pointed at the path all the same.
  const bool thumbKnown = stretch.Run([&] { current = gThumb->Image(); });
  if (!thumbKnown || current != path) stretch.Run([&] { gThumb->SetImage(path); });
  const bool editKnown = stretch.Run([&] { current = gEdit->Image(); });
  if (!editKnown || current != path) stretch.Run([&] { gEdit->SetImage(path); });
}

void DeleteScanFile() {
  ErrorsIgnored stretch;
  stretch.Run([] {
    const QString path = gScan->Image();
    if (path.isEmpty() || !QFile::remove(path)) throw ComponentError(errnum::kFileNotFound);
  });
  stretch.Run([] { gScan->SetImage(QString()); });
}

void ReloadThumbnails() {
  gThumb->SetImage(QString());
  gThumb->SetImage(gScan->Image());
}

}  // namespace tamberlo
