/*
 * Keeps the scanner choice and each device's settings in one INI file under the user's config
 * location. Each device has its own group, named from its percent-encoded name, holding an array
 * of option name/value pairs plus its black-and-white method and level. Settings returns nothing
 * when no group exists, which tells a device's first use apart from one with no options. Reading
 * caps the entry count and the length of each text.
 */
#include "platform/sane/scanner_memory.h"

#include <QSettings>
#include <QStandardPaths>
#include <QUrl>
#include <algorithm>

namespace tamberlo::scanner_memory {
namespace {

const QString kChosenDevice = QStringLiteral("device/chosen");
const QString kOptions = QStringLiteral("options");
const QString kMethod = QStringLiteral("blackAndWhite/method");
const QString kLevel = QStringLiteral("blackAndWhite/level");

// The file is the user's to edit: more entries than any device has options are not read.
constexpr int kMaxOptions = 1000;
constexpr qsizetype kMaxText = 4096;

// Every call opens its own QSettings on the file, which writes out what was set when it is
// destroyed.
QSettings File() { return QSettings(FilePath(), QSettings::IniFormat); }

// Device names hold ':' and '/', which a settings key must not.
QString Group(const QString& device) {
  // For example "net:host" becomes "settings-net%3Ahost".
  return QStringLiteral("settings-") + QString::fromLatin1(QUrl::toPercentEncoding(device));
}

// Any stored number other than Photo's or Fixed's, a missing entry included, reads as Text.
Binarization::Method MethodFrom(int stored) {
  switch (stored) {
    case int(Binarization::Method::Photo): return Binarization::Method::Photo;
    case int(Binarization::Method::Fixed): return Binarization::Method::Fixed;
    default: return Binarization::Method::Text;
  }
}

}  // namespace

QString FilePath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/tamberlo/scanner.conf");
}

QString ChosenDevice() { return File().value(kChosenDevice).toString(); }

void SetChosenDevice(const QString& name) { File().setValue(kChosenDevice, name); }

std::optional<DeviceSettings> Settings(const QString& device) {
  QSettings file = File();
  if (!file.childGroups().contains(Group(device))) return std::nullopt;
  file.beginGroup(Group(device));
  DeviceSettings settings;
  // A file claiming more than kMaxOptions entries has only the first 1000 read.
  const int count = std::min(file.beginReadArray(kOptions), kMaxOptions);
  for (int i = 0; i < count; ++i) {
    file.setArrayIndex(i);
    const QByteArray name = file.value("name").toString().toUtf8();
    const QString value = file.value("value").toString();
    // Entries with an empty name, or a name or value over kMaxText long, are skipped; the rest
    // keep their order.
    if (!name.isEmpty() && name.size() <= kMaxText && value.size() <= kMaxText)
      settings.options.emplace_back(name, value);
  }
  file.endArray();
  settings.blackAndWhite.method = MethodFrom(file.value(kMethod).toInt());
  // A missing level reads as 50; others are held to 0..100, so 150 reads as 100.
  settings.blackAndWhite.level = std::clamp(file.value(kLevel, 50).toInt(), 0, 100);
  return settings;
}

void SetSettings(const QString& device, const DeviceSettings& settings) {
  QSettings file = File();
  file.beginGroup(Group(device));
  // Clears the whole group first, so options dropped since the last save leave no stale entries
  // behind.
  file.remove(QString());
  file.beginWriteArray(kOptions, static_cast<int>(settings.options.size()));
  for (int i = 0; i < static_cast<int>(settings.options.size()); ++i) {
    file.setArrayIndex(i);
    file.setValue("name", QString::fromUtf8(settings.options[static_cast<std::size_t>(i)].first));
    file.setValue("value", settings.options[static_cast<std::size_t>(i)].second);
  }
  file.endArray();
  file.setValue(kMethod, int(settings.blackAndWhite.method));
  file.setValue(kLevel, settings.blackAndWhite.level);
}

}  // namespace tamberlo::scanner_memory
