// The fax defaults a first use starts from, the paper and units by locale, and the Setup dialog
// on options made up here (the dialog's own behaviour, without a device).
#include <QtTest>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QToolButton>
#include <QWheelEvent>

#include "platform/sane/device_dialogs.h"
#include "platform/sane/device_settings.h"

using namespace tamberlo;

// Registered so that OptionValues can serve as a column type in faxDefaults_data.
Q_DECLARE_METATYPE(tamberlo::OptionValues)

namespace {

// An option titled by its name; the constraint is none unless given.
DeviceOption Named(const char* name, DeviceOption::Type type,
                   DeviceOption::Constraint constraint = DeviceOption::Constraint::None) {
  DeviceOption o;
  o.name = name;
  o.title = QString::fromLatin1(name);
  o.type = type;
  o.constraint = constraint;
  return o;
}

// A string option limited to the given choices, with current as its value.
DeviceOption Strings(const char* name, QStringList choices, const QString& current) {
  DeviceOption o = Named(name, DeviceOption::Type::String, DeviceOption::Constraint::StringList);
  o.strings = std::move(choices);
  o.text = current;
  return o;
}

// A fixed-point option limited to minimum..maximum; the lengths below pass a step of 0, and group
// puts the option in a named group.
DeviceOption Range(const char* name, double minimum, double maximum, double step, double current,
                   const char* unit, const QString& group = {}) {
  DeviceOption o = Named(name, DeviceOption::Type::Fixed, DeviceOption::Constraint::Range);
  o.minimum = minimum;
  o.maximum = maximum;
  o.step = step;
  o.number = current;
  o.unit = QString::fromLatin1(unit);
  o.group = group;
  return o;
}

// An integer option limited to the given list, in dpi, as a resolution word list is.
DeviceOption Words(const char* name, QList<double> words, double current) {
  DeviceOption o = Named(name, DeviceOption::Type::Int, DeviceOption::Constraint::WordList);
  o.words = std::move(words);
  o.number = current;
  o.unit = "dpi";
  return o;
}

// A read-only boolean sensor whose value is 1 or 0; faxDefaults uses it as the feeder's paper
// sensor.
DeviceOption Sensor(const char* name, bool on) {
  DeviceOption o = Named(name, DeviceOption::Type::Bool);
  o.settable = false;
  o.number = on ? 1 : 0;
  return o;
}

// A flatbed with a feeder, grey and colour, 216 x 356 mm.
std::vector<DeviceOption> Flatbed() {
  // The current area of 10 to 80 by 10 to 100 mm matches no paper size, which paperPresetSetsArea
  // relies on to start from "Custom area".
  return {Strings("source", {"Flatbed", "ADF"}, "ADF"), Strings("mode", {"Color", "Gray"}, "Color"),
          Range("resolution", 50, 1200, 1, 75, "dpi"),  Range("tl-x", 0, 216, 0, 10, "mm"),
          Range("tl-y", 0, 356, 0, 10, "mm"),           Range("br-x", 0, 216, 0, 80, "mm"),
          Range("br-y", 0, 356, 0, 100, "mm")};
}

// A device that models what the dialog sends: values kept (clamped to ranges), the threshold
// active in line art only.
struct FakeDevice {
  std::vector<DeviceOption> options;
  // Every Apply call is logged as "name=value", so tests can check both how many values the dialog
  // sent and what it sent.
  QStringList calls;

  // The call is logged first, then every option of that name is changed: strings take the text,
  // ranged numbers are clamped (br-x set to 300 keeps 216), and other numbers are parsed as they
  // come. The whole list is returned, as a device that reloads its options would return it.
  std::vector<DeviceOption> Apply(const QByteArray& name, const QString& value) {
    calls << QString::fromUtf8(name) + "=" + value;
    for (DeviceOption& o : options) {
      if (o.name != name) continue;
      if (o.type == DeviceOption::Type::String)
        o.text = value;
      else
        o.number = o.constraint == DeviceOption::Constraint::Range
                       ? std::clamp(value.toDouble(), o.minimum, o.maximum)
                       : value.toDouble();
    }
    // Recomputed on every call, so setting mode to "Lineart" turns the threshold on and any other
    // mode turns it off.
    for (DeviceOption& o : options)
      if (o.name == "threshold") o.active = Mode() == "Lineart";
    return options;
  }
  QString Mode() const {
    for (const DeviceOption& o : options)
      if (o.name == "mode") return o.text;
    // Empty when the device has no mode option, so the threshold then stays off.
    return {};
  }
  SetupDialog::Apply Applier() {
    // The lambda keeps this, so the FakeDevice must outlive the dialog; each test declares the
    // device before the dialog, so the dialog is destroyed first.
    return [this](const QByteArray& n, const QString& v) { return Apply(n, v); };
  }
};

// Many options in two SANE groups, so that the dialog scrolls once "Advanced" is open.
std::vector<DeviceOption> LongList() {
  std::vector<DeviceOption> options = Flatbed();
  // Thirty extra ranges 0 to 100: gamma-0 to gamma-14 go to "Enhancement", gamma-15 to gamma-29 to
  // "Extras".
  for (int i = 0; i < 30; ++i)
    options.push_back(Range(qPrintable(QStringLiteral("gamma-%1").arg(i)), 0, 100, 1, 50, "",
                            i < 15 ? "Enhancement" : "Extras"));
  for (DeviceOption& o : options) o.name = QByteArray(o.name.constData());  // own the names
  return options;
}

void Wheel(QWidget* target, int steps) {
  const QPoint centre = target->rect().center();
  // The angle delta is 120 per step, one standard wheel notch; a negative step turns the wheel
  // towards the user, which scrolls content down.
  QWheelEvent event(centre, target->mapToGlobal(centre), QPoint(), QPoint(0, 120 * steps),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(target, &event);
}

}  // namespace

class SetupSettings : public QObject {
  Q_OBJECT

 private slots:
  // Each dialog lives on its test's stack, so no top-level widget may be left once a test returns.
  void cleanup() { QVERIFY(QApplication::topLevelWidgets().isEmpty()); }

  void faxDefaults_data() {
    QTest::addColumn<std::vector<DeviceOption>>("options");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<OptionValues>("expected");
    // The order is the order checked: source, mode, resolution, tl-x, tl-y, br-x, br-y; the rows
    // below change index 0 (source) and indices 5 and 6 (br-x and br-y).
    const OptionValues a4Flatbed{{"source", "Flatbed"}, {"mode", "Gray"}, {"resolution", "200"},
                                 {"tl-x", "0"},         {"tl-y", "0"},    {"br-x", "210"},
                                 {"br-y", "297"}};
    // Without a paper sensor the flatbed is chosen, although the device is now set to ADF.
    QTest::newRow("feeder without paper sensor: flatbed, grey, A4")
        << Flatbed() << "de_DE" << a4Flatbed;
    std::vector<DeviceOption> loaded = Flatbed();
    loaded.push_back(Sensor("page-loaded", true));
    OptionValues fromFeeder = a4Flatbed;
    fromFeeder[0].second = "ADF";
    QTest::newRow("feeder loaded") << loaded << "de_DE" << fromFeeder;
    std::vector<DeviceOption> empty = Flatbed();
    empty.push_back(Sensor("page-loaded", false));
    QTest::newRow("feeder empty") << empty << "de_DE" << a4Flatbed;
    // Letter is 215.9 x 279.4 mm, Legal would not be the default.
    OptionValues letter = a4Flatbed;
    letter[5].second = "215.9";
    letter[6].second = "279.4";
    QTest::newRow("US letter") << Flatbed() << "en_US" << letter;
    QTest::newRow("Canada letter") << Flatbed() << "fr_CA" << letter;
    // The page is cut to what the device reaches; the word list's nearest to 200 is 150.
    std::vector<DeviceOption> small{Strings("mode", {"Lineart", "Gray"}, "Gray"),
                                    Words("resolution", {75, 150, 300, 600}, 75),
                                    Range("tl-x", 0, 200, 0, 0, "mm"),
                                    Range("tl-y", 0, 250, 0, 0, "mm"),
                                    Range("br-x", 0, 200, 0, 50, "mm"),
                                    Range("br-y", 0, 250, 0, 50, "mm")};
    // A4 is 210 x 297 mm, cut to the 200 x 250 this device reaches; with no source option no
    // source is set, and grey is chosen over line art because there is no threshold option.
    QTest::newRow("small device, word list, line art without threshold")
        << small << "de_DE"
        << OptionValues{{"mode", "Gray"}, {"resolution", "150"}, {"tl-x", "0"},
                        {"tl-y", "0"},    {"br-x", "200"},       {"br-y", "250"}};
    std::vector<DeviceOption> lineArt{Strings("mode", {"Color", "Gray", "Lineart"}, "Color"),
                                      Range("threshold", 0, 255, 1, 128, "")};
    // With a threshold option line art is chosen, and as there is no resolution or area option
    // only the mode is set.
    QTest::newRow("line art with threshold")
        << lineArt << "de_DE" << OptionValues{{"mode", "Lineart"}};
    // With 100 to 600 in steps of 300 the device reaches 100 and 400; 200 is 100 away from 100 and
    // 200 away from 400, so 100 is chosen.
    QTest::newRow("colour only, coarse steps")
        << std::vector<DeviceOption>{Strings("mode", {"Color"}, "Color"),
                                     Range("resolution", 100, 600, 300, 100, "dpi")}
        << "de_DE" << OptionValues{{"mode", "Color"}, {"resolution", "100"}};
  }
  void faxDefaults() {
    QFETCH(std::vector<DeviceOption>, options);
    QFETCH(QString, locale);
    QFETCH(OptionValues, expected);
    QCOMPARE(FaxDefaults(options, QLocale(locale)), expected);
  }

  void paperAndUnitsFollowLocale_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<int>("firstPaper");
    QTest::addColumn<bool>("inches");
    QTest::newRow("Germany") << "de_DE" << int(QPageSize::A4) << false;
    QTest::newRow("UK") << "en_GB" << int(QPageSize::A4) << false;
    QTest::newRow("US") << "en_US" << int(QPageSize::Letter) << true;
    // Canada takes Letter as its first paper but still shows millimetres; only the US row measures
    // in inches.
    QTest::newRow("Canada") << "en_CA" << int(QPageSize::Letter) << false;
    QTest::newRow("C") << "C" << int(QPageSize::A4) << false;
  }
  void paperAndUnitsFollowLocale() {
    QFETCH(QString, locale);
    QFETCH(int, firstPaper);
    QFETCH(bool, inches);
    QCOMPARE(UsesInches(QLocale(locale)), inches);
    const std::vector<QPageSize::PageSizeId> presets = PaperPresets(QLocale(locale));
    QCOMPARE(int(presets.front()), firstPaper);
    // Every locale here offers three presets, whichever comes first.
    QCOMPARE(presets.size(), std::size_t(3));
  }

  void commonFirstAdvancedFoldedInGroups() {
    FakeDevice device{LongList(), {}};
    SetupDialog dialog("fake", device.options, device.Applier(), false, {}, QLocale("de_DE"));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // These common controls are visible before anything is opened; the gamma options stay hidden
    // until "Advanced" is opened.
    for (const char* name : {"option_source", "option_mode", "option_resolution", "paperSize",
                             "option_br-y", "blackAndWhiteMethod"})
      QVERIFY2(dialog.findChild<QWidget*>(name)->isVisible(), name);
    auto* advanced = dialog.findChild<QToolButton*>("advancedToggle");
    auto* gamma = dialog.findChild<QWidget*>("option_gamma-3");
    QVERIFY(advanced && gamma);
    QVERIFY(!gamma->isVisible());
    // Reached with Tab and opened with Space, like any button.
    QCOMPARE(advanced->focusPolicy(), Qt::StrongFocus);
    advanced->setFocus();
    QTest::keyClick(advanced, Qt::Key_Space);
    QVERIFY(gamma->isVisible());
    auto* group = dialog.findChild<QToolButton*>("group_Extras");
    QVERIFY(group && group->isVisible());
    auto* last = dialog.findChild<QWidget*>("option_gamma-29");
    QVERIFY(last->isVisible());
    // Folding "Extras" hides gamma-29, which is in that group, while gamma-3, in "Enhancement",
    // stays visible.
    QTest::keyClick(group, Qt::Key_Space);
    QVERIFY(!last->isVisible());
    QVERIFY(gamma->isVisible());
  }

  // The wheel over a field changes it only once the user has put the focus there; before that
  // the dialog scrolls.
  void wheelChangesOnlyFocusedField_data() {
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<bool>("focused");
    QTest::newRow("spin box, unfocused") << QByteArray("option_gamma-20") << false;
    QTest::newRow("list, unfocused") << QByteArray("option_mode") << false;
    QTest::newRow("length, unfocused") << QByteArray("option_br-x") << false;
    QTest::newRow("darkness, unfocused") << QByteArray("blackAndWhiteLevel") << false;
    QTest::newRow("spin box, focused") << QByteArray("option_gamma-20") << true;
  }
  void wheelChangesOnlyFocusedField() {
    QFETCH(QByteArray, field);
    QFETCH(bool, focused);
    FakeDevice device{LongList(), {}};
    SetupDialog dialog("fake", device.options, device.Applier(), false, {}, QLocale("de_DE"));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Opening "Advanced" shows the thirty gamma options, which gives the scroll area a range to
    // scroll.
    dialog.findChild<QToolButton*>("advancedToggle")->click();
    auto* target = dialog.findChild<QWidget*>(field.constData());
    QVERIFY(target);
    QScrollBar* scrollBar = dialog.findChild<QScrollArea*>("setupScroll")->verticalScrollBar();
    // The layout settles only after events are processed, so this waits until the scroll bar has a
    // range.
    QTRY_VERIFY(scrollBar->maximum() > 0);
    // Starting in the middle leaves room to scroll down; the value is read back because the scroll
    // bar may adjust it.
    scrollBar->setValue(scrollBar->maximum() / 2);
    const int scrolled = scrollBar->value();
    auto* spin = qobject_cast<QAbstractSpinBox*>(target);
    // Spin boxes are compared by their text and anything else as a combo box, which covers every
    // field in the rows.
    const QString before = spin ? spin->text() : qobject_cast<QComboBox*>(target)->currentText();
    if (focused) {
      // The window is activated first so that setFocus can take effect; the wait then lets the
      // focus arrive.
      dialog.activateWindow();
      target->setFocus();
      QTRY_VERIFY(target->hasFocus());
    }
    Wheel(target, -1);
    const QString after = spin ? spin->text() : qobject_cast<QComboBox*>(target)->currentText();
    if (focused) {
      QVERIFY(after != before);
      // A focused field takes the wheel and sends exactly one value to the device.
      QCOMPARE(device.calls.size(), 1);
    } else {
      QCOMPARE(after, before);
      QVERIFY(device.calls.isEmpty());
      // An unfocused field passes the wheel on, so the dialog scrolls further down instead.
      QVERIFY2(scrollBar->value() > scrolled, "the dialog did not scroll");
    }
  }

  // Lengths in inches where the locale measures in inches; the device still gets millimetres.
  void lengthsInLocaleUnits_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<double>("shown");    // br-x of 80 mm
    QTest::addColumn<double>("entered");  // a new value in the shown unit
    QTest::addColumn<QString>("sent");
    // 80 mm is 80 / 25.4 = 3.1496 inches, shown as 3.15; 4 inches typed in become 4 * 25.4 = 101.6
    // mm for the device.
    QTest::newRow("millimetres") << "de_DE"
                                 << " mm" << 80.0 << 100.0 << "br-x=100";
    QTest::newRow("inches") << "en_US"
                            << " in" << 3.15 << 4.0 << "br-x=101.6";
  }
  void lengthsInLocaleUnits() {
    QFETCH(QString, locale);
    QFETCH(QString, suffix);
    QFETCH(double, shown);
    QFETCH(double, entered);
    QFETCH(QString, sent);
    FakeDevice device{Flatbed(), {}};
    SetupDialog dialog("fake", device.options, device.Applier(), false, {}, QLocale(locale));
    auto* right = dialog.findChild<QDoubleSpinBox*>("option_br-x");
    QCOMPARE(right->suffix(), suffix);
    QCOMPARE(right->value(), shown);
    right->setValue(entered);
    // Only the one changed field is sent, in millimetres, even when it is shown in inches.
    QCOMPARE(device.calls, QStringList{sent});
  }

  // A preset sets the whole page from the top left corner, cut to what the device reaches; an
  // area of no preset shows as the custom one.
  void paperPresetSetsArea() {
    FakeDevice device{Flatbed(), {}};
    SetupDialog dialog("fake", device.options, device.Applier(), false, {}, QLocale("de_DE"));
    auto* paper = dialog.findChild<QComboBox*>("paperSize");
    QVERIFY(paper);
    // A4 leads for de_DE, and the Flatbed area starts as "Custom area" because it matches no
    // preset.
    QCOMPARE(paper->itemText(0), QString("A4"));
    QCOMPARE(paper->currentText(), QString("Custom area"));
    const int legal = paper->findText("Legal");
    paper->setCurrentIndex(legal);
    // setCurrentIndex does not emit activated, which Qt emits only for a user's choice, so it is
    // emitted here to act as the user.
    emit paper->activated(legal);
    // Legal is 8.5 x 14 inches, 215.9 x 355.6 mm, which fits the 216 x 356 bed; the corner goes
    // first, then the far edges.
    QCOMPARE(device.calls, (QStringList{"tl-x=0", "tl-y=0", "br-x=215.9", "br-y=355.6"}));
    QCOMPARE(paper->currentText(), QString("Legal"));
    // 215.9 x 297 matches no preset, so the combo box goes back to "Custom area"; br-x of 210 then
    // gives 210 x 297 from the corner, which is A4.
    dialog.findChild<QDoubleSpinBox*>("option_br-y")->setValue(297);
    QCOMPARE(paper->currentText(), QString("Custom area"));
    dialog.findChild<QDoubleSpinBox*>("option_br-x")->setValue(210);
    QCOMPARE(paper->currentText(), QString("A4"));
  }

  // When the device makes black and white itself, its threshold is the control and the
  // conversion here is off; in grey the conversion is on.
  void lineArtUsesDeviceThreshold() {
    DeviceOption threshold = Range("threshold", 0, 255, 1, 128, "");
    // Off to start with, as the fake device has it while the mode is grey.
    threshold.active = false;
    FakeDevice device{{Strings("mode", {"Gray", "Lineart"}, "Gray"), threshold}, {}};
    SetupDialog dialog("fake", device.options, device.Applier(), false, {}, QLocale("de_DE"));
    auto* mode = dialog.findChild<QComboBox*>("option_mode");
    auto* method = dialog.findChild<QComboBox*>("blackAndWhiteMethod");
    auto* deviceThreshold = dialog.findChild<QWidget*>("option_threshold");
    QVERIFY(mode && method && deviceThreshold);
    QVERIFY(method->isEnabled());
    QVERIFY(!deviceThreshold->isEnabled());
    mode->setCurrentText("Lineart");
    // Emitting textActivated acts as the user's pick: the dialog sends mode=Lineart, the fake
    // device turns on its threshold, and the dialog follows the returned options.
    emit mode->textActivated("Lineart");
    QVERIFY(!method->isEnabled());
    QVERIFY(deviceThreshold->isEnabled());
    // The note names the device's line art mode so that the user sees why this conversion is off.
    QVERIFY(dialog.findChild<QLabel*>("blackAndWhiteNote")->text().contains("Lineart"));
  }
};

QTEST_MAIN(SetupSettings)
#include "setup_settings_test.moc"
