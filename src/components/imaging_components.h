#pragma once

// The four imaging components that sit on the wizard window. The program calls only the members
// below; every member may fail by throwing ComponentError with a number. Events are Qt signals,
// always raised on the window's thread.

#include <QObject>
#include <QString>
#include <QWidget>
#include <memory>

namespace tamberlo {

class ScanComponent : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~ScanComponent() override = default;

  virtual bool ScannerAvailable() = 0;
  virtual void ShowSelectScanner() = 0;
  virtual void ShowScannerSetup() = 0;
  virtual bool ShowSetupBeforeScan() = 0;  // a failing read means "not supported"
  virtual void SetShowSetupBeforeScan(bool value) = 0;
  virtual void SetStopScanBox(bool value) = 0;
  virtual bool MultiPage() = 0;
  virtual void SetMultiPage(bool value) = 0;
  virtual void SetPageType(qint16 value) = 0;
  virtual void SetScanTo(qint32 value) = 0;
  virtual void SetPageCount(qint16 value) = 0;
  virtual void SetPage(qint32 page) = 0;
  virtual qint16 PageOption() = 0;
  virtual void SetPageOption(qint16 value) = 0;
  virtual void SetFileType(qint16 value) = 0;
  virtual QString Image() = 0;
  virtual void SetImage(const QString& path) = 0;
  // Scans into the file named by Image(); raises ScanStarted, PageDone per page and ScanDone
  // on the caller's thread before it returns.
  virtual void StartScan() = 0;
  // Asks a StartScan in progress to end: the run ends after the page in hand, a dialog of the
  // scanner that is open is cancelled. Does nothing when no StartScan runs.
  virtual void StopScan() = 0;
  virtual void CloseScanner() = 0;

 signals:
  void ScanStarted();
  void ScanDone();
  void PageDone(qint32 page);
};

class EditComponent : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~EditComponent() override = default;

  virtual QString Image() = 0;
  virtual void SetImage(const QString& path) = 0;
  virtual qint32 PageCount() = 0;
  // Prints pages startPage..endPage of Image() to the printer that the last three name;
  // returns once the printer holds the whole document.
  virtual void PrintImage(qint16 startPage, qint32 endPage, qint16 outputFormat, bool annotations,
                          const QString& deviceName, const QString& driverName,
                          const QString& portName) = 0;
};

class AdminComponent : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~AdminComponent() override = default;

  virtual void SetImage(const QString& path) = 0;
  virtual void DeletePages(qint32 first, qint32 count) = 0;
};

// The thumbnail view is a widget: the window places it inside fmeImages.
class ThumbComponent : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
  ~ThumbComponent() override = default;

  virtual QString Image() = 0;
  virtual void SetImage(const QString& path) = 0;  // "" then the path again reloads
  virtual qint32 FirstSelectedThumb() = 0;         // 0 when none is selected
  virtual void SetThumbSelected(qint32 thumb, bool selected) = 0;
  virtual void DeleteThumbs(qint32 first, qint32 count) = 0;

 signals:
  void ThumbClick(qint32 thumb);
};

// The four components the wizard window is built with; the window owns them from then on.
struct ImagingComponents {
  std::unique_ptr<ScanComponent> scan;
  std::unique_ptr<EditComponent> edit;
  std::unique_ptr<AdminComponent> admin;
  std::unique_ptr<ThumbComponent> thumb;
};

}  // namespace tamberlo
