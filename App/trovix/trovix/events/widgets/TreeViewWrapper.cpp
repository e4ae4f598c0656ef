/*
 * Sizes the view from style metrics instead of its contents, and turns right-button releases and
 * double-clicks that hit an item into signals before the base class handles the event.
 */
#include "events/widgets/TreeViewWrapper.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionViewItem>

namespace trovix {

TreeViewWrapper::TreeViewWrapper(QWidget* parent) : QTreeView(parent) {}

QSize TreeViewWrapper::sizeHint() const {
  QSize hint = QTreeView::sizeHint();
  // Adds up what surrounds and fills the rows: with a 24 pixel header, 18 pixel rows, a 17 pixel
  // scroll bar and a frame of 1, that is 24 + 8 * 18 + 17 + 2 = 187.
  hint.setHeight(header()->sizeHint().height() + kShownRows * OneLineRowHeight() +
                 horizontalScrollBar()->sizeHint().height() + 2 * frameWidth());
  return hint;
}

int TreeViewWrapper::OneLineRowHeight() const {
  QStyleOptionViewItem option = viewOptions();
  option.features |= QStyleOptionViewItem::HasDisplay;
  option.text = QStringLiteral("Xg");
  return style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), this).height();
}

void TreeViewWrapper::mouseReleaseEvent(QMouseEvent* event) {
  const QModelIndex index = indexAt(event->pos());
  // A release over empty space gives an invalid index and no signal, yet the base class still gets
  // the event.
  if (index.isValid() && event->button() == Qt::RightButton) emit OnContextMenu(event->globalPos(), index);
  QTreeView::mouseReleaseEvent(event);
}

void TreeViewWrapper::mouseDoubleClickEvent(QMouseEvent* event) {
  const QModelIndex index = indexAt(event->pos());
  if (index.isValid()) emit DoubleClickOnIndex(index);
  QTreeView::mouseDoubleClickEvent(event);
}

}  // namespace trovix
