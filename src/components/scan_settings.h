#pragma once

#include <QtGlobal>

// The values the program writes into the scanning component, and what the component does with
// them: PageType black and white at 1 bit (other frames are converted); ScanTo the file only;
// FileType TIFF; PageCount the most pages of one run; PageOption where the pages go: appended at
// the end, inserted before Page, replacing Page, or a new document from page 1.
namespace tamberlo {

inline constexpr qint16 kPageTypeBlackAndWhite = 1;
inline constexpr qint32 kScanToFileOnly = 2;
inline constexpr qint16 kFileTypeTiff = 1;
inline constexpr qint16 kMostPagesPerRun = 32767;

inline constexpr qint16 kPageOptionAppend = 2;
inline constexpr qint16 kPageOptionInsert = 3;
inline constexpr qint16 kPageOptionReplace = 4;
inline constexpr qint16 kPageOptionNewDocument = 6;

}  // namespace tamberlo
