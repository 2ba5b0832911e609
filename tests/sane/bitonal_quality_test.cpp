// Grey pages made black and white: a rendered text page on hard backgrounds, judged against the
// same text drawn clean (ink kept, background left white, size near the clean page's).
#include <QtTest>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <functional>

#include "platform/sane/bitonal_builder.h"
#include "platform/tiff/g4_codec.h"

using namespace tamberlo;
using Method = Binarization::Method;

// Paper brightness at a point, 0..255.
using Background = std::function<int(int x, int y)>;

Q_DECLARE_METATYPE(tamberlo::Binarization::Method)
Q_DECLARE_METATYPE(Background)

namespace {

constexpr int kWidth = 1000;
constexpr int kHeight = 420;
constexpr double kResolution = 200;

// Text at about 9 pt for 200 dpi, true where the pen put ink.
const QImage& InkMask() {
  static const QImage mask = [] {
    QImage image(kWidth, kHeight, QImage::Format_Grayscale8);
    image.fill(255);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(25);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QRect(20, 10, kWidth - 40, kHeight - 20), Qt::TextWordWrap,
                     QStringLiteral("Invoice 4711: 3 x fax paper, 12.50 EUR. Please call "
                                    "+49 30 1234567 before Friday; the signed copy goes back "
                                    "by fax. Quick brown foxes jump over lazy dogs, 0123456789. "
                                    "Il, 1l, O0, rn m: the shapes that blur first."));
    return image;
  }();
  return mask;
}

// How much of a pixel the pen covered, 0..1 (the glyphs' edges are smoothed).
double Coverage(int x, int y) { return 1.0 - InkMask().constScanLine(y)[x] / 255.0; }

bool Ink(int x, int y) { return Coverage(x, y) > 0.5; }

// The text printed on the background: ink absorbs most of the light the paper gives back.
QImage Page(const Background& paper, double inkReflects) {
  QImage image(kWidth, kHeight, QImage::Format_Grayscale8);
  for (int y = 0; y < kHeight; ++y) {
    uchar* line = image.scanLine(y);
    for (int x = 0; x < kWidth; ++x) {
      const double shade = std::clamp(paper(x, y), 0, 255);
      line[x] = static_cast<uchar>(shade * (1.0 - Coverage(x, y) * (1.0 - inkReflects)));
    }
  }
  return image;
}

scanfile::BitonalPage Binarize(const QImage& grey, Binarization binarization) {
  BitonalBuilder builder(binarization);
  builder.AddFrame({FrameKind::Gray, 8, grey.width(), static_cast<int>(grey.bytesPerLine())},
                   grey.constBits(), static_cast<std::size_t>(grey.sizeInBytes()));
  return builder.TakePage(kResolution, kResolution);
}

bool Black(const scanfile::BitonalPage& page, int x, int y) {
  const int rowBytes = (page.width + 7) / 8;
  return (page.bits[static_cast<std::size_t>(y * rowBytes + x / 8)] >> (7 - x % 8)) & 1;
}

struct Judgement {
  double inkKept = 0;          // share of the pen's pixels that came out black
  double backgroundBlack = 0;  // share of clear paper (1 px away from ink) that came out black
  std::size_t bytes = 0;       // Group 4 size
};

Judgement Judge(const scanfile::BitonalPage& page) {
  long ink = 0, inkBlack = 0, paper = 0, paperBlack = 0;
  for (int y = 1; y < kHeight - 1; ++y)
    for (int x = 1; x < kWidth - 1; ++x) {
      if (Ink(x, y)) {
        ++ink;
        inkBlack += Black(page, x, y);
        continue;
      }
      bool nearInk = false;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) nearInk = nearInk || Ink(x + dx, y + dy);
      if (nearInk) continue;
      ++paper;
      paperBlack += Black(page, x, y);
    }
  return {double(inkBlack) / ink, double(paperBlack) / paper,
          scanfile::EncodeGroup4(page).strip.size()};
}

std::size_t CleanBytes() {
  return Judge(Binarize(Page([](int, int) { return 255; }, 0.0), {Method::Fixed, 50})).bytes;
}

// Paper that darkens from white at the left to a deep grey at the right (a shadow, a tinted form).
int Gradient(int x, int) { return 245 - 175 * x / (kWidth - 1); }

// Mid-grey recycled paper with coarse grain.
int Grain(int x, int y) {
  return 150 + static_cast<int>(QRandomGenerator(quint32(y * kWidth + x)).bounded(61)) - 30;
}

int Pale(int, int) { return 235; }

long BlackCount(const scanfile::BitonalPage& page) {
  long black = 0;
  for (std::uint8_t byte : page.bits) black += __builtin_popcount(byte);
  return black;
}

}  // namespace

class BitonalQuality : public QObject {
  Q_OBJECT
 private slots:
  void textPages_data() {
    QTest::addColumn<Background>("paper");
    QTest::addColumn<double>("inkReflects");
    QTest::addColumn<double>("minInkKept");
    QTest::addColumn<double>("fixedBackgroundBlackAtLeast");
    QTest::addColumn<double>("fixedInkKeptAtMost");
    // Each row also says where one page-wide 50 % threshold fails, so the comparison is shown.
    QTest::newRow("dark text on a gradient") << Background(Gradient) << 0.15 << 0.93 << 0.2 << 1.0;
    QTest::newRow("dark text on grainy grey") << Background(Grain) << 0.15 << 0.93 << 0.01 << 1.0;
    QTest::newRow("faint text on pale paper") << Background(Pale) << 0.55 << 0.8 << 0.0 << 0.05;
  }
  void textPages() {
    QFETCH(Background, paper);
    QFETCH(double, inkReflects);
    QFETCH(double, minInkKept);
    QFETCH(double, fixedBackgroundBlackAtLeast);
    QFETCH(double, fixedInkKeptAtMost);
    const QImage grey = Page(paper, inkReflects);
    const Judgement local = Judge(Binarize(grey, {}));
    const Judgement fixed = Judge(Binarize(grey, {Method::Fixed, 50}));
    const std::size_t clean = CleanBytes();
    qInfo(
        "text method: ink kept %.3f, background black %.4f, %zu bytes; fixed 50 %%: %.3f, "
        "%.4f, %zu bytes; clean text %zu bytes",
        local.inkKept, local.backgroundBlack, local.bytes, fixed.inkKept, fixed.backgroundBlack,
        fixed.bytes, clean);
    QVERIFY2(local.inkKept >= minInkKept, qPrintable(QString::number(local.inkKept)));
    QVERIFY2(local.backgroundBlack <= 0.002, qPrintable(QString::number(local.backgroundBlack)));
    QVERIFY2(local.bytes <= clean * 3 / 2, qPrintable(QString::number(local.bytes)));
    QVERIFY(fixed.backgroundBlack >= fixedBackgroundBlackAtLeast);
    QVERIFY(fixed.inkKept <= fixedInkKeptAtMost);
  }

  void photoKeepsShades() {
    // A plain gradient dithered: in each band of columns the share of black dots follows the
    // band's darkness.
    const QImage grey = Page(Gradient, 1.0);
    const scanfile::BitonalPage page = Binarize(grey, {Method::Photo, 50});
    constexpr int kBands = 10;
    for (int band = 0; band < kBands; ++band) {
      long black = 0, all = 0;
      for (int y = 0; y < kHeight; ++y)
        for (int x = band * kWidth / kBands; x < (band + 1) * kWidth / kBands; ++x, ++all)
          black += Black(page, x, y);
      const double mid = Gradient((2 * band + 1) * kWidth / (2 * kBands), 0);
      QVERIFY2(std::abs(double(black) / all - (1.0 - mid / 255.0)) < 0.03,
               qPrintable(QStringLiteral("band %1: %2").arg(band).arg(double(black) / all)));
    }
  }

  void levelDarkens_data() {
    QTest::addColumn<Method>("method");
    QTest::newRow("text") << Method::Text;
    QTest::newRow("photo") << Method::Photo;
    QTest::newRow("fixed") << Method::Fixed;
  }
  void levelDarkens() {
    QFETCH(Method, method);
    const QImage grey = Page(Gradient, 0.15);
    const long light = BlackCount(Binarize(grey, {method, 20}));
    const long neutral = BlackCount(Binarize(grey, {method, 50}));
    const long dark = BlackCount(Binarize(grey, {method, 80}));
    QVERIFY2(light < neutral && neutral < dark,
             qPrintable(QStringLiteral("%1 %2 %3").arg(light).arg(neutral).arg(dark)));
  }

  void lineArtKeptAsItComes_data() { levelDarkens_data(); }
  void lineArtKeptAsItComes() {
    // The device's own black and white is not thresholded again, whatever the choice.
    QFETCH(Method, method);
    const std::uint8_t lines[] = {0xF0, 0x0F, 0xAA, 0x55};
    BitonalBuilder builder({method, 90});
    builder.AddFrame({FrameKind::Gray, 1, 16, 2}, lines, sizeof lines);
    const scanfile::BitonalPage page = builder.TakePage(kResolution, kResolution);
    QCOMPARE(page.bits, std::vector<std::uint8_t>(std::begin(lines), std::end(lines)));
  }
};

QTEST_MAIN(BitonalQuality)
#include "bitonal_quality_test.moc"
