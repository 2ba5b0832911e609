#pragma once

#include <QString>
#include <optional>
#include <vector>

namespace tamberlo {

// A printer as the program sees it.
struct Printer {
  QString DeviceName;  // the CUPS queue name
  QString DriverName;  // printer-make-and-model
  QString Port;        // device-uri
};

// The platform's printer list and the application's current printer.
class PrinterList {
 public:
  virtual ~PrinterList() = default;
  // Every printer, in the platform's order; empty when the print service cannot be reached.
  virtual std::vector<Printer> Printers() = 0;
  // Raises ComponentError when the printer cannot be made current (none given, or gone).
  virtual void SetCurrentPrinter(const std::optional<Printer>& printer) = 0;
  // Raises ComponentError when no printer is current.
  virtual Printer CurrentPrinter() = 0;
};

}  // namespace tamberlo
