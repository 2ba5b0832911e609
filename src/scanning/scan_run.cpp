#include "scanning/scan_run.h"

#include <QTimer>

#include "common/component_error.h"
#include "review/scan_document.h"
#include "components/scan_settings.h"
#include "scanning/scan_progress.h"
#include "syspaths/system_paths.h"
#include "wizard/messages.h"
#include "wizard/program.h"
#include "wizard/step_pages.h"
#include "wizard/window_controls.h"

namespace tamberlo {
namespace {

// Defined below, beside the procedures they serve.
bool SetupBeforeScanUnsupported();
bool RunScannerSetupDialog();
void CloseScannerQuietly();

bool SetupChecked() { return Wizard().chkSetup->Value() == 1; }

// Marks the window's scan run for the length of AcquireImages, on every way out of it.
class ScanRunScope {
 public:
  explicit ScanRunScope(frmVellumor& window) : window_(window) { window_.BeginScanRun(); }
  ~ScanRunScope() { window_.EndScanRun(); }
  ScanRunScope(const ScanRunScope&) = delete;
  ScanRunScope& operator=(const ScanRunScope&) = delete;

 private:
  frmVellumor& window_;
};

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
  const ScanRunScope run(w);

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

  // The window was closed while the scanner's setup was open: no run starts.
  if (w.CloseRequested()) return false;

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
  int lastError = stretch.LastError();
  bool retry = false;
  if (lastError == errnum::kPermissionDenied)
    stretch.Run(
        [&] { retry = gScan->PageOption() == kPageOptionNewDocument && GetPageCount() == 0; });
  if (retry) {
    // A scanner still busy from its last use is given one more chance on a new document; once a
    // page has come, a second run would start the document again and lose it.
    stretch.Clear();
    stretch.Run([] { gScan->StartScan(); });
    lastError = stretch.LastError();
  }
  if (lastError != errnum::kNone) {
    result = false;
    ReportConfigurationError(QStringLiteral("Twain Communication Failure."));
    CloseScannerQuietly();
  }
  w.setEnabled(true);
  // Qt drops the focus of a window that is disabled; a run that ended in an error gives it back
  // here, as a finished run does in AfterScan.
  if (!result) FocusScanCommand();
  return result;
}

namespace {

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

}  // namespace

void SelectScanner() {
  if (!IgnoringErrors([] { gScan->ShowSelectScanner(); }))
    ReportConfigurationError(QStringLiteral("Unable to retrieve TWAIN Data Sources"));
}

namespace {

void CloseScannerQuietly() {
  IgnoringErrors([] { gScan->CloseScanner(); });
}

}  // namespace

}  // namespace tamberlo
