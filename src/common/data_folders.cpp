/*
 * Works out the user's data folder from XDG_DATA_HOME or HOME and places the folder of unsent
 * scans inside it.
 */
#include "common/data_folders.h"

#include <QFile>

namespace tamberlo {

QString UserDataFolder() {
  const QByteArray xdg = qgetenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is passed over.
  if (xdg.startsWith('/')) return QFile::decodeName(xdg);
  const QByteArray home = qgetenv("HOME");
  if (!home.startsWith('/')) return QString();
  return QFile::decodeName(home + "/.local/share");
}

QString UnsentFolder() {
  const QString data = UserDataFolder();
  if (data.isEmpty()) return QString();
  return data + QLatin1Char('/') + QLatin1String(kUnsentFolderInData);
}

}  // namespace tamberlo
