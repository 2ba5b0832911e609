// The image-edit and image-admin components over real files.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>

#include "common/component_error.h"
#include "platform/tiff/edit_admin_components.h"
#include "test_pages.h"
#include "common/error_number.h"

namespace tamberlo {
namespace testing {
namespace {

// What the edit component last handed to its print job.
struct PrintCall {
  QString tiffPath;
  int firstPage = 0;
  int lastPage = 0;
  QString queueName;
};
// Each RecordPrintCall overwrites this, so it holds only the latest call and a test must read it
// right after the print it checks.
PrintCall lastPrintCall;

// Given to MakeTiffEditComponent as its print function, so the test sees the arguments the
// component passes.
void RecordPrintCall(const QString& tiffPath, int firstPage, int lastPage,
                     const QString& queueName) {
  lastPrintCall = {tiffPath, firstPage, lastPage, queueName};
}

}  // namespace
}  // namespace testing

namespace {

using tamberlo::ErrorNumberOf;

class ComponentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test starts from a fresh three-page document in its own temporary directory.
    path_ = dir_.filePath("scan.tif");
    testing::WriteDocument(path_,
                           {testing::TextPage(1), testing::TextPage(2), testing::TextPage(3)});
  }

  QTemporaryDir dir_;
  QString path_;
};

TEST_F(ComponentsTest, PageCountReadsTheFileAsItIsNow) {
  const QString other = dir_.filePath("other.tif");
  testing::WriteDocument(other, {testing::TextPage(5)});
  const auto edit = MakeTiffEditComponent(testing::RecordPrintCall);
  // With no image set at all, PageCount raises kFileNotFound rather than returning 0.
  EXPECT_EQ(ErrorNumberOf([&] { edit->PageCount(); }), errnum::kFileNotFound);

  edit->SetImage(path_);
  EXPECT_EQ(edit->Image(), path_);
  EXPECT_EQ(edit->PageCount(), 3);
  // There is no SetImage between these edits, yet the count follows the file: 3, then 4, then 2
  // after pages 1 and 2 are deleted.
  scanfile::AppendPage(path_, testing::TextPage(4));
  EXPECT_EQ(edit->PageCount(), 4);
  scanfile::DeletePages(path_, 1, 2);
  EXPECT_EQ(edit->PageCount(), 2);
  // Another file renamed over the name: no edit of this process tells of it.
  ASSERT_EQ(std::rename(QFile::encodeName(other).constData(), QFile::encodeName(path_).constData()),
            0);
  // other.tif was written with one page, so the count now reflects the file renamed into place.
  EXPECT_EQ(edit->PageCount(), 1);

  edit->SetImage(dir_.filePath("missing.tif"));
  // A set but absent file counts as 0 pages, unlike having no image at all.
  EXPECT_EQ(edit->PageCount(), 0);
}

TEST_F(ComponentsTest, AdminDeletesRunsInsideTheDocumentOnly) {
  const auto admin = MakeTiffAdminComponent();
  EXPECT_EQ(ErrorNumberOf([&] { admin->DeletePages(1, 1); }), errnum::kFileNotFound);
  admin->SetImage(path_);
  // Pages 3..4 run past the three-page end, and page 0 comes before the first page; both are
  // refused.
  EXPECT_EQ(ErrorNumberOf([&] { admin->DeletePages(3, 2); }), errnum::kInvalidPropertyValue);
  EXPECT_EQ(ErrorNumberOf([&] { admin->DeletePages(0, 1); }), errnum::kInvalidPropertyValue);
  EXPECT_EQ(scanfile::CountPages(path_), 3);

  admin->DeletePages(2, 1);
  ASSERT_EQ(scanfile::CountPages(path_), 2);
  // After page 2 of TextPage 1, 2, 3 is deleted, the old third page has become page 2.
  EXPECT_EQ(scanfile::ReadPage(path_, 2).bits, testing::TextPage(3).bits);
  admin->DeletePages(1, 2);
  EXPECT_EQ(scanfile::CountPages(path_), 0);
}

TEST_F(ComponentsTest, PrintImageSendsTheNamedPagesToTheNamedQueue) {
  const auto edit = MakeTiffEditComponent(testing::RecordPrintCall);
  edit->SetImage(path_);
  // Only the path, the page range 1..3 and the queue name are checked below.
  edit->PrintImage(1, 3, 1, false, "FaxQueue", "driver", "FAX:");
  EXPECT_EQ(testing::lastPrintCall.tiffPath, path_);
  EXPECT_EQ(testing::lastPrintCall.firstPage, 1);
  EXPECT_EQ(testing::lastPrintCall.lastPage, 3);
  EXPECT_EQ(testing::lastPrintCall.queueName, "FaxQueue");
}

}  // namespace
}  // namespace tamberlo
