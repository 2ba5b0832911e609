#pragma once

namespace tamberlo {

void OnScanClick();
void ScanPages();
void RescanPage();
bool AcquireImages();
bool SetupBeforeScanUnsupported();
bool RunScannerSetupDialog();
void SelectScanner();
void CloseScannerQuietly();

}  // namespace tamberlo
