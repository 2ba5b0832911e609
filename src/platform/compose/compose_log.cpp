#include "platform/compose/compose_log.h"

#include <QDir>
#include <QFile>

namespace tamberlo {

bool AppendStartLine(const QString& directory, const QDateTime& when,
                     const QStringList& arguments) {
  QFile log(QDir(directory).filePath("compose.log"));
  if (!log.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) return false;
  const QString line = when.toString(Qt::ISODateWithMs) +
                       (arguments.isEmpty() ? QString() : '\t' + arguments.join('\t')) + '\n';
  const QByteArray bytes = line.toUtf8();
  return log.write(bytes) == bytes.size() && log.flush();
}

bool LogStart(const QStringList& arguments) {
  const QString outbox = qEnvironmentVariable("FAX_OUTBOX");
  return outbox.isEmpty() || AppendStartLine(outbox, QDateTime::currentDateTime(), arguments);
}

}  // namespace tamberlo
