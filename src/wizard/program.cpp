#include "wizard/program.h"

#include <QApplication>
#include <QRadioButton>
#include <QScreen>

#include "common/component_error.h"
#include "fax/complete_wizard.h"
#include "fax/fax_printer.h"
#include "components/platform_services.h"
#include "review/scan_document.h"
#include "wizard/controls/dialog_font.h"
#include "wizard/event_guard.h"
#include "wizard/messages.h"
#include "wizard/step_pages.h"
#include "wizard/window_controls.h"

namespace tamberlo {
namespace {

// Defined below, beside the procedures they serve.
bool CanAdvance();
bool IsScannerAvailable();

}  // namespace

quint8 gStep = StepIntroduction;
ScanComponent* gScan = nullptr;
EditComponent* gEdit = nullptr;
ThumbComponent* gThumb = nullptr;
AdminComponent* gAdmin = nullptr;

namespace {

std::unique_ptr<frmVellumor> gWindow;

const QString kAppName = QStringLiteral("Vellumor");
const QString kSection = QStringLiteral("Default");
const QString kSetupKey = QStringLiteral("ShowTwainSetup");

constexpr int kWindowLeftPx = 64;  // 960 twips
constexpr int kWindowTopPx = 75;   // 1120 twips

void LoadWindow(ImagingComponents components) {
  // The scanner's dialogs and the message boxes speak in the wizard's font too.
  QApplication::setFont(DialogFont());
  gWindow = std::make_unique<frmVellumor>(std::move(components));
  const QPoint origin = QGuiApplication::primaryScreen()->geometry().topLeft();
  gWindow->move(origin + QPoint(kWindowLeftPx, kWindowTopPx));
}

void BindComponents() {
  gScan = gWindow->imgScan;
  gEdit = gWindow->imgEdit;
  gThumb = gWindow->imgThumb;
  gAdmin = gWindow->imgAdmin;
}

// Numeric text is read as its number (blanks around it and leading zeros allowed); only 0, 1
// and 2 are values of the check box, and anything else starts it empty.
int SetupValueFromText(const QString& text) {
  bool numeric = false;
  const double value = text.trimmed().toDouble(&numeric);
  if (numeric && (value == 1.0 || value == 2.0)) return static_cast<int>(value);
  return 0;
}

void RestoreSetupPreference() {
  const QString text =
      Platform().settings->GetSetting(kAppName, kSection, kSetupKey, QStringLiteral("0"));
  Wizard().chkSetup->SetValue(SetupValueFromText(text));
}

QString StepTitleSuffix() {
  switch (gStep) {
    case StepIntroduction: return QStringLiteral(" Introduction");
    case StepAcquisition: return QStringLiteral(" Acquisition");
    case StepReview: return QStringLiteral(" Review");
    case StepCompletion: return QStringLiteral(" Completion");
    default: return QString();
  }
}

}  // namespace

frmVellumor& Wizard() { return *gWindow; }

bool Main(ImagingComponents components) {
  gStep = StepIntroduction;
  LoadWindow(std::move(components));
  BindComponents();
  RestoreSetupPreference();
  if (!FaxPrinterExists()) {
    ReportSystemError(QStringLiteral("A Microsoft Fax Printer was not detected on this system."));
    return false;
  }
  // A component that fails while the first page is laid out is reported; the window still opens.
  HandleEvent([] { ShowStep(); });
  HandleEvent([] {
    Wizard().optScan->setChecked(IsScannerAvailable());
    Wizard().optFax->setChecked(!IsScannerAvailable());
  });
  Wizard().show();
  return true;
}

void EndProgram() {
  gScan = nullptr;
  gEdit = nullptr;
  gThumb = nullptr;
  gAdmin = nullptr;
  gWindow.reset();
}

void GoNext() {
  if (gStep < StepCompletion && CanAdvance()) ++gStep;
  if (!IsScanChosen() && gStep == StepAcquisition) gStep = StepCompletion;
  if (gStep == StepCompletion)
    CompleteWizard();
  else
    ShowStep();
}

void GoBack() {
  if (gStep > StepIntroduction) --gStep;
  ShowStep();
}

namespace {

bool CanAdvance() { return gStep == StepIntroduction || GetPageCount() > 0; }

}  // namespace

bool IsScanChosen() { return Wizard().optScan->isChecked(); }

void SetWizardCaption() {
  Wizard().setWindowTitle(QStringLiteral("Tamberlo (Compose New Fax)") + StepTitleSuffix());
}

namespace {

// A scanner that cannot even say whether it is there is taken as absent.
bool IsScannerAvailable() {
  bool available = false;
  IgnoringErrors([&] { available = gScan->ScannerAvailable(); });
  return available;
}

}  // namespace

void RunClosingSteps() {
  ErrorsIgnored stretch;
  stretch.Run([] {
    Platform().settings->SaveSetting(kAppName, kSection, kSetupKey,
                                     QString::number(Wizard().chkSetup->Value()));
  });
  stretch.Run([] { gThumb->SetImage(QString()); });
  stretch.Run([] { gEdit->SetImage(QString()); });
  stretch.Run([] { DeleteScanFile(); });
}

}  // namespace tamberlo
