/*
 * Keeps the acquisition status current through a scan run. OnScanStarted zeroes the run's page
 * counter, OnPageDone rewrites the status text and then counts the page, and OnScanDone hands over
 * to AfterScan. The status numbers the image being acquired from the selected page plus the pages
 * this run, or from the page count plus one when nothing is selected. AfterScan reloads the
 * thumbnails and moves the selection past the new pages before showing the step again.
 */
#include "scanning/scan_progress.h"

#include <QLabel>
#include <QPushButton>

#include "common/conversions.h"
#include "review/scan_document.h"
#include "wizard/messages.h"
#include "wizard/program.h"
#include "wizard/step_pages.h"

namespace tamberlo {
namespace {

// Defined below, beside the procedures they serve.
void UpdateAcquiringText();

}  // namespace

void OnScanStarted() {
  frmVellumor& w = Wizard();
  w.mPagesThisRun = 0;
  UpdateAcquiringText();
  ShowTip(QStringLiteral(
              "If you're getting errors, select a Source or alter the settings via Setup..."),
          TipBig);
  w.repaint();
}

void OnPageDone() {
  frmVellumor& w = Wizard();
  UpdateAcquiringText();
  w.mPagesThisRun = ToInt16(w.mPagesThisRun + 1);
  gScan->SetStopScanBox(true);
}

void OnScanDone() { AfterScan(); }

namespace {

void UpdateAcquiringText() {
  // Outside the acquisition step the label is left alone.
  if (gStep != StepAcquisition) return;
  frmVellumor& w = Wizard();
  RefreshAcquisitionStatus();
  const qint32 selected = GetSelectedPage();
  const qint32 count = GetPageCount();
  const qint32 selectedAgain = GetSelectedPage();
  // With nothing selected the image number is count + 1, e.g. 6 for five pages; with page 2
  // selected and one page done it is 3.
  const qint32 imageNumber =
      selected == 0 ? ToInt32(qint64{count} + 1) : ToInt32(qint64{selectedAgain} + w.mPagesThisRun);
  QString text = w.lblAcquisition->text() + kLineBreak + kLineBreak +
                 QStringLiteral("Acquiring Image # ") + QString::number(imageNumber);
  if (GetScanMode() == ScanModeInsert)
    text += QStringLiteral(" of ") + QString::number(ToInt32(qint64{GetPageCount()} + 1));
  w.lblAcquisition->setText(text + QStringLiteral(" ..."));
  w.repaint();
}

}  // namespace

void AfterScan() {
  frmVellumor& w = Wizard();
  ErrorsIgnored stretch;
  qint32 previous = 0;
  stretch.Run([&] { previous = GetSelectedPage(); });
  stretch.Run([] { RefreshAcquisitionStatus(); });
  stretch.Run([&] { w.repaint(); });
  stretch.Run([] { ReloadThumbnails(); });
  // If any step above failed, the selection falls back to the previous page even when no page was
  // selected.
  const bool earlierStepFailed = stretch.LastError() != errnum::kNone;

  // The selection moves on by the pages this run brought; failing that it stays, failing that
  // there is none.
  bool fallBack = earlierStepFailed;
  // A previous value of 0 means no selection, so the selection only moves on when there was one:
  // page 2 plus 3 pages becomes 5.
  if (previous != 0)
    fallBack = !stretch.Run([&] { SelectPage(ToInt32(qint64{previous} + w.mPagesThisRun)); });
  if (fallBack && !stretch.Run([&] { SelectPage(previous); })) stretch.Run([] { SelectPage(0); });

  stretch.Run([] { ShowStep(); });
  stretch.Run([] { FocusScanCommand(); });
}

void FocusScanCommand() {
  frmVellumor& w = Wizard();
  w.GiveFocus(w.btnScan->isVisibleTo(&w) ? static_cast<QWidget*>(w.btnScan) : w.btnRescan);
}

}  // namespace tamberlo
