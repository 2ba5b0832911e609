// Status table and frame conversion, without a device.
#include <sane/sane.h>

#include <QtTest>
#include <cstring>

#include "common/component_error.h"
#include "platform/sane/bitonal_builder.h"
#include "platform/sane/sane_errors.h"
#include "common/error_number.h"

using namespace tamberlo;
using tamberlo::ErrorNumberOf;

Q_DECLARE_METATYPE(tamberlo::FrameLayout)

namespace {

// The page's rows as text, '#' black and '.' white, one row per string.
QStringList Picture(const scanfile::BitonalPage& page) {
  QStringList rows;
  // Each row is padded to whole bytes: a width of 3 takes (3 + 7) / 8 = 1 byte and a width of 9
  // takes 2, so row y starts at byte y * rowBytes.
  const int rowBytes = (page.width + 7) / 8;
  for (int y = 0; y < page.height; ++y) {
    QString row;
    // Pixel x is bit 7 - x % 8 of byte x / 8 in its row, most significant bit first, and a set bit
    // is drawn as black; for example pixel 9 is bit 6 of the second byte.
    for (int x = 0; x < page.width; ++x)
      row += (page.bits[static_cast<std::size_t>(y * rowBytes + x / 8)] >> (7 - x % 8)) & 1 ? '#'
                                                                                            : '.';
    rows.append(row);
  }
  return rows;
}

QByteArray Words16(std::initializer_list<quint16> values) {
  QByteArray bytes;
  // Each value is appended in the host's own byte order, so the 16-bit rows below hold samples as
  // the machine stores them.
  for (quint16 v : values) bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
  return bytes;
}

}  // namespace

// Runs without a QApplication, since nothing here opens a window or needs a device.
class SaneUnits : public QObject {
  Q_OBJECT
 private slots:
  void statusTable_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("number");
    // The good status gives 0; busy and access denied give the same number; no memory, invalid and
    // an unknown status such as 999 all fall to kDeviceFailure.
    QTest::newRow("good") << int(SANE_STATUS_GOOD) << 0;
    QTest::newRow("busy") << int(SANE_STATUS_DEVICE_BUSY) << 70;
    QTest::newRow("access denied") << int(SANE_STATUS_ACCESS_DENIED) << 70;
    QTest::newRow("jammed") << int(SANE_STATUS_JAMMED) << sane_errors::kJammed;
    QTest::newRow("cover open") << int(SANE_STATUS_COVER_OPEN) << sane_errors::kCoverOpen;
    QTest::newRow("no docs") << int(SANE_STATUS_NO_DOCS) << sane_errors::kNoDocuments;
    QTest::newRow("io error") << int(SANE_STATUS_IO_ERROR) << sane_errors::kIoError;
    QTest::newRow("no mem") << int(SANE_STATUS_NO_MEM) << sane_errors::kDeviceFailure;
    QTest::newRow("inval") << int(SANE_STATUS_INVAL) << sane_errors::kDeviceFailure;
    QTest::newRow("unknown") << 999 << sane_errors::kDeviceFailure;
  }
  void statusTable() {
    QFETCH(int, status);
    QFETCH(int, number);
    QCOMPARE(sane_errors::ForStatus(status), number);
  }

  void errorNumbersAreDistinct() {
    const QList<int> numbers{sane_errors::kBusy,          sane_errors::kNoDevice,
                             sane_errors::kJammed,        sane_errors::kCoverOpen,
                             sane_errors::kNoDocuments,   sane_errors::kIoError,
                             sane_errors::kScanFileWrite, sane_errors::kNoScanFile,
                             sane_errors::kEmptyPage,     sane_errors::kDeviceFailure};
    // Turning the list into a set drops duplicates, so the sizes are equal only if every error
    // number differs from all the others.
    QCOMPARE(QSet<int>(numbers.begin(), numbers.end()).size(), numbers.size());
  }

  void singleFrame_data() {
    // The layouts below read as kind, bits per sample, pixels per line and bytes per line, judging
    // by the rows: {Gray, 1, 3, 2} is three pixels in a two-byte line, so four bytes give two
    // rows.
    QTest::addColumn<FrameLayout>("layout");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QStringList>("picture");
    // 1 bit: set is black; the padding bits and bytes past the pixels are dropped.
    QTest::newRow("gray 1 bit, padded lines")
        << FrameLayout{FrameKind::Gray, 1, 3, 2} << QByteArray("\xBF\xFF\x5F\xFF", 4)
        << QStringList{"#.#", ".#."};
    // At this fixed threshold the expected rows put the cut between 0x7F and 0x80 for 8 bits, and
    // between 0x7FFF and 0x8000 for 16 bits.
    QTest::newRow("gray 8 bit threshold")
        << FrameLayout{FrameKind::Gray, 8, 4, 4} << QByteArray("\x00\x7F\x80\xFF", 4)
        << QStringList{"##.."};
    QTest::newRow("gray 16 bit") << FrameLayout{FrameKind::Gray, 16, 2, 4}
                                 << Words16({0x7FFF, 0x8000}) << QStringList{"#."};
    // Colour is judged by brightness alone, so red comes out black while green and yellow come out
    // white.
    QTest::newRow("rgb 8 bit by brightness")
        << FrameLayout{FrameKind::Rgb, 8, 3, 9}
        << QByteArray("\xFF\x00\x00\x00\xFF\x00\xFF\xFF\x00", 9)  // red, green, yellow
        << QStringList{"#.."};
    // In 1-bit colour a set bit lights its channel; each run of 8 pixels is a red, a green
    // and a blue byte.
    QTest::newRow("rgb 1 bit") << FrameLayout{FrameKind::Rgb, 1, 3, 3}
                               << QByteArray("\x40\x40\x20", 3)  // black, yellow, blue
                               << QStringList{"#.#"};
    // Two bytes per line: the third byte starts a second line that never ends, so only one row
    // comes out.
    QTest::newRow("trailing partial line dropped")
        << FrameLayout{FrameKind::Gray, 8, 2, 2} << QByteArray("\x00\xFF\x00", 3)
        << QStringList{"#."};
    // No data gives a page of height 0, which the height check below relies on.
    QTest::newRow("no lines") << FrameLayout{FrameKind::Gray, 8, 2, 2} << QByteArray()
                              << QStringList{};
  }
  void singleFrame() {
    QFETCH(FrameLayout, layout);
    QFETCH(QByteArray, data);
    QFETCH(QStringList, picture);
    // One page-wide threshold, so that each row shows how its samples are read.
    BitonalBuilder builder({Binarization::Method::Fixed, 50});
    // AddFrame reads the frame from raw bytes, and TakePage then returns the finished page, here
    // at 150 by 300 dpi as the resolution checks show.
    builder.AddFrame(layout, reinterpret_cast<const std::uint8_t*>(data.constData()),
                     static_cast<std::size_t>(data.size()));
    const scanfile::BitonalPage page = builder.TakePage(150, 300);
    QCOMPARE(Picture(page), picture);
    QCOMPARE(page.height, picture.size());
    QCOMPARE(page.xResolution, 150.0);
    QCOMPARE(page.yResolution, 300.0);
  }

  void separateColourFramesMakeOnePage() {
    // Two pixels: the first pure blue (dark), the second yellow (bright).
    const std::uint8_t red[] = {0x00, 0xFF};
    const std::uint8_t green[] = {0x00, 0xFF};
    const std::uint8_t blue[] = {0xFF, 0x00};
    // Unlike singleFrame, this uses the builder's default binarization; the red, green and blue
    // frames are held until TakePage joins them into one page.
    BitonalBuilder builder;
    builder.AddFrame({FrameKind::Red, 8, 2, 2}, red, 2);
    builder.AddFrame({FrameKind::Green, 8, 2, 2}, green, 2);
    builder.AddFrame({FrameKind::Blue, 8, 2, 2}, blue, 2);
    QCOMPARE(Picture(builder.TakePage(200, 200)), QStringList{"#."});
    // The builder starts afresh after a page.
    const std::uint8_t white[] = {0xFF};
    builder.AddFrame({FrameKind::Gray, 8, 1, 1}, white, 1);
    QCOMPARE(Picture(builder.TakePage(200, 200)), QStringList{"."});
  }

  void unreadableLayoutsFail_data() {
    QTest::addColumn<FrameLayout>("layout");
    // Depth 4 is not read at all; two RGB pixels at 8 bits need 6 bytes, so a 5-byte line is too
    // short; and a line of 0 pixels has nothing to read.
    QTest::newRow("depth 4") << FrameLayout{FrameKind::Gray, 4, 2, 1};
    QTest::newRow("line shorter than its pixels") << FrameLayout{FrameKind::Rgb, 8, 2, 5};
    QTest::newRow("no pixels") << FrameLayout{FrameKind::Gray, 8, 0, 1};
  }
  void unreadableLayoutsFail() {
    QFETCH(FrameLayout, layout);
    // 16 zero bytes cover a whole line of every layout above, so only the layout itself can cause
    // the failure.
    const std::uint8_t data[16] = {};
    BitonalBuilder builder;
    QCOMPARE(ErrorNumberOf([&] { builder.AddFrame(layout, data, sizeof data); }),
             sane_errors::kDeviceFailure);
  }
};

QTEST_APPLESS_MAIN(SaneUnits)
#include "sane_units_test.moc"
