#pragma once

#include <QString>

namespace tamberlo {

// Hides every control but the window's fixed frame, then sets the title.
void HideAllControls();
// Lays the window out for the current step.
void ShowStep();
void RefreshAcquisitionStatus();
void RefreshReviewPage();
// The one way to select a page; 0 selects none.
void SelectPage(qint32 page);
QString ScanModeName();
void OnTimer();

}  // namespace tamberlo
