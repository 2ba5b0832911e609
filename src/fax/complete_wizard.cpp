#include "fax/complete_wizard.h"

#include "common/component_error.h"
#include "fax/fax_printer.h"
#include "components/platform_services.h"
#include "review/scan_document.h"
#include "syspaths/system_paths.h"
#include "wizard/messages.h"
#include "wizard/program.h"

namespace tamberlo {
namespace {

void PrintAllPages() {
  PrinterList& printers = *Platform().printers;
  printers.SetCurrentPrinter(FindFaxPrinter());
  const Printer current = printers.CurrentPrinter();
  gEdit->PrintImage(1, GetPageCount(), 1, false, current.DeviceName, current.DriverName,
                    current.Port);
}

// The pages the fax queue did not take go where the fax service can send them later, before the
// closing deletes the scan file. When they cannot be moved, the closing deletes them as before.
void KeepUnsentPages() {
  IgnoringErrors([] {
    const QString path = gScan->Image();
    if (path.isEmpty()) return;
    Platform().unsent->Keep(path);
    gScan->SetImage(QString());
  });
}

void StartComposeProgram() {
  const QString directory = SystemDirectory();
  // A bare program name would be looked up on PATH, where anyone may have put one.
  if (directory.isEmpty()) throw ComponentError(errnum::kFileNotFound, "no system directory");
  Platform().launcher->StartProgram(directory + QStringLiteral("AWSNTO32.EXE"));
}

}  // namespace

void CompleteWizard() {
  frmVellumor& w = Wizard();
  // The first failure of any kind abandons the hand-off; the window is not shown again either way.
  const bool handedOff = IgnoringErrors([&] {
    AsComponentError(errnum::kOperationFailed, [&] {
      w.hide();
      if (IsScanChosen())
        PrintAllPages();
      else
        StartComposeProgram();
      w.close();
    });
  });
  if (handedOff) return;
  if (IsScanChosen()) KeepUnsentPages();
  ReportSystemError(QStringLiteral("Unable to launch the Microsoft Fax Wizard."));
}

}  // namespace tamberlo
