// Renders the wizard window on each step, and both message boxes, to PNG files, so that the
// layout can be looked at without clicking through the wizard. Usage: render_window OUTDIR
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

#include "../../bench/tiff/text_document.h"
#include "../../tests/fakes/fake_components.h"
#include "platform/cups/fax_print_job.h"
#include "platform/tiff/edit_admin_components.h"
#include "platform/tiff/thumb_view.h"
#include "review/scan_document.h"
#include "scanning/scan_progress.h"
#include "wizard/messages.h"
#include "wizard/program.h"
#include "wizard/step_pages.h"

namespace tamberlo {
namespace {

void Save(const QPixmap& picture, const QString& path) {
  if (!picture.save(path)) std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
  std::printf("%s\n", qPrintable(path));
}

void SaveWindow(const QString& dir, const QString& name) {
  QApplication::processEvents();
  Save(Wizard().grab(), dir + '/' + name + ".png");
}

// Shows no box: draws each one into the next file instead.
class RenderedBoxes final : public MessageBoxes {
 public:
  explicit RenderedBoxes(QString path) : path_(std::move(path)) {}
  void ShowMessage(const QString& title, const QString& text, MessageIcon icon) override {
    auto box = MakeMessageBox(title, text, icon);
    box->show();
    QApplication::processEvents();
    Save(box->grab(), path_);
  }

 private:
  QString path_;
};

// A started wizard whose scan file holds the given pages, drawn as text-like pages.
struct Session {
  explicit Session(int pages) {
    world.UseDocumentComponents(MakeTiffEditComponent(PrintScanFile), MakeTiffAdminComponent(),
                                MakeTiffThumbComponent());
    world.Start();
    if (pages > 0) {
      world.scan->image = folder.filePath(QStringLiteral("Fax.tif"));
      bench::WriteTextDocument(world.scan->image, pages);
    }
  }
  QTemporaryDir folder;
  fakes::FakeWorld world;
};

void ReviewWith(qint32 selected) {
  GoNext();
  GoNext();
  ShowDocument(gScan->Image());
  SelectPage(selected);
}

}  // namespace
}  // namespace tamberlo

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  using namespace tamberlo;
  const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
  QDir().mkpath(out);
  {
    Session s(0);
    SaveWindow(out, "1-introduction");
    GoNext();
    SaveWindow(out, "2-acquisition-empty");
  }
  {
    Session s(3);
    GoNext();
    ShowDocument(gScan->Image());
    ShowStep();
    SaveWindow(out, "3-acquisition-3-pages");
    OnScanStarted();
    OnPageDone();
    SaveWindow(out, "4-acquisition-scanning");
  }
  for (int pages : {1, 5, 60}) {
    Session s(pages);
    ReviewWith(pages >= 2 ? 2 : 0);
    SaveWindow(out, QStringLiteral("5-review-%1-pages").arg(pages));
  }
  {
    Session s(0);
    SetMessageBoxes(std::make_unique<RenderedBoxes>(out + "/6-configuration-error.png"));
    ReportConfigurationError(QStringLiteral("Twain Communication Failure."));
    SetMessageBoxes(std::make_unique<RenderedBoxes>(out + "/7-system-error.png"));
    ReportSystemError(QStringLiteral("A Microsoft Fax Printer was not detected on this system."));
  }
  return 0;
}
