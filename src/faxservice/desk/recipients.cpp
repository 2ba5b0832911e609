/*
 * Keeps the recent-recipient list in memory and in one file. The constructor loads up to kKept
 * trimmed lines. Remember moves or adds an entry at the front, then rewrites the whole file
 * through QSaveFile, so a failed write leaves the old file in place. NumberOf and NameOf split an
 * entry with the shared pattern.
 */
#include "faxservice/desk/recipients.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

namespace tamberlo::fax {
namespace {

const QRegularExpression& NamedEntry() {
  static const QRegularExpression kEntry(QStringLiteral("^(.*) <([^<>]+)>$"));
  return kEntry;
}

QString Entry(const QString& name, const QString& number) {
  // A blank name stores the bare number; otherwise inner whitespace collapses, so "  Ann   Lee "
  // with "123" gives "Ann Lee <123>".
  return name.trimmed().isEmpty() ? number : name.simplified() + " <" + number + ">";
}

}  // namespace

Recipients::Recipients()
    : path_(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
            "/tamberlo/recipients") {
  QFile file(path_);
  // A file over 64 KiB is ignored whole, as is one that cannot be opened.
  if (file.size() > 64 * 1024 || !file.open(QIODevice::ReadOnly | QIODevice::Text)) return;
  for (const QString& line : QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts))
    if (entries_.size() < kKept) entries_ << line.trimmed();
}

QString Recipients::NumberOf(const QString& entry) {
  const auto match = NamedEntry().match(entry);
  return match.hasMatch() ? match.captured(2) : entry;
}

// A bare number does not match, so its name is empty.
QString Recipients::NameOf(const QString& entry) { return NamedEntry().match(entry).captured(1); }

bool Recipients::Remember(const QString& name, const QString& number) {
  // Every older entry with this number goes first, so the number is listed once, under the newest
  // name.
  entries_.removeIf([&](const QString& entry) { return NumberOf(entry) == number; });
  entries_.prepend(Entry(name, number));
  while (entries_.size() > kKept) entries_.removeLast();
  if (!QDir().mkpath(QFileInfo(path_).path())) return false;
  QSaveFile file(path_);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) return false;
  file.write((entries_.join('\n') + '\n').toUtf8());
  return file.commit();
}

}  // namespace tamberlo::fax
