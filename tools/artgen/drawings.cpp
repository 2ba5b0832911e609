#include "drawings.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygon>

#include <algorithm>
#include <cmath>

#include "palette.h"

namespace tamberlo::artgen {
namespace {

QImage Canvas(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

// Small pictures are drawn without antialiasing in a 32-unit design grid, so their edges fall on
// whole pixels and every pixel keeps one of the sixteen colours.
void UseDesignGrid(QPainter& p, const QImage& image, int gridWidth = 32, int gridHeight = 32) {
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setWindow(0, 0, gridWidth, gridHeight);
  p.setViewport(0, 0, image.width(), image.height());
}

void Outlined(QPainter& p, const QColor& fill, const QColor& outline = kBlack) {
  p.setPen(QPen(outline, 0));
  p.setBrush(fill);
}

// A grey desk fax machine in the 32-unit grid: paper in the feeder, handset with its curly cord,
// keypad, and the output slot in the front face.
void DrawFax(QPainter& p) {
  Outlined(p, kWhite);
  p.drawPolygon(QPolygon({{9, 1}, {23, 1}, {24, 10}, {8, 10}}));
  p.setPen(QPen(kGrey, 0));
  for (int y : {4, 6, 8}) {
    p.drawLine(12, y, 20, y);
  }
  Outlined(p, kSilver);
  p.drawPolygon(QPolygon({{5, 10}, {27, 10}, {29, 17}, {3, 17}}));
  Outlined(p, kGrey);
  p.drawRect(3, 17, 26, 7);
  p.setPen(QPen(kBlack, 0));
  p.drawLine(8, 20, 24, 20);
  p.fillRect(5, 25, 3, 1, kBlack);
  p.fillRect(24, 25, 3, 1, kBlack);
  // handset lying on the top, ear and mouth pieces thicker than the grip
  p.fillRect(6, 12, 8, 2, kBlack);
  p.fillRect(5, 11, 3, 4, kBlack);
  p.fillRect(12, 11, 3, 4, kBlack);
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      p.fillRect(17 + col * 3, 11 + row * 2, 2, 1, kWhite);
    }
  }
  p.setPen(QPen(kBlack, 0));
  p.drawPolyline(QPolygon(
      {{5, 15}, {3, 17}, {1, 18}, {3, 19}, {1, 20}, {3, 21}, {1, 22}, {3, 23}, {1, 24}, {3, 25}}));
}

// The fax machine drawn pixel by pixel for the 16 px icon, where the 32-unit shapes would blur.
void DrawFax16(QPainter& p) {
  Outlined(p, kWhite);
  p.drawRect(5, 0, 6, 5);
  p.setPen(QPen(kGrey, 0));
  p.drawLine(7, 2, 9, 2);
  Outlined(p, kSilver);
  p.drawPolygon(QPolygon({{3, 5}, {12, 5}, {14, 9}, {1, 9}}));
  Outlined(p, kGrey);
  p.drawRect(1, 9, 13, 4);
  p.setPen(QPen(kBlack, 0));
  p.drawLine(4, 11, 11, 11);
  p.fillRect(3, 6, 5, 1, kBlack);
  p.fillRect(3, 7, 1, 1, kBlack);
  p.fillRect(7, 7, 1, 1, kBlack);
  for (QPoint key :
       {QPoint(9, 6), QPoint(11, 6), QPoint(10, 7), QPoint(12, 7), QPoint(9, 8), QPoint(11, 8)}) {
    p.fillRect(key.x(), key.y(), 1, 1, kWhite);
  }
}

// A flatbed scanner in the 32-unit grid: the white lid raised and leaning back, dark-blue glass on
// the silver top, and a red lamp with a yellow centre in the front face.
void DrawScanner(QPainter& p) {
  Outlined(p, kWhite);
  p.drawPolygon(QPolygon({{5, 17}, {26, 17}, {29, 4}, {9, 2}}));
  p.setPen(QPen(kSilver, 0));
  p.drawLine(10, 4, 27, 6);
  Outlined(p, kSilver);
  p.drawPolygon(QPolygon({{5, 17}, {26, 17}, {30, 22}, {1, 22}}));
  Outlined(p, kNavy, kNavy);
  p.drawPolygon(QPolygon({{7, 18}, {24, 18}, {26, 21}, {4, 21}}));
  Outlined(p, kGrey);
  p.drawRect(1, 22, 29, 6);
  Outlined(p, kRed);
  p.drawEllipse(23, 23, 4, 4);
  p.fillRect(25, 25, 1, 1, kYellow);
  p.fillRect(3, 29, 3, 1, kBlack);
  p.fillRect(25, 29, 3, 1, kBlack);
}

void DrawScanner16(QPainter& p) {
  Outlined(p, kWhite);
  p.drawPolygon(QPolygon({{3, 8}, {12, 8}, {14, 1}, {5, 0}}));
  Outlined(p, kSilver);
  p.drawPolygon(QPolygon({{3, 8}, {12, 8}, {15, 11}, {0, 11}}));
  p.setPen(QPen(kNavy, 0));
  p.drawLine(4, 9, 12, 9);
  p.drawLine(3, 10, 13, 10);
  Outlined(p, kGrey);
  p.drawRect(0, 11, 15, 3);
  p.fillRect(11, 12, 3, 2, kRed);
  p.fillRect(12, 12, 1, 1, kYellow);
}

}  // namespace

QImage ProgramIcon(int size) {
  QImage image = Canvas(size, size);
  QPainter p(&image);
  if (size <= 16) {
    UseDesignGrid(p, image, 16, 16);
    DrawFax16(p);
    return image;
  }
  UseDesignGrid(p, image);
  p.save();
  p.scale(0.75, 0.75);
  DrawFax(p);
  p.restore();
  p.translate(11, 12);
  p.scale(0.66, 0.66);
  DrawScanner(p);
  return image;
}

QImage Scanner(int size) {
  QImage image = Canvas(size, size);
  QPainter p(&image);
  if (size <= 16) {
    UseDesignGrid(p, image, 16, 16);
    DrawScanner16(p);
  } else {
    UseDesignGrid(p, image);
    DrawScanner(p);
  }
  return image;
}

QImage TipBulb() {
  QImage image = Canvas(32, 32);
  QPainter p(&image);
  UseDesignGrid(p, image);
  Outlined(p, kAqua, kTeal);
  p.drawPolygon(QPolygon({{16, 20}, {31, 25}, {16, 30}, {1, 25}}));
  QPainterPath glass;
  glass.addEllipse(QRectF(8, 1, 16, 16));
  QPainterPath neck;
  neck.addPolygon(QPolygonF(
      {QPointF(11, 13), QPointF(21, 13), QPointF(19, 20), QPointF(13, 20), QPointF(11, 13)}));
  Outlined(p, kYellow);
  p.drawPath(glass.united(neck));
  Outlined(p, kSilver);
  p.drawRect(12, 20, 8, 5);
  p.setPen(QPen(kGrey, 0));
  p.drawLine(13, 22, 19, 22);
  p.drawLine(13, 24, 19, 24);
  p.fillRect(14, 26, 4, 1, kBlack);
  p.fillRect(15, 4, 3, 8, kBlack);
  p.fillRect(15, 14, 3, 2, kBlack);
  p.fillRect(11, 4, 1, 3, kWhite);
  p.fillRect(12, 3, 1, 1, kWhite);
  return image;
}

QImage Signature(int width) {
  // Drawn large with smooth strokes, then reduced and cut to solid pixels: a pen line that
  // wavers like handwriting, which the pixel grid alone cannot give.
  constexpr int kZoom = 8;
  QImage large = Canvas(64 * kZoom, 32 * kZoom);
  {
    QPainter p(&large);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.scale(kZoom, kZoom);
    QPainterPath name;
    name.moveTo(14, 9);
    name.cubicTo(6, 6, 2, 21, 8, 22);  // the loop of the capital
    name.cubicTo(14, 23, 19, 11, 12, 8);
    name.cubicTo(9, 7, 7, 12, 10, 13);
    name.cubicTo(15, 15, 18, 13, 20, 16);  // running on into the small letters
    name.cubicTo(22, 19, 17, 22, 16, 19);
    name.cubicTo(19, 21, 23, 17, 25, 10);  // the tall stroke
    name.cubicTo(25, 15, 24, 20, 27, 20);
    name.cubicTo(30, 20, 31, 15, 29, 15);
    name.cubicTo(27, 15, 28, 21, 32, 19);
    name.cubicTo(34, 18, 35, 15, 36, 16);
    name.cubicTo(37, 18, 36, 20, 38, 19);
    name.cubicTo(40, 17, 41, 8, 42, 6);  // the loop of the b
    name.cubicTo(43, 10, 41, 18, 42, 20);
    name.cubicTo(44, 22, 47, 16, 44, 16);
    name.cubicTo(47, 15, 48, 20, 50, 19);
    name.cubicTo(52, 17, 51, 15, 52, 15);
    name.cubicTo(52, 19, 55, 20, 56, 15);
    name.cubicTo(56, 22, 55, 28, 51, 28);  // the tail of the y
    name.cubicTo(47, 28, 49, 24, 56, 23);
    QPainterPath flourish;
    flourish.moveTo(6, 26);
    flourish.cubicTo(20, 23, 40, 25, 61, 22);
    flourish.moveTo(22, 11);
    flourish.lineTo(28, 10);
    p.setPen(QPen(kBlack, 1.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(name);
    p.setPen(QPen(kBlack, 0.9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(flourish);
  }
  QImage image = large.scaled(width, 32, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                     .convertToFormat(QImage::Format_ARGB32);
  // Solid strokes where the pen covered enough of a pixel, nothing elsewhere.
  const int threshold = width < 64 ? 80 : 100;
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      line[x] = qAlpha(line[x]) >= threshold ? kBlack.rgb() : qRgba(0, 0, 0, 0);
    }
  }
  return image;
}

QImage FramedPicture(int size) {
  QImage image = Canvas(size, size);
  QPainter p(&image);
  if (size <= 16) {
    UseDesignGrid(p, image, 16, 16);
    p.fillRect(0, 0, 16, 16, kMaroon);
    p.setPen(QPen(kBlack, 0));
    p.drawRect(0, 0, 15, 15);
    p.fillRect(2, 2, 12, 12, kWhite);
    const QRect picture(3, 3, 10, 10);
    p.setClipRect(picture);
    p.fillRect(picture, kAqua);
    Outlined(p, kGrey, kGrey);
    p.drawPolygon(QPolygon({{3, 12}, {9, 5}, {14, 12}}));
    Outlined(p, kWhite, kWhite);
    p.drawPolygon(QPolygon({{9, 5}, {10, 7}, {8, 7}}));
    Outlined(p, kGreen, kGreen);
    p.drawPolygon(QPolygon({{5, 5}, {7, 11}, {3, 11}}));
    p.fillRect(3, 12, 10, 1, kGreen);
    return image;
  }
  UseDesignGrid(p, image);
  p.fillRect(1, 1, 30, 30, kMaroon);
  p.setPen(QPen(kBlack, 0));
  p.drawRect(1, 1, 29, 29);
  p.setPen(QPen(kRed, 0));
  p.drawLine(2, 2, 29, 2);
  p.drawLine(2, 2, 2, 29);
  p.setPen(QPen(kBlack, 0));
  p.drawLine(5, 27, 27, 27);
  p.drawLine(27, 5, 27, 27);
  p.fillRect(5, 5, 22, 22, kWhite);
  p.setPen(QPen(kGrey, 0));
  p.drawRect(7, 7, 17, 17);
  const QRect picture(8, 8, 16, 16);
  p.setClipRect(picture);
  p.fillRect(picture, kAqua);
  Outlined(p, kGrey, kGrey);
  p.drawPolygon(QPolygon({{7, 23}, {17, 10}, {26, 23}}));
  Outlined(p, kWhite, kWhite);
  p.drawPolygon(QPolygon({{17, 10}, {21, 15}, {19, 14}, {17, 16}, {15, 14}, {13, 15}}));
  p.fillRect(8, 22, 16, 2, kGreen);
  Outlined(p, kGreen, kGreen);
  p.drawPolygon(QPolygon({{12, 10}, {15, 15}, {9, 15}}));
  p.drawPolygon(QPolygon({{12, 13}, {16, 20}, {8, 20}}));
  p.fillRect(11, 20, 2, 3, kMaroon);
  return image;
}

namespace {

// The right-pointing block arrow with its tip at x = tip; the shaft reaches shaftLength units
// back from the head. Silver face, white edges towards the light, black edges away from it.
constexpr int kHeadLength = 11;
constexpr int kShaftLength = 13;

void DrawArrow(QPainter& p, int tip, int shaftLength) {
  const int neck = tip - kHeadLength;
  const int tail = neck - shaftLength;
  const QPolygon outline({{tail, 11},
                          {neck, 11},
                          {neck, 5},
                          {tip, 15},
                          {tip, 16},
                          {neck, 26},
                          {neck, 20},
                          {tail, 20}});
  p.setPen(Qt::NoPen);
  p.setBrush(kSilver);
  p.drawPolygon(outline);
  p.setPen(QPen(kWhite, 0));
  p.drawLine(tail, 11, neck, 11);
  p.drawLine(neck, 11, neck, 5);
  p.drawLine(neck, 5, tip, 15);
  if (shaftLength > 0) {
    p.drawLine(tail, 11, tail, 20);
  }
  p.setPen(QPen(kBlack, 0));
  p.drawLine(tip, 16, neck, 26);
  p.drawLine(neck, 26, neck, 20);
  p.drawLine(neck, 20, tail, 20);
  p.setPen(QPen(kGrey, 0));
  p.drawLine(tip - 1, 16, neck + 1, 24);
  if (shaftLength > 0) {
    p.drawLine(neck - 1, 19, tail + 1, 19);
  }
}

}  // namespace

QImage ArrowFrame(int index) {
  // Frames 1..28 slide the whole arrow in from the left edge until its tip meets the right edge;
  // frames 29..41 keep the head there while the shaft runs out under it, so the last frame is
  // the resting picture of frame 0 again.
  constexpr int kSlideFrames = 28;
  constexpr int kRunOutFrames = kArrowFrameCount - 1 - kSlideFrames;
  QImage image = Canvas(32, 32);
  QPainter p(&image);
  UseDesignGrid(p, image);
  p.setClipRect(0, 0, 32, 32);
  if (index == 0) {
    DrawArrow(p, 31, 0);
  } else if (index <= kSlideFrames) {
    DrawArrow(p, (31 * index + kSlideFrames / 2) / kSlideFrames, kShaftLength);
  } else {
    const int left = kArrowFrameCount - 1 - index;
    DrawArrow(p, 31, (kShaftLength * left + kRunOutFrames / 2) / kRunOutFrames);
  }
  return image;
}

namespace {

void DrawCable(QPainter& p, const QPainterPath& path) {
  p.setPen(QPen(kBlue, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPath(path);
}

QPainterPath Curve(QPointF from, QPointF via1, QPointF via2, QPointF to) {
  QPainterPath path(from);
  path.cubicTo(via1, via2, to);
  return path;
}

// A printer with a page coming out of its top: a pie chart and lines of text on the page.
void DrawPrinter(QPainter& p) {
  Outlined(p, kWhite, kGrey);
  p.drawRect(QRectF(38.5, 4.5, 42, 34));
  const QRectF pie(42, 8, 16, 16);
  p.setPen(QPen(kBlack, 0.6));
  p.setBrush(kRed);
  p.drawPie(pie, 90 * 16, 130 * 16);
  p.setBrush(kYellow);
  p.drawPie(pie, 220 * 16, 90 * 16);
  p.setBrush(kBlue);
  p.drawPie(pie, 310 * 16, 140 * 16);
  p.setPen(QPen(kGrey, 1.0));
  for (int y : {11, 15, 19, 23}) {
    p.drawLine(QPointF(62, y + 0.5), QPointF(77, y + 0.5));
  }
  p.drawLine(QPointF(42, 28.5), QPointF(77, 28.5));
  Outlined(p, kSilver);
  p.drawPolygon(QPolygonF(
      {QPointF(22.5, 32.5), QPointF(95.5, 32.5), QPointF(100.5, 44.5), QPointF(17.5, 44.5)}));
  p.fillRect(QRectF(34, 35, 50, 2), kBlack);
  Outlined(p, QColor(0xA8, 0xA8, 0xA8));
  p.drawRect(QRectF(17.5, 44.5, 83, 13));
  p.fillRect(QRectF(28, 51, 44, 2), QColor(0x50, 0x50, 0x50));
  Outlined(p, kLime, QColor(0x20, 0x60, 0x20));
  p.drawEllipse(QPointF(91, 50), 2, 2);
  Outlined(p, kSilver);
  p.drawRect(QRectF(85.5, 53.5, 10, 2));
}

// A telephone pole with two cross-arms; its line runs down the pole.
void DrawPole(QPainter& p) {
  const QColor wood(0x70, 0x50, 0x30);
  Outlined(p, wood, QColor(0x40, 0x28, 0x10));
  p.drawRect(QRectF(98.5, 60.5, 5, 82));
  p.drawRect(QRectF(86.5, 68.5, 28, 3));
  p.drawRect(QRectF(89.5, 78.5, 22, 3));
  Outlined(p, kWhite, kGrey);
  for (double x : {89.0, 95.0, 107.0, 112.0}) {
    p.drawRect(QRectF(x - 1, 65, 2, 3));
  }
  p.setPen(QPen(kBlack, 1.0));
  p.setBrush(Qt::NoBrush);
  p.drawLine(QPointF(89, 65), QPointF(80, 62));
  p.drawLine(QPointF(112, 65), QPointF(118, 63));
  QPainterPath line(QPointF(107, 66));
  line.cubicTo(QPointF(108, 80), QPointF(106, 100), QPointF(106, 140));
  line.cubicTo(QPointF(106, 156), QPointF(70, 150), QPointF(48, 168));
  p.drawPath(line);
}

// A desktop computer: monitor showing a document, standing on a flat system unit.
void DrawComputer(QPainter& p) {
  Outlined(p, kSilver);
  p.drawRoundedRect(QRectF(14.5, 62.5, 64, 52), 3, 3);
  Outlined(p, kNavy);
  p.drawRect(QRectF(20.5, 67.5, 52, 40));
  Outlined(p, kWhite, kGrey);
  p.drawRect(QRectF(30.5, 70.5, 32, 35));
  p.fillRect(QRectF(34, 74, 18, 2), kBlack);
  p.setPen(QPen(kGrey, 1.0));
  for (int y = 79; y <= 101; y += 3) {
    p.drawLine(QPointF(34, y + 0.5), QPointF(y == 88 || y == 101 ? 48 : 59, y + 0.5));
  }
  Outlined(p, kGrey);
  p.drawRect(QRectF(40.5, 114.5, 12, 5));
  Outlined(p, kSilver);
  p.drawRect(QRectF(6.5, 119.5, 80, 20));
  p.fillRect(QRectF(12, 126, 22, 2), kBlack);
  p.fillRect(QRectF(12, 131, 22, 3), QColor(0x90, 0x90, 0x90));
  Outlined(p, kLime, QColor(0x20, 0x60, 0x20));
  p.drawEllipse(QPointF(78, 133), 1.5, 1.5);
}

}  // namespace

QImage SideBitmap() {
  QImage image(118, 226, QImage::Format_ARGB32_Premultiplied);
  image.fill(kTeal);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, true);
  DrawCable(p, Curve({20, 52}, {4, 70}, {2, 110}, {8, 128}));       // printer to computer
  DrawCable(p, Curve({24, 138}, {22, 146}, {24, 150}, {26, 158}));  // computer to fax
  DrawCable(p, Curve({70, 138}, {72, 160}, {84, 166}, {86, 180}));  // computer to scanner
  DrawPrinter(p);
  DrawPole(p);
  DrawComputer(p);
  p.save();
  p.translate(3, 146);
  p.scale(1.6, 1.6);
  DrawFax(p);
  p.restore();
  p.translate(50, 166);
  p.scale(2.0, 2.0);
  DrawScanner(p);
  return image;
}

}  // namespace tamberlo::artgen
