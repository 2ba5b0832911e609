// The thumbnail view alone in a window, on a three-page document, for the test that reads it
// over AT-SPI from another process. A click toggles the page's selection, one page at a time,
// as the Review step does; page 2 starts selected.
#include <QApplication>
#include <QTemporaryDir>
#include <cstdio>

#include "platform/tiff/scan_file.h"
#include "platform/tiff/thumb_view.h"
#include "test_pages.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QTemporaryDir dir;
  const QString path = dir.filePath("pages.tif");
  for (int n = 1; n <= 3; ++n) tamberlo::scanfile::AppendPage(path, tamberlo::testing::TextPage(n));

  tamberlo::ThumbView view;
  view.setWindowTitle("Thumbnails");
  view.resize(160, 700);  // all three thumbnails in sight
  view.SetImage(path);
  view.SetThumbSelected(2, true);
  QObject::connect(&view, &tamberlo::ThumbView::ThumbClick, [&view](qint32 page) {
    const qint32 selected = view.FirstSelectedThumb();
    if (selected != 0) view.SetThumbSelected(selected, false);
    if (selected != page) view.SetThumbSelected(page, true);
  });
  view.show();
  view.activateWindow();
  std::puts("shown");
  std::fflush(stdout);
  return QApplication::exec();
}
