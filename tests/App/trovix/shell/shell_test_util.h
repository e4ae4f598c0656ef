// What the tests of the main window and its parts share: ways to read its
// menus, tool bar and icons.
#pragma once

#include <QAction>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QStringList>
#include <QWidget>

namespace shell_test {

// The entries of a menu or tool bar: texts as they stand, "" for a separator.
inline QStringList Entries(const QList<QAction*>& actions) {
  QStringList entries;
  for (QAction* action : actions) entries << (action->isSeparator() ? QString() : action->text());
  return entries;
}

inline QAction* FindAction(const QWidget& window, const QString& text) {
  for (QAction* action : window.findChildren<QAction*>()) {
    if (action->text() == text) return action;
  }
  return nullptr;
}

// The image of an icon at the size the menus and the status bar show it.
inline QImage IconImage(const QIcon& icon) { return icon.pixmap(16, 16).toImage(); }

}  // namespace shell_test
