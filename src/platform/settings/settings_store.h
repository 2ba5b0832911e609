#pragma once

#include <memory>

#include "components/settings_store.h"

namespace tamberlo {

// QSettings in the native format, per user: $XDG_CONFIG_HOME/<appName>.conf, [section] key=value.
std::unique_ptr<SettingsStore> MakeUserSettingsStore();

}  // namespace tamberlo
