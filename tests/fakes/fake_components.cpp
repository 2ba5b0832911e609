#include "fake_components.h"

#include <QFile>
#include <new>
#include <stdexcept>

#include "common/component_error.h"
#include "components/scan_settings.h"
#include "platform/files/unsent_folder.h"
#include "syspaths/system_paths.h"
#include "wizard/program.h"
#include "wizard/step_pages.h"

namespace tamberlo::fakes {
namespace {

// Flags are logged as "1" or "0", so a recorded call reads, for example, "SetMultiPage(1)".
QString Bool(bool value) { return value ? QStringLiteral("1") : QStringLiteral("0"); }

}  // namespace

void Script::Call(const QString& member) { Record(member, member); }

// Failures are looked up by member name alone, so an injected failure fires whatever the arguments
// are; the log holds the full text, such as "SetPage(3)".
void Script::Call(const QString& member, const QString& arguments) {
  Record(member, member + '(' + arguments + ')');
}

// The call is logged before the failure check, so a failing call still appears in calls. With
// times 2 the member fails twice and the entry is then removed. With -1, or any count of 0 or
// below, it is never decremented and the member fails on every call.
void Script::Record(const QString& member, const QString& call) {
  calls << call;
  const auto failure = failures.find(member);
  if (failure == failures.end()) return;
  // The entry is copied here because the next line may erase it.
  const Failure thrown = *failure;
  if (failure->times > 0 && --failure->times == 0) failures.erase(failure);
  // A ComponentError case leaves the switch and is thrown below, carrying the injected number.
  switch (thrown.thrown) {
    case Thrown::LibraryError: throw std::runtime_error("a library failed");
    case Thrown::OutOfMemory: throw std::bad_alloc();
    case Thrown::ComponentError: break;
  }
  throw ComponentError(thrown.number);
}

bool FakeScan::ScannerAvailable() {
  script_.Call("ScannerAvailable");
  return available;
}

bool FakeScan::ShowSetupBeforeScan() {
  script_.Call("ShowSetupBeforeScan");
  // Throws before returning the value, like a scanner that lacks this property.
  if (!setupBeforeScanSupported) throw ComponentError(errnum::kUnsupportedProperty);
  return showSetupBeforeScan;
}

void FakeScan::SetShowSetupBeforeScan(bool value) {
  script_.Call("SetShowSetupBeforeScan", Bool(value));
  showSetupBeforeScan = value;
}

void FakeScan::SetStopScanBox(bool value) { script_.Call("SetStopScanBox", Bool(value)); }

bool FakeScan::MultiPage() {
  script_.Call("MultiPage");
  return multiPage;
}

void FakeScan::SetMultiPage(bool value) {
  script_.Call("SetMultiPage", Bool(value));
  multiPage = value;
}

void FakeScan::SetPageType(qint16 value) { script_.Call("SetPageType", QString::number(value)); }
void FakeScan::SetScanTo(qint32 value) { script_.Call("SetScanTo", QString::number(value)); }
void FakeScan::SetPageCount(qint16 value) { script_.Call("SetPageCount", QString::number(value)); }

void FakeScan::SetPage(qint32 value) {
  script_.Call("SetPage", QString::number(value));
  page = value;
}

qint16 FakeScan::PageOption() {
  script_.Call("PageOption");
  return pageOption;
}

void FakeScan::SetPageOption(qint16 value) {
  script_.Call("SetPageOption", QString::number(value));
  pageOption = value;
}

void FakeScan::SetFileType(qint16 value) { script_.Call("SetFileType", QString::number(value)); }

QString FakeScan::Image() {
  script_.Call("Image");
  return image;
}

void FakeScan::SetImage(const QString& path) {
  script_.Call("SetImage", path);
  image = path;
}

// Takes the front of pagesPerRun and of scanErrors separately; when a queue is empty the run
// brings one page with no error. The error is thrown only after ScanDone, so the pages are already
// counted and their signals sent.
void FakeScan::StartScan() {
  script_.Call("StartScan");
  int pages = 1;
  if (!pagesPerRun.empty()) {
    pages = pagesPerRun.front();
    pagesPerRun.erase(pagesPerRun.begin());
  }
  int error = 0;
  if (!scanErrors.empty()) {
    error = scanErrors.front();
    scanErrors.erase(scanErrors.begin());
  }
  // Cleared so that a StopScan from an earlier run does not cut this one short; a StopScan called
  // from a PageDone handler ends the loop after the current page.
  stopRequested = false;
  emit ScanStarted();
  // operator[] creates an entry of 0 for an image that has no entry yet.
  int& count = document_.pages[image];
  for (int i = 0; i < pages && !stopRequested; ++i) {
    // With NewDocument, an old count of 5 and two pages, the count is reset to 0 and then rises to
    // 1 and 2; PageDone reports 1 and 2. Other options except Append report page+i, e.g. 3 and 4
    // for page 3. Replace leaves the count unchanged.
    if (pageOption == kPageOptionNewDocument && i == 0) count = 0;
    if (pageOption != kPageOptionReplace) ++count;
    const bool atTheEnd = pageOption == kPageOptionAppend || pageOption == kPageOptionNewDocument;
    emit PageDone(atTheEnd ? count : page + i);
  }
  emit ScanDone();
  if (error != 0) throw ComponentError(error);
}

void FakeScan::ShowScannerSetup() {
  script_.Call("ShowScannerSetup");
  // Runs synchronously inside the call, so a test can act while the dialog would be open.
  if (whileSetupOpen) whileSetupOpen();
}

void FakeScan::StopScan() {
  script_.Call("StopScan");
  stopRequested = true;
}

QString FakeEdit::Image() {
  script_.Call("Edit.Image");
  return image;
}

void FakeEdit::SetImage(const QString& path) {
  script_.Call("Edit.SetImage", path);
  image = path;
}

qint32 FakeEdit::PageCount() {
  script_.Call("Edit.PageCount");
  // value() with a default adds no entry for an unknown image, unlike operator[].
  return document_.pages.value(image, 0);
}

void FakeEdit::PrintImage(qint16 startPage, qint32 endPage, qint16 outputFormat, bool annotations,
                          const QString& deviceName, const QString& driverName,
                          const QString& portName) {
  // The arguments are joined with commas, giving text such as "PrintImage(1,3,1,0,Fax,Fax
  // driver,FAX:)".
  script_.Call("PrintImage", QStringList{QString::number(startPage), QString::number(endPage),
                                         QString::number(outputFormat), Bool(annotations),
                                         deviceName, driverName, portName}
                                 .join(','));
}

void FakeAdmin::SetImage(const QString& path) {
  script_.Call("Admin.SetImage", path);
  image = path;
}

void FakeAdmin::DeletePages(qint32 first, qint32 count) {
  script_.Call("DeletePages", QStringLiteral("%1,%2").arg(first).arg(count));
  int& pages = document_.pages[image];
  // Pages are 1-based, and pages first through first+count-1 must exist. With 3 pages, first 2 and
  // count 2 leaves 1 page; first 3 and count 2 throws.
  if (first < 1 || count < 0 || first + count - 1 > pages)
    throw ComponentError(errnum::kInvalidPropertyValue);
  pages -= count;
}

QString FakeThumb::Image() {
  script_.Call("Thumb.Image");
  return image;
}

void FakeThumb::SetImage(const QString& path) {
  script_.Call("Thumb.SetImage", path);
  // Setting the same path returns early and keeps the selection; GivePages clears image first to
  // force a reload.
  if (path == image) return;
  image = path;
  // The thumbnail count is read from the Document at this moment; later scans do not update it.
  thumbs = path.isEmpty() ? 0 : document_.pages.value(path, 0);
  selected.clear();
}

qint32 FakeThumb::FirstSelectedThumb() {
  script_.Call("FirstSelectedThumb");
  // Returns the lowest selected thumbnail number, or 0 when nothing is selected.
  return selected.isEmpty() ? 0 : *std::min_element(selected.begin(), selected.end());
}

void FakeThumb::SetThumbSelected(qint32 thumb, bool select) {
  script_.Call("ThumbSelected", QStringLiteral("%1,%2").arg(thumb).arg(Bool(select)));
  if (thumb < 1 || thumb > thumbs) throw ComponentError(errnum::kInvalidPropertyValue);
  if (select)
    selected.insert(thumb);
  else
    selected.remove(thumb);
}

// Selections after the deleted range shift down by count. With 1, 3 and 5 selected, first 2 and
// count 2 keep 1, drop 3 and turn 5 into 3.
void FakeThumb::DeleteThumbs(qint32 first, qint32 count) {
  script_.Call("DeleteThumbs", QStringLiteral("%1,%2").arg(first).arg(count));
  QSet<qint32> kept;
  for (qint32 thumb : selected) {
    if (thumb < first) kept.insert(thumb);
    if (thumb >= first + count) kept.insert(thumb - count);
  }
  selected = kept;
  thumbs -= count;
}

QString FakeSettings::GetSetting(const QString& appName, const QString& section, const QString& key,
                                 const QString& defaultValue) {
  script_.Call("GetSetting");
  // The key is "app/section/key". GetSetting logs no arguments while SaveSetting logs the value,
  // which is what a test matches with "SaveSetting(0)".
  return values.value(appName + '/' + section + '/' + key, defaultValue);
}

void FakeSettings::SaveSetting(const QString& appName, const QString& section, const QString& key,
                               const QString& value) {
  script_.Call("SaveSetting", value);
  values[appName + '/' + section + '/' + key] = value;
}

void FakePrinters::SetCurrentPrinter(const std::optional<Printer>& printer) {
  // An absent printer is logged as "none" and then rejected.
  script_.Call("SetCurrentPrinter", printer ? printer->DeviceName : QStringLiteral("none"));
  if (!printer) throw ComponentError(errnum::kInvalidPropertyValue);
  current = printer;
}

Printer FakePrinters::CurrentPrinter() {
  script_.Call("CurrentPrinter");
  // Throws until SetCurrentPrinter has stored a printer.
  if (!current) throw ComponentError(errnum::kInvalidPropertyValue);
  return *current;
}

FakeWorld::FakeWorld() {
  // Must come before MakeUnsentFolder below, so that the unsent folder is created inside this
  // world's temporary directory.
  qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));
  auto scanComponent = std::make_unique<FakeScan>(script, document);
  auto editComponent = std::make_unique<FakeEdit>(script, document);
  auto adminComponent = std::make_unique<FakeAdmin>(script, document);
  auto thumbComponent = std::make_unique<FakeThumb>(script, document);
  // The raw pointers are taken before ownership moves into components_, which Start later moves
  // into Main.
  scan = scanComponent.get();
  edit = editComponent.get();
  admin = adminComponent.get();
  thumb = thumbComponent.get();
  components_ = {std::move(scanComponent), std::move(editComponent), std::move(adminComponent),
                 std::move(thumbComponent)};

  PlatformServices services;
  auto settingsStore = std::make_unique<FakeSettings>(script);
  auto printerList = std::make_unique<FakePrinters>(script);
  settings = settingsStore.get();
  printers = printerList.get();
  // The fax printer is the entry whose port is exactly "FAX:".
  printers->printers = {{"Laser", "Generic PCL", "usb://laser"}, {"Fax", "Fax driver", "FAX:"}};
  services.settings = std::move(settingsStore);
  services.printers = std::move(printerList);
  services.launcher = std::make_unique<FakeLauncher>(script);
  services.unsent = MakeUnsentFolder();  // real files, in dataHome
  InstallPlatform(std::move(services));
  SetMessageBoxes(std::make_unique<MessageRecorder>(messages));
}

FakeWorld::~FakeWorld() {
  // Removes the scan file if one was named, then ends the program and installs empty platform
  // services.
  if (scan != nullptr && !scan->image.isEmpty()) QFile::remove(scan->image);
  EndProgram();
  InstallPlatform({});
}

void FakeWorld::UseDocumentComponents(std::unique_ptr<EditComponent> editComponent,
                                      std::unique_ptr<AdminComponent> adminComponent,
                                      std::unique_ptr<ThumbComponent> thumbComponent) {
  components_.edit = std::move(editComponent);
  components_.admin = std::move(adminComponent);
  components_.thumb = std::move(thumbComponent);
  // These pointers are nulled because the fakes are gone. GivePages dereferences thumb and edit,
  // so neither it nor the helpers that call it can be used in such a world.
  edit = nullptr;
  admin = nullptr;
  thumb = nullptr;
}

bool FakeWorld::Start() { return Main(std::move(components_)); }

void FakeWorld::GivePages(int pages) {
  // The temporary file name is made once per world; later calls reuse it.
  if (scan->image.isEmpty()) scan->image = MakeTempFileName(std::nullopt, QStringLiteral("Fax"));
  document.pages[scan->image] = pages;
  // Clearing the image makes Thumb's SetImage skip its same-path return and reload the page count.
  thumb->image.clear();
  thumb->SetImage(scan->image);
  edit->image = scan->image;
}

void FakeWorld::PrepareAcquisition(int pages, qint32 selected) {
  // Pages are given while on Acquisition; the wizard then moves to Review to select a page and
  // back again.
  if (pages > 0) GivePages(pages);
  if (selected == 0) return;
  GoNext();
  SelectPage(selected);
  GoBack();
}

bool FakeWorld::GoToReviewWith(int pages, qint32 selected) {
  // From the Introduction, this first step reaches Acquisition, where pages can be given.
  GoNext();
  GivePages(pages);
  GoNext();
  // Checking gStep lets the caller assert that Review was reached instead of selecting a page on
  // another step.
  if (gStep != StepReview) return false;
  if (selected != 0) SelectPage(selected);
  return true;
}

}  // namespace tamberlo::fakes
