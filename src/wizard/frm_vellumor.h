#pragma once

#include <QDialog>
#include <QPointer>
#include <memory>
#include <vector>

#include "components/imaging_components.h"

class QFrame;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTimer;

namespace tamberlo {

class AnimatedArrow;
class CheckedScrollBar;
class CrLabel;
class FocusTextBox;
class ValueCheckBox;

// The wizard's one window. Every control exists from creation on; the steps differ only in what
// is visible, what it says and what is enabled. Controls carry their names as object names.
class frmVellumor : public QDialog {
  Q_OBJECT
 public:
  explicit frmVellumor(ImagingComponents components);
  ~frmVellumor() override;

  // The controls in the window's control order, for walking them by name and kind.
  int ControlCount() const { return static_cast<int>(controls_.size()); }
  QObject* Control(int index) const { return controls_.at(static_cast<size_t>(index)); }

  // Gives a control the keyboard focus; while the window is disabled, as soon as it is enabled.
  void GiveFocus(QWidget* control);

  // A scan run holds the window from its first step to its last. A close request meanwhile asks
  // the scanner to stop and is carried out once the run has ended.
  void BeginScanRun() { scan_run_ = true; }
  void EndScanRun();
  bool ScanRunInProgress() const { return scan_run_; }
  bool CloseRequested() const { return close_requested_; }

  ValueCheckBox* chkSetup;
  CheckedScrollBar* vscPage;
  FocusTextBox* txtPage;
  QGroupBox* fmeImages;
  ThumbComponent* imgThumb;
  QPushButton* btnDelete;
  QPushButton* btnClear;
  QPushButton* btnRescan;
  QTimer* Timer;
  QFrame* linSetup;
  QFrame* linScan;
  QPushButton* btnSelect;
  QPushButton* btnScan;
  QFrame* linNavigation;
  QPushButton* btnCancel;
  QPushButton* btnNext;
  QPushButton* btnBack;
  QGroupBox* fmeFaxMode;
  QRadioButton* optFax;
  QRadioButton* optScan;
  EditComponent* imgEdit;
  AdminComponent* imgAdmin;
  QLabel* lblTip;
  QLabel* lblPage;
  QLabel* lblTipText;
  QLabel* lblBigTipText;
  QLabel* imgTip;
  QLabel* lblScan;
  QLabel* lblSelect;
  QLabel* lblAcquisition;
  AnimatedArrow* aniArrow;
  QLabel* lblSetup;
  QLabel* imgApplication;
  QLabel* imgOsterby;
  QLabel* imgApplet;
  QLabel* imgWang;
  CrLabel* lblWang;
  QLabel* imgSource;
  ScanComponent* imgScan;

  // The pages acquired in the current scan run.
  qint16 mPagesThisRun = 0;

 signals:
  // The closing steps have run; the program ends with the window.
  void Unloaded();

 protected:
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  void reject() override;  // Esc

 private:
  void CreateControls(ImagingComponents& components);
  void SetTabOrder();

  std::vector<QObject*> controls_;
  QPointer<QWidget> pending_focus_;
  bool unloaded_ = false;
  bool scan_run_ = false;
  bool close_requested_ = false;
};

}  // namespace tamberlo
