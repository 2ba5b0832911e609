#pragma once

#include <QStringList>

namespace tamberlo::fax {

// The scans the wizard kept because it could not hand them to the fax queue
// ($XDG_DATA_HOME/tamberlo/unsent), oldest first; plain files only, no links.
QStringList UnsentScans();

}  // namespace tamberlo::fax
