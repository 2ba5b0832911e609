/*
 * Builds the component's Qt dialogs from the option list a device reports. ChooseDevice shows a
 * modal list of devices and returns the device name stored with the chosen entry. SetupDialog
 * makes one editor per option, with the common rows first and the rest in collapsible groups, and
 * keeps the latest option list in current_. Every edit goes through Change, which passes the text
 * to the Apply callback and redraws all editors from the list it returns; ShowValue blocks signals
 * so that this redraw does not loop back into Change. StopBox sets a shared atomic flag once and
 * then disables its button.
 */
#include "platform/sane/device_dialogs.h"

#include <QApplication>

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPageSize>
#include <QSizeF>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/sane/device_settings.h"

namespace tamberlo {
namespace {

// Uses 'g' with 10 significant digits, so 300 gives "300" and 215.9 gives "215.9", with no
// trailing zeros; combo lookups compare against this same text.
QString NumberText(double value) { return QString::number(value, 'g', 10); }

// Numeric word lists become text through NumberText, the same format the settings code uses for a
// value, so findText(OptionText(o)) in ShowValue can find the current word.
QStringList Choices(const DeviceOption& o) {
  if (o.constraint == DeviceOption::Constraint::StringList) return o.strings;
  QStringList words;
  for (double w : o.words) words.append(NumberText(w));
  return words;
}

// Options shown first, in this order; the rest go under "Advanced".
constexpr const char* kCommonOptions[] = {"source", "mode", "resolution"};
// Top-left and bottom-right corners of the scan area; the paper choice appears only when all four
// exist.
constexpr const char* kAreaOptions[] = {"tl-x", "tl-y", "br-x", "br-y"};
constexpr double kMillimetresPerInch = 25.4;
// Item data for the "Custom area" entry in the paper combo, kept apart from the page size ids
// stored in the other entries.
constexpr int kCustomPaper = -1;
// How close (mm) the scan area must come to a paper size to count as that paper.
constexpr double kPaperTolerance = 1.0;

// True for options the common part shows, so MakeAdvancedPart skips them and no option gets two
// editors. threshold counts as common only when the Black and white group shows it, that is when a
// line-art mode and a threshold option both exist.
bool IsCommon(const QByteArray& name, bool lineArtThreshold) {
  return std::any_of(std::begin(kCommonOptions), std::end(kCommonOptions),
                     [&](const char* n) { return name == n; }) ||
         std::any_of(std::begin(kAreaOptions), std::end(kAreaOptions),
                     [&](const char* n) { return name == n; }) ||
         (lineArtThreshold && name == "threshold");
}

// A heading button that shows and hides `body`; reachable with Tab, opened with Space.
QWidget* Collapsible(const QString& title, const QString& objectName, QWidget* body, bool open) {
  // The toggle's initial arrow and the body's visibility are set from `open` here, because toggled
  // fires only on later changes.
  auto* section = new QWidget;
  auto* toggle = new QToolButton(section);
  toggle->setObjectName(objectName);
  toggle->setText(title);
  toggle->setCheckable(true);
  toggle->setChecked(open);
  toggle->setFocusPolicy(Qt::StrongFocus);
  toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
  toggle->setAutoRaise(true);
  body->setVisible(open);
  // The body is the connection's context object, so the connection ends when the body is
  // destroyed.
  QObject::connect(toggle, &QToolButton::toggled, body, [toggle, body](bool on) {
    toggle->setArrowType(on ? Qt::DownArrow : Qt::RightArrow);
    body->setVisible(on);
  });
  auto* layout = new QVBoxLayout(section);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(toggle);
  layout->addWidget(body);
  return section;
}

// The window the user works in: a dialog stands over it, and hands the activation back to it
// when it closes.
QWidget* Owner() { return QApplication::activeWindow(); }

}  // namespace

// Preselects the entry whose name equals current, or the first device added when current is empty;
// row 0 is the fallback when current names no listed device. A double click accepts as well.
std::optional<QString> ChooseDevice(const std::vector<DeviceInfo>& devices,
                                    const QString& current) {
  QDialog dialog(Owner());
  dialog.setObjectName("selectScannerDialog");
  dialog.setWindowTitle(QObject::tr("Select Scanner"));
  auto* list = new QListWidget(&dialog);
  list->setObjectName("deviceList");
  for (const DeviceInfo& d : devices) {
    auto* item =
        new QListWidgetItem(QStringLiteral("%1 %2 (%3)").arg(d.vendor, d.model, d.name), list);
    // The device name is kept in UserRole, so the result is the name and not the displayed "vendor
    // model (name)" text.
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
  // With an empty device list no item exists, so even Ok returns nothing.
  if (dialog.exec() != QDialog::Accepted || !list->currentItem()) return std::nullopt;
  return list->currentItem()->data(Qt::UserRole).toString();
}

// current_ is filled in the initializer list because MakeCommonPart and MakeAdvancedPart read it
// through Current(). The editors are registered in editors_ while the parts are built, and
// Show(options) at the end fills in their ranges and values once.
SetupDialog::SetupDialog(const QString& deviceTitle, const std::vector<DeviceOption>& options,
                         Apply apply, bool beforeScan, Binarization blackAndWhite,
                         const QLocale& locale)
    : QDialog(Owner()), apply_(std::move(apply)), locale_(locale), current_(options) {
  setObjectName("scannerSetupDialog");
  setWindowTitle(tr("Scanner Setup - %1").arg(deviceTitle));
  auto* page = new QWidget;
  auto* pageLayout = new QVBoxLayout(page);
  pageLayout->addWidget(MakeCommonPart(options, blackAndWhite));
  pageLayout->addWidget(MakeAdvancedPart(options));
  pageLayout->addStretch();
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName("setupScroll");
  scroll_->setWidgetResizable(true);
  scroll_->setWidget(page);

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok =
      buttons->addButton(beforeScan ? tr("&Scan") : tr("&Close"), QDialogButtonBox::AcceptRole);
  ok->setObjectName("okButton");
  ok->setDefault(true);
  if (beforeScan) buttons->addButton(QDialogButtonBox::Cancel)->setObjectName("cancelButton");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(scroll_);
  layout->addWidget(buttons);
  // A value changes by deliberate input only: a field under a scrolling wheel passes it on.
  for (QWidget* field : page->findChildren<QWidget*>()) {
    // Only spin boxes and combo boxes are filtered. StrongFocus takes away focus by wheel, so the
    // wheel cannot focus a field and then change it.
    if (!qobject_cast<QAbstractSpinBox*>(field) && !qobject_cast<QComboBox*>(field)) continue;
    field->setFocusPolicy(Qt::StrongFocus);
    field->installEventFilter(this);
  }
  resize(640, 640);
  Show(options);
}

// A wheel event over an unfocused field is sent to the scroll area's viewport and consumed by
// returning true, so the page scrolls and the value stays. A focused field and every other event
// go the normal way.
bool SetupDialog::eventFilter(QObject* watched, QEvent* event) {
  auto* field = qobject_cast<QWidget*>(watched);
  if (event->type() != QEvent::Wheel || !field || field->hasFocus())
    return QDialog::eventFilter(watched, event);
  QCoreApplication::sendEvent(scroll_->viewport(), event);
  return true;
}

QWidget* SetupDialog::MakeCommonPart(const std::vector<DeviceOption>& options,
                                     Binarization blackAndWhite) {
  // Computed as in MakeAdvancedPart and IsCommon, so the threshold option lands in exactly one of
  // the two parts.
  const bool lineArtThreshold = !LineArtMode(options).isEmpty() && Current("threshold");
  auto* common = new QWidget;
  auto* layout = new QVBoxLayout(common);
  layout->setContentsMargins(0, 0, 0, 0);

  auto* scanGroup = new QGroupBox(tr("Scan"), common);
  auto* scanForm = new QFormLayout(scanGroup);
  for (const char* name : kCommonOptions)
    if (const DeviceOption* o = Current(name)) AddRow(scanForm, *o);
  // The paper row sits between the common options and the area corners it sets.
  MakePaperChoice(scanForm);
  for (const char* name : kAreaOptions)
    if (const DeviceOption* o = Current(name)) AddRow(scanForm, *o);
  layout->addWidget(scanGroup);

  auto* group = new QGroupBox(tr("Black and white"), common);
  auto* form = new QFormLayout(group);
  conversion_ = new QLabel(group);
  conversion_->setObjectName("blackAndWhiteNote");
  conversion_->setWordWrap(true);
  form->addRow(conversion_);
  method_ = new QComboBox(group);
  method_->setObjectName("blackAndWhiteMethod");
  method_->addItem(tr("Text: sharp lines on any background"), int(Binarization::Method::Text));
  method_->addItem(tr("Photo: shades as dots"), int(Binarization::Method::Photo));
  method_->addItem(tr("One threshold for the whole page"), int(Binarization::Method::Fixed));
  // findData gives -1 for a method not listed, which leaves the combo with no selection.
  method_->setCurrentIndex(method_->findData(int(blackAndWhite.method)));
  level_ = new QSpinBox(group);
  level_->setObjectName("blackAndWhiteLevel");
  level_->setRange(0, 100);
  level_->setValue(blackAndWhite.level);
  level_->setToolTip(tr("Higher turns more of the page black; 50 is neutral."));
  auto* methodLabel = new QLabel(tr("&Method"), group);
  methodLabel->setBuddy(method_);
  auto* levelLabel = new QLabel(tr("&Darkness"), group);
  levelLabel->setBuddy(level_);
  form->addRow(methodLabel, method_);
  form->addRow(levelLabel, level_);
  // Current("threshold") is non-null here, because lineArtThreshold has already checked it.
  if (lineArtThreshold) AddRow(form, *Current("threshold"));
  layout->addWidget(group);
  return common;
}

QWidget* SetupDialog::MakeAdvancedPart(const std::vector<DeviceOption>& options) {
  const bool lineArtThreshold = !LineArtMode(options).isEmpty() && Current("threshold");
  auto* body = new QWidget;
  auto* bodyLayout = new QVBoxLayout(body);
  bodyLayout->setContentsMargins(12, 0, 0, 0);
  QFormLayout* form = nullptr;
  QString group;
  for (const DeviceOption& o : options) {
    if (IsCommon(o.name, lineArtThreshold)) continue;
    // A new section starts whenever the group name differs from the previous option's. Two runs of
    // the same group split by another group therefore become two sections with the same title.
    if (!form || o.group != group) {
      group = o.group;
      auto* groupBody = new QWidget;
      form = new QFormLayout(groupBody);
      const QString title = group.isEmpty() ? tr("Other") : group;
      bodyLayout->addWidget(
          Collapsible(title, QStringLiteral("group_%1").arg(title), groupBody, true));
    }
    AddRow(form, o);
  }
  // Advanced starts closed, while the group sections inside it start open.
  return Collapsible(tr("Advanced"), QStringLiteral("advancedToggle"), body, false);
}

// Without four millimetre ranges no combo is made; paper_ then stays null, and ShowPaper returns
// early.
void SetupDialog::MakePaperChoice(QFormLayout* form) {
  for (const char* name : kAreaOptions) {
    const DeviceOption* o = Current(name);
    if (!o || o->unit != QLatin1String("mm") || o->constraint != DeviceOption::Constraint::Range)
      return;
  }
  paper_ = new QComboBox;
  paper_->setObjectName("paperSize");
  // The locale's usual paper comes first, as in PaperPresets.
  for (QPageSize::PageSizeId id : PaperPresets(locale_))
    paper_->addItem(QPageSize::name(id), int(id));
  paper_->addItem(tr("Custom area"), kCustomPaper);
  paper_->setToolTip(
      tr("The whole page of this paper, from the scanner's top left corner; "
         "the area below sets any other."));
  // activated fires only on a user's choice, not when ShowPaper sets the index.
  connect(paper_, &QComboBox::activated, this, &SetupDialog::ChoosePaper);
  auto* label = new QLabel(tr("&Paper size"));
  label->setBuddy(paper_);
  form->addRow(label, paper_);
}

// editors_ is keyed by option name, so a repeated name replaces the earlier editor in the map.
void SetupDialog::AddRow(QFormLayout* form, const DeviceOption& o) {
  QWidget* editor = MakeEditor(o);
  editor->setObjectName(QStringLiteral("option_%1").arg(QString::fromUtf8(o.name)));
  editor->setToolTip(o.description);
  editors_[o.name] = editor;
  // Spin boxes carry the unit as a suffix. Other editors get it in the label instead, e.g. "Gamma
  // (%)".
  const bool unitInField = qobject_cast<QAbstractSpinBox*>(editor) != nullptr;
  auto* label =
      new QLabel(o.unit.isEmpty() || unitInField ? o.title : tr("%1 (%2)").arg(o.title, o.unit));
  label->setBuddy(editor);
  form->addRow(label, editor);
}

Binarization SetupDialog::BlackAndWhite() const {
  // With no method selected, currentData() is invalid and toInt() gives 0, which is the first
  // enumerator, Text.
  return {static_cast<Binarization::Method>(method_->currentData().toInt()), level_->value()};
}

// The editor is chosen in this order: bool, then list, then integer range, then other range, and a
// line edit for everything else. Each editor sends its value back as text through Change.
QWidget* SetupDialog::MakeEditor(const DeviceOption& o) {
  const QByteArray name = o.name;
  if (o.type == DeviceOption::Type::Bool) {
    auto* box = new QCheckBox;
    connect(box, &QCheckBox::toggled, this, [this, name](bool on) {
      Change(name, on ? QStringLiteral("true") : QStringLiteral("false"));
    });
    return box;
  }
  if (o.constraint == DeviceOption::Constraint::StringList ||
      o.constraint == DeviceOption::Constraint::WordList) {
    auto* combo = new QComboBox;
    // A long choice must not widen the whole dialog past its window.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(12);
    connect(combo, &QComboBox::textActivated, this,
            [this, name](const QString& text) { Change(name, text); });
    return combo;
  }
  if (o.constraint == DeviceOption::Constraint::Range && o.type == DeviceOption::Type::Int) {
    auto* spin = new QSpinBox;
    spin->setSuffix(o.unit.isEmpty() ? QString() : QStringLiteral(" ") + o.unit);
    // With keyboard tracking off, typed digits are sent only when editing ends, not once per
    // keystroke.
    spin->setKeyboardTracking(false);
    connect(spin, &QSpinBox::valueChanged, this,
            [this, name](int v) { Change(name, QString::number(v)); });
    return spin;
  }
  if (o.constraint == DeviceOption::Constraint::Range) {
    auto* spin = new QDoubleSpinBox;
    spin->setDecimals(2);
    const bool inches = o.unit == QLatin1String("mm") && UsesInches(locale_);
    // scale_ holds shown units per device unit. For example, 215.9 mm is shown as 215.9 × (1/25.4)
    // = 8.5 in, and the lambda below sends 8.5 / (1/25.4) = 215.9 back to the device.
    scale_[name] = inches ? 1 / kMillimetresPerInch : 1.0;
    const QString unit = inches ? tr("in") : o.unit;
    spin->setSuffix(unit.isEmpty() ? QString() : QStringLiteral(" ") + unit);
    spin->setKeyboardTracking(false);
    connect(spin, &QDoubleSpinBox::valueChanged, this,
            [this, name](double v) { Change(name, NumberText(v / scale_[name])); });
    return spin;
  }
  // Strings and numbers without a range or list end up here and are sent when editing finishes.
  auto* line = new QLineEdit;
  connect(line, &QLineEdit::editingFinished, this,
          [this, name, line] { Change(name, line->text()); });
  return line;
}

// Puts the option's current constraint and value into its editor without raising change signals.
void SetupDialog::ShowValue(QWidget* editor, const DeviceOption& o) {
  // Without the blocker, setValue and setCurrentIndex would emit change signals and call Change,
  // which would apply the value again and call Show again, and so on.
  const QSignalBlocker blocker(editor);
  // Inactive or read-only options stay visible but greyed out.
  editor->setEnabled(o.active && o.settable);
  if (auto* box = qobject_cast<QCheckBox*>(editor)) {
    box->setChecked(o.number != 0);
  } else if (auto* combo = qobject_cast<QComboBox*>(editor)) {
    const QStringList choices = Choices(o);
    QStringList shown;
    for (int i = 0; i < combo->count(); ++i) shown.append(combo->itemText(i));
    // The items are rebuilt only when the device's list has changed. A value missing from the list
    // gives index -1, so nothing is selected.
    if (shown != choices) {
      combo->clear();
      combo->addItems(choices);
    }
    combo->setCurrentIndex(combo->findText(OptionText(o)));
  } else if (auto* spin = qobject_cast<QSpinBox*>(editor)) {
    spin->setRange(static_cast<int>(o.minimum), static_cast<int>(o.maximum));
    // The step is at least 1, because a range step of 0 would make the arrows do nothing.
    spin->setSingleStep(std::max(1, static_cast<int>(o.step)));
    spin->setValue(static_cast<int>(std::lround(o.number)));
  } else if (auto* fixed = qobject_cast<QDoubleSpinBox*>(editor)) {
    const double scale = scale_[o.name];
    fixed->setRange(o.minimum * scale, o.maximum * scale);
    // The device's step is converted to shown units. Without a step, the arrows move 1 in device
    // units, or 0.1 when inches are shown.
    fixed->setSingleStep(o.step > 0 ? o.step * scale : scale == 1.0 ? 1.0 : 0.1);
    fixed->setValue(o.number * scale);
  } else if (auto* line = qobject_cast<QLineEdit*>(editor)) {
    line->setText(OptionText(o));
  }
}

// current_ is replaced first, because ShowPaper and ShowConversion read from it. Options without
// an editor are skipped.
void SetupDialog::Show(const std::vector<DeviceOption>& options) {
  current_ = options;
  for (const DeviceOption& o : options) {
    const auto editor = editors_.find(o.name);
    if (editor != editors_.end()) ShowValue(editor->second, o);
  }
  ShowPaper();
  ShowConversion();
}

// Marks the paper whose whole page the scan area covers (as far as the device reaches), or
// the custom area.
void SetupDialog::ShowPaper() {
  // The paper is clamped to the device's reach. Example: a bed of 0 to 215.9 by 0 to 297 mm with
  // the area at (0,0) to (215.9,297). A4 needs width 210 and misses, since 215.9 − 210 ≥ 1. Letter
  // needs height 279.4 and misses. Legal has height min(355.6, 297) = 297, so it matches. The
  // first match in list order wins.
  if (!paper_) return;
  const DeviceOption* left = Current("tl-x");
  const DeviceOption* top = Current("tl-y");
  const DeviceOption* right = Current("br-x");
  const DeviceOption* bottom = Current("br-y");
  int shown = paper_->findData(kCustomPaper);
  for (int i = 0; i < paper_->count(); ++i) {
    const int id = paper_->itemData(i).toInt();
    if (id == kCustomPaper) continue;
    const QSizeF size =
        QPageSize::size(static_cast<QPageSize::PageSizeId>(id), QPageSize::Millimeter);
    const double width = std::min(size.width(), right->maximum - left->minimum);
    const double height = std::min(size.height(), bottom->maximum - top->minimum);
    if (std::abs(left->number - left->minimum) < kPaperTolerance &&
        std::abs(top->number - top->minimum) < kPaperTolerance &&
        std::abs(right->number - left->number - width) < kPaperTolerance &&
        std::abs(bottom->number - top->number - height) < kPaperTolerance) {
      shown = i;
      break;
    }
  }
  // Setting the index shows the state without emitting any combo signal.
  const QSignalBlocker blocker(paper_);
  paper_->setCurrentIndex(shown);
}

// The device's own line art keeps its black and white as it comes; only grey and colour pages
// are converted here.
void SetupDialog::ShowConversion() {
  const DeviceOption* mode = Current("mode");
  const QString lineArt = LineArtMode(current_);
  // The device makes the black and white itself only when the current mode's text equals the
  // line-art mode name exactly.
  const bool deviceMakesIt = mode && !lineArt.isEmpty() && mode->text == lineArt;
  method_->setEnabled(!deviceMakesIt);
  level_->setEnabled(!deviceMakesIt);
  if (deviceMakesIt)
    conversion_->setText(
        tr("The scanner makes black and white itself (%1): its threshold sets how dark "
           "the page comes out.")
            .arg(lineArt));
  else if (!lineArt.isEmpty() && Current("threshold"))
    conversion_->setText(
        tr("Grey and colour pages are turned into black and white here. The scanner's "
           "own %1 mode does it on the device and is the first choice for documents.")
            .arg(lineArt));
  else
    conversion_->setText(
        tr("The scanner delivers grey or colour: pages are turned into black and white "
           "here."));
}

// Each Change applies one corner and redraws, so Current() reads the list as it stands after the
// corners set before it. Example: Letter on a 215.9 × 297 mm bed gives br-x = min(215.9, 0 +
// 215.9) and br-y = min(297, 279.4) = 279.4.
void SetupDialog::ChoosePaper(int index) {
  const int id = paper_->itemData(index).toInt();
  if (id == kCustomPaper) return;
  const QSizeF size =
      QPageSize::size(static_cast<QPageSize::PageSizeId>(id), QPageSize::Millimeter);
  const double left = Current("tl-x")->minimum;
  const double top = Current("tl-y")->minimum;
  Change("tl-x", NumberText(left));
  Change("tl-y", NumberText(top));
  Change("br-x", NumberText(std::min(Current("br-x")->maximum, left + size.width())));
  Change("br-y", NumberText(std::min(Current("br-y")->maximum, top + size.height())));
}

// Returns the first option with this name. The pointer points into current_ and is invalidated by
// the next Show.
const DeviceOption* SetupDialog::Current(const char* name) const {
  for (const DeviceOption& o : current_)
    if (o.name == name) return &o;
  return nullptr;
}

// apply_ returns the device's whole option list, so options it switched on or off are redrawn
// along with the one that changed.
void SetupDialog::Change(const QByteArray& name, const QString& value) {
  Show(apply_(name, value));
}

// The flag is shared with the caller. A click stores true, then disables the button so that it
// acts once, and changes the text.
StopBox::StopBox(std::shared_ptr<std::atomic<bool>> stop)
    : QDialog(Owner()),
      text_(new QLabel(tr("Scanning..."), this)),
      button_(new QPushButton(tr("&Stop"), this)) {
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

// Esc and the close button come through here without calling QDialog::reject, so the box never
// closes itself. The first Esc acts as Stop, and later ones do nothing.
void StopBox::reject() {
  if (button_->isEnabled()) button_->click();
}

}  // namespace tamberlo
