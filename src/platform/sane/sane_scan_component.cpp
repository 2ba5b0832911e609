#include "platform/sane/sane_scan_component.h"

#include <QEventLoop>
#include <QScopeGuard>
#include <condition_variable>
#include <mutex>

#include "common/component_error.h"
#include "common/error_number.h"
#include "platform/sane/device_dialogs.h"
#include "platform/sane/sane_errors.h"
#include "platform/sane/scanner_memory.h"
#include "platform/sane/scan_job.h"
#include "platform/tiff/scan_file.h"

namespace tamberlo {

// How long ScannerAvailable may wait, counted from construction, for the first device
// enumeration. A configuration of a few local backends answers well within it; the stock one
// takes seconds (two backends' network discovery alone takes 1.5 s, even with no network), and
// the window must not wait for that: it opens as soon as a desktop scanning program's would.
constexpr std::chrono::milliseconds kAvailabilityBound{100};

struct DeviceList {
  std::mutex mutex;
  std::condition_variable ready;
  bool done = false;
  int error = 0;
  std::vector<DeviceInfo> devices;
};

namespace {

void Require(bool valid) {
  if (!valid) throw ComponentError(errnum::kInvalidPropertyValue);
}

}  // namespace

SaneScanComponent::SaneScanComponent(AfterPage afterPage, QObject* parent)
    : ScanComponent(parent),
      found_(std::make_shared<DeviceList>()),
      constructed_(std::chrono::steady_clock::now()),
      afterPage_(std::move(afterPage)) {
  thread_.Post([this, found = found_] {
    std::vector<DeviceInfo> devices;
    const int error = ErrorNumberOf([&] { devices = thread_.Library().Devices(); });
    const std::lock_guard lock(found->mutex);
    found->devices = std::move(devices);
    found->error = error;
    found->done = true;
    found->ready.notify_all();
  });
}

SaneScanComponent::~SaneScanComponent() = default;

bool SaneScanComponent::ScannerAvailable() {
  std::unique_lock lock(found_->mutex);
  found_->ready.wait_until(lock, constructed_ + kAvailabilityBound,
                           [this] { return found_->done; });
  // Still searching: a scanner may well be there, and a scan run reports it if it is not.
  if (!found_->done) return true;
  return found_->error == 0 && !found_->devices.empty();
}

QString SaneScanComponent::Device() {
  if (!chosen_.isEmpty()) return chosen_;
  // Queued behind the first enumeration, so this waits for it without searching again.
  return thread_.Call([found = found_, remembered = scanner_memory::ChosenDevice()](SaneLibrary&) {
    const std::lock_guard lock(found->mutex);
    if (found->error) throw ComponentError(found->error);
    if (found->devices.empty()) throw ComponentError(sane_errors::kNoDevice);
    // The device chosen in an earlier run while it is present; else the first one.
    for (const DeviceInfo& device : found->devices)
      if (device.name == remembered) return remembered;
    return found->devices.front().name;
  });
}

void SaneScanComponent::ShowSelectScanner() {
  const std::vector<DeviceInfo> devices =
      thread_.Call([](SaneLibrary& library) { return library.Devices(); });
  if (devices.empty()) throw ComponentError(sane_errors::kNoDevice);
  const std::optional<QString> choice =
      ChooseDevice(devices, chosen_.isEmpty() ? Device() : chosen_);
  if (!choice) return;
  chosen_ = *choice;
  scanner_memory::SetChosenDevice(chosen_);
}

void SaneScanComponent::ShowScannerSetup() { RunSetupDialog(false); }

bool SaneScanComponent::RunSetupDialog(bool beforeScan) {
  const QString name = Device();
  const OptionValues settings = SettingsOf(name);
  // The open device lives on the device thread; this shared slot only carries it between calls.
  auto device = std::make_shared<std::unique_ptr<SaneDevice>>();
  const std::vector<DeviceOption> options = thread_.Call([device, name, settings](SaneLibrary&) {
    *device = std::make_unique<SaneDevice>(name);
    ApplyValues(**device, settings);
    return (*device)->Options();
  });
  std::vector<DeviceOption> shown = options;
  auto apply = [this, device, &shown](const QByteArray& option, const QString& value) {
    try {
      shown = thread_.Call([device, option, value](SaneLibrary&) {
        // A value the device refuses is not kept: the dialog shows what the device has.
        IgnoringErrors([&] { (*device)->SetOption(option, value); });
        return (*device)->Options();
      });
    } catch (const ComponentError&) {
    }
    return shown;
  };
  SetupDialog dialog(name, options, apply, beforeScan, binarization_);
  dialog_ = &dialog;
  const bool accepted = dialog.exec() == QDialog::Accepted;
  dialog_.clear();
  // Like the device's options, which change as soon as they are edited, the choice stays
  // unless a scan was cancelled from the dialog.
  if (accepted || !beforeScan) binarization_ = dialog.BlackAndWhite();
  thread_.Call([device](SaneLibrary&) { device->reset(); });
  settings_ = Snapshot(shown);
  Remember();
  return accepted;
}

OptionValues SaneScanComponent::SettingsOf(const QString& device) {
  if (settingsDevice_ == device) return settings_;
  if (const std::optional<scanner_memory::DeviceSettings> kept = scanner_memory::Settings(device)) {
    settings_ = kept->options;
    binarization_ = kept->blackAndWhite;
  } else {
    settings_ = thread_.Call([device, locale = QLocale()](SaneLibrary&) {
      SaneDevice open(device);
      ApplyValues(open, FaxDefaults(open.Options(), locale));
      return Snapshot(open.Options());
    });
  }
  settingsDevice_ = device;
  return settings_;
}

void SaneScanComponent::Remember() {
  scanner_memory::SetSettings(settingsDevice_, {settings_, binarization_});
}

void SaneScanComponent::SetBlackAndWhite(Binarization value) {
  binarization_ = value;
  if (!settingsDevice_.isEmpty()) Remember();
}

void SaneScanComponent::SetPageType(qint16 value) { Require(value == kPageTypeBlackAndWhite); }

void SaneScanComponent::SetScanTo(qint32 value) { Require(value == kScanToFileOnly); }

void SaneScanComponent::SetFileType(qint16 value) { Require(value == kFileTypeTiff); }

void SaneScanComponent::SetPageCount(qint16 value) {
  Require(value > 0);
  pageCount_ = value;
}

void SaneScanComponent::SetPage(qint32 page) {
  Require(page >= 0);
  page_ = page;
}

void SaneScanComponent::SetPageOption(qint16 value) {
  Require(value == kPageOptionAppend || value == kPageOptionInsert || value == kPageOptionReplace ||
          value == kPageOptionNewDocument);
  pageOption_ = value;
}

void SaneScanComponent::StartScan() {
  if (image_.isEmpty()) throw ComponentError(sane_errors::kNoScanFile);
  auto stop = std::make_shared<std::atomic<bool>>(false);
  stop_ = stop;
  const auto forgetStop = qScopeGuard([this] { stop_.reset(); });
  if (showSetupBeforeScan_ && !RunSetupDialog(true)) {
    // A cancelled setup is a run that acquired nothing: it starts and ends like one.
    emit ScanStarted();
    emit ScanDone();
    return;
  }

  ScanPlan plan;
  plan.device = Device();
  plan.settings = SettingsOf(plan.device);
  plan.path = image_;
  plan.pageOption = pageOption_;
  plan.page = page_;
  plan.multiPage = multiPage_;
  plan.pageCount = pageCount_;
  plan.binarization = binarization_;
  plan.afterPage = afterPage_;
  if (pageOption_ != kPageOptionNewDocument) plan.pagesBefore = scanfile::CountPages(image_);
  if (pageOption_ == kPageOptionInsert || pageOption_ == kPageOptionReplace)
    Require(page_ >= 1 && page_ <= plan.pagesBefore);

  emit ScanStarted();
  std::unique_ptr<StopBox> box;
  if (stopScanBox_) {
    box = std::make_unique<StopBox>(stop);
    box->show();
  }
  int error = 0;
  QEventLoop loop;
  thread_.Post([this, plan, stop, &loop, &error] {
    int result = ErrorNumberOf([this] { thread_.Library(); });
    if (result == errnum::kNone) {
      result = RunScan(plan, *stop, [this](int page) {
        QMetaObject::invokeMethod(
            this, [this, page] { emit PageDone(page); }, Qt::QueuedConnection);
      });
    }
    QMetaObject::invokeMethod(
        &loop,
        [&loop, &error, result] {
          error = result;
          loop.quit();
        },
        Qt::QueuedConnection);
  });
  loop.exec();
  box.reset();
  emit ScanDone();
  if (error) throw ComponentError(error);
}

void SaneScanComponent::StopScan() {
  if (stop_) stop_->store(true);
  if (dialog_) dialog_->reject();
}

void SaneScanComponent::CloseScanner() {
  // Every call closes the device it opened before it returns, so nothing is open here.
}

void SaneScanComponent::SetDeviceOption(const QByteArray& name, const QString& value) {
  const QString device = Device();
  const OptionValues settings = SettingsOf(device);
  settings_ = thread_.Call([device, settings, name, value](SaneLibrary&) {
    SaneDevice open(device);
    ApplyValues(open, settings);
    open.SetOption(name, value);
    return Snapshot(open.Options());
  });
  Remember();
}

std::unique_ptr<ScanComponent> MakeSaneScanComponent() {
  return std::make_unique<SaneScanComponent>();
}

}  // namespace tamberlo
