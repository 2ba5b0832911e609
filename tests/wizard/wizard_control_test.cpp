// Start-up, the step control of Next and Back, the title, the setting and the closing steps.
#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include "../fakes/fake_components.h"
#include "common/component_error.h"
#include "wizard/program.h"
#include "wizard/window_controls.h"

namespace tamberlo {
namespace {

using fakes::FakeWorld;

// The setup preference is read into chkSetup at start and written back by the closing steps.
const QString kSettingKey = QStringLiteral("Vellumor/Default/ShowTwainSetup");

TEST(StartUp, ShowsIntroductionWithYesWhenAScannerIsAvailable) {
  FakeWorld world;
  ASSERT_TRUE(world.Start());
  EXPECT_TRUE(Wizard().isVisible());
  EXPECT_EQ(gStep, StepIntroduction);
  EXPECT_EQ(Wizard().windowTitle(), "Tamberlo (Compose New Fax) Introduction");
  EXPECT_TRUE(Wizard().optScan->isChecked());
  EXPECT_FALSE(Wizard().optFax->isChecked());
  // After start the globals gScan and gThumb point at the window's own image controls.
  EXPECT_EQ(gScan, Wizard().imgScan);
  EXPECT_EQ(gThumb, Wizard().imgThumb);
}

// Both the case with no scanner and the case where the query fails with error 91 must preselect
// optFax, and both answers stay enabled so the user can still choose.
TEST(StartUp, PreselectsNoWithoutAScannerOrWhenTheQueryFails) {
  for (bool failQuery : {false, true}) {
    FakeWorld world;
    world.scan->available = false;
    if (failQuery) world.script.Fail("ScannerAvailable", 91);
    ASSERT_TRUE(world.Start());
    EXPECT_TRUE(Wizard().optFax->isChecked()) << failQuery;
    EXPECT_TRUE(Wizard().optFax->isEnabled());
    EXPECT_TRUE(Wizard().optScan->isEnabled());
  }
}

TEST(StartUp, WithoutFaxPrinterReportsSystemErrorAndNeverShowsTheWindow) {
  FakeWorld world;
  // None of these ports counts as the fax printer: lowercase, mixed case, a trailing blank and a
  // missing colon are all rejected.
  world.printers->printers = {
      {"a", "d", "fax:"}, {"b", "d", "Fax:"}, {"c", "d", "FAX: "}, {"e", "d", "FAX"}};
  // Storing "1" lets the check below show that SaveSetting wrote the value it read, even on this
  // failed start.
  world.settings->values[kSettingKey] = "1";
  EXPECT_FALSE(world.Start());
  ASSERT_EQ(world.messages.size(), 1u);
  EXPECT_EQ(world.messages[0].title, "Tamberlo: System Error");
  EXPECT_EQ(world.messages[0].text,
            "A Microsoft Fax Printer was not detected on this system.\r\n\r\n"
            "The Tamberlo will now close.");
  EXPECT_EQ(world.messages[0].icon, MessageIcon::Exclamation);
  EXPECT_FALSE(Wizard().isVisible());
  // The closing steps ran: the preference read a moment before is written back unchanged.
  EXPECT_TRUE(world.script.Called("SaveSetting(1)"));
}

TEST(StartUp, SetupPreferenceFromStoredText) {
  struct Case {
    const char* name;
    std::optional<QString> stored;
    int value;
  };
  // Only whole numbers 0 to 2 are accepted, with blanks trimmed and leading zeros or ".0" allowed;
  // any other text, including "1.5", "3" and "-1", gives 0.
  const Case cases[] = {
      {"missing", std::nullopt, 0},  {"unchecked", "0", 0},
      {"checked", "1", 1},           {"grayed", "2", 2},
      {"out of range", "3", 0},      {"negative", "-1", 0},
      {"fraction", "1.5", 0},        {"not a number", "abc", 0},
      {"number then junk", "1x", 0}, {"empty", "", 0},
      {"blanks only", "  ", 0},      {"leading zero", "01", 1},
      {"leading zeros", "002", 2},   {"blank before", " 1", 1},
      {"blanks around", "\t2 ", 2},  {"decimal point", "1.0", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWorld world;
    if (c.stored) world.settings->values[kSettingKey] = *c.stored;
    ASSERT_TRUE(world.Start());
    EXPECT_EQ(Wizard().chkSetup->Value(), c.value) << c.name;
    Wizard().close();
    // Closing writes the normalized value, so "\t2 " comes back as "2" and "abc" comes back as
    // "0".
    EXPECT_EQ(world.settings->values.value(kSettingKey), QString::number(c.value));
  }
}

// The box starts grayed at 2; clicking goes to 1 and then alternates between 1 and 0, never back
// to 2.
TEST(StartUp, ClickingSetupTogglesBetweenEmptyAndChecked) {
  FakeWorld world;
  world.settings->values[kSettingKey] = "2";
  ASSERT_TRUE(world.Start());
  Wizard().chkSetup->click();
  EXPECT_EQ(Wizard().chkSetup->Value(), 1);
  Wizard().chkSetup->click();
  EXPECT_EQ(Wizard().chkSetup->Value(), 0);
  Wizard().chkSetup->click();
  EXPECT_EQ(Wizard().chkSetup->Value(), 1);
}

// The step table of Next and Back.
TEST(StepControl, NextAndBackMoveThroughTheSteps) {
  FakeWorld world;
  ASSERT_TRUE(world.Start());
  // Back on the first step stays there.
  GoBack();  // Back on the Introduction step lays it out again
  EXPECT_EQ(gStep, StepIntroduction);
  GoNext();
  EXPECT_EQ(gStep, StepAcquisition);
  EXPECT_EQ(Wizard().windowTitle(), "Tamberlo (Compose New Fax) Acquisition");
  // Next without pages is refused, and the wizard stays on Acquisition.
  GoNext();  // no pages: stays
  EXPECT_EQ(gStep, StepAcquisition);
  world.GivePages(2);
  GoNext();
  EXPECT_EQ(gStep, StepReview);
  EXPECT_EQ(Wizard().windowTitle(), "Tamberlo (Compose New Fax) Review");
  GoBack();
  EXPECT_EQ(gStep, StepAcquisition);
  GoBack();
  EXPECT_EQ(gStep, StepIntroduction);
  EXPECT_TRUE(Wizard().optScan->isChecked());
  // Moving back and forth never starts the compose program and never prints.
  EXPECT_TRUE(world.script.calls.filter("StartProgram").isEmpty());
  EXPECT_TRUE(world.script.calls.filter("PrintImage").isEmpty());
}

TEST(StepControl, NextFromReviewCompletesByPrinting) {
  FakeWorld world;
  ASSERT_TRUE(world.Start());
  GoNext();
  world.GivePages(3);
  GoNext();
  ASSERT_EQ(gStep, StepReview);
  GoNext();
  EXPECT_EQ(gStep, StepCompletion);
  // The recorded call must match this exact argument text, including the fax printer's port
  // "FAX:".
  EXPECT_TRUE(world.script.Called("PrintImage(1,3,1,0,Fax,Fax driver,FAX:)"));
  EXPECT_FALSE(Wizard().isVisible());
}

// Answering No skips Review even when pages exist and ends by starting the compose program once,
// without printing.
TEST(StepControl, NoOnIntroductionSkipsToTheComposeProgramEvenWithPages) {
  FakeWorld world;
  ASSERT_TRUE(world.Start());
  GoNext();
  world.GivePages(2);
  GoBack();
  Wizard().optFax->setChecked(true);
  GoNext();
  EXPECT_EQ(gStep, StepCompletion);
  EXPECT_EQ(world.script.calls.filter("StartProgram").size(), 1);
  EXPECT_TRUE(world.script.calls.filter("PrintImage").isEmpty());
}

TEST(StepControl, CaptionForEveryStepValue) {
  FakeWorld world;
  ASSERT_TRUE(world.Start());
  // Values 0 to 3 add a leading space and the step name; 4 and 255, the largest quint8, leave only
  // the bare title.
  const std::pair<quint8, QString> cases[] = {{0, " Introduction"},
                                              {1, " Acquisition"},
                                              {2, " Review"},
                                              {3, " Completion"},
                                              {4, ""},
                                              {255, ""}};
  for (const auto& [step, suffix] : cases) {
    // gStep is set directly, without going through Next or Back.
    gStep = step;
    SetWizardCaption();
    EXPECT_EQ(Wizard().windowTitle(), "Tamberlo (Compose New Fax)" + suffix)
        << "step " << int(step);
  }
}

// Cancel deletes the scan file, clears the image of the scan, thumbnail and edit components, and
// writes the setting as "0".
TEST(StepControl, CancelRunsTheClosingSteps) {
  FakeWorld world;
  ASSERT_TRUE(world.Start());
  world.GivePages(1);
  const QString file = world.scan->image;
  ASSERT_TRUE(QFile::exists(file));
  Wizard().btnCancel->click();
  EXPECT_FALSE(Wizard().isVisible());
  EXPECT_FALSE(QFile::exists(file));
  EXPECT_TRUE(world.scan->image.isEmpty());
  EXPECT_TRUE(world.thumb->image.isEmpty());
  EXPECT_TRUE(world.edit->image.isEmpty());
  EXPECT_EQ(world.settings->values.value(kSettingKey), "0");
}

// Each closing step fails on its own; the others still run and nothing is reported.
TEST(StepControl, ClosingStepsFailIndependently) {
  // Each closing step is made to fail with code 75 in turn, in a fresh world each time.
  const char* members[] = {"SaveSetting", "Thumb.SetImage", "Edit.SetImage", "SetImage"};
  for (const char* member : members) {
    FakeWorld world;
    ASSERT_TRUE(world.Start());
    world.GivePages(1);
    const QString file = world.scan->image;
    // Clearing the recorded calls leaves only those made while closing.
    world.script.calls.clear();
    world.script.Fail(member, 75);
    Wizard().close();
    EXPECT_FALSE(Wizard().isVisible()) << member;
    EXPECT_TRUE(world.messages.empty()) << member;
    // All four calls are still recorded, the failing one included, and no message is shown.
    const QStringList expected = {"SaveSetting(0)", "Thumb.SetImage()", "Edit.SetImage()",
                                  "SetImage()"};
    for (const QString& call : expected)
      EXPECT_TRUE(world.script.Called(call)) << member << " " << call.toStdString();
    EXPECT_FALSE(QFile::exists(file)) << member;
  }
}

TEST(StepControl, AComponentErrorDuringLayoutIsReportedAndTheWizardStaysUsable) {
  FakeWorld world;
  ASSERT_TRUE(world.Start());
  // Making SetMultiPage fail with code 438 breaks the layout that Next performs.
  world.script.Fail("SetMultiPage", 438);
  Wizard().btnNext->click();
  ASSERT_EQ(world.messages.size(), 1u);
  EXPECT_EQ(world.messages[0].title, "Tamberlo: Configuration Error");
  // The single Configuration Error message carries the failing code.
  EXPECT_TRUE(world.messages[0].text.contains("438"));
  EXPECT_TRUE(Wizard().isVisible());
  EXPECT_TRUE(Wizard().isEnabled());
  // Heal removes the failure, so the second Next reaches Acquisition and no further message
  // appears.
  world.script.Heal("SetMultiPage");
  Wizard().btnNext->click();
  EXPECT_EQ(gStep, StepAcquisition);
  EXPECT_EQ(world.messages.size(), 1u);
}

}  // namespace
}  // namespace tamberlo
