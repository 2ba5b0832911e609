/*
 * Tests AnimatedArrow, a 33 x 33 widget that takes no focus and holds 42 frames from the artwork.
 * At rest it sits on frame 0 and shows the first picture. SetPlay(1) starts a single pass that
 * emits FrameChanged for frames 1 to 41 and then 0, and the pass finishes even if the widget is
 * disabled at once. Any other value does not start a pass, and 0 stops a running one at rest.
 * SetPlay(1) during a pass restarts it from frame 0, and the Frames helper turns a QSignalSpy's
 * recordings into the list of frame numbers.
 */
#include <QSignalSpy>
#include <QTest>

#include "wizard/artwork/artwork.h"
#include "wizard/controls/animated_arrow.h"

using tamberlo::AnimatedArrow;

class AnimatedArrowTest : public QObject {
  Q_OBJECT

 private:
  // Each recorded emission is a list of arguments, and the frame number is its first, so the
  // result keeps the order in which the frames were signalled.
  static QList<int> Frames(const QSignalSpy& spy) {
    QList<int> frames;
    for (const QList<QVariant>& call : spy) {
      frames.append(call.at(0).toInt());
    }
    return frames;
  }

 private slots:
  void restsOnFirstFramePicture() {
    AnimatedArrow arrow;
    QCOMPARE(arrow.size(), QSize(33, 33));
    QCOMPARE(arrow.focusPolicy(), Qt::NoFocus);
    QCOMPARE(arrow.FrameCount(), 42);
    QCOMPARE(arrow.CurrentFrame(), 0);
    // The grab covers the whole 33 x 33 widget; the top-left 32 x 32 is cut to the picture's size
    // and turned into RGB32 so each pixel compares as a plain colour.
    const QImage shown =
        arrow.grab().toImage().copy(0, 0, 32, 32).convertToFormat(QImage::Format_RGB32);
    const QImage first = tamberlo::artwork::ArrowFrames().front().toImage();
    const QImage second = tamberlo::artwork::ArrowFrames().at(1).toImage();
    // Compare where the picture is opaque: there the widget must show the first frame exactly.
    int opaque = 0;
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 32; ++x) {
        if (qAlpha(first.pixel(x, y)) == 255) {
          ++opaque;
          // The grabbed image has no transparency, so the frame's pixel is forced to full alpha
          // before comparing; transparent pixels are skipped because they show whatever lies
          // behind.
          QCOMPARE(shown.pixel(x, y), first.pixel(x, y) | 0xff000000);
        }
      }
    }
    // Without an opaque pixel the loop would check nothing; and if the first two frames were
    // equal, the check could not tell rest from motion.
    QVERIFY(opaque > 0);
    QVERIFY(first != second);
  }

  // The nudge: enable, play, disable at once; the pass must still run to its end.
  void nudgePlaysEveryFrameOnceAndRests() {
    AnimatedArrow arrow;
    QSignalSpy spy(&arrow, &AnimatedArrow::FrameChanged);
    arrow.setEnabled(true);
    arrow.SetPlay(1);
    arrow.setEnabled(false);
    QVERIFY(arrow.IsPlaying());
    // 42 frames at kFrameInterval must end well within the 10 s limit.
    QTRY_VERIFY_WITH_TIMEOUT(!arrow.IsPlaying(), 10000);
    QList<int> expected;
    // Frame 0 is not emitted at the start because the arrow already rests there, so the pass
    // records 1 to 41 and then 0: 42 signals.
    for (int frame = 1; frame < 42; ++frame) {
      expected.append(frame);
    }
    expected.append(0);
    QCOMPARE(Frames(spy), expected);
    QCOMPARE(arrow.CurrentFrame(), 0);
    QVERIFY(!arrow.isEnabled());
  }

  void playValues_data() {
    QTest::addColumn<qint16>("value");
    QTest::addColumn<bool>("plays");
    QTest::newRow("one starts a pass") << qint16(1) << true;
    QTest::newRow("zero does not") << qint16(0) << false;
    QTest::newRow("two does not") << qint16(2) << false;
    QTest::newRow("minus one does not") << qint16(-1) << false;
  }

  void playValues() {
    QFETCH(qint16, value);
    QFETCH(bool, plays);
    AnimatedArrow arrow;
    arrow.SetPlay(value);
    QCOMPARE(arrow.IsPlaying(), plays);
    // Three intervals give a playing arrow time to move at least once, so a nonzero frame proves
    // that it played.
    QTest::qWait(3 * AnimatedArrow::kFrameInterval);
    QCOMPARE(arrow.CurrentFrame() != 0, plays);
  }

  void zeroStopsAPassAtRest() {
    AnimatedArrow arrow;
    arrow.SetPlay(1);
    // Waiting for frame 3 or later makes sure the pass is running mid-way when 0 arrives.
    QTRY_VERIFY(arrow.CurrentFrame() >= 3);
    arrow.SetPlay(0);
    QVERIFY(!arrow.IsPlaying());
    QCOMPARE(arrow.CurrentFrame(), 0);
  }

  void playingAgainRestartsFromTheBeginning() {
    AnimatedArrow arrow;
    arrow.SetPlay(1);
    QTRY_VERIFY(arrow.CurrentFrame() >= 10);
    QSignalSpy spy(&arrow, &AnimatedArrow::FrameChanged);
    arrow.SetPlay(1);
    QTRY_VERIFY_WITH_TIMEOUT(!arrow.IsPlaying(), 10000);
    const QList<int> frames = Frames(spy);
    // The second SetPlay(1) first sends the arrow back to frame 0, and that reset is the first
    // signal the new spy records.
    QCOMPARE(frames.first(), 0);
    QCOMPARE(frames.size(), 43);  // back to rest, then the full pass of 41 moves and the return
  }
};

QTEST_MAIN(AnimatedArrowTest)
#include "animated_arrow_test.moc"
