#pragma once

namespace tamberlo {

void OnScanStarted();
void OnPageDone();
void OnScanDone();
void AfterScan();
// The focus goes to the scan command of the step: Scan on Acquisition, Rescan on Review.
void FocusScanCommand();

}  // namespace tamberlo
