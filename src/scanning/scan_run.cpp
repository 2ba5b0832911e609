#include "scanning/scan_run.h"

#include <QTimer>

#include "common/component_error.h"
#include "review/scan_document.h"
#include "components/scan_settings.h"
#include "syspaths/system_paths.h"
#include "wizard/messages.h"
#include "wizard/program.h"
#include "wizard/step_pages.h"
#include "wizard/window_controls.h"

namespace tamberlo {
namespace {

bool SetupChecked() { return Wizard().chkSetup->Value() == 1; }

// Where the pages of the coming run go, by the scan mode of the document as it is now.
void WriteScanTarget() {
  switch (GetScanMode()) {
    case ScanModeAcquire:
      gScan->SetPageOption(kPageOptionNewDocument);
      gScan->SetFileType(kFileTypeTiff);
      if (!gScan->Image().isEmpty()) DeleteScanFile();
      gScan->SetImage(MakeTempFileName(std::nullopt, QStringLiteral("Fax")));
      break;
    case ScanModeAppend: gScan->SetPageOption(kPageOptionAppend); break;
    case ScanModeInsert: gScan->SetPageOption(kPageOptionInsert); break;
    case ScanModeReplace: gScan->SetPageOption(kPageOptionReplace); break;
    default: break;
  }
}

}  // namespace

void OnScanClick() {
  Wizard().Timer->stop();
  ScanPages();
}

void ScanPages() {
  gScan->SetMultiPage(true);
  if (AcquireImages()) ShowDocument(gScan->Image());
}

void RescanPage() {
  const qint32 page = GetSelectedPage();
  gScan->SetMultiPage(false);
  if (!AcquireImages()) return;
  gThumb->SetImage(QString());
  ShowDocument(gScan->Image());
  SelectPage(page);
}

bool AcquireImages() {
  frmVellumor& w = Wizard();
  bool result = false;
  w.setEnabled(true);

  const bool unsupported = SetupBeforeScanUnsupported();
  if (unsupported && SetupChecked()) {
    if (!RunScannerSetupDialog()) {
      w.setEnabled(true);
      return false;
    }
    gScan->SetStopScanBox(true);
  } else if (!unsupported) {
    gScan->SetShowSetupBeforeScan(SetupChecked());
    gScan->SetStopScanBox(!gScan->ShowSetupBeforeScan());
  }

  w.setEnabled(false);
  result = true;
  IgnoringErrors([] { gScan->SetPageType(kPageTypeBlackAndWhite); });
  gScan->SetScanTo(kScanToFileOnly);
  gScan->SetPageCount(kMostPagesPerRun);
  gScan->SetPage(GetSelectedPage());
  WriteScanTarget();
  w.Timer->stop();

  ErrorsIgnored stretch;
  stretch.Run([] { gScan->StartScan(); });
  int n = stretch.LastError();
  bool newDocument = false;
  if (n == errnum::kPermissionDenied &&
      stretch.Run([&] { newDocument = gScan->PageOption() == kPageOptionNewDocument; }) &&
      newDocument) {
    // A scanner still busy from its last use is given one more chance on a new document.
    stretch.Clear();
    stretch.Run([] { gScan->StartScan(); });
    n = stretch.LastError();
  }
  if (n != errnum::kNone) {
    result = false;
    ReportConfigurationError(QStringLiteral("Twain Communication Failure."));
    CloseScannerQuietly();
  }
  w.setEnabled(true);
  return result;
}

bool SetupBeforeScanUnsupported() {
  bool result = true;
  IgnoringErrors([&] {
    static_cast<void>(gScan->ShowSetupBeforeScan());
    result = false;
  });
  return result;
}

bool RunScannerSetupDialog() {
  QTimer* timer = Wizard().Timer;
  bool result = true;
  const bool timerWasOn = timer->isActive();
  timer->stop();
  ErrorsIgnored stretch;
  if (!stretch.Run([] { gScan->ShowScannerSetup(); })) {
    // The user may pick another source whose setup can be shown.
    stretch.Clear();
    stretch.Run([] { gScan->ShowSelectScanner(); });
    stretch.Run([] { gScan->ShowScannerSetup(); });
    if (stretch.LastError() != errnum::kNone) {
      ReportConfigurationError(QStringLiteral("Unable to display the TWAIN Data Source."));
      result = false;
    }
  }
  if (timerWasOn) timer->start();
  return result;
}

void SelectScanner() {
  if (!IgnoringErrors([] { gScan->ShowSelectScanner(); }))
    ReportConfigurationError(QStringLiteral("Unable to retrieve TWAIN Data Sources"));
}

void CloseScannerQuietly() {
  IgnoringErrors([] { gScan->CloseScanner(); });
}

}  // namespace tamberlo
