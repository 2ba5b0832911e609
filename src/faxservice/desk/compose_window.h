#pragma once

#include <QStringList>
#include <QWidget>
#include <string>

class QListWidget;

namespace tamberlo::fax {

class AddressFields;

// The window that writes a new fax: a cover page with the note, then the ticked attachments;
// Send prints it to the fax queue.
class ComposeWindow : public QWidget {
  Q_OBJECT

 public:
  // `unsent` are scans the wizard could not hand over, offered for attaching.
  explicit ComposeWindow(const QStringList& unsent);

  // Adds files as ticked attachments (what the file dialog chose).
  void AttachFiles(const QStringList& files);

 signals:
  void statusWanted();

 private:
  void BuildAttachments(const QStringList& unsent);
  void Attach();
  void Send(const std::string& number);

  AddressFields* fields_;
  QListWidget* attachments_ = nullptr;
};

}  // namespace tamberlo::fax
