// Draws every picture of the wizard window and writes it, reduced to its colour depth, into the
// folder given as the only argument, together with the resource list that names them.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QStringList>
#include <QTextStream>

#include <cstdio>

#include "drawings.h"
#include "palette.h"

namespace tamberlo::artgen {
namespace {

// A pixel at least this opaque is part of the picture; the rest is masked out.
constexpr int kMaskThreshold = 128;

// Maps every pixel to its nearest palette entry without dithering. Pictures with a mask get one
// more entry, fully transparent, in the place of an icon's transparency mask.
QImage Reduce(const QImage& drawn, const QList<QRgb>& palette, bool masked) {
  const QImage argb = drawn.convertToFormat(QImage::Format_ARGB32);
  QImage flat(argb.size(), QImage::Format_RGB32);
  flat.fill(Qt::black);
  for (int y = 0; y < argb.height(); ++y) {
    const auto* in = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
    auto* out = reinterpret_cast<QRgb*>(flat.scanLine(y));
    for (int x = 0; x < argb.width(); ++x) {
      const int a = qAlpha(in[x]);
      out[x] = a == 0
                   ? qRgb(0, 0, 0)
                   : qRgb(qRed(in[x]) * 255 / a, qGreen(in[x]) * 255 / a, qBlue(in[x]) * 255 / a);
    }
  }
  const Qt::ImageConversionFlags flags =
      palette.size() <= 16 ? Qt::ThresholdDither | Qt::AvoidDither : Qt::DiffuseDither;
  QImage indexed = flat.convertToFormat(QImage::Format_Indexed8, palette, flags);
  if (masked) {
    QList<QRgb> table = indexed.colorTable();
    const auto transparent = static_cast<uint>(table.size());
    table.append(qRgba(0, 0, 0, 0));
    indexed.setColorTable(table);
    for (int y = 0; y < argb.height(); ++y) {
      const auto* in = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
      for (int x = 0; x < argb.width(); ++x) {
        if (qAlpha(in[x]) < kMaskThreshold) {
          indexed.setPixel(x, y, transparent);
        }
      }
    }
  }
  return indexed;
}

class Writer {
 public:
  explicit Writer(const QDir& dir) : dir_(dir) {}

  bool Write(const QString& name, const QImage& drawn, const QList<QRgb>& palette, bool masked) {
    const QString path = QStringLiteral("images/") + name + QStringLiteral(".png");
    if (!Reduce(drawn, palette, masked).save(dir_.filePath(path), "PNG")) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(dir_.filePath(path)));
      return false;
    }
    written_.append(path);
    return true;
  }

  bool WriteResourceList() const {
    QFile file(dir_.filePath(QStringLiteral("artwork.qrc")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
      return false;
    }
    QTextStream out(&file);
    out << "<!DOCTYPE RCC>\n<!-- Written by tamberlo_artgen; regenerate, do not edit. -->\n"
        << "<RCC version=\"1.0\">\n<qresource prefix=\"/artwork\">\n";
    for (const QString& path : written_) {
      out << "  <file>" << path << "</file>\n";
    }
    out << "</qresource>\n</RCC>\n";
    return true;
  }

 private:
  QDir dir_;
  QStringList written_;
};

bool WriteAll(Writer& w) {
  const QList<QRgb> vga = Palette16();
  bool ok = true;
  for (int size : {16, 32, 48}) {
    ok = ok && w.Write(QStringLiteral("program-%1").arg(size), ProgramIcon(size), vga, true);
  }
  ok = ok && w.Write(QStringLiteral("tip-bulb"), TipBulb(), vga, true) &&
       w.Write(QStringLiteral("signature-32"), Signature(32), vga, true) &&
       w.Write(QStringLiteral("signature-64"), Signature(64), vga, true);
  ok = ok && w.Write(QStringLiteral("framed-picture-32"), FramedPicture(32), vga, true) &&
       w.Write(QStringLiteral("scanner-32"), Scanner(32), vga, true);
  ok = ok && w.Write(QStringLiteral("side"), SideBitmap(), Palette256(), false);
  for (int i = 0; ok && i < kArrowFrameCount; ++i) {
    ok = w.Write(QStringLiteral("arrow-%1").arg(i, 2, 10, QLatin1Char('0')), ArrowFrame(i), vga,
                 true);
  }
  return ok && w.WriteResourceList();
}

}  // namespace
}  // namespace tamberlo::artgen

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s ARTWORK_DIR\n", argv[0]);
    return 2;
  }
  const QDir dir(QString::fromLocal8Bit(argv[1]));
  if (!dir.mkpath(QStringLiteral("images"))) {
    std::fprintf(stderr, "cannot create %s/images\n", argv[1]);
    return 1;
  }
  tamberlo::artgen::Writer writer(dir);
  return tamberlo::artgen::WriteAll(writer) ? 0 : 1;
}
