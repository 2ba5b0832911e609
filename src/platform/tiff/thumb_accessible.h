#pragma once

#include <QRect>

class QWidget;

namespace tamberlo {

// What a screen reader needs of a column of page thumbnails. The widget that shows them
// implements it; its accessible interface (a list of "Page N of M" items) reads it.
class ThumbRows {
 public:
  virtual int RowCount() const = 0;
  virtual bool RowSelected(int row) const = 0;
  virtual QRect RowRect(int row) const = 0;   // in the widget's own coordinates
  virtual int RowAt(QPoint point) const = 0;  // the row whose RowRect holds point, or -1
  virtual void ClickRow(int row) = 0;         // as a click on the thumbnail does

 protected:
  ~ThumbRows() = default;
};

// Makes a widget that is also ThumbRows accessible as a list of its rows; call it first thing
// in the widget's constructor, before anything there tells Qt's accessibility about it.
void MakeThumbListAccessible(QWidget* list);

// Tell assistive technology that a row's selected state changed (the row becomes the focused
// item when it was selected), or that rows came or went.
void AnnounceRowSelection(QWidget* list, int row);
void AnnounceRowsChanged(QWidget* list);

}  // namespace tamberlo
