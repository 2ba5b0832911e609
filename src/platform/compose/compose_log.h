#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace tamberlo {

// Appends "<time>\t<argument>\t<argument>..." (local time, ISO 8601) to compose.log in
// directory. Returns false when the file cannot be written.
bool AppendStartLine(const QString& directory, const QDateTime& when, const QStringList& arguments);

// Logs this start into the directory named by FAX_OUTBOX; does nothing when it is not set.
// Returns false only when the log could not be written.
bool LogStart(const QStringList& arguments);

}  // namespace tamberlo
