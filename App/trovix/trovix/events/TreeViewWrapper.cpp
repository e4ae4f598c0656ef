#include "events/TreeViewWrapper.h"

#include <QMouseEvent>

namespace trovix {

TreeViewWrapper::TreeViewWrapper(QWidget* parent) : QTreeView(parent) {}

void TreeViewWrapper::mouseReleaseEvent(QMouseEvent* event) {
  const QModelIndex index = indexAt(event->pos());
  if (index.isValid() && event->button() == Qt::RightButton) emit OnContextMenu(event->globalPos(), index);
  QTreeView::mouseReleaseEvent(event);
}

void TreeViewWrapper::mouseDoubleClickEvent(QMouseEvent* event) {
  const QModelIndex index = indexAt(event->pos());
  if (index.isValid()) emit DoubleClickOnIndex(index);
  QTreeView::mouseDoubleClickEvent(event);
}

}  // namespace trovix
