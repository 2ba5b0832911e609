#pragma once

#include <QString>
#include <memory>

#include "components/imaging_components.h"

namespace tamberlo {

class ThumbList;

// One column of page thumbnails of the scan file, each with its page number; selected ones are
// framed. Pages are decoded when they come into view (or are about to), never all up front.
class ThumbView : public ThumbComponent {
  Q_OBJECT
 public:
  explicit ThumbView(QWidget* parent = nullptr);

  QString Image() override;
  void SetImage(const QString& path) override;
  qint32 FirstSelectedThumb() override;
  // Raises kInvalidPropertyValue for a thumbnail that does not exist.
  void SetThumbSelected(qint32 thumb, bool selected) override;
  void DeleteThumbs(qint32 first, qint32 count) override;

  qint32 ThumbCount() const;
  qint32 DecodedThumbCount() const;  // thumbnails decoded and held right now

 private:
  ThumbList* list_;
};

std::unique_ptr<ThumbComponent> MakeTiffThumbComponent();

}  // namespace tamberlo
