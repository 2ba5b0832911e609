/*
 * Stores the program's own settings in per-user QSettings under the application name, each value
 * at the key "section/key"; MakeUserSettingsStore hands out the store.
 */
#include "platform/settings/settings_store.h"

#include <QSettings>

#include "common/component_error.h"

namespace tamberlo {
namespace {

class UserSettingsStore final : public SettingsStore {
 public:
  QString GetSetting(const QString& appName, const QString& section, const QString& key,
                     const QString& defaultValue) override {
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, appName);
    // A missing key yields defaultValue.
    return settings.value(section + '/' + key, defaultValue).toString();
  }

  void SaveSetting(const QString& appName, const QString& section, const QString& key,
                   const QString& value) override {
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, appName);
    settings.setValue(section + '/' + key, value);
    // The write is flushed at once, so a failure shows in status and is raised as kPathFileAccess.
    settings.sync();
    if (settings.status() != QSettings::NoError)
      throw ComponentError(errnum::kPathFileAccess, "the setting cannot be stored");
  }
};

}  // namespace

std::unique_ptr<SettingsStore> MakeUserSettingsStore() {
  return std::make_unique<UserSettingsStore>();
}

}  // namespace tamberlo
