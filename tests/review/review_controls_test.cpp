// The document queries and the Review step's controls: thumbnails, scroll bar, page box, deletion.
#include <gtest/gtest.h>

#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "../fakes/fake_components.h"
#include "common/component_error.h"
#include "review/review_controls.h"
#include "review/scan_document.h"
#include "wizard/program.h"
#include "wizard/step_pages.h"
#include "wizard/window_controls.h"

namespace tamberlo {
namespace {

using fakes::FakeWorld;

// Each test gets its own FakeWorld; if it fails to start, the ASSERT in SetUp stops the test
// before its body runs.
class Review : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(world.Start()); }
  FakeWorld world;
};

// With no scan file named, the queries answer zero pages, no selection and acquire mode, and the
// page count is found without asking the edit component.
TEST_F(Review, DocumentQueriesWithoutAScanFile) {
  EXPECT_EQ(GetPageCount(), 0);
  EXPECT_TRUE(world.edit->image.isEmpty());
  EXPECT_FALSE(world.script.Called("Edit.PageCount"));
  EXPECT_EQ(GetScanMode(), ScanModeAcquire);
  EXPECT_EQ(GetSelectedPage(), 0);
}

// Component failures in these queries read as zero pages or no selection rather than errors, and
// the mode stays Append; a failure to point the edit component at the file still escapes as
// ComponentError.
TEST_F(Review, DocumentQueriesThatCannotBeAnswered) {
  ASSERT_TRUE(world.GoToReviewWith(3, 2));
  world.script.Fail("Edit.PageCount", 481);
  EXPECT_EQ(GetPageCount(), 0);
  world.script.Heal("Edit.PageCount");
  world.script.Fail("FirstSelectedThumb", 481);
  EXPECT_EQ(GetSelectedPage(), 0);
  EXPECT_EQ(GetScanMode(), ScanModeAppend);
  world.script.Heal("FirstSelectedThumb");
  // The image-edit component refusing the name is not guarded.
  world.script.Fail("Edit.SetImage", 482);
  EXPECT_THROW(GetPageCount(), ComponentError);
}

// The edit component is left on another path, yet the count is the fake's 7 pages for the scan
// file, because GetPageCount sets the image before counting.
TEST_F(Review, GetPageCountPointsTheEditComponentAtTheScanFileEveryTime) {
  ASSERT_TRUE(world.GoToReviewWith(3));
  world.edit->image = "/elsewhere";
  world.document.pages[world.scan->image] = 7;
  EXPECT_EQ(GetPageCount(), 7);
  EXPECT_EQ(world.edit->image, world.scan->image);
}

TEST_F(Review, ShowDocumentAssignsOnlyWhatDiffers) {
  ASSERT_TRUE(world.GoToReviewWith(2));
  const QString path = world.scan->image;
  // Cleared so that only calls made by the ShowDocument below are checked; both components already
  // show the path, so nothing is assigned.
  world.script.calls.clear();
  ShowDocument(path);
  EXPECT_FALSE(world.script.Called("Thumb.SetImage(" + path + ")"));
  EXPECT_FALSE(world.script.Called("Edit.SetImage(" + path + ")"));
  // A thumbnail component whose Image cannot be read is treated as showing something else and gets
  // the path set; the edit component, pointed elsewhere, is set back too.
  world.script.Fail("Thumb.Image", 5);
  world.edit->image = "/other";
  ShowDocument(path);
  EXPECT_TRUE(world.script.Called("Thumb.SetImage(" + path + ")"));
  EXPECT_EQ(world.edit->image, path);
}

TEST_F(Review, DeleteScanFileForgetsTheNameEvenWhenTheFileStays) {
  DeleteScanFile();  // no scan file: nothing to see
  EXPECT_TRUE(world.scan->image.isEmpty());
  EXPECT_TRUE(world.messages.empty());
  world.scan->image = "/proc/version";  // cannot be deleted
  DeleteScanFile();
  EXPECT_TRUE(QFile::exists("/proc/version"));
  EXPECT_TRUE(world.scan->image.isEmpty());
}

// Clicking an unselected thumbnail makes it the only selection; clicking the selected one again
// clears it, which also writes 0 in the page box and disables Delete.
TEST_F(Review, ThumbnailClickTogglesTheSelection) {
  ASSERT_TRUE(world.GoToReviewWith(3));
  emit world.thumb->ThumbClick(2);
  EXPECT_EQ(GetSelectedPage(), 2);
  emit world.thumb->ThumbClick(3);
  EXPECT_EQ(GetSelectedPage(), 3);
  EXPECT_EQ(world.thumb->selected.size(), 1);
  emit world.thumb->ThumbClick(3);
  EXPECT_EQ(GetSelectedPage(), 0);
  EXPECT_EQ(Wizard().txtPage->text(), "0");
  EXPECT_FALSE(Wizard().btnDelete->isEnabled());
}

TEST_F(Review, ScrollBarSelectsThePageItStandsFor) {
  ASSERT_TRUE(world.GoToReviewWith(3));
  frmVellumor& w = Wizard();
  QSignalSpy changes(w.vscPage, &QScrollBar::valueChanged);
  // The bar's value is the page negated: from 0 the up arrow gives -1, page 1, again -2, page 2,
  // and the down arrow back to -1, page 1.
  w.vscPage->triggerAction(QAbstractSlider::SliderSingleStepSub);  // the up arrow
  EXPECT_EQ(GetSelectedPage(), 1);
  w.vscPage->triggerAction(QAbstractSlider::SliderSingleStepSub);
  EXPECT_EQ(GetSelectedPage(), 2);
  EXPECT_EQ(w.txtPage->text(), "2");
  w.vscPage->triggerAction(QAbstractSlider::SliderSingleStepAdd);  // the down arrow
  EXPECT_EQ(GetSelectedPage(), 1);
  // The refresh a change starts sets the same value again: one change per click, no loop.
  EXPECT_EQ(changes.count(), 3);
  SelectPage(3);
  EXPECT_EQ(w.vscPage->value(), -3);
  EXPECT_EQ(changes.count(), 4);
}

// A text is accepted when it parses as a number from 0 to the page count before rounding, then
// rounded with halves to even: 3.5 gives 4, 2.5 gives 2, while 4.2 and 4.5 exceed the 4 pages and
// are refused.
TEST_F(Review, PageBoxAcceptsNumbersWithinTheDocument) {
  ASSERT_TRUE(world.GoToReviewWith(4, 1));
  // In order: a refused text brings back the page selected by the case before.
  const std::pair<QString, qint32> cases[] = {
      {"", 1},    {"abc", 1}, {"-1", 1},  {"4.2", 1}, {"0", 0},  {"4", 4},   {"2.5", 2},
      {"3.5", 4}, {"0.5", 0}, {"1.5", 2}, {" 3 ", 3}, {"+2", 2}, {"3e0", 3}, {".5e1", 3},
      {"4.5", 3}, {"1,5", 3}, {"0x2", 3}, {"- 1", 3}, {"2e", 3}, {"-0", 0},
  };
  frmVellumor& w = Wizard();
  for (const auto& [text, expected] : cases) {
    w.txtPage->setText(text);
    OnPageBoxLostFocus();
    EXPECT_EQ(GetSelectedPage(), expected) << text.toStdString();
    // The box is rewritten with the selection, so accepted spellings such as " 3 ", "+2" or "3e0"
    // read back as plain digits.
    EXPECT_EQ(w.txtPage->text(), QString::number(expected)) << text.toStdString();
  }
}

TEST_F(Review, LeavingThePageBoxSelects) {
  ASSERT_TRUE(world.GoToReviewWith(4));
  frmVellumor& w = Wizard();
  // Real focus changes need a shown, active window; moving focus to Clear is what makes the page
  // box lose it.
  w.show();
  w.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  w.txtPage->setFocus();
  w.txtPage->setText("3");
  w.btnClear->setFocus();
  EXPECT_EQ(GetSelectedPage(), 3);
}

TEST(ReviewDeletion, KeepsASensibleSelection) {
  struct Case {
    const char* name;
    int pages;
    qint32 selected;
    bool all;
    qint32 expectedSelected;
    int expectedPages;
  };
  // Deleting the last page selects the new last page, e.g. 4 of 4 gives 3; otherwise the selected
  // number stays, and Clear leaves no pages and no selection.
  const Case cases[] = {
      {"first page: the page that followed now has the number", 4, 1, false, 1, 3},
      {"middle page", 4, 2, false, 2, 3},
      {"last page: the new last page", 4, 4, false, 3, 3},
      {"last of two", 2, 2, false, 1, 1},
      {"clear all", 3, 0, true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWorld local;
    ASSERT_TRUE(local.Start());
    ASSERT_TRUE(local.GoToReviewWith(c.pages, c.selected));
    if (c.all)
      Wizard().btnClear->click();
    else
      Wizard().btnDelete->click();
    EXPECT_EQ(GetPageCount(), c.expectedPages);
    EXPECT_EQ(GetSelectedPage(), c.expectedSelected);
    // Only an emptied document sends the wizard back to acquisition.
    EXPECT_EQ(gStep, c.expectedPages == 0 ? StepAcquisition : StepReview);
    EXPECT_TRUE(local.messages.empty());
  }
}

TEST_F(Review, DeletingTheOnlyPageReturnsToAcquisition) {
  ASSERT_TRUE(world.GoToReviewWith(1, 1));
  Wizard().btnDelete->click();
  EXPECT_EQ(gStep, StepAcquisition);
  EXPECT_EQ(GetSelectedPage(), 0);
  EXPECT_FALSE(Wizard().btnNext->isEnabled());
  // Next is disabled and the wizard's Timer is running again after the return to acquisition.
  EXPECT_TRUE(Wizard().Timer->isActive());
}

// A component failing in the middle of a deletion: the thumbnails are read from the file again,
// so both show the same pages, and the error is reported.
TEST(ReviewDeletion, AFailureLeavesThumbnailsInStepWithTheFile) {
  // Each member fails in turn with error 75; the thumbnails must then match the file's pages and
  // the selection stay on page 2.
  for (const char* member : {"DeletePages", "DeleteThumbs"}) {
    FakeWorld local;
    ASSERT_TRUE(local.Start());
    ASSERT_TRUE(local.GoToReviewWith(3, 2));
    local.script.Fail(member, 75);
    Wizard().btnDelete->click();
    EXPECT_EQ(local.thumb->thumbs, local.document.pages[local.scan->image]) << member;
    EXPECT_EQ(GetSelectedPage(), 2) << member;
    ASSERT_EQ(local.messages.size(), 1u) << member;
    EXPECT_TRUE(local.messages[0].text.contains("75"));
    EXPECT_TRUE(Wizard().isEnabled());
  }
}

}  // namespace
}  // namespace tamberlo
