#pragma once

#include <QStringList>

namespace tamberlo::fax {

// The scans the wizard kept in the unsent folder because it could not hand them to the fax
// queue, oldest first; plain files only, no links.
QStringList UnsentScanList();

}  // namespace tamberlo::fax
