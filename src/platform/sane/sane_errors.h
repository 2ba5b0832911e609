#pragma once

// The error numbers the scanning component raises, and how device states map onto them.

namespace tamberlo::sane_errors {

inline constexpr int kBusy = 70;         // busy or access refused: the scan run retries once
inline constexpr int kNoDevice = 21001;  // no device found, or the chosen one is gone
inline constexpr int kJammed = 21002;
inline constexpr int kCoverOpen = 21003;
inline constexpr int kNoDocuments = 21004;  // the feeder was empty before the first page
inline constexpr int kIoError = 21005;
inline constexpr int kScanFileWrite = 21006;  // a page could not be written into the scan file
inline constexpr int kNoScanFile = 21007;     // Image names no file
inline constexpr int kEmptyPage = 21008;      // the device delivered a page without lines
inline constexpr int kDeviceFailure = 21009;  // any other failure the device reports

// The error number for a SANE status (SANE_Status passed as int); 0 for success.
int ForStatus(int saneStatus);

}  // namespace tamberlo::sane_errors
