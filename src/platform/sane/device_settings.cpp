/*
 * Turns a device's option list into text values and back. OptionText gives the text form of one
 * option. Snapshot collects the active settable options, and ApplyValues sets them again one at a
 * time, ignoring errors. FaxDefaults picks a source that matches the feeder sensor, line art or
 * grey mode, the resolution nearest 200, and the scan area of the locale's first paper size. The
 * locale also decides, through UsesInches and PaperPresets, the units and the paper list the setup
 * dialog uses.
 */
#include "platform/sane/device_settings.h"

#include <QPageSize>
#include <QSizeF>
#include <algorithm>
#include <cmath>
#include <map>

#include "common/component_error.h"

namespace tamberlo {
namespace {

// The target resolution for the defaults; Nearest snaps it to a value the device allows.
constexpr double kFaxResolution = 200;

const DeviceOption* Find(const std::vector<DeviceOption>& options, const char* name) {
  for (const DeviceOption& o : options)
    if (o.name == name) return &o;
  return nullptr;
}

QString NumberText(double value) { return QString::number(value, 'g', 10); }

bool IsGreyMode(const QString& mode) {
  return mode.compare(QLatin1String("Gray"), Qt::CaseInsensitive) == 0 ||
         mode.compare(QLatin1String("Grey"), Qt::CaseInsensitive) == 0 ||
         mode.compare(QLatin1String("Grayscale"), Qt::CaseInsensitive) == 0;
}

// The allowed value nearest `wanted`.
double Nearest(const DeviceOption& o, double wanted) {
  // From a word list, the word closest to wanted is taken; min_element keeps the first one on a
  // tie. Example: words 150, 300 and wanted 200 give 150.
  if (o.constraint == DeviceOption::Constraint::WordList && !o.words.isEmpty())
    return *std::min_element(o.words.begin(), o.words.end(), [wanted](double a, double b) {
      return std::abs(a - wanted) < std::abs(b - wanted);
    });
  if (o.constraint != DeviceOption::Constraint::Range) return wanted;
  // Example for a range of 50 to 600 with step 25 and wanted 210: (210 − 50) / 25 = 6.4, which
  // rounds to 6, giving 200.
  double value = std::clamp(wanted, o.minimum, o.maximum);
  if (o.step > 0)
    value = std::min(o.maximum, o.minimum + std::round((value - o.minimum) / o.step) * o.step);
  return value;
}

// A read-only sensor saying paper is in the feeder; backends name it in one of these ways.
bool FeederLoaded(const std::vector<DeviceOption>& options) {
  // The first active boolean sensor found decides. With none, the feeder counts as empty.
  for (const char* name : {"page-loaded", "adf-loaded", "document-loaded", "doc-loaded"}) {
    const DeviceOption* sensor = Find(options, name);
    if (sensor && sensor->active && sensor->type == DeviceOption::Type::Bool)
      return sensor->number != 0;
  }
  return false;
}

// Takes the first source whose feeder test matches the sensor: a feeder source when paper is
// loaded, otherwise the first non-feeder source. With no match, the current source stays.
QString DefaultSource(const DeviceOption& source, bool feederLoaded) {
  for (const QString& s : source.strings)
    if (IsFeederSource(s) == feederLoaded) return s;
  return source.text;
}

QString DefaultMode(const std::vector<DeviceOption>& options, const DeviceOption& mode) {
  const QString lineArt = LineArtMode(options);
  // Line art is chosen only when a threshold option also exists; otherwise the first grey mode is
  // chosen, and failing that the current mode stays.
  if (!lineArt.isEmpty() && Find(options, "threshold")) return lineArt;
  for (const QString& m : mode.strings)
    if (IsGreyMode(m)) return m;
  return mode.text;
}

bool IsLength(const DeviceOption* o) {
  return o && o->unit == QLatin1String("mm") && o->constraint == DeviceOption::Constraint::Range;
}

}  // namespace

bool IsFeederSource(const QString& source) {
  // A case-insensitive substring test, so "ADF Duplex" and "Automatic Document Feeder" both count.
  return source.contains(QLatin1String("feeder"), Qt::CaseInsensitive) ||
         source.contains(QLatin1String("ADF"), Qt::CaseInsensitive);
}

// Numbers use the same 10-digit 'g' format as the dialogs, so a snapshot value and a combo entry
// compare as equal text.
QString OptionText(const DeviceOption& o) {
  if (o.type == DeviceOption::Type::String) return o.text;
  if (o.type == DeviceOption::Type::Bool)
    return o.number != 0 ? QStringLiteral("true") : QStringLiteral("false");
  return NumberText(o.number);
}

void ApplyValues(SaneDevice& device, const OptionValues& values) {
  // Each option is set on its own, so an error on one does not stop the rest.
  for (const auto& [name, value] : values)
    IgnoringErrors([&] { device.SetOption(name, value, false); });
}

OptionValues Snapshot(const std::vector<DeviceOption>& options) {
  OptionValues values;
  for (const DeviceOption& o : options)
    if (o.active && o.settable) values.emplace_back(o.name, OptionText(o));
  return values;
}

QString LineArtMode(const std::vector<DeviceOption>& options) {
  const DeviceOption* mode = Find(options, "mode");
  if (!mode) return {};
  for (const QString& m : mode->strings) {
    // "Line Art", "line-art" and "LineArt" all become "lineart"; the device's own spelling m is
    // returned.
    const QString plain = m.toLower().remove(QLatin1Char(' ')).remove(QLatin1Char('-'));
    if (plain == QLatin1String("lineart") || plain == QLatin1String("binary") ||
        plain == QLatin1String("blackandwhite") || plain == QLatin1String("black&white"))
      return m;
  }
  return {};
}

OptionValues FaxDefaults(const std::vector<DeviceOption>& options, const QLocale& locale) {
  std::map<QByteArray, QString> wanted;
  if (const DeviceOption* source = Find(options, "source");
      source && source->constraint == DeviceOption::Constraint::StringList)
    wanted["source"] = DefaultSource(*source, FeederLoaded(options));
  if (const DeviceOption* mode = Find(options, "mode");
      mode && mode->constraint == DeviceOption::Constraint::StringList)
    wanted["mode"] = DefaultMode(options, *mode);
  if (const DeviceOption* resolution = Find(options, "resolution");
      resolution && resolution->type != DeviceOption::Type::String)
    wanted["resolution"] = NumberText(Nearest(*resolution, kFaxResolution));
  // front() is A4, or Letter for imperial and Canadian locales.
  const QSizeF paper = QPageSize::size(PaperPresets(locale).front(), QPageSize::Millimeter);
  const DeviceOption* left = Find(options, "tl-x");
  const DeviceOption* top = Find(options, "tl-y");
  const DeviceOption* right = Find(options, "br-x");
  const DeviceOption* bottom = Find(options, "br-y");
  if (IsLength(left) && IsLength(top) && IsLength(right) && IsLength(bottom)) {
    wanted["tl-x"] = NumberText(left->minimum);
    wanted["tl-y"] = NumberText(top->minimum);
    wanted["br-x"] = NumberText(Nearest(*right, left->minimum + paper.width()));
    wanted["br-y"] = NumberText(Nearest(*bottom, top->minimum + paper.height()));
  }
  // The values come out in the order the device lists its options, not in the map's name order.
  OptionValues values;
  for (const DeviceOption& o : options)
    if (const auto w = wanted.find(o.name); w != wanted.end())
      values.emplace_back(o.name, w->second);
  return values;
}

bool UsesInches(const QLocale& locale) {
  return locale.measurementSystem() == QLocale::ImperialUSSystem;
}

std::vector<QPageSize::PageSizeId> PaperPresets(const QLocale& locale) {
  // Canada gets the Letter-first list even when its locale measures in metric.
  if (UsesInches(locale) || locale.territory() == QLocale::Canada)
    return {QPageSize::Letter, QPageSize::Legal, QPageSize::A4};
  return {QPageSize::A4, QPageSize::Letter, QPageSize::Legal};
}

}  // namespace tamberlo
