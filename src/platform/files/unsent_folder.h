#pragma once

#include <QString>
#include <memory>

#include "components/unsent_scans.h"

namespace tamberlo {

// Moves the file at `path` into the unsent folder (UnsentFolder() of common/data_folders.h), the
// program's private folder, mode 0700, of scan files that could not be handed to the fax queue,
// under a new name that never replaces another file; the file there is 0600. Makes the folder
// when missing; returns the new path. Within one file system the file is
// renamed, across file systems it is copied, synced and then removed. Raises the path/file
// access error when the file cannot be moved, and then the file stays where it was.
QString MoveToUnsentFolder(const QString& path);

// The unsent scans the program keeps through MoveToUnsentFolder.
std::unique_ptr<UnsentScans> MakeUnsentFolder();

}  // namespace tamberlo
