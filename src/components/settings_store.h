#pragma once

#include <QString>

namespace tamberlo {

// The per-user settings store: text values addressed by application, section and key.
class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  virtual QString GetSetting(const QString& appName, const QString& section, const QString& key,
                             const QString& defaultValue) = 0;
  // Raises ComponentError when the value cannot be stored.
  virtual void SaveSetting(const QString& appName, const QString& section, const QString& key,
                           const QString& value) = 0;
};

}  // namespace tamberlo
