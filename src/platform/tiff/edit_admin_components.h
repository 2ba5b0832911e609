#pragma once

#include <QString>
#include <memory>
#include <optional>

#include "components/imaging_components.h"
#include "components/print_job.h"
#include "platform/tiff/scan_file.h"

namespace tamberlo {

// Counts the pages of the scan file and prints them through the print job it is made with.
// Every count is that of the file as it is now; it is read again only when the file may have
// changed since the last count, as counting reads every page's directory.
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
  struct Count {
    QString path;
    scanfile::FileState state;
    qint32 pages = 0;
  };

  PrintJob print_;
  QString image_;
  std::optional<Count> counted_;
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

std::unique_ptr<EditComponent> MakeTiffEditComponent(PrintJob printJob);
std::unique_ptr<AdminComponent> MakeTiffAdminComponent();

}  // namespace tamberlo
