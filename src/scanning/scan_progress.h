#pragma once

namespace tamberlo {

void OnScanStarted();
void OnPageDone();
void OnScanDone();
void UpdateAcquiringText();
void AfterScan();

}  // namespace tamberlo
