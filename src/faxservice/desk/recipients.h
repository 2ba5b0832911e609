#pragma once

#include <QString>
#include <QStringList>

namespace tamberlo::fax {

// The numbers this user sent to last, newest first, as "Name <number>" or a bare number, kept
// in $XDG_CONFIG_HOME/tamberlo/recipients, one a line.
class Recipients {
 public:
  static constexpr int kKept = 20;

  // Reads the file; a missing or unreadable one is an empty list.
  Recipients();
  const QStringList& Entries() const { return entries_; }
  // Puts the recipient first (once) and writes the file; false when it cannot be written.
  bool Remember(const QString& name, const QString& number);
  // The number of an entry as Entries() shows it.
  static QString NumberOf(const QString& entry);
  static QString NameOf(const QString& entry);

 private:
  QString path_;
  QStringList entries_;
};

}  // namespace tamberlo::fax
