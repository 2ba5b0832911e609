#include "platform/sane/scanner_memory.h"

#include <QSettings>
#include <QStandardPaths>

namespace tamberlo::scanner_memory {
namespace {

const QString kChosenDevice = QStringLiteral("device/chosen");

}  // namespace

QString FilePath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/tamberlo/scanner.conf");
}

QString ChosenDevice() { return QSettings(FilePath(), QSettings::IniFormat).value(kChosenDevice).toString(); }

void SetChosenDevice(const QString& name) {
  QSettings(FilePath(), QSettings::IniFormat).setValue(kChosenDevice, name);
}

}  // namespace tamberlo::scanner_memory
