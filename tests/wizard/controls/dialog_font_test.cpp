/*
 * Checks that DialogFont and DialogBoldFont fit the window's captions. initTestCase first requires
 * a 96 dpi screen and an exact Liberation Sans at 11 px, because every place size is in pixels at
 * that resolution. captionFits_data lists each caption with the kind of control it sits on,
 * whether it is bold, and its place. captionFits subtracts the control's chrome from the place's
 * width, word-wraps the text into what is left and checks both dimensions. It logs each
 * measurement so a failing row shows by how much it missed.
 */
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include "wizard/controls/dialog_font.h"

// The window's places were sized for an 8.25 pt bitmap sans serif; every caption must fit its
// place in the chosen font. Sizes in pixels at 96 dpi.
class DialogFontTest : public QObject {
  Q_OBJECT

 private:
  // Decides how much of the place's width the control's own drawing takes before the text starts.
  enum Kind { Label, Button, Choice, FrameTitle };

  // Room the control itself takes beside its text.
  static int Chrome(Kind kind) {
    switch (kind) {
      case Button: return 8;       // bevel and a little air on both sides
      case Choice: return 13 + 4;  // check or option mark and the gap after it
      case FrameTitle: return 16;  // the frame's corner and indent on both sides
      case Label: return 0;
    }
    // Reached only for an int outside the four kinds, such as a bad value cast from the data
    // column.
    return 0;
  }

 private slots:
  void initTestCase() {
    // Place sizes are pixels at 96 dpi; at another dpi the font would take a different pixel size
    // and the widths would no longer line up.
    QCOMPARE(QGuiApplication::primaryScreen()->logicalDotsPerInch(), 96.0);
    const QFontInfo info(tamberlo::DialogFont());
    QCOMPARE(info.family(), QStringLiteral("Liberation Sans"));
    // exactMatch fails if the system substituted another family, whose metrics would make the
    // widths meaningless.
    QVERIFY(info.exactMatch());
    // 8.25 pt at 96 dpi is 8.25 × 96 / 72 = 11 px, the size the places were laid out for.
    QCOMPARE(info.pixelSize(), 11);
  }

  void captionFits_data() {
    QTest::addColumn<QString>("text");
    // The kind travels as an int and is cast back to Kind in captionFits.
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<QSize>("place");
    const QSize label145(145, 33);
    const QSize tip(105, 41);
    QTest::newRow("lblSelect") << "If you need to select a Source, click this button..."
                               << int(Label) << false << label145;
    QTest::newRow("lblSetup") << "If you want to review Settings, check this box..." << int(Label)
                              << false << label145;
    QTest::newRow("lblScan") << "Click this button to scan document(s)." << int(Label) << false
                             << label145;
    for (const char* verb : {"Acquire", "Append", "Insert", "Replace"}) {
      // addRow formats the row name; each verb gives a caption such as "Click this button to
      // Append Document Image(s)" in the same 145 × 33 place.
      QTest::addRow("lblScan %s", verb)
          << QStringLiteral("Click this button to %1 Document Image(s)").arg(QLatin1String(verb))
          << int(Label) << false << label145;
    }
    QTest::newRow("lblAcquisition empty")
        << "\nUnless an Automatic Document Feeder is attached, click Scan for each Page."
        << int(Label) << false << QSize(177, 81);
    // The count is written with five digits, 32767, the largest qint16 value.
    QTest::newRow("lblAcquisition count")
        << "\nTotal Images Acquired: 32767" << int(Label) << false << QSize(177, 81);
    QTest::newRow("tip load") << "Don't forget to load the Scanner !" << int(Label) << false << tip;
    QTest::newRow("tip next") << "Click Next > to Review the Images." << int(Label) << false << tip;
    QTest::newRow("tip back") << "To Add one or more Images, click < Back." << int(Label) << false
                              << tip;
    QTest::newRow("big tip")
        << "If you're getting errors, select a Source or alter the settings via Setup..."
        << int(Label) << false << QSize(137, 41);
    QTest::newRow("heading Tip") << "Tip:" << int(Label) << true << QSize(25, 17);
    QTest::newRow("heading Hint") << "Hint:" << int(Label) << true << QSize(25, 17);
    QTest::newRow("lblPage") << "Image # :" << int(Label) << false << QSize(57, 17);
    // The credits place is the 225 × 73 label less 8 px of width and 2 px of height.
    QTest::newRow("credits") << "\nImaging controls by\n\nWang Laboratories, Inc." << int(Label)
                             << false << QSize(225 - 8, 73 - 2);
    for (const char* caption : {"Delete", "Delete All", "Rescan", "Scanner", "Scan"}) {
      // Buttons on 73 px places leave 73 − 8 = 65 px for text; the four on 77 px places leave 69
      // px.
      QTest::addRow("button %s", caption) << caption << int(Button) << false << QSize(73, 25);
    }
    for (const char* caption : {"Cancel", "Next >", "< Back", "Fax"}) {
      QTest::addRow("button %s", caption) << caption << int(Button) << false << QSize(77, 25);
    }
    for (const char* caption : {"Setup", "No", "Yes"}) {
      QTest::addRow("choice %s", caption) << caption << int(Choice) << false << QSize(49, 25);
    }
    QTest::newRow("fmeFaxMode") << "Do you want to Scan any Documents ?" << int(FrameTitle) << false
                                << QSize(225, 16);
    QTest::newRow("fmeImages") << "32767 Image(s)" << int(FrameTitle) << false << QSize(145, 16);
  }

  void captionFits() {
    QFETCH(QString, text);
    QFETCH(int, kind);
    QFETCH(bool, bold);
    QFETCH(QSize, place);
    const QFontMetrics metrics(bold ? tamberlo::DialogBoldFont() : tamberlo::DialogFont());
    // For example "Setup" as a choice gets 49 − (13 + 4) = 32 px.
    const int room = place.width() - Chrome(static_cast<Kind>(kind));
    // The 2000 px height is effectively unlimited, so the height measures how many wrapped lines
    // the text needs; the width can still exceed the room when one word alone is wider.
    const QRect used =
        metrics.boundingRect(QRect(0, 0, room, 2000), Qt::TextWordWrap | Qt::AlignLeft, text);
    // A one-line caption may reach past its place by the blank right side of its last glyph;
    // only its ink must fit.
    const int ink = metrics.tightBoundingRect(text).right() + 1;
    qInfo("%-40s %3d x %-3d (ink %3d) in %3d x %-3d", qPrintable(text.simplified().left(40)),
          used.width(), used.height(), ink, room, place.height());
    // Passes if the wrapped layout fits, or if the ink alone fits the room.
    QVERIFY2(used.width() <= room || ink <= room, "too wide");
    // The wrapped lines must fit the place's height, e.g. three lines of 11 px text in the 33 px
    // labels.
    QVERIFY2(used.height() <= place.height(), "too high");
  }
};

QTEST_MAIN(DialogFontTest)
#include "dialog_font_test.moc"
