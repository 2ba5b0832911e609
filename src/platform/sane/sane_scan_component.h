#pragma once

// The scanning component on SANE. All SANE calls run on its device thread; its events reach the
// caller's thread while StartScan waits in a local event loop.

#include <QByteArray>
#include <QDialog>
#include <QPointer>
#include <QString>
#include <chrono>
#include <memory>
#include <vector>

#include "platform/sane/device_settings.h"
#include "platform/sane/device_thread.h"
#include "platform/sane/scan_job.h"
#include "components/imaging_components.h"
#include "components/scan_settings.h"

namespace tamberlo {

struct DeviceList;

class SaneScanComponent final : public ScanComponent {
  Q_OBJECT
 public:
  // `afterPage` runs in every scan run after each page; tests pass one, the program none.
  explicit SaneScanComponent(AfterPage afterPage = {}, QObject* parent = nullptr);
  ~SaneScanComponent() override;

  bool ScannerAvailable() override;
  void ShowSelectScanner() override;
  void ShowScannerSetup() override;
  bool ShowSetupBeforeScan() override { return showSetupBeforeScan_; }
  void SetShowSetupBeforeScan(bool value) override { showSetupBeforeScan_ = value; }
  void SetStopScanBox(bool value) override { stopScanBox_ = value; }
  bool MultiPage() override { return multiPage_; }
  void SetMultiPage(bool value) override { multiPage_ = value; }
  void SetPageType(qint16 value) override;
  void SetScanTo(qint32 value) override;
  void SetPageCount(qint16 value) override;
  void SetPage(qint32 page) override;
  qint16 PageOption() override { return pageOption_; }
  void SetPageOption(qint16 value) override;
  void SetFileType(qint16 value) override;
  QString Image() override { return image_; }
  void SetImage(const QString& path) override { image_ = path; }
  void StartScan() override;
  void StopScan() override;
  void CloseScanner() override;

  // The device the next scan uses: the remembered choice, else the first one found.
  QString Device();
  // Sets an option of that device from its text form, as its setup dialog would.
  void SetDeviceOption(const QByteArray& name, const QString& value);
  // How grey and colour pages become black and white; the Setup dialog offers the same choice.
  Binarization BlackAndWhite() const { return binarization_; }
  void SetBlackAndWhite(Binarization value);

 private:
  bool RunSetupDialog(bool beforeScan);
  // The settings `device` is used with: those kept from earlier runs, or at its first use the
  // fax defaults; loaded once per device and component.
  OptionValues SettingsOf(const QString& device);
  // Keeps the loaded device's settings for the next run.
  void Remember();

  // First, so that it ends last: its thread is joined and sane_exit has run before the rest goes.
  DeviceThread thread_;
  std::shared_ptr<DeviceList> found_;  // the enumeration begun at construction
  std::chrono::steady_clock::time_point constructed_;
  QString chosen_;
  AfterPage afterPage_;
  bool showSetupBeforeScan_ = false;
  bool stopScanBox_ = false;
  bool multiPage_ = false;
  qint16 pageCount_ = 1;
  qint32 page_ = 0;
  qint16 pageOption_ = kPageOptionNewDocument;
  QString image_;
  Binarization binarization_;
  QString settingsDevice_;  // the device whose settings `settings_` holds, once loaded
  OptionValues settings_;
  // While StartScan runs: its stop flag, and its setup dialog while that is open.
  std::shared_ptr<std::atomic<bool>> stop_;
  QPointer<QDialog> dialog_;
};

// The scanning component the program runs with.
std::unique_ptr<ScanComponent> MakeSaneScanComponent();

}  // namespace tamberlo
