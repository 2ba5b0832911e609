// What each step shows, the refreshes of the Acquisition and Review steps, tips and messages.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "../fakes/fake_components.h"
#include "common/error_number.h"
#include "common/component_error.h"
#include "review/scan_document.h"
#include "wizard/program.h"
#include "wizard/step_pages.h"
#include "wizard/controls/cr_label.h"
#include "wizard/window_controls.h"

namespace tamberlo {
namespace {

using fakes::FakeWorld;

// Names of the controls that are visible on the screen, in control order.
QStringList VisibleControls() {
  // Walks the wizard's controls and keeps the object names of the widgets that are visible,
  // skipping controls that are not widgets.
  QStringList names;
  for (int i = 0; i < Wizard().ControlCount(); ++i) {
    auto* widget = qobject_cast<QWidget*>(Wizard().Control(i));
    if (widget != nullptr && widget->isVisible()) names << widget->objectName();
  }
  // Sorted so that the comparison with Sorted(...) does not depend on the order of the controls.
  names.sort();
  return names;
}

// Takes its list by value, so sorting leaves the caller's list unchanged.
QStringList Sorted(QStringList names) {
  names.sort();
  return names;
}

// The controls visible on every step, to which each test adds the ones its step shows.
const QStringList kFixedFrame = {"imgSource", "imgApplication", "linNavigation",
                                 "btnNext",   "btnBack",        "btnCancel"};

class StepPages : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every test starts from a freshly started fake world on the Introduction step, and fails at
    // once if it cannot start.
    ASSERT_TRUE(world.Start());
    Wizard().activateWindow();
  }
  FakeWorld world;
};

TEST_F(StepPages, IntroductionShowsTheQuestionAndTheCredits) {
  EXPECT_EQ(VisibleControls(),
            Sorted(kFixedFrame + QStringList{"fmeFaxMode", "optFax", "optScan", "lblWang",
                                             "imgWang", "imgOsterby"}));
  // The credits keep their lone carriage returns; the check is repeated after Next and Back to
  // show the return to the Introduction leaves the text unchanged.
  const QString credits = "\rImaging controls by\r\rWang Laboratories, Inc.";
  EXPECT_EQ(Wizard().lblWang->text(), credits);
  EXPECT_FALSE(Wizard().btnBack->isEnabled());
  EXPECT_TRUE(Wizard().btnNext->isEnabled());
  EXPECT_EQ(Wizard().btnNext->text(), "Next >");
  GoNext();
  GoBack();
  EXPECT_EQ(Wizard().lblWang->text(), credits);
}

TEST_F(StepPages, AcquisitionWithoutPages) {
  GoNext();
  EXPECT_EQ(VisibleControls(),
            Sorted(kFixedFrame + QStringList{"imgApplet", "btnSelect", "lblSelect", "chkSetup",
                                             "lblSetup", "linSetup", "btnScan", "aniArrow",
                                             "lblScan", "linScan", "lblAcquisition", "imgTip",
                                             "lblTip", "lblTipText"}));
  frmVellumor& w = Wizard();
  EXPECT_FALSE(w.btnNext->isEnabled());
  EXPECT_TRUE(w.btnBack->isEnabled());
  EXPECT_EQ(w.lblTip->text(), "Tip:");
  EXPECT_EQ(w.lblTipText->text(), "Don't forget to load the Scanner !");
  // The Acquisition label's text begins with a CR LF pair, unlike the credits.
  EXPECT_EQ(w.lblAcquisition->text(),
            "\r\nUnless an Automatic Document Feeder is attached, click Scan for each Page.");
  EXPECT_EQ(w.lblScan->text(), "Click this button to Acquire Document Image(s)");
  // The 7500 ms timer runs only while no pages have been acquired; AcquisitionWithPages expects it
  // stopped.
  EXPECT_TRUE(w.Timer->isActive());
  EXPECT_EQ(w.Timer->interval(), 7500);
  EXPECT_EQ(Wizard().focusWidget(), w.btnScan);
  // Acquisition sets the scan to multi-page, and Review turns it back off.
  EXPECT_TRUE(world.scan->multiPage);
}

TEST_F(StepPages, AcquisitionWithPages) {
  GoNext();
  world.GivePages(3);
  // GivePages alone changes nothing on screen; ShowStep redraws the step with the count of 3.
  ShowStep();
  frmVellumor& w = Wizard();
  EXPECT_EQ(w.lblScan->text(), "Click this button to Append Document Image(s)");
  EXPECT_EQ(w.lblAcquisition->text(), "\r\nTotal Images Acquired: 3");
  EXPECT_EQ(w.lblTip->text(), "Hint:");
  EXPECT_EQ(w.lblTipText->text(), "Click Next > to Review the Images.");
  EXPECT_TRUE(w.btnNext->isEnabled());
  EXPECT_FALSE(w.Timer->isActive());
  EXPECT_EQ(w.fmeImages->title(), "3 Image(s)");
  GoNext();
  SelectPage(2);
  // With a page selected in Review, the Acquisition step offers to insert rather than append.
  GoBack();  // back from Review with a page selected
  EXPECT_EQ(w.lblScan->text(), "Click this button to Insert Document Image(s)");
}

TEST_F(StepPages, ReviewWithASelectedPage) {
  // Five pages with page 2 selected, as the page box and scroll bar below show.
  ASSERT_TRUE(world.GoToReviewWith(5, 2));
  EXPECT_EQ(
      VisibleControls(),
      Sorted(kFixedFrame + QStringList{"imgApplet", "btnSelect", "chkSetup", "btnRescan",
                                       "btnDelete", "btnClear", "fmeImages", "imgThumb", "lblPage",
                                       "txtPage", "vscPage", "imgTip", "lblTip", "lblTipText"}));
  frmVellumor& w = Wizard();
  QWidget* focus = Wizard().focusWidget();
  // Captured before ShowStep, the focus must not move when the same step is shown again.
  ShowStep();
  EXPECT_EQ(w.btnNext->text(), "&Fax");
  EXPECT_TRUE(w.btnNext->isEnabled());
  EXPECT_EQ(w.txtPage->text(), "2");
  // The scroll bar runs on negated page numbers: minimum −5 for five pages, value −2 for page 2, 0
  // for no selection.
  EXPECT_EQ(w.vscPage->minimum(), -5);
  EXPECT_EQ(w.vscPage->maximum(), 0);
  EXPECT_EQ(w.vscPage->value(), -2);
  EXPECT_TRUE(w.btnRescan->isEnabled());
  EXPECT_TRUE(w.btnDelete->isEnabled());
  EXPECT_TRUE(w.btnClear->isEnabled());
  EXPECT_EQ(w.lblTip->text(), "Hint:");
  EXPECT_EQ(w.lblTipText->text(), "To Add one or more Images, click < Back.");
  EXPECT_EQ(Wizard().focusWidget(), focus);
  EXPECT_FALSE(world.scan->multiPage);
}

TEST_F(StepPages, ReviewWithoutSelectionFocusesFax) {
  ASSERT_TRUE(world.GoToReviewWith(4));
  frmVellumor& w = Wizard();
  // With no selection the page box reads 0, Rescan and Delete are disabled, and focus goes to the
  // Fax button.
  EXPECT_EQ(w.txtPage->text(), "0");
  EXPECT_EQ(w.vscPage->value(), 0);
  EXPECT_FALSE(w.btnRescan->isEnabled());
  EXPECT_FALSE(w.btnDelete->isEnabled());
  EXPECT_EQ(Wizard().focusWidget(), w.btnNext);
}

TEST_F(StepPages, ReviewWithoutPagesGoesBackToAcquisition) {
  ASSERT_TRUE(world.GoToReviewWith(1, 1));
  // The document, the thumbnails and the selection are all emptied before the refresh, which then
  // returns to Acquisition as if nothing had been scanned.
  world.document.pages[world.scan->image] = 0;
  world.thumb->thumbs = 0;
  world.thumb->selected.clear();
  RefreshReviewPage();
  EXPECT_EQ(gStep, StepAcquisition);
  EXPECT_TRUE(Wizard().btnScan->isVisible());
  EXPECT_FALSE(Wizard().btnNext->isEnabled());
  EXPECT_EQ(Wizard().lblScan->text(), "Click this button to Acquire Document Image(s)");
}

// The selection lies beyond the page count the scroll bar last knew: the value is refused before
// the range is brought up to date.
TEST_F(StepPages, ReviewRefreshRefusesAPageBeyondTheOldRange) {
  ASSERT_TRUE(world.GoToReviewWith(3));
  world.document.pages[world.scan->image] = 5;
  world.thumb->thumbs = 5;
  world.thumb->selected = {5};
  // The refresh sets the value −5 while the minimum is still −3 and fails with
  // kInvalidPropertyValue; the minimum stays −3, but the page box already shows 5, so it is
  // written before the scroll bar.
  EXPECT_EQ(tamberlo::ErrorNumberOf(RefreshReviewPage), errnum::kInvalidPropertyValue);
  EXPECT_EQ(Wizard().vscPage->minimum(), -3);
  EXPECT_EQ(Wizard().txtPage->text(), "5");
}

TEST_F(StepPages, SelectPageMarksExactlyOneThumb) {
  ASSERT_TRUE(world.GoToReviewWith(4, 3));
  EXPECT_EQ(world.thumb->selected, QSet<qint32>({3}));
  SelectPage(1);
  EXPECT_EQ(world.thumb->selected, QSet<qint32>({1}));
  // Page 0 means no selection: every thumb is cleared and the box shows 0.
  SelectPage(0);
  EXPECT_TRUE(world.thumb->selected.isEmpty());
  EXPECT_EQ(Wizard().txtPage->text(), "0");
}

TEST_F(StepPages, ScanModeNames) {
  GoNext();
  // With no pages the mode is Acquire and with pages Append; with a selected page it is Insert for
  // a multi-page scan and Replace otherwise.
  EXPECT_EQ(ScanModeName(), "Acquire");
  world.GivePages(2);
  EXPECT_EQ(ScanModeName(), "Append");
  GoNext();
  SelectPage(1);
  world.scan->multiPage = true;
  EXPECT_EQ(ScanModeName(), "Insert");
  world.scan->multiPage = false;
  EXPECT_EQ(ScanModeName(), "Replace");
}

TEST_F(StepPages, HideAllControlsLeavesTimerOptionsAndEditAlone) {
  GoNext();
  frmVellumor& w = Wizard();
  ASSERT_TRUE(w.Timer->isActive());
  w.optFax->setChecked(true);
  w.chkSetup->SetValue(1);
  // Only the fixed frame stays visible; the timer, the option and the check box keep their state.
  HideAllControls();
  EXPECT_EQ(VisibleControls(), Sorted(kFixedFrame));
  EXPECT_TRUE(w.Timer->isActive());
  EXPECT_TRUE(w.optFax->isChecked());
  // isHidden false means the options were not hidden themselves, though they are not visible on
  // this step.
  EXPECT_FALSE(w.optFax->isHidden());
  EXPECT_FALSE(w.optScan->isHidden());
  EXPECT_EQ(w.chkSetup->Value(), 1);
  EXPECT_EQ(w.windowTitle(), "Tamberlo (Compose New Fax) Acquisition");
  EXPECT_EQ(w.imgEdit->objectName(), "imgEdit");
  // imgEdit is an object named like a control but is not a widget, so VisibleControls never counts
  // it.
  EXPECT_EQ(qobject_cast<QWidget*>(w.imgEdit), nullptr);  // never on the screen
}

TEST_F(StepPages, TipKinds) {
  struct Case {
    const char* name;
    QString text;
    qint16 kind;
    QString heading;
    bool bulb, narrow, wide;
  };
  // Kinds 3 and −1 behave like plain; empty text hides the bulb and both text areas, yet the
  // heading is still set from the kind.
  const Case cases[] = {
      {"plain", "text", TipPlain, "Tip:", true, true, false},
      {"hint", "text", TipHint, "Hint:", true, true, false},
      {"big", "text", TipBig, "Tip:", true, false, true},
      {"unknown kind", "text", 3, "Tip:", true, true, false},
      {"negative kind", "text", -1, "Tip:", true, true, false},
      {"plain, no text", "", TipPlain, "Tip:", false, false, false},
      {"hint, no text", "", TipHint, "Hint:", false, false, false},
      {"big, no text", "", TipBig, "Tip:", false, false, false},
  };
  frmVellumor& w = Wizard();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShowTip(c.text, c.kind);
    EXPECT_EQ(w.lblTip->text(), c.heading) << c.kind;
    EXPECT_EQ(w.lblTipText->text(), c.text);
    EXPECT_EQ(w.lblBigTipText->text(), c.text);
    EXPECT_EQ(w.imgTip->isVisible(), c.bulb) << c.kind;
    EXPECT_EQ(w.lblTip->isVisible(), c.narrow) << c.kind;
    EXPECT_EQ(w.lblTipText->isVisible(), c.narrow) << c.kind;
    EXPECT_EQ(w.lblBigTipText->isVisible(), c.wide) << c.kind;
  }
  // Without a kind the tip behaves as plain.
  ShowTip("left out");
  EXPECT_EQ(w.lblTip->text(), "Tip:");
  EXPECT_TRUE(w.lblTipText->isVisible());
}

TEST_F(StepPages, MessageTexts) {
  GoNext();
  // A configuration error shows a Stop message with advice appended after an empty line, and
  // leaves the window on its step.
  ReportConfigurationError("Twain Communication Failure.");
  ASSERT_EQ(world.messages.size(), 1u);
  EXPECT_EQ(world.messages[0].title, "Tamberlo: Configuration Error");
  EXPECT_EQ(world.messages[0].text,
            "Twain Communication Failure.\r\n\r\n"
            "Please check your software installation and configuration.");
  EXPECT_EQ(world.messages[0].icon, MessageIcon::Stop);
  EXPECT_TRUE(Wizard().isVisible());
  EXPECT_EQ(gStep, StepAcquisition);

  world.GivePages(1);
  // The image path is kept before the report, which ends with the scanned file deleted.
  const QString file = world.scan->image;
  // A system error shows an Exclamation message saying the program will close, and hides the
  // window.
  ReportSystemError("Unable to launch the Microsoft Fax Wizard.");
  ASSERT_EQ(world.messages.size(), 2u);
  EXPECT_EQ(world.messages[1].title, "Tamberlo: System Error");
  EXPECT_EQ(world.messages[1].text,
            "Unable to launch the Microsoft Fax Wizard.\r\n\r\nThe Tamberlo will now close.");
  EXPECT_EQ(world.messages[1].icon, MessageIcon::Exclamation);
  EXPECT_FALSE(Wizard().isVisible());
  EXPECT_FALSE(QFile::exists(file));
}

}  // namespace
}  // namespace tamberlo
