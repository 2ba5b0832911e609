#pragma once

#include <QString>

#include "components/imaging_components.h"

namespace tamberlo {

// Counts and prints the pages of the scan file. Every count reads the file as it is now.
// No Q_OBJECT here or below: these add no signals, and without one only programs that make an
// edit component need edit_print.cpp and the print job behind it.
class TiffEditComponent : public EditComponent {
 public:
  using EditComponent::EditComponent;

  QString Image() override { return image_; }
  void SetImage(const QString& path) override { image_ = path; }
  qint32 PageCount() override;  // raises kFileNotFound while no file is named
  void PrintImage(qint16 startPage, qint32 endPage, qint16 outputFormat, bool annotations,
                  const QString& deviceName, const QString& driverName,
                  const QString& portName) override;

 private:
  QString image_;
};

// Deletes runs of pages from the scan file.
class TiffAdminComponent : public AdminComponent {
 public:
  using AdminComponent::AdminComponent;

  void SetImage(const QString& path) override { image_ = path; }
  // Raises kInvalidPropertyValue for a run outside the document.
  void DeletePages(qint32 first, qint32 count) override;

 private:
  QString image_;
};

}  // namespace tamberlo
