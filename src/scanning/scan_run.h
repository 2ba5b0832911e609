/*
 * Scan commands: whole-document scans and single-page rescans both go through AcquireImages.
 */
#pragma once

namespace tamberlo {

void OnScanClick();
void ScanPages();
void RescanPage();
bool AcquireImages();
void SelectScanner();

}  // namespace tamberlo
