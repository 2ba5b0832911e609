#pragma once

// Scriptable stand-ins for the imaging components and platform services. Any member can be made
// to fail with a given error number; every call is recorded in order.

#include <QMap>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "components/platform_services.h"
#include "qt_print.h"
#include "components/imaging_components.h"
#include "wizard/frm_vellumor.h"
#include "wizard/messages.h"

namespace tamberlo::fakes {

// Failures to inject and the record of calls, shared by all fakes of one test.
struct Script {
  // What a failing member throws: a component error, or an exception from beyond the components.
  enum class Thrown { ComponentError, LibraryError, OutOfMemory };
  struct Failure {
    int number;
    int times;  // calls left that fail; -1 for every call until Heal()
    Thrown thrown = Thrown::ComponentError;
  };
  QMap<QString, Failure> failures;
  QStringList calls;

  void Fail(const QString& member, int number, int times = -1) {
    failures[member] = {number, times};
  }
  void FailWith(const QString& member, Thrown thrown) { failures[member] = {0, -1, thrown}; }
  void Heal(const QString& member) { failures.remove(member); }
  // Records the call ("Member" or "Member(arguments)") and raises the injected error, if any.
  void Call(const QString& member);
  void Call(const QString& member, const QString& arguments);
  bool Called(const QString& call) const { return calls.contains(call); }

 private:
  void Record(const QString& member, const QString& call);
};

// The pages of each file, by path, as the fake scanner writes them.
struct Document {
  QMap<QString, int> pages;
};

class FakeScan final : public ScanComponent {
  Q_OBJECT
 public:
  FakeScan(Script& script, Document& document) : script_(script), document_(document) {}

  bool available = true;
  bool multiPage = false;
  bool setupBeforeScanSupported = true;
  bool showSetupBeforeScan = false;
  qint16 pageOption = 0;
  qint32 page = 0;
  QString image;
  // Pages each coming StartScan brings; the front is used, then dropped. Empty: one page.
  std::vector<int> pagesPerRun;
  // Error numbers of coming StartScan calls, after their pages; 0 for success.
  std::vector<int> scanErrors;
  // Set by StopScan: the run in progress brings no page after the one in hand.
  bool stopRequested = false;
  // Runs while the scanner's setup dialog would be open (what its user does meanwhile).
  std::function<void()> whileSetupOpen;

  bool ScannerAvailable() override;
  void ShowSelectScanner() override { script_.Call("ShowSelectScanner"); }
  void ShowScannerSetup() override;
  bool ShowSetupBeforeScan() override;
  void SetShowSetupBeforeScan(bool value) override;
  void SetStopScanBox(bool value) override;
  bool MultiPage() override;
  void SetMultiPage(bool value) override;
  void SetPageType(qint16 value) override;
  void SetScanTo(qint32 value) override;
  void SetPageCount(qint16 value) override;
  void SetPage(qint32 value) override;
  qint16 PageOption() override;
  void SetPageOption(qint16 value) override;
  void SetFileType(qint16 value) override;
  QString Image() override;
  void SetImage(const QString& path) override;
  void StartScan() override;
  void StopScan() override;
  void CloseScanner() override { script_.Call("CloseScanner"); }

 private:
  Script& script_;
  Document& document_;
};

class FakeEdit final : public EditComponent {
  Q_OBJECT
 public:
  FakeEdit(Script& script, Document& document) : script_(script), document_(document) {}
  QString image;

  QString Image() override;
  void SetImage(const QString& path) override;
  qint32 PageCount() override;
  void PrintImage(qint16 startPage, qint32 endPage, qint16 outputFormat, bool annotations,
                  const QString& deviceName, const QString& driverName,
                  const QString& portName) override;

 private:
  Script& script_;
  Document& document_;
};

class FakeAdmin final : public AdminComponent {
  Q_OBJECT
 public:
  FakeAdmin(Script& script, Document& document) : script_(script), document_(document) {}
  QString image;

  void SetImage(const QString& path) override;
  void DeletePages(qint32 first, qint32 count) override;

 private:
  Script& script_;
  Document& document_;
};

class FakeThumb final : public ThumbComponent {
  Q_OBJECT
 public:
  FakeThumb(Script& script, Document& document) : script_(script), document_(document) {}
  QString image;
  int thumbs = 0;
  QSet<qint32> selected;

  QString Image() override;
  void SetImage(const QString& path) override;
  qint32 FirstSelectedThumb() override;
  void SetThumbSelected(qint32 thumb, bool select) override;
  void DeleteThumbs(qint32 first, qint32 count) override;

 private:
  Script& script_;
  Document& document_;
};

class FakeSettings final : public SettingsStore {
 public:
  explicit FakeSettings(Script& script) : script_(script) {}
  QMap<QString, QString> values;  // "app/section/key" -> text

  QString GetSetting(const QString& appName, const QString& section, const QString& key,
                     const QString& defaultValue) override;
  void SaveSetting(const QString& appName, const QString& section, const QString& key,
                   const QString& value) override;

 private:
  Script& script_;
};

class FakePrinters final : public PrinterList {
 public:
  explicit FakePrinters(Script& script) : script_(script) {}
  std::vector<Printer> printers;
  std::optional<Printer> current;

  std::vector<Printer> Printers() override { return printers; }
  void SetCurrentPrinter(const std::optional<Printer>& printer) override;
  Printer CurrentPrinter() override;

 private:
  Script& script_;
};

class FakeLauncher final : public ProgramLauncher {
 public:
  explicit FakeLauncher(Script& script) : script_(script) {}
  void StartProgram(const QString& path) override { script_.Call("StartProgram", path); }

 private:
  Script& script_;
};

struct RecordedMessage {
  QString title;
  QString text;
  MessageIcon icon;
};

class MessageRecorder final : public MessageBoxes {
 public:
  explicit MessageRecorder(std::vector<RecordedMessage>& messages) : messages_(messages) {}
  void ShowMessage(const QString& title, const QString& text, MessageIcon icon) override {
    messages_.push_back({title, text, icon});
  }

 private:
  std::vector<RecordedMessage>& messages_;
};

// One complete set of fakes, with the program started on it.
class FakeWorld {
 public:
  FakeWorld();
  ~FakeWorld();

  // Where the program keeps pages it could not hand off: a folder of this world's own, never the
  // user's.
  QTemporaryDir dataHome;
  Script script;
  Document document;
  std::vector<RecordedMessage> messages;
  FakeScan* scan = nullptr;
  FakeEdit* edit = nullptr;
  FakeAdmin* admin = nullptr;
  FakeThumb* thumb = nullptr;
  FakeSettings* settings = nullptr;
  FakePrinters* printers = nullptr;

  // Builds the window with real document components in place of the edit, admin and thumbnail
  // fakes (whose pointers become null). Call before Start().
  void UseDocumentComponents(std::unique_ptr<EditComponent> editComponent,
                             std::unique_ptr<AdminComponent> adminComponent,
                             std::unique_ptr<ThumbComponent> thumbComponent);
  // Runs start-up; the fakes above stay reachable through their pointers.
  bool Start();
  // Puts `pages` pages into a scan file (a real, empty temp file) and shows it, as a finished
  // scan would have.
  void GivePages(int pages);
  // From the Acquisition step: gives it `pages` pages (none for 0) and selects page `selected`
  // (0 for none) on the Review step, coming back to Acquisition.
  void PrepareAcquisition(int pages, qint32 selected = 0);
  // From the Introduction: goes to the Review step with `pages` pages and page `selected`
  // chosen (0 for none). False when the program did not arrive there.
  [[nodiscard]] bool GoToReviewWith(int pages, qint32 selected = 0);

 private:
  ImagingComponents components_;
};

}  // namespace tamberlo::fakes
