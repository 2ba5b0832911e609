#pragma once

#include <QtGlobal>

#include "wizard/busy_pointer.h"
#include "wizard/frm_vellumor.h"

namespace tamberlo {

inline constexpr quint8 StepIntroduction = 0;
inline constexpr quint8 StepAcquisition = 1;
inline constexpr quint8 StepReview = 2;
inline constexpr quint8 StepCompletion = 3;

// The current wizard step; only GoNext and GoBack change it.
extern quint8 gStep;

// The window's imaging components, bound once at start-up.
extern ScanComponent* gScan;
extern EditComponent* gEdit;
extern ThumbComponent* gThumb;
extern AdminComponent* gAdmin;

// The program's one window, from start-up until the program ends.
frmVellumor& Wizard();

// Starts the program on a window built with the given components. Returns false when start-up
// ended without showing the window (no fax printer); the program then ends.
bool Main(ImagingComponents components);
// Destroys the window at the end of the program.
void EndProgram();

void GoNext();
void GoBack();
bool IsScanChosen();
void SetWizardCaption();

// The closing steps of the window, each with errors ignored.
void RunClosingSteps();

}  // namespace tamberlo
