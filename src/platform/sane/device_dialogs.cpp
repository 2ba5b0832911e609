#include "platform/sane/device_dialogs.h"

#include <QApplication>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <utility>

namespace tamberlo {
namespace {

QString NumberText(double value) { return QString::number(value, 'g', 10); }

QStringList Choices(const DeviceOption& o) {
  if (o.constraint == DeviceOption::Constraint::StringList) return o.strings;
  QStringList words;
  for (double w : o.words) words.append(NumberText(w));
  return words;
}

QString ValueText(const DeviceOption& o) {
  return o.type == DeviceOption::Type::String ? o.text : NumberText(o.number);
}

// Puts the option's current constraint and value into its editor without raising change signals.
void ShowValue(QWidget* editor, const DeviceOption& o) {
  const QSignalBlocker blocker(editor);
  editor->setEnabled(o.active && o.settable);
  if (auto* box = qobject_cast<QCheckBox*>(editor)) {
    box->setChecked(o.number != 0);
  } else if (auto* combo = qobject_cast<QComboBox*>(editor)) {
    const QStringList choices = Choices(o);
    QStringList shown;
    for (int i = 0; i < combo->count(); ++i) shown.append(combo->itemText(i));
    if (shown != choices) {
      combo->clear();
      combo->addItems(choices);
    }
    combo->setCurrentIndex(combo->findText(ValueText(o)));
  } else if (auto* spin = qobject_cast<QSpinBox*>(editor)) {
    spin->setRange(static_cast<int>(o.minimum), static_cast<int>(o.maximum));
    spin->setSingleStep(std::max(1, static_cast<int>(o.step)));
    spin->setValue(static_cast<int>(std::lround(o.number)));
  } else if (auto* fixed = qobject_cast<QDoubleSpinBox*>(editor)) {
    fixed->setRange(o.minimum, o.maximum);
    fixed->setSingleStep(o.step > 0 ? o.step : 1.0);
    fixed->setValue(o.number);
  } else if (auto* line = qobject_cast<QLineEdit*>(editor)) {
    line->setText(ValueText(o));
  }
}

// The window the user works in: a dialog stands over it, and hands the activation back to it
// when it closes.
QWidget* Owner() { return QApplication::activeWindow(); }

}  // namespace

std::optional<QString> ChooseDevice(const std::vector<DeviceInfo>& devices, const QString& current) {
  QDialog dialog(Owner());
  dialog.setObjectName("selectScannerDialog");
  dialog.setWindowTitle(QObject::tr("Select Scanner"));
  auto* list = new QListWidget(&dialog);
  list->setObjectName("deviceList");
  for (const DeviceInfo& d : devices) {
    auto* item = new QListWidgetItem(
        QStringLiteral("%1 %2 (%3)").arg(d.vendor, d.model, d.name), list);
    item->setData(Qt::UserRole, d.name);
    if (d.name == current || (current.isEmpty() && list->count() == 1)) list->setCurrentItem(item);
  }
  if (!list->currentItem()) list->setCurrentRow(0);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("okButton");
  buttons->button(QDialogButtonBox::Cancel)->setObjectName("cancelButton");
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
  auto* layout = new QVBoxLayout(&dialog);
  auto* label = new QLabel(QObject::tr("&Scanners:"), &dialog);
  label->setBuddy(list);
  layout->addWidget(label);
  layout->addWidget(list);
  layout->addWidget(buttons);
  if (dialog.exec() != QDialog::Accepted || !list->currentItem()) return std::nullopt;
  return list->currentItem()->data(Qt::UserRole).toString();
}

SetupDialog::SetupDialog(const QString& deviceTitle, const std::vector<DeviceOption>& options,
                         Apply apply, bool beforeScan, Binarization blackAndWhite)
    : QDialog(Owner()), apply_(std::move(apply)) {
  setObjectName("scannerSetupDialog");
  setWindowTitle(tr("Scanner Setup - %1").arg(deviceTitle));
  auto* page = new QWidget;
  auto* pageLayout = new QVBoxLayout(page);
  pageLayout->addWidget(MakeBlackAndWhiteGroup(blackAndWhite));
  QGroupBox* group = nullptr;
  QFormLayout* form = nullptr;
  for (const DeviceOption& o : options) {
    if (!group || group->title() != o.group) {
      group = new QGroupBox(o.group, page);
      form = new QFormLayout(group);
      pageLayout->addWidget(group);
    }
    QWidget* editor = MakeEditor(o);
    editor->setObjectName(QStringLiteral("option_%1").arg(QString::fromUtf8(o.name)));
    editor->setToolTip(o.description);
    editors_[o.name] = editor;
    auto* label = new QLabel(o.unit.isEmpty() ? o.title : tr("%1 (%2)").arg(o.title, o.unit), group);
    label->setBuddy(editor);
    form->addRow(label, editor);
  }
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setWidget(page);

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton(beforeScan ? tr("&Scan") : tr("&Close"),
                                       QDialogButtonBox::AcceptRole);
  ok->setObjectName("okButton");
  ok->setDefault(true);
  if (beforeScan) buttons->addButton(QDialogButtonBox::Cancel)->setObjectName("cancelButton");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(scroll);
  layout->addWidget(buttons);
  resize(480, 560);
  Show(options);
}

QWidget* SetupDialog::MakeBlackAndWhiteGroup(Binarization initial) {
  auto* group = new QGroupBox(tr("Black and white"));
  auto* form = new QFormLayout(group);
  method_ = new QComboBox(group);
  method_->setObjectName("blackAndWhiteMethod");
  method_->addItem(tr("Text: sharp lines on any background"), int(Binarization::Method::Text));
  method_->addItem(tr("Photo: shades as dots"), int(Binarization::Method::Photo));
  method_->addItem(tr("One threshold for the whole page"), int(Binarization::Method::Fixed));
  method_->setCurrentIndex(method_->findData(int(initial.method)));
  method_->setToolTip(tr("Used when the scanner delivers grey or colour; its own black and white "
                         "mode (line art) is kept as it comes."));
  level_ = new QSpinBox(group);
  level_->setObjectName("blackAndWhiteLevel");
  level_->setRange(0, 100);
  level_->setValue(initial.level);
  level_->setToolTip(tr("Higher turns more of the page black; 50 is neutral."));
  auto* methodLabel = new QLabel(tr("&Method"), group);
  methodLabel->setBuddy(method_);
  auto* levelLabel = new QLabel(tr("&Darkness"), group);
  levelLabel->setBuddy(level_);
  form->addRow(methodLabel, method_);
  form->addRow(levelLabel, level_);
  return group;
}

Binarization SetupDialog::BlackAndWhite() const {
  return {static_cast<Binarization::Method>(method_->currentData().toInt()), level_->value()};
}

QWidget* SetupDialog::MakeEditor(const DeviceOption& o) {
  const QByteArray name = o.name;
  if (o.type == DeviceOption::Type::Bool) {
    auto* box = new QCheckBox;
    connect(box, &QCheckBox::toggled, this,
            [this, name](bool on) { Change(name, on ? QStringLiteral("true") : QStringLiteral("false")); });
    return box;
  }
  if (o.constraint == DeviceOption::Constraint::StringList ||
      o.constraint == DeviceOption::Constraint::WordList) {
    auto* combo = new QComboBox;
    connect(combo, &QComboBox::textActivated, this, [this, name](const QString& text) { Change(name, text); });
    return combo;
  }
  if (o.constraint == DeviceOption::Constraint::Range && o.type == DeviceOption::Type::Int) {
    auto* spin = new QSpinBox;
    spin->setSuffix(o.unit.isEmpty() ? QString() : QStringLiteral(" ") + o.unit);
    spin->setKeyboardTracking(false);
    connect(spin, &QSpinBox::valueChanged, this, [this, name](int v) { Change(name, QString::number(v)); });
    return spin;
  }
  if (o.constraint == DeviceOption::Constraint::Range) {
    auto* spin = new QDoubleSpinBox;
    spin->setDecimals(2);
    spin->setSuffix(o.unit.isEmpty() ? QString() : QStringLiteral(" ") + o.unit);
    spin->setKeyboardTracking(false);
    connect(spin, &QDoubleSpinBox::valueChanged, this, [this, name](double v) { Change(name, NumberText(v)); });
    return spin;
  }
  auto* line = new QLineEdit;
  connect(line, &QLineEdit::editingFinished, this, [this, name, line] { Change(name, line->text()); });
  return line;
}

void SetupDialog::Show(const std::vector<DeviceOption>& options) {
  for (const DeviceOption& o : options) {
    const auto editor = editors_.find(o.name);
    if (editor != editors_.end()) ShowValue(editor->second, o);
  }
}

void SetupDialog::Change(const QByteArray& name, const QString& value) { Show(apply_(name, value)); }

StopBox::StopBox(std::shared_ptr<std::atomic<bool>> stop)
    : QDialog(Owner()),
      text_(new QLabel(tr("Scanning..."), this)), button_(new QPushButton(tr("&Stop"), this)) {
  setObjectName("stopScanBox");
  setWindowTitle(tr("Scanning"));
  setModal(true);
  button_->setObjectName("stopButton");
  connect(button_, &QPushButton::clicked, this, [this, stop] {
    stop->store(true);
    button_->setEnabled(false);
    text_->setText(tr("Stopping after this page..."));
  });
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text_);
  layout->addWidget(button_, 0, Qt::AlignHCenter);
}

void StopBox::reject() {
  if (button_->isEnabled()) button_->click();
}

}  // namespace tamberlo
