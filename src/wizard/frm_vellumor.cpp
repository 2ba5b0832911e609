/*
 * Builds the wizard's fixed-size, non-modal window. The constructor creates and places every
 * control from twip coordinates, chains the tab order, and only then connects events, because both
 * of those steps need the controls. The imaging components come from the caller and pass into Qt's
 * parent ownership. During a scan run the window defers two things: closeEvent refuses the close
 * and stops the scan, and EndScanRun queues the close again afterwards; GiveFocus holds a focus
 * target until the window is enabled again. The Yes/No option pair gets its own arrow-key and Tab
 * handling.
 */
#include "wizard/frm_vellumor.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "common/component_error.h"
#include "wizard/artwork/artwork.h"
#include "wizard/controls/animated_arrow.h"
#include "wizard/controls/cr_label.h"
#include "wizard/controls/dialog_font.h"
#include "wizard/event_wiring.h"
#include "wizard/program.h"
#include "wizard/window_controls.h"

namespace tamberlo {
namespace {

// Positions and sizes are laid down in twips; Qt's device-independent pixels are 1/96 inch.
constexpr int Px(int twips) { return (twips + 7) / 15; }

// The timer fires every 7.5 s once started; the scan commands stop it before a run.
constexpr int kTimerInterval = 7500;

// Sets the Qt object name and returns the same pointer, so creating, naming and storing a control
// fit in one expression.
template <class Control>
Control* Named(Control* control, const char* name) {
  control->setObjectName(QString::fromLatin1(name));
  return control;
}

// Px(480) = (480 + 7) / 15 = 32, which is the 32 px picture place; the +7 rounds to the nearest
// pixel.
template <class Control>
Control* Placed(Control* control, const char* name, int left, int top, int width, int height) {
  control->setGeometry(Px(left), Px(top), Px(width), Px(height));
  return Named(control, name);
}

// Labels break lines at CR LF, and the credits at a lone CR.
CrLabel* Label(QWidget* parent, const char* name, const QString& text, Qt::Alignment alignment,
               int left, int top, int width, int height) {
  auto* label = Placed(new CrLabel(text, parent), name, left, top, width, height);
  label->setWordWrap(true);
  // Top alignment is always added, so a label taller than its lines leaves the empty space below
  // the text.
  label->setAlignment(alignment | Qt::AlignTop);
  return label;
}

// A picture says in words what it shows, for those who cannot see it.
QLabel* Picture(QWidget* parent, const char* name, const QPixmap& pixmap,
                const QString& description, int left, int top, int width, int height) {
  auto* picture = Placed(new QLabel(parent), name, left, top, width, height);
  picture->setPixmap(pixmap);
  picture->setAccessibleDescription(description);
  picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);  // natural size, never stretched
  return picture;
}

QPushButton* Button(QWidget* parent, const char* name, const QString& caption, int left, int top,
                    int width, int height) {
  return Placed(new QPushButton(caption, parent), name, left, top, width, height);
}

// The 115 and 120 twip heights both give 8 px boxes for the sunken line, since Px(115) = 122 / 15
// = 8.
QFrame* Rule(QWidget* parent, const char* name, int left, int top, int width, int height) {
  auto* rule = Placed(new QFrame(parent), name, left, top, width, height);
  rule->setFrameShape(QFrame::HLine);
  rule->setFrameShadow(QFrame::Sunken);
  return rule;
}

}  // namespace

// The window flags ask for a title bar alone, without system close, minimize or maximize buttons.
// Leaving the wizard then goes through Cancel, Escape (which calls reject) or a close made by the
// program.
frmVellumor::frmVellumor(ImagingComponents components)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("frmVellumor"));
  setWindowTitle(QStringLiteral("Tamberlo (Compose New Fax)"));
  setWindowIcon(artwork::ProgramIcon());
  setFont(DialogFont());
  // Fixed at Px(6480) x Px(4455) = 432 x 297 px; the controls are absolutely placed, and nothing
  // lays them out again.
  setFixedSize(Px(6480), Px(4455));
  setModal(false);
  // CreateControls must run first, because SetTabOrder and ConnectEvents dereference the control
  // pointers it fills.
  CreateControls(components);
  SetTabOrder();
  ConnectEvents(*this);
}

frmVellumor::~frmVellumor() = default;

// Creates every control with its twip geometry, parents the imaging components, applies the
// initial states, and finally records everything in controls_. The components' owning pointers are
// released into Qt's parent ownership, so the caller's ImagingComponents are left empty.
void frmVellumor::CreateControls(ImagingComponents& components) {
  const auto left = Qt::AlignLeft;
  const auto centre = Qt::AlignHCenter;

  chkSetup =
      Placed(new ValueCheckBox(QStringLiteral("S&etup"), this), "chkSetup", 5520, 720, 735, 375);
  vscPage = Placed(new CheckedScrollBar(this), "vscPage", 4800, 3360, 225, 285);
  // The scroll bar starts with the single value 0, matching the text box's initial "0"; single and
  // page steps of 1 move one image per click.
  vscPage->setRange(0, 0);
  vscPage->setSingleStep(1);
  vscPage->setPageStep(1);
  vscPage->setFocusPolicy(Qt::NoFocus);
  txtPage = Placed(new FocusTextBox(QStringLiteral("0"), this), "txtPage", 3630, 3360, 1185, 285);
  fmeImages = Placed(new QGroupBox(this), "fmeImages", 2880, 60, 2175, 3165);
  // The thumbnail view goes inside the images frame, so its geometry is relative to fmeImages:
  // (30, 240) twips is (2, 16) px from the frame's corner.
  components.thumb->setParent(fmeImages);
  imgThumb = Placed(components.thumb.release(), "imgThumb", 30, 240, 2115, 2775);
  imgThumb->setFocusPolicy(Qt::NoFocus);
  // Nor is anything inside the view a tab stop; a click may still give its list the focus.
  for (QWidget* inner : imgThumb->findChildren<QWidget*>())
    inner->setFocusPolicy(static_cast<Qt::FocusPolicy>(inner->focusPolicy() & ~Qt::TabFocus));
  btnDelete = Button(this, "btnDelete", QStringLiteral("&Delete"), 5160, 1800, 1095, 375);
  btnClear = Button(this, "btnClear", QStringLiteral("Delete &All"), 5160, 2400, 1095, 375);
  btnRescan = Button(this, "btnRescan", QStringLiteral("&Rescan"), 5160, 1320, 1095, 375);
  // The timer is only named, with no geometry, since it is not a widget; as a child of the window
  // it is deleted with it.
  Timer = Named(new QTimer(this), "Timer");
  Timer->setInterval(kTimerInterval);
  linSetup = Rule(this, "linSetup", 2880, 1200, 3375, 120);
  linScan = Rule(this, "linScan", 2880, 2040, 3375, 120);
  btnSelect = Button(this, "btnSelect", QStringLiteral("S&canner"), 5160, 240, 1095, 375);
  btnScan = Button(this, "btnScan", QStringLiteral("&Scan"), 5160, 1500, 1095, 375);
  linNavigation = Rule(this, "linNavigation", 120, 3660, 6255, 115);
  btnCancel = Button(this, "btnCancel", QStringLiteral("Cancel"), 5250, 3960, 1155, 375);
  btnNext = Button(this, "btnNext", QStringLiteral("Next >"), 3960, 3960, 1155, 375);
  btnBack = Button(this, "btnBack", QStringLiteral("< &Back"), 2820, 3960, 1155, 375);
  fmeFaxMode = Placed(new QGroupBox(QStringLiteral("Do you want to Scan any Documents ?"), this),
                      "fmeFaxMode", 2880, 120, 3375, 975);
  optFax =
      Placed(new QRadioButton(QStringLiteral("&No"), fmeFaxMode), "optFax", 1920, 360, 735, 375);
  // "&Yes" is optScan and "&No" is optFax, with Yes standing to the left; both coordinates are
  // relative to fmeFaxMode.
  optScan =
      Placed(new QRadioButton(QStringLiteral("&Yes"), fmeFaxMode), "optScan", 600, 360, 735, 375);
  // The edit and admin components get no geometry here; they are only named and parented to the
  // window.
  imgEdit = Named(components.edit.release(), "imgEdit");
  imgEdit->setParent(this);
  imgAdmin = Named(components.admin.release(), "imgAdmin");
  imgAdmin->setParent(this);
  lblTip = Label(this, "lblTip", QStringLiteral("Tip:"), left, 600, 3840, 375, 255);
  lblPage = Label(this, "lblPage", QStringLiteral("I&mage # :"), left, 2880, 3390, 855, 255);
  // lblTipText and lblBigTipText share the same top and overlap horizontally; both start with no
  // text.
  lblTipText = Label(this, "lblTipText", QString(), centre, 1080, 3840, 1575, 615);
  lblBigTipText = Label(this, "lblBigTipText", QString(), centre, 615, 3840, 2055, 615);
  // imgTip and imgOsterby are given the same 32 x 32 px place at (8, 256) px.
  imgTip = Picture(this, "imgTip", artwork::TipBulb(), QStringLiteral("A light bulb: a tip"), 120,
                   3840, 480, 480);
  lblScan = Label(this, "lblScan", QStringLiteral("Click this button to scan document(s)."), left,
                  2880, 1500, 2175, 495);
  lblSelect = Label(this, "lblSelect",
                    QStringLiteral("If you need to select a Source, click this button..."), left,
                    2880, 240, 2175, 495);
  lblAcquisition = Label(this, "lblAcquisition", QString(), centre, 2880, 2400, 2655, 1215);
  lblAcquisition->setAttribute(Qt::WA_TranslucentBackground);
  // Px(495) = 33 px, which equals the 33 x 33 size AnimatedArrow fixes for itself, so this
  // geometry agrees with its setFixedSize.
  aniArrow = Placed(new AnimatedArrow(this), "aniArrow", 2160, 1440, 495, 495);
  aniArrow->setAccessibleDescription(QStringLiteral("An arrow pointing to the button to click"));
  lblSetup =
      Label(this, "lblSetup", QStringLiteral("If you want to review Settings, check this box..."),
            left, 2880, 720, 2175, 495);
  imgApplication =
      Picture(this, "imgApplication", artwork::SideBitmap(),
              QStringLiteral("A computer with a scanner and a fax machine on a telephone line"),
              120, 120, 1830, 3450);
  imgApplication->setFrameStyle(QFrame::Box | QFrame::Plain);
  imgOsterby = Picture(this, "imgOsterby", artwork::Signature(),
                       QStringLiteral("A handwritten signature"), 120, 3840, 480, 480);
  // The applet picture is the 32 px entry of the program icon rather than a separate pixmap.
  imgApplet = Picture(this, "imgApplet", artwork::ProgramIcon().pixmap(32),
                      QStringLiteral("A scanner in front of a fax machine"), 5880, 3120, 480, 480);
  imgWang = Picture(this, "imgWang", artwork::FramedPicture(),
                    QStringLiteral("A framed picture of a mountain"), 2160, 2760, 480, 480);
  lblWang = Label(this, "lblWang", QString(), centre, 2880, 2520, 3375, 1095);
  lblWang->setFrameStyle(QFrame::Box | QFrame::Plain);
  imgSource = Picture(this, "imgSource", artwork::ScannerPicture(),
                      QStringLiteral("A flatbed scanner"), 2160, 240, 480, 480);
  // The scan component gets no geometry either; it is named and parented like the other
  // components.
  imgScan = Named(components.scan.release(), "imgScan");
  imgScan->setParent(this);

  // Initial settings that differ from the widgets' own.
  lblTip->setFont(DialogBoldFont());
  // The buddy lets Alt+M from "I&mage # :" move the focus to the page text box; CrLabel treats "&"
  // as an access key only once a buddy is set.
  lblPage->setBuddy(txtPage);
  btnDelete->hide();
  btnClear->hide();
  btnRescan->hide();
  btnScan->hide();
  linSetup->setEnabled(false);
  linScan->setEnabled(false);
  // As the default button, Next is pressed by Enter unless another push button has the focus.
  btnNext->setDefault(true);
  // Yes is the answer checked at the start, and the Tab handling in focusNextPrevChild enters the
  // pair at whichever option is checked.
  optScan->setChecked(true);
  aniArrow->hide();
  aniArrow->setFocusPolicy(Qt::NoFocus);
  lblWang->setEnabled(false);
  // Qt moves between option buttons by where they stand, so Up and Down would find nothing
  // beside the two that sit side by side.
  optScan->installEventFilter(this);
  optFax->installEventFilter(this);

  // Collects all 39 created objects, timer and components included, in creation order.
  controls_ = {chkSetup,   vscPage,       txtPage,        fmeImages,  imgThumb,  btnDelete,
               btnClear,   btnRescan,     Timer,          linSetup,   linScan,   btnSelect,
               btnScan,    linNavigation, btnCancel,      btnNext,    btnBack,   fmeFaxMode,
               optFax,     optScan,       imgEdit,        imgAdmin,   lblTip,    lblPage,
               lblTipText, lblBigTipText, imgTip,         lblScan,    lblSelect, lblAcquisition,
               aniArrow,   lblSetup,      imgApplication, imgOsterby, imgApplet, imgWang,
               lblWang,    imgSource,     imgScan};
}

// Each setTabOrder call moves the later widget right after the earlier one, so these twelve end up
// in this order in Qt's focus chain.
void frmVellumor::SetTabOrder() {
  // Controls that never take the focus by Tab (labels, frames, pictures, the scroll bar, the
  // thumbnails, the arrow) are left out of the chain.
  QWidget* const chain[] = {btnBack,  btnNext,   btnCancel, optScan,  optFax,  btnSelect,
                            chkSetup, btnRescan, btnDelete, btnClear, txtPage, btnScan};
  // Starting at 1 makes each call a pair (chain[i - 1], chain[i]); 12 widgets give 11 calls.
  for (size_t i = 1; i < std::size(chain); ++i) setTabOrder(chain[i - 1], chain[i]);
}

void frmVellumor::GiveFocus(QWidget* control) {
  // Qt drops a focus change inside a disabled window, and a scan ends while it is disabled.
  if (isEnabled()) {
    control->setFocus();
    // Clears any target stored while the window was disabled, so a stale target cannot take the
    // focus later.
    pending_focus_.clear();
  } else {
    // Only the last request made while disabled is kept; changeEvent applies it when the window is
    // enabled again.
    pending_focus_ = control;
  }
}

// The base handling runs first. Then, on the switch to enabled (for example, setEnabled(true) at
// the end of AcquireImages), the control saved by GiveFocus gets the focus once.
void frmVellumor::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() == QEvent::EnabledChange && isEnabled() && pending_focus_ != nullptr) {
    pending_focus_->setFocus();
    pending_focus_.clear();
  }
}

// ScanRunScope's destructor calls this on every way out of AcquireImages. A close refused by
// closeEvent during the run is requested again now that scan_run_ is false, so the second
// closeEvent goes through.
void frmVellumor::EndScanRun() {
  scan_run_ = false;
  // Queued, so that the handler that ran the scan finishes before the window goes.
  if (close_requested_) QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void frmVellumor::closeEvent(QCloseEvent* event) {
  // The device thread still writes the scan file: the closing steps wait for the end of the run.
  if (scan_run_) {
    close_requested_ = true;
    // Errors from StopScan are dropped because the close is being refused anyway and is repeated
    // by EndScanRun.
    IgnoringErrors([this] { imgScan->StopScan(); });
    // Refusing keeps the window open; the queued close comes back to this handler once the run has
    // ended.
    event->ignore();
    return;
  }
  // Every road out of the wizard passes here once; the unload is never refused.
  if (!unloaded_) {
    // The flag is set before RunClosingSteps, so any later close skips the steps and Unloaded is
    // emitted only once.
    unloaded_ = true;
    RunClosingSteps();
    emit Unloaded();
  }
  event->accept();
}

bool frmVellumor::focusNextPrevChild(bool next) {
  QWidget* from = focusWidget();
  // Qt moves the focus first; a false return means no widget took it, and that result is passed
  // on.
  if (!QDialog::focusNextPrevChild(next)) return false;
  // Tab enters the option group at the chosen answer and leaves the group from there.
  auto* option = qobject_cast<QRadioButton*>(focusWidget());
  if (option == nullptr || option->isChecked()) return true;
  QRadioButton* chosen = option == optScan ? optFax : optScan;
  if (!chosen->isChecked()) return true;
  // With No checked, Tab from Cancel lands on the unchecked Yes, so the focus moves on to No.
  // Shift+Tab from No lands on Yes again, and because it came from No, Qt is asked once more and
  // the focus reaches Cancel.
  if (from == chosen) return QDialog::focusNextPrevChild(next);
  chosen->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

bool frmVellumor::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress || (watched != optScan && watched != optFax))
    return QDialog::eventFilter(watched, event);
  const int key = static_cast<QKeyEvent*>(event)->key();
  // Other keys return false so the option button still handles them itself, for example Space.
  if (key != Qt::Key_Up && key != Qt::Key_Down && key != Qt::Key_Left && key != Qt::Key_Right)
    return false;
  // With two answers every arrow key moves the choice to the other one.
  QRadioButton* other = watched == optScan ? optFax : optScan;
  other->setFocus(Qt::OtherFocusReason);
  // click() checks the other option and emits clicked as a mouse click would, so the
  // auto-exclusive pair switches its answer.
  other->click();
  // Returning true stops the button's own arrow-key handling from running as well.
  return true;
}

// Escape and every other reject() go through Cancel's click, so the busy-pointer close wired to
// btnCancel is the way out, and QDialog does not simply hide the window.
void frmVellumor::reject() { btnCancel->click(); }

}  // namespace tamberlo
