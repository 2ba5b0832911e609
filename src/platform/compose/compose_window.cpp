#include "platform/compose/compose_window.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tamberlo {

ComposeWindow::ComposeWindow(QWidget* parent) : QDialog(parent) {
  setWindowTitle(tr("Compose New Fax"));
  auto* message = new QLabel(tr("The fax service's compose wizard would start here."), this);
  message->setObjectName("lblMessage");
  auto* close = new QPushButton(tr("&Close"), this);
  close->setObjectName("btnClose");
  close->setDefault(true);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(message);
  layout->addWidget(close, 0, Qt::AlignRight);
}

}  // namespace tamberlo
