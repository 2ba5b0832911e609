#pragma once

#include <QString>

#include "components/imaging_components.h"
#include "components/print_job.h"

namespace tamberlo {

// Counts the pages of the scan file and prints them through the print job it is made with.
// Every count reads the file as it is now.
class TiffEditComponent : public EditComponent {
 public:
  explicit TiffEditComponent(PrintJob printJob) : print_(std::move(printJob)) {}

  QString Image() override { return image_; }
  void SetImage(const QString& path) override { image_ = path; }
  qint32 PageCount() override;  // raises kFileNotFound while no file is named
  void PrintImage(qint16 startPage, qint32 endPage, qint16 outputFormat, bool annotations,
                  const QString& deviceName, const QString& driverName,
                  const QString& portName) override;

 private:
  PrintJob print_;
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
