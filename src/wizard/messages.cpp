/*
 * Routes the program's message boxes through one replaceable MessageBoxes object and lays out the
 * tip area of the wizard window. Boxes() holds a process-wide instance, a Qt message box by
 * default, which SetMessageBoxes swaps for another. The Report functions add a closing sentence to
 * their text and show it through that instance. MakeMessageBox turns the CR LF breaks into
 * newlines and parents the box on the wizard window, so the window must exist before any message
 * is shown.
 */
#include "wizard/messages.h"

#include <QLabel>
#include <QMessageBox>

#include "wizard/event_guard.h"
#include "wizard/program.h"

namespace tamberlo {
namespace {

class QtMessageBoxes final : public MessageBoxes {
 public:
  void ShowMessage(const QString& title, const QString& text, MessageIcon icon) override {
    MakeMessageBox(title, text, icon)->exec();
  }
};

// A function-local static, so the default is built on first use; SetMessageBoxes replaces it,
// destroying the one held before.
std::unique_ptr<MessageBoxes>& Boxes() {
  static std::unique_ptr<MessageBoxes> boxes = std::make_unique<QtMessageBoxes>();
  return boxes;
}

// Two breaks leave an empty line between text and sentence: "A" and "B" give "A\r\n\r\nB".
QString WithClosingSentence(const QString& text, const QString& sentence) {
  return text + kLineBreak + kLineBreak + sentence;
}

}  // namespace

void SetMessageBoxes(std::unique_ptr<MessageBoxes> boxes) { Boxes() = std::move(boxes); }

std::unique_ptr<QMessageBox> MakeMessageBox(const QString& title, const QString& text,
                                            MessageIcon icon) {
  // Stop maps to Critical and every other icon to Warning.
  auto box = std::make_unique<QMessageBox>(
      icon == MessageIcon::Stop ? QMessageBox::Critical : QMessageBox::Warning, title,
      QString(text).replace(kLineBreak, QStringLiteral("\n")), QMessageBox::Ok, &Wizard());
  // Plain text, so markup-like characters in a message show as typed.
  box->setTextFormat(Qt::PlainText);
  return box;
}

// An empty text hides the whole tip area. TipBig shows the text only in the big label; other kinds
// show it in the small label under a "Tip:" heading, or "Hint:" for TipHint. Both text labels
// always receive the text.
void ShowTip(const QString& text, qint16 kind) {
  frmVellumor& w = Wizard();
  w.lblTip->setText(kind == TipHint ? QStringLiteral("Hint:") : QStringLiteral("Tip:"));
  w.lblTipText->setText(text);
  w.lblBigTipText->setText(text);
  const bool shown = !text.isEmpty();
  w.imgTip->setVisible(shown);
  w.lblTip->setVisible(shown && kind != TipBig);
  w.lblTipText->setVisible(shown && kind != TipBig);
  w.lblBigTipText->setVisible(shown && kind == TipBig);
}

void ReportSystemError(const QString& text) {
  Boxes()->ShowMessage(QStringLiteral("Tamberlo: System Error"),
                       WithClosingSentence(text, QStringLiteral("The Tamberlo will now close.")),
                       MessageIcon::Exclamation);
  // The close comes after the modal box returns, so the message is read before the window goes.
  Wizard().close();
}

void ReportConfigurationError(const QString& text) {
  Boxes()->ShowMessage(
      QStringLiteral("Tamberlo: Configuration Error"),
      WithClosingSentence(
          text, QStringLiteral("Please check your software installation and configuration.")),
      MessageIcon::Stop);
}

void ReportUnhandledError(int number) {
  ReportConfigurationError(QStringLiteral("The imaging components reported error %1.").arg(number));
  // A scan run re-enables the window itself when it ends; its buttons must not work before.
  if (!Wizard().ScanRunInProgress()) Wizard().setEnabled(true);
}

}  // namespace tamberlo
