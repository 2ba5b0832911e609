#include <QTest>

#include <functional>

#include "wizard/artwork/artwork.h"

namespace artwork = tamberlo::artwork;
using Picture = std::function<QPixmap()>;
Q_DECLARE_METATYPE(Picture)

namespace {

bool HasTransparentPixel(const QImage& image) {
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(image.pixel(x, y)) == 0) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

// The pictures come from resources compiled into a static library: these catch a picture left
// out of the resource list, a wrong size, or a lost transparency mask.
class ArtworkTest : public QObject {
  Q_OBJECT

 private slots:
  void pictures_data() {
    QTest::addColumn<Picture>("picture");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("masked");
    QTest::newRow("tip bulb") << Picture(artwork::TipBulb) << QSize(32, 32) << true;
    QTest::newRow("signature") << Picture(artwork::Signature) << QSize(32, 32) << true;
    QTest::newRow("wide signature") << Picture(artwork::SignatureWide) << QSize(64, 32) << true;
    QTest::newRow("framed picture") << Picture(artwork::FramedPicture) << QSize(32, 32) << true;
    QTest::newRow("scanner") << Picture(artwork::ScannerPicture) << QSize(32, 32) << true;
    QTest::newRow("side bitmap") << Picture(artwork::SideBitmap) << QSize(118, 226) << false;
  }

  void pictures() {
    QFETCH(Picture, picture);
    QFETCH(QSize, size);
    QFETCH(bool, masked);
    const QPixmap pixmap = picture();
    QVERIFY(!pixmap.isNull());
    QCOMPARE(pixmap.size(), size);
    QCOMPARE(HasTransparentPixel(pixmap.toImage()), masked);
  }

  void programIconHasThreeSizes() {
    const QIcon icon = artwork::ProgramIcon();
    QCOMPARE(icon.availableSizes(), QList<QSize>({{16, 16}, {32, 32}, {48, 48}}));
  }

  // Each frame moves the arrow on, and the pass ends on the picture it starts from.
  void arrowFramesMove() {
    const std::vector<QPixmap> frames = artwork::ArrowFrames();
    QCOMPARE(frames.size(), size_t{42});
    for (size_t i = 0; i < frames.size(); ++i) {
      QCOMPARE(frames[i].size(), QSize(32, 32));
      QVERIFY(HasTransparentPixel(frames[i].toImage()));
      if (i > 0 && i + 1 < frames.size()) {
        QVERIFY2(frames[i].toImage() != frames[i - 1].toImage(), qPrintable(QString::number(i)));
      }
    }
    QCOMPARE(frames.back().toImage(), frames.front().toImage());
  }
};

QTEST_MAIN(ArtworkTest)
#include "artwork_test.moc"
