#pragma once

#include <QString>
#include <memory>

#include "components/unsent_scans.h"

namespace tamberlo {

// The program's private folder of scan files that could not be handed to the fax queue, where
// the fax service finds them later: $XDG_DATA_HOME/tamberlo/unsent/ (by default
// ~/.local/share/tamberlo/unsent/), mode 0700; the files in it are 0600.
QString UnsentFolder();

// Moves the file at `path` into that folder under a new name that never replaces another file,
// making the folder when missing; returns the new path. Within one file system the file is
// renamed, across file systems it is copied, synced and then removed. Raises the path/file
// access error when the file cannot be moved, and then the file stays where it was.
QString MoveToUnsentFolder(const QString& path);

// The unsent scans the program keeps through MoveToUnsentFolder.
std::unique_ptr<UnsentScans> MakeUnsentFolder();

}  // namespace tamberlo
