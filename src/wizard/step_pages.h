#pragma once

#include <QString>

class QWidget;

namespace tamberlo {

// Hides every control but the window's fixed frame, then sets the title.
void HideAllControls();
// Lays the window out for the current step.
void ShowStep();
void RefreshAcquisitionStatus();
void RefreshReviewPage();
// The one way to select a page; 0 selects none.
void SelectPage(const qint32& page);
QString ScanModeName();
void OnTimer();
// Moves the keyboard focus to a control; in a disabled window it takes effect once the window is
// enabled again.
void MoveFocusTo(QWidget* control);

}  // namespace tamberlo
