#include "wizard/artwork/artwork.h"

#include <QString>

// The resources live in a static library, so nothing registers them until a function here runs.
// Q_INIT_RESOURCE declares the registration function, which must not land in a namespace.
static void EnsureResources() {
  static const bool registered = [] {
    Q_INIT_RESOURCE(artwork);
    return true;
  }();
  (void)registered;
}

namespace {

QPixmap Load(const QString& name) {
  EnsureResources();
  return QPixmap(QStringLiteral(":/artwork/images/") + name + QStringLiteral(".png"));
}

}  // namespace

namespace tamberlo::artwork {

QIcon ProgramIcon() {
  QIcon icon;
  for (int size : {16, 32, 48}) {
    icon.addPixmap(Load(QStringLiteral("program-%1").arg(size)));
  }
  return icon;
}

QPixmap TipBulb() { return Load(QStringLiteral("tip-bulb")); }
QPixmap Signature() { return Load(QStringLiteral("signature-32")); }
QPixmap SignatureWide() { return Load(QStringLiteral("signature-64")); }
QPixmap FramedPicture() { return Load(QStringLiteral("framed-picture-32")); }
QPixmap ScannerPicture() { return Load(QStringLiteral("scanner-32")); }
QPixmap SideBitmap() { return Load(QStringLiteral("side")); }

std::vector<QPixmap> ArrowFrames() {
  std::vector<QPixmap> frames;
  for (int i = 0; i < 42; ++i) {
    frames.push_back(Load(QStringLiteral("arrow-%1").arg(i, 2, 10, QLatin1Char('0'))));
  }
  return frames;
}

}  // namespace tamberlo::artwork
