/*
 * Appends one line per program start to compose.log in an outbox directory. LogStart takes the
 * directory from FAX_OUTBOX and logs nothing when it is unset. AppendStartLine opens the file with
 * POSIX flags and then hands the descriptor to QFile for writing.
 */
#include "platform/compose/compose_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

namespace tamberlo {

bool AppendStartLine(const QString& directory, const QDateTime& when,
                     const QStringList& arguments) {
  // The outbox may be shared: the log is private, and a link planted in its place is not followed.
  const int fd = ::open(QFile::encodeName(QDir(directory).filePath("compose.log")).constData(),
                        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  QFile log;
  if (fd < 0 || !log.open(fd, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text,
                          QFileDevice::AutoCloseHandle)) {
    // When QFile did not take the descriptor, it is closed here; once QFile has opened it,
    // AutoCloseHandle leaves the closing to QFile.
    if (fd >= 0) ::close(fd);
    return false;
  }
  const QString line = when.toString(Qt::ISODateWithMs) +
                       (arguments.isEmpty() ? QString() : '\t' + arguments.join('\t')) + '\n';
  const QByteArray bytes = line.toUtf8();
  // Success needs every byte written and then flushed.
  return log.write(bytes) == bytes.size() && log.flush();
}

bool LogStart(const QStringList& arguments) {
  const QString outbox = qEnvironmentVariable("FAX_OUTBOX");
  return outbox.isEmpty() || AppendStartLine(outbox, QDateTime::currentDateTime(), arguments);
}

}  // namespace tamberlo
