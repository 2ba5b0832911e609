#pragma once

// What the scanning component keeps between runs, in this program's own file
// ($XDG_CONFIG_HOME/tamberlo/scanner.conf), apart from the wizard's settings.

#include <QString>

namespace tamberlo::scanner_memory {

QString FilePath();

// The device chosen last, or empty.
QString ChosenDevice();
void SetChosenDevice(const QString& name);

}  // namespace tamberlo::scanner_memory
