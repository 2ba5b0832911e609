#pragma once

// The component's own dialogs: the device choice, the device setup and the stop box.

#include <QDialog>
#include <QString>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/sane/sane_device.h"

class QComboBox;
class QLabel;
class QSpinBox;
class QPushButton;
class QWidget;

namespace tamberlo {

// Lists the devices (vendor, model, name) with `current` preselected; the chosen name, or
// nothing when the user cancels.
std::optional<QString> ChooseDevice(const std::vector<DeviceInfo>& devices, const QString& current);

// The options of one device, made from what the device reports. Every change goes to the
// device at once, and the device's answer (new values, options switched on or off) is shown.
class SetupDialog : public QDialog {
  Q_OBJECT
 public:
  // Sets one option from its text form and returns all options as the device now has them.
  using Apply = std::function<std::vector<DeviceOption>(const QByteArray& name, const QString& value)>;

  // `beforeScan`: the dialog offers Scan and Cancel instead of Close. `blackAndWhite` is the
  // choice shown for turning grey and colour into black and white.
  SetupDialog(const QString& deviceTitle, const std::vector<DeviceOption>& options, Apply apply,
              bool beforeScan, Binarization blackAndWhite);

  Binarization BlackAndWhite() const;

 private:
  QWidget* MakeBlackAndWhiteGroup(Binarization initial);
  QWidget* MakeEditor(const DeviceOption& option);
  void Show(const std::vector<DeviceOption>& options);
  void Change(const QByteArray& name, const QString& value);

  Apply apply_;
  std::map<QByteArray, QWidget*> editors_;
  QComboBox* method_ = nullptr;
  QSpinBox* level_ = nullptr;
};

// A small modal box with a Stop button, shown while pages arrive.
class StopBox : public QDialog {
  Q_OBJECT
 public:
  explicit StopBox(std::shared_ptr<std::atomic<bool>> stop);

  // Esc asks to stop as well; the box stays until the run ends.
  void reject() override;

 private:
  QLabel* text_;
  QPushButton* button_;
};

}  // namespace tamberlo
