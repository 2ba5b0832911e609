// The window on the real document components: the thumbnail view that the program builds holds
// a scrolling list of its own, which must not take the focus by Tab.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include "../fakes/fake_components.h"
#include "platform/tiff/scan_file.h"
#include "platform/tiff/edit_admin_components.h"
#include "platform/tiff/thumb_view.h"
#include "review/scan_document.h"
#include "syspaths/system_paths.h"
#include "wizard/program.h"
#include "wizard/step_pages.h"

namespace tamberlo {
namespace {

using fakes::FakeWorld;

QString FocusName() {
  QWidget* focus = QApplication::focusWidget();
  return focus != nullptr ? focus->objectName() : "<none>";
}

QStringList TabChainFrom(QWidget* start, int steps) {
  start->setFocus(Qt::TabFocusReason);
  QStringList names{FocusName()};
  for (int i = 0; i < steps; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    names << FocusName();
  }
  return names;
}

TEST(WindowOnDocumentComponents, TabPassesOverTheThumbnailsOnReview) {
  FakeWorld world;
  // Nothing is printed here: a print job that is never called.
  world.UseDocumentComponents(MakeTiffEditComponent([](const QString&, int, int, const QString&) {
                                ADD_FAILURE() << "printed";
                              }),
                              MakeTiffAdminComponent(), MakeTiffThumbComponent());
  ASSERT_TRUE(world.Start());
  Wizard().activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Wizard()));
  GoNext();
  world.scan->image = MakeTempFileName(std::nullopt, QStringLiteral("Fax"));
  const scanfile::BitonalPage page{16, 16, 200.0, 200.0, std::vector<std::uint8_t>(32, 0x0F)};
  for (int i = 0; i < 3; ++i) scanfile::AppendPage(world.scan->image, page);
  ShowDocument(world.scan->image);
  GoNext();
  ASSERT_EQ(gStep, StepReview);
  SelectPage(2);  // Rescan and Delete enabled

  EXPECT_EQ(TabChainFrom(Wizard().btnClear, 2), QStringList({"btnClear", "txtPage", "btnBack"}));
  EXPECT_EQ(TabChainFrom(Wizard().btnBack, 9),
            QStringList({"btnBack", "btnNext", "btnCancel", "btnSelect", "chkSetup", "btnRescan",
                         "btnDelete", "btnClear", "txtPage", "btnBack"}));
}

}  // namespace
}  // namespace tamberlo
