#pragma once

// The settings a device is scanned with: what a first use starts from, what is kept between
// runs, and the paper sizes and units the user sees.

#include <QByteArray>
#include <QLocale>
#include <QPageSize>
#include <QString>
#include <utility>
#include <vector>

#include "platform/sane/sane_device.h"

namespace tamberlo {

// Option values in their text form, in the order the device lists them (an option can switch
// later ones on or off, so they are set in that order).
using OptionValues = std::vector<std::pair<QByteArray, QString>>;

// A source name that means the document feeder ("ADF", "Automatic Document Feeder").
bool IsFeederSource(const QString& source);

// An option's current value in the text form SaneDevice::SetOption takes.
QString OptionText(const DeviceOption& option);

// Every value the user could set and the device now has: active, settable options only.
OptionValues Snapshot(const std::vector<DeviceOption>& options);

// The values a first use on a device starts from, for faxing: the device's own line art when it
// has a threshold for it, else grey (else whatever it has); the resolution nearest 200 dpi; the
// whole page of the locale's paper, as far as the device reaches; the feeder when the device
// has one and reports it loaded.
OptionValues FaxDefaults(const std::vector<DeviceOption>& options, const QLocale& locale);

// The paper presets offered, the locale's own first: Letter and Legal first where they are the
// usual paper (the US and Canada, and locales measuring in inches), A4 first elsewhere.
std::vector<QPageSize::PageSizeId> PaperPresets(const QLocale& locale);

// Lengths shown in inches rather than millimetres.
bool UsesInches(const QLocale& locale);

// Sets `values` on `device` in their order, each as far as the device takes it now: a value
// it refuses (or an option it no longer has) is left as the device has it.
void ApplyValues(SaneDevice& device, const OptionValues& values);

// The line-art scan mode the device offers, or empty.
QString LineArtMode(const std::vector<DeviceOption>& options);

}  // namespace tamberlo
