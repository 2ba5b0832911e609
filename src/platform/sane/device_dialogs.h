#pragma once

// The component's own dialogs: the device choice, the device setup and the stop box.

#include <QDialog>
#include <QLocale>
#include <QString>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/sane/sane_device.h"

class QComboBox;
class QFormLayout;
class QScrollArea;
class QLabel;
class QSpinBox;
class QPushButton;
class QWidget;

namespace tamberlo {

// Lists the devices (vendor, model, name) with `current` preselected; the chosen name, or
// nothing when the user cancels.
std::optional<QString> ChooseDevice(const std::vector<DeviceInfo>& devices, const QString& current);

// The options of one device, made from what the device reports: the common settings first
// (source, mode, resolution, paper, black and white), every other option under "Advanced" in the
// device's own groups. Every change goes to the device at once, and the device's answer (new
// values, options switched on or off) is shown. Lengths are shown in the locale's units; a
// field takes the mouse wheel only once it has the focus, before that the wheel scrolls.
class SetupDialog : public QDialog {
  Q_OBJECT
 public:
  // Sets one option from its text form and returns all options as the device now has them.
  using Apply =
      std::function<std::vector<DeviceOption>(const QByteArray& name, const QString& value)>;

  // `beforeScan`: the dialog offers Scan and Cancel instead of Close. `blackAndWhite` is the
  // choice shown for turning grey and colour into black and white.
  SetupDialog(const QString& deviceTitle, const std::vector<DeviceOption>& options, Apply apply,
              bool beforeScan, Binarization blackAndWhite, const QLocale& locale = QLocale());

  Binarization BlackAndWhite() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* MakeCommonPart(const std::vector<DeviceOption>& options, Binarization blackAndWhite);
  QWidget* MakeAdvancedPart(const std::vector<DeviceOption>& options);
  void MakePaperChoice(QFormLayout* form);
  void AddRow(QFormLayout* form, const DeviceOption& option);
  QWidget* MakeEditor(const DeviceOption& option);
  void ShowValue(QWidget* editor, const DeviceOption& option);
  void Show(const std::vector<DeviceOption>& options);
  void ShowPaper();
  void ShowConversion();
  void Change(const QByteArray& name, const QString& value);
  void ChoosePaper(int index);
  const DeviceOption* Current(const char* name) const;

  Apply apply_;
  QLocale locale_;
  std::vector<DeviceOption> current_;  // as the device last reported them
  std::map<QByteArray, QWidget*> editors_;
  std::map<QByteArray, double> scale_;  // shown units per device unit (mm to inches)
  QScrollArea* scroll_ = nullptr;
  QComboBox* paper_ = nullptr;
  QComboBox* method_ = nullptr;
  QSpinBox* level_ = nullptr;
  QLabel* conversion_ = nullptr;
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
