/*
 * Tests CrLabel, a QLabel that stores text with lone carriage returns unchanged but draws them as
 * line breaks. text(), QLabel's own text() and the accessible name all report the text exactly as
 * set. The static DisplayText turns each lone CR into a LF and a CR LF pair into one LF. Drawing
 * and size hints must then match a plain QLabel given DisplayText's result, in each look the
 * window uses.
 */
#include <QAccessible>
#include <QLabel>
#include <QTest>

#include "wizard/controls/cr_label.h"

using tamberlo::CrLabel;

namespace {

// The credits text: carriage returns alone, no line feeds.
const QString kCredits = QStringLiteral("\rImaging controls by\r\rWang Laboratories, Inc.");

// The settings applied alike to every label in a rendering comparison, so that only the text
// handling differs.
struct Look {
  bool wrap;
  Qt::Alignment alignment;
  QFrame::Shape frame;
  bool enabled;
};

template <typename Label>
void Apply(Label& label, const Look& look) {
  // A fixed size, that of the credits label's place, gives all labels images of the same size to
  // compare.
  label.setFixedSize(225, 73);
  label.setWordWrap(look.wrap);
  label.setAlignment(look.alignment);
  label.setFrameShape(look.frame);
  label.setEnabled(look.enabled);
}

QImage Render(QWidget& widget) { return widget.grab().toImage(); }

}  // namespace

// QTest data columns need these types registered as metatypes.
Q_DECLARE_METATYPE(Qt::Alignment)
Q_DECLARE_METATYPE(QFrame::Shape)

class CrLabelTest : public QObject {
  Q_OBJECT

 private slots:
  void reportsTheTextAsSet_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("carriage returns alone") << kCredits;
    QTest::newRow("carriage return and line feed")
        << QStringLiteral("\r\nTotal Images Acquired: 3");
    QTest::newRow("no line break") << QStringLiteral("Click this button to scan document(s).");
  }

  void reportsTheTextAsSet() {
    QFETCH(QString, text);
    CrLabel label;
    label.setText(text);
    QCOMPARE(label.text(), text);
    // Calling text() through a QLabel reference reaches QLabel's own member, so the stored text
    // itself must keep the carriage returns, not only what CrLabel reports.
    QCOMPARE(static_cast<QLabel&>(label).text(), text);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&label);
    QVERIFY(accessible != nullptr);
    // Screen readers get the same raw text, carriage returns included.
    QCOMPARE(accessible->text(QAccessible::Name), text);
  }

  void displayText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("credits") << kCredits
                             << QStringLiteral("\nImaging controls by\n\nWang Laboratories, Inc.");
    // A CR directly followed by LF makes one break: "a\r\nb" becomes "a\nb".
    QTest::newRow("CR LF is one break") << QStringLiteral("a\r\nb") << QStringLiteral("a\nb");
    // LF then CR is not a pair: the LF stays and the CR becomes a second break, giving an empty
    // line.
    QTest::newRow("LF CR is two breaks") << QStringLiteral("a\n\rb") << QStringLiteral("a\n\nb");
    QTest::newRow("trailing CR") << QStringLiteral("a\r") << QStringLiteral("a\n");
    QTest::newRow("LF alone kept") << QStringLiteral("a\nb") << QStringLiteral("a\nb");
  }

  void displayText() {
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(CrLabel::DisplayText(text), shown);
  }

  // On screen a lone CR must look exactly like a line feed in a plain QLabel, in every look the
  // window uses, and unlike QLabel's own drawing of it.
  void drawsCarriageReturnsAsLineBreaks_data() {
    QTest::addColumn<bool>("wrap");
    QTest::addColumn<Qt::Alignment>("alignment");
    QTest::addColumn<QFrame::Shape>("frame");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("credits: centred, framed, greyed")
        << true << Qt::Alignment(Qt::AlignHCenter | Qt::AlignTop) << QFrame::Box << false;
    QTest::newRow("centred and wrapped")
        << true << Qt::Alignment(Qt::AlignHCenter | Qt::AlignTop) << QFrame::NoFrame << true;
    QTest::newRow("left, no wrap")
        << false << Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter) << QFrame::NoFrame << true;
    QTest::newRow("framed, default alignment")
        << true << Qt::Alignment(Qt::AlignLeft | Qt::AlignTop) << QFrame::Panel << true;
  }

  void drawsCarriageReturnsAsLineBreaks() {
    QFETCH(bool, wrap);
    QFETCH(Qt::Alignment, alignment);
    QFETCH(QFrame::Shape, frame);
    QFETCH(bool, enabled);
    const Look look{wrap, alignment, frame, enabled};
    CrLabel label(kCredits);
    QLabel withLineFeeds(CrLabel::DisplayText(kCredits));
    QLabel withCarriageReturns(kCredits);
    Apply(label, look);
    Apply(withLineFeeds, look);
    Apply(withCarriageReturns, look);
    const QImage drawn = Render(label);
    // The drawing must match a QLabel given line feeds pixel for pixel, and differ from a QLabel
    // given the raw CRs, which proves the comparison can fail.
    QCOMPARE(drawn, Render(withLineFeeds));
    QVERIFY(drawn != Render(withCarriageReturns));
  }

  void sizeHintsCountCarriageReturnsAsLines_data() {
    QTest::addColumn<bool>("wrap");
    QTest::newRow("wrapping") << true;
    QTest::newRow("not wrapping") << false;
  }

  void sizeHintsCountCarriageReturnsAsLines() {
    QFETCH(bool, wrap);
    CrLabel label(kCredits);
    QLabel reference(CrLabel::DisplayText(kCredits));
    // Both labels get the same wrap and frame, since either changes the hints.
    for (QLabel* each : {static_cast<QLabel*>(&label), &reference}) {
      each->setWordWrap(wrap);
      each->setFrameShape(QFrame::Box);
    }
    QCOMPARE(label.sizeHint(), reference.sizeHint());
    QCOMPARE(label.minimumSizeHint(), reference.minimumSizeHint());
    // At 120 px the longer credit line has to wrap, so wrapped lines count in both heights.
    QCOMPARE(label.heightForWidth(120), reference.heightForWidth(120));
    // The credits make four lines: the empty one from the leading CR, the first text line, the
    // empty line and the last line.
    QVERIFY(label.sizeHint().height() >= 4 * label.fontMetrics().height());
  }
};

QTEST_MAIN(CrLabelTest)
#include "cr_label_test.moc"
