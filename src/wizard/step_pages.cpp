/*
 * Lays out the wizard window for each step and keeps the acquisition and review pages in step with
 * the page count. ShowStep first hides every control through HideAllControls, leaving only the
 * fixed frame, then shows the current step's controls. The refresh functions re-read GetPageCount
 * and set the tips, buttons, timer and page scroll bar. Selection goes through SelectPage, which
 * moves the thumbnail mark before refreshing. The review scroll bar runs over negative values from
 * minus the page count up to 0, so page n sits at -n.
 */
#include "wizard/step_pages.h"

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QTimer>

#include "common/conversions.h"
#include "review/scan_document.h"
#include "wizard/controls/animated_arrow.h"
#include "wizard/controls/cr_label.h"
#include "wizard/messages.h"
#include "wizard/program.h"
#include "wizard/window_controls.h"

namespace tamberlo {
namespace {

// Defined below, beside the procedures they serve.
void MarkSelectedThumb(qint32 page);
void NudgeArrow();

// The credits break lines with a carriage return alone.
constexpr QChar kCarriageReturn = u'\r';

// Option buttons and the four named controls keep whatever visibility they have; HideAllControls
// skips them.
bool LeftAloneByLayout(const QObject* control, const QString& name) {
  const bool isOption = qobject_cast<const QRadioButton*>(control) != nullptr;
  const bool isFixedName = name == QLatin1String("Timer") || name == QLatin1String("imgAdmin") ||
                           name == QLatin1String("imgEdit") || name == QLatin1String("imgScan");
  return isOption || isFixedName;
}

// The names HideAllControls leaves shown on every step; it hides every other control it does not
// skip.
bool PartOfFixedFrame(const QString& name) {
  static const QSet<QString> frame = {
      QStringLiteral("imgSource"),     QStringLiteral("imgApplication"),
      QStringLiteral("linNavigation"), QStringLiteral("btnNext"),
      QStringLiteral("btnBack"),       QStringLiteral("btnCancel")};
  return frame.contains(name);
}

// Any control that is not left alone is a widget; anything else cannot take a visibility.
void SetControlVisible(QObject* control, bool visible) {
  auto* widget = qobject_cast<QWidget*>(control);
  // A control that is not a widget raises the invalid-property-value error, which stops
  // HideAllControls partway through its loop.
  if (widget == nullptr) throw ComponentError(errnum::kInvalidPropertyValue);
  widget->setVisible(visible);
}

void ShowInOrder(std::initializer_list<QWidget*> controls) {
  for (QWidget* control : controls) control->show();
}

void ShowIntroduction() {
  frmVellumor& w = Wizard();
  w.fmeFaxMode->show();
  // The credits are built in two steps, the second appending to the text the first set; each line
  // starts after a lone carriage return.
  w.lblWang->setText(kCarriageReturn + QStringLiteral("Imaging controls by"));
  w.lblWang->setText(w.lblWang->text() + kCarriageReturn + kCarriageReturn +
                     QStringLiteral("Wang Laboratories, Inc."));
  w.lblWang->show();
  w.imgWang->show();
  w.imgOsterby->show();
}

QString ImageCountCaption(qint32 count) {
  return QString::number(count) + QStringLiteral(" Image(s)");
}

// Counting reads every page's directory, so a layout or a refresh counts once: nothing it does
// changes the file (selecting a page only marks a thumbnail).
void RefreshAcquisitionStatusOf(qint32 count) {
  frmVellumor& w = Wizard();
  // With no pages Next is disabled; the tip is only set while the acquisition step is showing,
  // since the review page also calls this refresh path indirectly through the timer state.
  if (count == 0) {
    if (gStep == StepAcquisition) ShowTip(QStringLiteral("Don't forget to load the Scanner !"));
    w.lblAcquisition->setText(
        kLineBreak +
        QStringLiteral(
            "Unless an Automatic Document Feeder is attached, click Scan for each Page."));
    w.btnNext->setEnabled(false);
  } else {
    if (gStep == StepAcquisition)
      ShowTip(QStringLiteral("Click Next > to Review the Images."), TipHint);
    w.lblAcquisition->setText(kLineBreak + QStringLiteral("Total Images Acquired: ") +
                              QString::number(count));
    w.btnNext->setEnabled(true);
  }
  // The timer runs only while the acquisition step waits for its first page; a refresh with pages
  // stops it, and OnTimer stops it if the state changed between ticks.
  const bool waitingForPages = count == 0 && gStep == StepAcquisition;
  if (waitingForPages)
    w.Timer->start();
  else
    w.Timer->stop();
  w.fmeImages->setTitle(ImageCountCaption(count));
}

void RefreshReviewPageOf(qint32 count) {
  frmVellumor& w = Wizard();
  // Rescan and Delete need a selected page (0 means none); Clear only needs some page to exist.
  w.btnRescan->setEnabled(GetSelectedPage() != 0);
  w.btnDelete->setEnabled(GetSelectedPage() != 0);
  w.btnClear->setEnabled(count > 0);
  w.txtPage->setText(QString::number(GetSelectedPage()));
  // The value goes in before the range is brought up to date: a page beyond the previous count
  // fails here, and the caller that selected it handles that.
  w.vscPage->SetValue(-ToInt16(GetSelectedPage()));
  // With 3 pages the range becomes [-3, 0], and selected page 2 sits at -2.
  w.vscPage->setMinimum(-ToInt16(count));
  w.fmeImages->setTitle(ImageCountCaption(count));
  // On other steps only the controls are updated; the tip, the step change and the focus below
  // belong to review.
  if (gStep != StepReview) return;
  if (count == 0) {
    // Removing the last page while on review returns to acquisition through GoBack, which lays
    // that step out.
    GoBack();
    return;
  }
  ShowTip(QStringLiteral("To Add one or more Images, click < Back."), TipHint);
  if (GetSelectedPage() == 0) w.GiveFocus(w.btnNext);
}

void ShowAcquisition() {
  frmVellumor& w = Wizard();
  // Multi-page while acquiring; the review step switches it off again.
  gScan->SetMultiPage(true);
  const qint32 count = GetPageCount();
  RefreshAcquisitionStatusOf(count);
  ShowInOrder(
      {w.btnSelect, w.lblSelect, w.chkSetup, w.lblSetup, w.linSetup, w.btnScan, w.aniArrow});
  w.lblScan->setText(QStringLiteral("Click this button to ") + ScanModeName() +
                     QStringLiteral(" Document Image(s)"));
  w.lblScan->show();
  w.linScan->show();
  w.lblAcquisition->show();
  w.btnNext->setText(QStringLiteral("Next >"));
  // With no pages the focus goes to Scan, the step's first action.
  if (count == 0) w.GiveFocus(w.btnScan);
}

void ShowReview() {
  frmVellumor& w = Wizard();
  gScan->SetMultiPage(false);
  ShowInOrder({w.btnSelect, w.chkSetup, w.btnRescan, w.btnDelete, w.btnClear, w.fmeImages,
               w.imgThumb, w.lblPage, w.txtPage});
  w.btnNext->setText(QStringLiteral("&Fax"));
  const qint32 count = GetPageCount();
  // The range is set before RefreshReviewPageOf sets the value, so the selected page already lies
  // inside it.
  w.vscPage->setMinimum(-ToInt16(count));
  w.vscPage->setMaximum(0);
  w.vscPage->show();
  RefreshReviewPageOf(count);
}

}  // namespace

void HideAllControls() {
  frmVellumor& w = Wizard();
  const int count = w.ControlCount();
  for (int i = 0; i < count; ++i) {
    QObject* control = w.Control(i);
    const QString name = control->objectName();
    if (LeftAloneByLayout(control, name)) continue;
    // Fixed-frame controls are shown and all others hidden.
    SetControlVisible(control, PartOfFixedFrame(name));
  }
  SetWizardCaption();
}

void ShowStep() {
  frmVellumor& w = Wizard();
  HideAllControls();
  w.imgApplet->setVisible(gStep > StepIntroduction);
  w.btnNext->setEnabled(true);
  w.btnBack->setEnabled(gStep > StepIntroduction);
  // Review relabels Next as "&Fax" itself; every other step restores "Next >".
  if (gStep != StepReview) w.btnNext->setText(QStringLiteral("Next >"));
  switch (gStep) {
    case StepIntroduction: ShowIntroduction(); break;
    case StepAcquisition: ShowAcquisition(); break;
    case StepReview: ShowReview(); break;
    default: break;
  }
}

void RefreshAcquisitionStatus() { RefreshAcquisitionStatusOf(GetPageCount()); }

void RefreshReviewPage() { RefreshReviewPageOf(GetPageCount()); }

void SelectPage(qint32 page) {
  // The mark moves first; the refresh then reads the selection again for the buttons, text box and
  // scroll bar.
  MarkSelectedThumb(page);
  RefreshReviewPage();
}

namespace {

void MarkSelectedThumb(qint32 page) {
  // The old mark is cleared through the page GetSelectedPage reports; page 0 stands for none, so
  // neither call is made for it.
  if (GetSelectedPage() != 0) gThumb->SetThumbSelected(GetSelectedPage(), false);
  if (page != 0) gThumb->SetThumbSelected(page, true);
}

}  // namespace

QString ScanModeName() {
  switch (GetScanMode()) {
    case ScanModeAcquire: return QStringLiteral("Acquire");
    case ScanModeAppend: return QStringLiteral("Append");
    case ScanModeInsert: return QStringLiteral("Insert");
    case ScanModeReplace: return QStringLiteral("Replace");
    default: return QString();
  }
}

void OnTimer() {
  if (GetPageCount() == 0 && gStep == StepAcquisition)
    NudgeArrow();
  else
    Wizard().Timer->stop();
}

namespace {

void NudgeArrow() {
  frmVellumor& w = Wizard();
  // The arrow is enabled only around the single play call and disabled again right after it.
  w.aniArrow->setEnabled(true);
  w.aniArrow->SetPlay(1);
  w.aniArrow->setEnabled(false);
}

}  // namespace

}  // namespace tamberlo
