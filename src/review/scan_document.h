#pragma once

#include <QString>

namespace tamberlo {

inline constexpr qint16 ScanModeAcquire = 0;
inline constexpr qint16 ScanModeAppend = 1;
inline constexpr qint16 ScanModeInsert = 2;
inline constexpr qint16 ScanModeReplace = 3;

// The document's state lives in the imaging components; every question asks them again.
qint32 GetPageCount();
qint32 GetSelectedPage();
qint16 GetScanMode();
void ShowDocument(const QString& path);
void DeleteScanFile();
// Reads the thumbnails from the scan file again, even when they already show its name.
void ReloadThumbnails();

}  // namespace tamberlo
