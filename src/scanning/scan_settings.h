#pragma once

#include <QtGlobal>

// The values the program writes into the scanning component. Their meanings are the
// component's: see the SANE component for what each one does there.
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
