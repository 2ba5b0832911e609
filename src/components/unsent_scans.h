#pragma once

#include <QString>

namespace tamberlo {

// Where the scan files go that the fax queue did not take, for the fax service to send later.
class UnsentScans {
 public:
  virtual ~UnsentScans() = default;
  // Moves the file at `path` there under a new name that replaces no other file; returns the
  // new path. Raises the path/file access error when it cannot, and the file stays where it was.
  virtual QString Keep(const QString& path) = 0;
};

}  // namespace tamberlo
