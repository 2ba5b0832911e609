/*
 * Makes a widget that implements ThumbRows readable by screen readers. A factory, installed once,
 * gives each such widget a list interface whose children are per-row item interfaces. Items are
 * made only when asked for, registered with Qt's registry and cached by row index in items_. Each
 * item reads the row count, selection and geometry back from the widget through RowsOf, and its
 * press action clicks the row. The announce functions act only while accessibility is active: they
 * either make a row the current one and send focus and selection events, or discard every cached
 * item and send a reorder event, because items are keyed by row and go stale once rows change.
 */
#include "platform/tiff/thumb_accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QWidget>
#include <mutex>

namespace tamberlo {
namespace {

// Cross-casts from the QObject side of a widget to its ThumbRows side; null for an object that
// does not implement ThumbRows.
ThumbRows* RowsOf(QObject* object) { return dynamic_cast<ThumbRows*>(object); }

class ThumbListAccessible;

// One thumbnail: a list item named by its page, selectable, focused when it is the current one.
class ThumbItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  ThumbItemAccessible(ThumbListAccessible* list, QWidget* widget, int row)
      : list_(list), widget_(widget), row_(row) {}

  // QPointer turns null once the widget is destroyed, and a row at or past the current count is
  // gone, so either case makes the item invalid.
  bool isValid() const override { return widget_ && row_ < RowsOf(widget_)->RowCount(); }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return widget_ ? widget_->window()->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override;
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessible::Role role() const override { return QAccessible::ListItem; }

  QString text(QAccessible::Text t) const override {
    if (t != QAccessible::Name || !isValid()) return {};
    // Row 0 of a five-row list reads "Page 1 of 5".
    return QStringLiteral("Page %1 of %2").arg(row_ + 1).arg(RowsOf(widget_)->RowCount());
  }
  void setText(QAccessible::Text, const QString&) override {}

  QAccessible::State state() const override;

  QRect rect() const override {
    if (!isValid()) return {};
    // RowRect is in the widget's coordinates; only the top-left corner is mapped to the screen,
    // and the size is kept.
    const QRect local = RowsOf(widget_)->RowRect(row_);
    return QRect(widget_->mapToGlobal(local.topLeft()), local.size());
  }

  // Only the action interface is offered; asking for any other interface gets null.
  void* interface_cast(QAccessible::InterfaceType type) override {
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                : nullptr;
  }

  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& name) override {
    if (name == pressAction() && isValid()) RowsOf(widget_)->ClickRow(row_);
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

  int Row() const { return row_; }

 private:
  ThumbListAccessible* list_;
  QPointer<QWidget> widget_;
  int row_;
};

// The column of thumbnails as a list. Its items are made on demand and kept by Qt's registry
// under a stable id until the rows change.
class ThumbListAccessible : public QAccessibleWidget {
 public:
  explicit ThumbListAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::List) {}
  // Deletes the registered items first, because each one keeps a raw pointer back to this list.
  ~ThumbListAccessible() override { Forget(); }

  int childCount() const override { return Rows()->RowCount(); }

  QAccessibleInterface* child(int index) const override {
    if (index < 0 || index >= childCount()) return nullptr;
    // child() is const, but the cache is filled on first use.
    auto& self = const_cast<ThumbListAccessible&>(*this);
    const auto found = items_.constFind(index);
    // A row asked for before returns the same registered item until Forget runs.
    if (found != items_.constEnd()) return QAccessible::accessibleInterface(*found);
    auto* item = new ThumbItemAccessible(&self, widget(), index);
    self.items_.insert(index, QAccessible::registerAccessibleInterface(item));
    return item;
  }

  int indexOfChild(const QAccessibleInterface* child) const override {
    const auto* item = dynamic_cast<const ThumbItemAccessible*>(child);
    // Checking the parent stops an item of some other list from reporting its row as an index
    // here.
    return item && item->parent() == this ? item->Row() : -1;
  }

  QAccessibleInterface* childAt(int x, int y) const override {
    // x and y are screen coordinates, while RowAt expects the widget's own.
    const int row = Rows()->RowAt(widget()->mapFromGlobal(QPoint(x, y)));
    return row < 0 ? nullptr : child(row);
  }

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    // The widget's selected set can hold several rows at once.
    s.multiSelectable = true;
    return s;
  }

  // current_ is the row last announced as selected, or -1 for none.
  bool IsCurrent(int row) const { return row == current_; }
  void SetCurrent(int row) { current_ = row; }

  // Rows came or went: the items made so far describe pages that are no more.
  void Forget() {
    // Deleting by id removes each item from Qt's registry, so the next child() call makes a fresh
    // one for the new rows.
    for (const QAccessible::Id id : std::as_const(items_))
      QAccessible::deleteAccessibleInterface(id);
    items_.clear();
    current_ = -1;
  }

 private:
  ThumbRows* Rows() const { return RowsOf(widget()); }

  QHash<int, QAccessible::Id> items_;
  int current_ = -1;
};

// Defined after ThumbListAccessible, because converting list_ to QAccessibleInterface* needs the
// complete type.
QAccessibleInterface* ThumbItemAccessible::parent() const { return list_; }

QAccessible::State ThumbItemAccessible::state() const {
  QAccessible::State s;
  if (!isValid()) {
    s.invalid = true;
    return s;
  }
  s.selectable = true;
  s.focusable = true;
  s.selected = RowsOf(widget_)->RowSelected(row_);
  // Focused only while the widget has keyboard focus and this row is the one AnnounceRowSelection
  // last made current.
  s.focused = widget_->hasFocus() && list_->IsCurrent(row_);
  if (!widget_->isVisible()) s.invisible = true;
  return s;
}

// The class name is ignored. Any object that is not a ThumbRows widget gets null, which leaves it
// to Qt's other factories.
QAccessibleInterface* ThumbListFactory(const QString&, QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  return widget && RowsOf(widget) ? new ThumbListAccessible(widget) : nullptr;
}

// The list's interface when a screen reader listens; nothing is made for nobody.
ThumbListAccessible* ListInterface(QWidget* list) {
  // With no assistive technology active this returns null, so the announce functions do nothing
  // and make no interfaces.
  if (!QAccessible::isActive()) return nullptr;
  return dynamic_cast<ThumbListAccessible*>(QAccessible::queryAccessibleInterface(list));
}

}  // namespace

void MakeThumbListAccessible(QWidget* list) {
  static std::once_flag once;
  // The factory is global, so it is installed only once, however many lists are made.
  std::call_once(once, [] { QAccessible::installFactory(ThumbListFactory); });
  // While its base was being made the widget was a plain scroll area, and Qt may have made
  // and kept its interface for that: drop it, so that the list is made in its place.
  QAccessibleInterface* made = QAccessible::queryAccessibleInterface(list);
  if (made && !dynamic_cast<ThumbListAccessible*>(made)) {
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
  }
}

void AnnounceRowSelection(QWidget* list, int row) {
  ThumbListAccessible* iface = ListInterface(list);
  if (!iface) return;
  QAccessibleInterface* item = iface->child(row);
  if (!item) return;
  // RowsOf is not null here, because the factory made a list interface only for a ThumbRows
  // widget.
  if (RowsOf(list)->RowSelected(row)) {
    // A deselected row leaves current_ unchanged; only selecting a row moves focus to it.
    iface->SetCurrent(row);
    if (list->hasFocus()) {
      QAccessibleEvent focus(item, QAccessible::Focus);
      QAccessible::updateAccessibility(&focus);
    }
  }
  // The selection event goes out whether the row was selected or deselected.
  QAccessibleEvent selection(item, QAccessible::Selection);
  QAccessible::updateAccessibility(&selection);
}

void AnnounceRowsChanged(QWidget* list) {
  ThumbListAccessible* iface = ListInterface(list);
  if (!iface) return;
  // Stale items are dropped before the reorder event, so a reader that queries again gets items
  // for the new rows.
  iface->Forget();
  QAccessibleEvent reorder(list, QAccessible::ObjectReorder);
  QAccessible::updateAccessibility(&reorder);
}

}  // namespace tamberlo
