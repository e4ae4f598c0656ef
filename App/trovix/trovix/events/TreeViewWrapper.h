// A tree view that reports double-clicks and right-button releases on its
// items.
#pragma once

#include <QModelIndex>
#include <QPoint>
#include <QTreeView>

namespace trovix {

class TreeViewWrapper final : public QTreeView {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TreeViewWrapper)

 public:
  explicit TreeViewWrapper(QWidget* parent = nullptr);

 signals:
  void DoubleClickOnIndex(QModelIndex index);
  // pos is global.
  void OnContextMenu(QPoint pos, QModelIndex index);

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
};

}  // namespace trovix
