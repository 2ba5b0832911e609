#include "syspaths/system_paths.h"

#include <QByteArray>

#include "common/conversions.h"
#include "platform/kernel32/kernel32.h"

namespace tamberlo {
namespace {

constexpr int kBufferSize = static_cast<int>(kernel32::kMaxPath);
constexpr QChar kSeparator = u'/';

QByteArray SpaceFilledBuffer() { return QByteArray(kBufferSize, ' '); }

// Reads a directory answer. An answer as long as the buffer or longer did not fit, and a cut-off
// path must never be taken for the real one.
QString DirectoryAnswer(std::uint32_t length, const QByteArray& buffer) {
  if (length == 0 || length >= static_cast<std::uint32_t>(kBufferSize)) return QString();
  return NormalizeDirectory(QString::fromLocal8Bit(buffer));
}

}  // namespace

QString TrimAtNull(const QString& text) {
  const qsizetype position = text.indexOf(QChar(u'\0'));
  return position >= 0 ? text.left(position) : text;
}

QString NormalizeDirectory(const QString& text) {
  const QString trimmed = TrimAtNull(text);
  QString unpadded = trimmed;
  while (unpadded.endsWith(u' ')) unpadded.chop(1);
  if (!unpadded.endsWith(kSeparator)) return unpadded + kSeparator;
  return trimmed;
}

QString SystemDirectory() {
  QByteArray buffer = SpaceFilledBuffer();
  const std::uint32_t length = kernel32::GetSystemDirectoryA(buffer.data(), kBufferSize);
  return DirectoryAnswer(length, buffer);
}

QString TempDirectory() {
  QByteArray buffer = SpaceFilledBuffer();
  const std::uint32_t length = kernel32::GetTempPathA(kBufferSize, buffer.data());
  return DirectoryAnswer(length, buffer);
}

QString MakeTempFileName(const std::optional<QString>& path, const QString& prefix, qint64 unique) {
  const QString directory = path.value_or(TempDirectory());
  // A temporary folder that cannot be had makes no file: an empty folder would put the private
  // pages in the current one.
  if (directory.isEmpty()) return QString();
  QByteArray buffer = SpaceFilledBuffer();
  const auto unique32 = static_cast<std::uint32_t>(static_cast<qint32>(ToInt16(unique)));
  const std::uint32_t used =
      kernel32::GetTempFileNameA(directory.toLocal8Bit().constData(),
                                 prefix.toLocal8Bit().constData(), unique32, buffer.data());
  return used > 0 ? TrimAtNull(QString::fromLocal8Bit(buffer)) : QString();
}

}  // namespace tamberlo
