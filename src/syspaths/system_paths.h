#pragma once

#include <QString>
#include <optional>

namespace tamberlo {

// Directory texts end with the directory separator; the empty text means the system call failed.
QString TrimAtNull(const QString& text);
QString NormalizeDirectory(const QString& text);
QString SystemDirectory();
QString TempDirectory();
// The path of a new, empty, uniquely named file, or the empty text, also when path is not given
// and the temporary directory cannot be had. A unique number outside the 16-bit range raises the
// overflow error.
QString MakeTempFileName(const std::optional<QString>& path = std::nullopt,
                         const QString& prefix = QString(), qint64 unique = 0);

}  // namespace tamberlo
