#include "faxservice/desk/address_fields.h"

#include <QCompleter>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/component_error.h"
#include "faxservice/desk/attempt.h"
#include "faxservice/desk/recipients.h"
#include "faxservice/number/fax_number.h"

namespace tamberlo::fax {
namespace {

std::string Text(const QLineEdit* field) { return field->text().trimmed().toStdString(); }

}  // namespace

QLabel* WrappingLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  return label;
}

AddressFields::AddressFields(QWidget* window) : QObject(window) {
  column_ = new QVBoxLayout(window);
  auto* form = new QFormLayout;
  form->setRowWrapPolicy(QFormLayout::WrapLongRows);
  recipient_ = new QLineEdit(window);
  recipient_->setObjectName("recipient");
  recipient_->setAccessibleName("Recipient name");
  recipient_->setMaxLength(80);
  auto* recipientLabel = new QLabel(tr("&Recipient name:"), window);
  recipientLabel->setBuddy(recipient_);
  form->addRow(recipientLabel, recipient_);

  number_ = new QLineEdit(window);
  number_->setObjectName("number");
  number_->setAccessibleName("Fax number");
  number_->setMaxLength(80);
  // The label has no name of its own: its text, the reason, is what assistive technology reads.
  numberProblem_ = WrappingLabel(QString(), window);
  numberProblem_->setObjectName("numberProblem");
  auto* numberLabel = new QLabel(tr("Fax &number:"), window);
  numberLabel->setBuddy(number_);
  auto* numberBox = new QVBoxLayout;
  numberBox->addWidget(number_);
  numberBox->addWidget(numberProblem_);
  form->addRow(numberLabel, numberBox);

  OfferRecipients(number_);
  OfferRecipients(recipient_);

  note_ = new QPlainTextEdit(window);
  note_->setObjectName("note");
  note_->setAccessibleName("Cover note");
  note_->setTabChangesFocus(true);
  auto* noteLabel = new QLabel(tr("C&over note:"), window);
  noteLabel->setBuddy(note_);
  form->addRow(noteLabel, note_);

  top_ = new QHBoxLayout;
  top_->addLayout(form, 1);
  column_->addLayout(top_, 1);

  problem_ = WrappingLabel(QString(), window);
  problem_->setObjectName("problem");
  column_->addWidget(problem_);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  send_ = new QPushButton(tr("&Send"), window);
  send_->setObjectName("send");
  send_->setDefault(true);
  cancel_ = new QPushButton(tr("Cancel &fax"), window);
  cancel_->setObjectName("cancelFax");
  buttons->addWidget(send_);
  buttons->addWidget(cancel_);
  column_->addLayout(buttons);

  connect(number_, &QLineEdit::textChanged, this, &AddressFields::CheckNumber);
  // Typed into, or Return pressed in it (Send is greyed then): from now on the reason shows.
  connect(number_, &QLineEdit::textEdited, this, [this] { numberTouched_ = true; });
  connect(number_, &QLineEdit::returnPressed, this, [this] {
    numberTouched_ = true;
    CheckNumber();
  });
  connect(send_, &QPushButton::clicked, this, &AddressFields::Send);
  connect(cancel_, &QPushButton::clicked, this, &AddressFields::cancelPressed);
  CheckNumber();
  window->resize(kWindowSize);
}

QString AddressFields::RecipientText() const { return recipient_->text(); }

std::string AddressFields::Recipient() const { return Text(recipient_); }

QString AddressFields::Note() const { return note_->toPlainText().trimmed(); }

void AddressFields::Report(const QString& problem) { problem_->setText(problem); }

void AddressFields::SetWaiting(bool waiting) {
  waiting_ = waiting;
  cancel_->setEnabled(!waiting);
  CheckNumber();
}

void AddressFields::RememberRecipient(const std::string& number) {
  Recipients().Remember(recipient_->text(), QString::fromStdString(number));
}

// The last recipients, offered as the person types into `field` (the name or the number):
// choosing one fills both.
void AddressFields::OfferRecipients(QLineEdit* field) {
  auto* completer = new QCompleter(Recipients().Entries(), field);
  completer->setFilterMode(Qt::MatchContains);
  completer->setCaseSensitivity(Qt::CaseInsensitive);
  field->setCompleter(completer);
  // The completer writes the whole entry into the field first; split it afterwards.
  connect(
      completer, qOverload<const QString&>(&QCompleter::activated), this,
      [this, field](const QString& entry) {
        const QString name = Recipients::NameOf(entry);
        number_->setText(Recipients::NumberOf(entry));
        if (field == recipient_ || recipient_->text().isEmpty()) recipient_->setText(name);
      },
      Qt::QueuedConnection);
}

// Send is greyed while the number breaks the rules; the reason shows beneath the field and is
// the field's description for assistive technology, except that an empty field the person has
// not touched yet is no mistake to point at.
void AddressFields::CheckNumber() {
  QString reason;
  const bool valid =
      Attempt([&] { CheckFaxNumber(Text(number_)); }, [&](const QString& why) { reason = why; });
  if (!numberTouched_ && Text(number_).empty()) reason.clear();
  numberProblem_->setText(reason);
  numberProblem_->setVisible(!reason.isEmpty());
  number_->setAccessibleDescription(reason);
  send_->setEnabled(valid && !waiting_);
}

void AddressFields::Send() {
  numberTouched_ = true;
  CheckNumber();
  std::string number;
  if (IgnoringErrors([&] { number = CheckFaxNumber(Text(number_)); })) emit sendPressed(number);
}

}  // namespace tamberlo::fax
