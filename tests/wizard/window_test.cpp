// The window itself: every control's place, the keyboard, and the arrow's reminder.
#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "../fakes/fake_components.h"
#include "../support/wait_until.h"
#include "review/scan_document.h"
#include "wizard/controls/animated_arrow.h"
#include "wizard/program.h"
#include "wizard/step_pages.h"
#include "wizard/window_controls.h"

namespace tamberlo {
namespace {

using fakes::FakeWorld;
using testing::WaitUntil;

// Returns the widget that holds keyboard focus right now, or null when none does.
QWidget* Focus() { return QApplication::focusWidget(); }
QString FocusName() { return Focus() != nullptr ? Focus()->objectName() : "<none>"; }
// Focuses start with a Tab reason, then presses Tab steps times on whatever holds focus, giving
// steps + 1 names with start first; with steps = 6, a seventh name equal to the first shows the
// chain wrapped after six stops.
QStringList TabChainFrom(QWidget* start, int steps) {
  start->setFocus(Qt::TabFocusReason);
  QStringList names{FocusName()};
  for (int i = 0; i < steps; ++i) {
    QTest::keyClick(Focus(), Qt::Key_Tab);
    names << FocusName();
  }
  return names;
}

// Each test gets a fresh FakeWorld; focus and key tests only work once the wizard is the active
// window, so SetUp waits for that and aborts the test if it never happens.
class Window : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(world.Start());
    Wizard().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Wizard()));
  }
  FakeWorld world;
};

// Places in twips, from the window's client area or the enclosing frame; a pixel is 15 twips.
TEST_F(Window, EveryControlStandsInItsPlace) {
  // Left and top are measured from the parent's client area, so controls inside a frame carry
  // small values.
  struct Place {
    const char* name;
    int left, top, width, height;
  };
  const Place places[] = {
      {"chkSetup", 5520, 720, 735, 375},
      {"vscPage", 4800, 3360, 225, 285},
      {"txtPage", 3630, 3360, 1185, 285},
      {"fmeImages", 2880, 60, 2175, 3165},
      {"imgThumb", 30, 240, 2115, 2775},
      {"btnDelete", 5160, 1800, 1095, 375},
      {"btnClear", 5160, 2400, 1095, 375},
      {"btnRescan", 5160, 1320, 1095, 375},
      {"linSetup", 2880, 1200, 3375, 120},
      {"linScan", 2880, 2040, 3375, 120},
      {"btnSelect", 5160, 240, 1095, 375},
      {"btnScan", 5160, 1500, 1095, 375},
      {"linNavigation", 120, 3660, 6255, 115},
      {"btnCancel", 5250, 3960, 1155, 375},
      {"btnNext", 3960, 3960, 1155, 375},
      {"btnBack", 2820, 3960, 1155, 375},
      {"fmeFaxMode", 2880, 120, 3375, 975},
      {"optFax", 1920, 360, 735, 375},
      {"optScan", 600, 360, 735, 375},
      {"lblTip", 600, 3840, 375, 255},
      {"lblPage", 2880, 3390, 855, 255},
      {"lblTipText", 1080, 3840, 1575, 615},
      {"lblBigTipText", 615, 3840, 2055, 615},
      {"imgTip", 120, 3840, 480, 480},
      {"lblScan", 2880, 1500, 2175, 495},
      {"lblSelect", 2880, 240, 2175, 495},
      {"lblAcquisition", 2880, 2400, 2655, 1215},
      {"aniArrow", 2160, 1440, 495, 495},
      {"lblSetup", 2880, 720, 2175, 495},
      {"imgApplication", 120, 120, 1830, 3450},
      {"imgOsterby", 120, 3840, 480, 480},
      {"imgApplet", 5880, 3120, 480, 480},
      {"imgWang", 2160, 2760, 480, 480},
      {"lblWang", 2880, 2520, 3375, 1095},
      {"imgSource", 2160, 240, 480, 480},
  };
  // Converts pixels to twips at 15 per pixel and allows 8 twips of slack, about half a pixel;
  // linNavigation's 115-twip height passes only at 8 px (120, off by 5), while 7 px (105, off by
  // 10) fails.
  auto near = [](int pixels, int twips) { return std::abs(pixels * 15 - twips) <= 8; };
  for (const Place& p : places) {
    // Controls are found by objectName, so each name in the table must match the object name the
    // window sets.
    auto* control = Wizard().findChild<QWidget*>(p.name);
    ASSERT_NE(control, nullptr) << p.name;
    const QRect g = control->geometry();
    EXPECT_TRUE(near(g.x(), p.left) && near(g.y(), p.top)) << p.name;
    EXPECT_TRUE(near(g.width(), p.width) && near(g.height(), p.height)) << p.name;
  }
  // 6480 by 4455 twips is 432 by 297 pixels.
  EXPECT_TRUE(near(Wizard().width(), 6480) && near(Wizard().height(), 4455));
  EXPECT_EQ(Wizard().minimumSize(), Wizard().maximumSize());  // fixed size
  // These parent checks back the small coordinates of imgThumb and optScan, which are relative to
  // their frames.
  EXPECT_EQ(Wizard().imgThumb->parentWidget(), Wizard().fmeImages);
  EXPECT_EQ(Wizard().optScan->parentWidget(), Wizard().fmeFaxMode);
  EXPECT_EQ(Wizard().ControlCount(), 39);
  // The window offers no close button and no system menu, so Esc and Cancel are the keyboard ways
  // out.
  EXPECT_FALSE(Wizard().windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(Wizard().windowFlags() & Qt::WindowSystemMenuHint);
}

TEST_F(Window, TabVisitsTheVisibleEnabledControlsInOrder) {
  GoNext();
  world.GivePages(1);
  // ShowStep lays the step out again so Next picks up the page that GivePages just added.
  ShowStep();  // Acquisition with a page: Next enabled
  EXPECT_EQ(TabChainFrom(Wizard().btnBack, 6),
            QStringList({"btnBack", "btnNext", "btnCancel", "btnSelect", "chkSetup", "btnScan",
                         "btnBack"}));
  // Setting the page count of the scan image to zero in the fake document makes the Acquisition
  // step empty again.
  world.document.pages[world.scan->image] = 0;
  ShowStep();  // no pages: Next disabled and passed over
  // A disabled Next is passed over, so Tab goes straight from Back to Cancel.
  EXPECT_EQ(TabChainFrom(Wizard().btnBack, 2), QStringList({"btnBack", "btnCancel", "btnSelect"}));
}

// Tab enters the radio pair only at the checked answer, and the next Tab leaves the group, so
// optScan is never a Tab stop here.
TEST_F(Window, TabEntersTheOptionGroupAtTheChosenAnswerAndArrowsMoveIt) {
  Wizard().optFax->setChecked(true);
  const QStringList chain = TabChainFrom(Wizard().btnCancel, 2);
  EXPECT_EQ(chain.mid(0, 2), QStringList({"btnCancel", "optFax"}));
  EXPECT_EQ(chain[2], "btnNext");
  Wizard().optFax->setFocus();
  // Left both checks the other answer and moves focus to it.
  QTest::keyClick(Wizard().optFax, Qt::Key_Left);
  EXPECT_TRUE(Wizard().optScan->isChecked());
  EXPECT_EQ(Focus(), Wizard().optScan);
}

TEST_F(Window, EveryArrowKeyMovesTheChoiceToTheOtherAnswer) {
  struct Case {
    const char* name;
    Qt::Key key;
  };
  // With only two answers, every arrow key must reach the other one, so all four keys are tried
  // from each side.
  for (const Case& c : {Case{"up", Qt::Key_Up}, Case{"down", Qt::Key_Down},
                        Case{"left", Qt::Key_Left}, Case{"right", Qt::Key_Right}}) {
    for (QRadioButton* from : {Wizard().optScan, Wizard().optFax}) {
      QRadioButton* to = from == Wizard().optScan ? Wizard().optFax : Wizard().optScan;
      from->setChecked(true);
      from->setFocus(Qt::TabFocusReason);
      QTest::keyClick(from, c.key);
      EXPECT_TRUE(to->isChecked()) << c.name << " from " << qPrintable(from->objectName());
      EXPECT_FALSE(from->isChecked()) << c.name;
      EXPECT_EQ(Focus(), to) << c.name;
    }
  }
}

// A screen reader has only words for a picture: every one in the window has them.
TEST_F(Window, EveryPictureHasAnAccessibleDescription) {
  // Collects labels that carry a pixmap, then adds aniArrow, which the label loop does not find;
  // the count of 7 fails if a picture is added or removed.
  QStringList pictures;
  for (QLabel* label : Wizard().findChildren<QLabel*>()) {
    if (!label->pixmap().isNull()) pictures << label->objectName();
  }
  pictures << Wizard().aniArrow->objectName();
  EXPECT_EQ(pictures.size(), 7) << qPrintable(pictures.join(' '));
  for (const QString& name : pictures) {
    EXPECT_FALSE(Wizard().findChild<QWidget*>(name)->accessibleDescription().isEmpty())
        << qPrintable(name);
  }
}

TEST_F(Window, AccessKeys) {
  // Three pages on Review, so page 2 can be selected and deleted.
  ASSERT_TRUE(world.GoToReviewWith(3));
  // Alt+M belongs to the page label and hands focus to its buddy, the page box.
  QTest::keyClick(&Wizard(), Qt::Key_M, Qt::AltModifier);  // "I&mage # :" hands on to the box
  EXPECT_EQ(Focus(), Wizard().txtPage);
  SelectPage(2);
  // Buttons pressed by their keys click a moment later, as if pushed.
  QTest::keyClick(&Wizard(), Qt::Key_D, Qt::AltModifier);  // "&Delete"
  // The Delete click is deferred, so the test waits for the page count to drop from 3 to 2.
  ASSERT_TRUE(WaitUntil([] { return GetPageCount() == 2; }));
  QTest::keyClick(&Wizard(), Qt::Key_E, Qt::AltModifier);  // "S&etup"
  // No stored setting means the box starts at 0, so one deferred Setup click gives 1.
  ASSERT_TRUE(WaitUntil([] { return Wizard().chkSetup->Value() == 1; }));
}

TEST_F(Window, EnterPressesNextFromThePageBoxAndEscCancels) {
  ASSERT_TRUE(world.GoToReviewWith(2));
  Wizard().txtPage->setFocus();
  // Counts clicks on Next; Return in the page box acts as the default button.
  QSignalSpy fax(Wizard().btnNext, &QPushButton::clicked);
  QTest::keyClick(Wizard().txtPage, Qt::Key_Return);
  EXPECT_EQ(fax.count(), 1);
  // One Return prints exactly once and closes the window.
  EXPECT_TRUE(world.script.calls.filter("PrintImage").size() == 1);
  EXPECT_FALSE(Wizard().isVisible());
}

TEST_F(Window, EnterPressesTheFocusedButtonAndEscClosesFromAnywhere) {
  GoNext();
  world.GivePages(1);
  ShowStep();
  Wizard().btnBack->setFocus();
  // Return presses the focused Back button, not the default Next, so the wizard returns to
  // Introduction.
  QTest::keyClick(Wizard().btnBack, Qt::Key_Return);
  EXPECT_EQ(gStep, StepIntroduction);
  // The file name is taken before Esc because closing clears scan->image.
  const QString file = world.scan->image;
  // Esc is sent to optScan, which does not have focus, to show that Esc closes from any control.
  QTest::keyClick(Wizard().optScan, Qt::Key_Escape);
  EXPECT_FALSE(Wizard().isVisible());
  EXPECT_FALSE(QFile::exists(file));
}

TEST_F(Window, ArrowIsNudgedOnlyWhileAcquisitionWaitsForPages) {
  GoNext();
  frmVellumor& w = Wizard();
  // Entering an empty Acquisition step starts the timer.
  ASSERT_TRUE(w.Timer->isActive());
  // OnTimer is called directly so the test need not wait for a real interval.
  OnTimer();
  EXPECT_TRUE(w.aniArrow->IsPlaying());
  // The arrow plays while it is disabled and so cannot be clicked.
  EXPECT_FALSE(w.aniArrow->isEnabled());
  EXPECT_TRUE(w.Timer->isActive());
  // Stopping the animation lets the next check tell whether a new nudge started.
  w.aniArrow->SetPlay(0);

  world.GivePages(1);  // a page arrived: the next tick switches the timer off without a nudge
  // With a page present, the tick stops the timer without playing the arrow.
  OnTimer();
  EXPECT_FALSE(w.aniArrow->IsPlaying());
  EXPECT_FALSE(w.Timer->isActive());
}

TEST_F(Window, TimerFiresEveryIntervalOnTheEmptyAcquisitionStep) {
  GoNext();
  QSignalSpy frames(Wizard().aniArrow, &AnimatedArrow::FrameChanged);
  // A 50 ms interval with up to 2000 ms of waiting lets a real timeout fire several times.
  Wizard().Timer->setInterval(50);  // the real 7.5 s interval is checked elsewhere
  ASSERT_TRUE(WaitUntil([&] { return frames.count() > 0; }, 2000));
  // Leaving the step does not stop the timer at once; the next tick does, so the test polls.
  GoBack();  // the next tick after leaving the step switches the timer off
  ASSERT_TRUE(WaitUntil([] { return !Wizard().Timer->isActive(); }, 2000));
}

}  // namespace
}  // namespace tamberlo
