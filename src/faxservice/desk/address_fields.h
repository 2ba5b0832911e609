#pragma once

#include <QObject>
#include <QSize>
#include <QString>
#include <string>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace tamberlo::fax {

// What every window that addresses a fax asks: the recipient's name and number (the last
// recipients offered as the person types), the cover note, a line for what went wrong, and
// Send and Cancel fax. Send is greyed while the number breaks the rules; the reason shows
// beneath the field. Lays itself out in the window it is made for, which owns it.
class AddressFields : public QObject {
  Q_OBJECT

 public:
  // The size the addressing windows open at.
  static constexpr QSize kWindowSize{620, 480};

  explicit AddressFields(QWidget* window);

  // The row that holds the fields; a window may put its own beside them.
  QHBoxLayout* Top() const { return top_; }
  // The window's column: the top row, the problem line, the buttons.
  QVBoxLayout* Column() const { return column_; }

  // The recipient's name as typed, and trimmed.
  QString RecipientText() const;
  std::string Recipient() const;
  QString Note() const;

  void Report(const QString& problem);
  // While the window's request is out, Send and Cancel fax are greyed: a second press would
  // ask cupsd twice.
  void SetWaiting(bool waiting);
  // The recipient goes first in the list offered next time.
  void RememberRecipient(const std::string& number);

 signals:
  // Send was pressed with a number that keeps the rules: the number as it is dialled.
  void sendPressed(const std::string& number);
  void cancelPressed();

 private:
  void OfferRecipients(QLineEdit* field);
  void CheckNumber();
  void Send();

  QVBoxLayout* column_ = nullptr;
  QHBoxLayout* top_ = nullptr;
  bool numberTouched_ = false;  // typed into, or Send tried
  bool waiting_ = false;
  QLineEdit* recipient_ = nullptr;
  QLineEdit* number_ = nullptr;
  QLabel* numberProblem_ = nullptr;
  QPlainTextEdit* note_ = nullptr;
  QLabel* problem_ = nullptr;
  QPushButton* send_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

// A label that wraps its text.
QLabel* WrappingLabel(const QString& text, QWidget* parent);

}  // namespace tamberlo::fax
