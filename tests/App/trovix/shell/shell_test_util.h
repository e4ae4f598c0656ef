// What the tests of the main window and its parts share: ways to read its
// menus, tool bar and icons, and a setup wizard run that removes an archive.
#pragma once

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QIcon>
#include <QImage>
#include <QItemSelectionModel>
#include <QList>
#include <QPushButton>
#include <QStringList>
#include <QTableView>
#include <QWidget>

#include <functional>
#include <utility>
#include <vector>

#include "modal_answerer.h"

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

// The answers, in order, to a setup wizard whose archive page's manager
// removes the archive of its second row, asking to delete its folder; `end`
// then closes the wizard (accept() finishes it).
inline std::vector<test_support::ModalAnswer> RemoveAnArchiveWithItsFolderInTheWizard(
    std::function<void(QDialog* wizard)> end) {
  using test_support::ModalAnswer;
  return {
      ModalAnswer::Call([end = std::move(end)](QDialog* wizard) {
        wizard->findChild<QPushButton*>(QStringLiteral("pbAdvancedArchive"))->click();
        end(wizard);
      }),
      ModalAnswer::Call([](QDialog* manager) {
        auto* table = manager->findChild<QTableView*>();
        table->selectionModel()->setCurrentIndex(table->model()->index(1, 0),
                                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        manager->findChild<QPushButton*>(QStringLiteral("pbDelete"))->click();
        manager->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
      }),
      ModalAnswer::Call([](QDialog* question) {
        question->findChild<QCheckBox*>(QStringLiteral("removeCheckBox"))->setChecked(true);
        question->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Yes)->click();
      }),
  };
}

}  // namespace shell_test
