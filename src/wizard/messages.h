#pragma once

#include <QString>
#include <memory>

class QMessageBox;

namespace tamberlo {

// The line break inside the program's label and message texts.
inline const QString kLineBreak = QStringLiteral("\r\n");

inline constexpr qint16 TipPlain = 0;
inline constexpr qint16 TipHint = 1;
inline constexpr qint16 TipBig = 2;

void ShowTip(const QString& text, qint16 kind = TipPlain);
// Shows the fatal message, then closes the window.
void ReportSystemError(const QString& text);
// Shows a message about the scanner or its software; the wizard stays where it was.
void ReportConfigurationError(const QString& text);

enum class MessageIcon { Exclamation, Stop };

// The one road by which the program's message boxes reach the user. Texts break lines with
// CR LF. Tests put a recorder in its place.
class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // Modal: returns when the user has pressed OK.
  virtual void ShowMessage(const QString& title, const QString& text, MessageIcon icon) = 0;
};

void SetMessageBoxes(std::unique_ptr<MessageBoxes> boxes);

// The message box as the program shows it, over the wizard window.
std::unique_ptr<QMessageBox> MakeMessageBox(const QString& title, const QString& text,
                                            MessageIcon icon);

}  // namespace tamberlo
