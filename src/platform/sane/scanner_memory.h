#pragma once

// What the scanning component keeps between runs, in this program's own file
// ($XDG_CONFIG_HOME/tamberlo/scanner.conf), apart from the wizard's settings.

#include <QString>
#include <optional>

#include "platform/sane/bitonal_builder.h"
#include "platform/sane/device_settings.h"

namespace tamberlo::scanner_memory {

QString FilePath();

// The device chosen last, or empty.
QString ChosenDevice();
void SetChosenDevice(const QString& name);

// One device's settings: its option values and how its grey pages become black and white.
struct DeviceSettings {
  OptionValues options;
  Binarization blackAndWhite;
};

// The settings last used on `device`, or nothing before its first use. Each device keeps its
// own; those of devices not present stay untouched.
std::optional<DeviceSettings> Settings(const QString& device);
void SetSettings(const QString& device, const DeviceSettings& settings);

}  // namespace tamberlo::scanner_memory
