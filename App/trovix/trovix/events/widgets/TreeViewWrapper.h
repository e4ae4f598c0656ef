// A tree view that reports double-clicks and right-button releases on its
// items, and asks for the height of kShownRows rows of one line.
#pragma once

#include <QModelIndex>
#include <QPoint>
#include <QSize>
#include <QTreeView>

namespace trovix {

class TreeViewWrapper final : public QTreeView {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TreeViewWrapper)

 public:
  // Rows of one line the view shows at its size hint: a list of events that
  // arrive by the second needs a few of them in sight.
  static constexpr int kShownRows = 8;

  explicit TreeViewWrapper(QWidget* parent = nullptr);

  // The header, kShownRows rows of one line and a horizontal scroll bar.
  QSize sizeHint() const override;
  // The height of a row whose cells hold one line of text.
  int OneLineRowHeight() const;

 signals:
  void DoubleClickOnIndex(QModelIndex index);
  // pos is global.
  void OnContextMenu(QPoint pos, QModelIndex index);

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
};

}  // namespace trovix
