/*
 * Answers the modal dialogs and popup menus of the code under test, so that calls blocking in
 * exec() return without a user. An application-wide event filter notices a watched window as it is
 * shown and posts a zero timer, whose handler then runs from the window's own event loop. The
 * handler takes the next queued answer, or for a dialog the default one, and records what the
 * window showed. Answers are used in the order queued, so they must be in place before the window
 * opens. An unanswered window or a leftover answer fails the test.
 */
#include "modal_answerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace test_support {

namespace {

// Gives a label as the user sees it: "Save && &Quit" becomes "Save & Quit". Double ampersands are
// parked as a control character first, or the removal of single ones would take them too.
QString WithoutMnemonic(QString text) {
  // "&&" stands for a literal ampersand; a single one marks the mnemonic.
  text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
  text.remove(QLatin1Char('&'));
  text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
  return text;
}

QMessageBox::ButtonRole RoleOf(QDialog* dialog, QAbstractButton* button) {
  if (auto* box = qobject_cast<QMessageBox*>(dialog)) return box->buttonRole(button);
  for (auto* buttons : dialog->findChildren<QDialogButtonBox*>()) {
    const auto role = buttons->buttonRole(button);
    // A button box gives InvalidRole for a button it does not own, so the search moves on to the
    // next box. The cast relies on Qt giving the roles the same values in both classes.
    if (role != QDialogButtonBox::InvalidRole) return static_cast<QMessageBox::ButtonRole>(role);
  }
  return QMessageBox::InvalidRole;
}

QList<QAbstractButton*> ButtonsOf(QDialog* dialog) {
  if (auto* box = qobject_cast<QMessageBox*>(dialog)) return box->buttons();
  QList<QAbstractButton*> result;
  for (auto* buttons : dialog->findChildren<QDialogButtonBox*>()) result += buttons->buttons();
  // Dialogs built without a button box offer their plain push buttons. RoleOf finds no role for
  // these, so they are best answered by text.
  if (result.isEmpty()) {
    for (auto* button : dialog->findChildren<QPushButton*>()) result += button;
  }
  return result;
}

// Copies the menu, submenus included, into plain values that stay valid after the menu is
// destroyed. Separators keep an empty text.
std::vector<ObservedMenuEntry> EntriesOf(const QMenu* menu) {
  std::vector<ObservedMenuEntry> entries;
  for (const QAction* action : menu->actions()) {
    ObservedMenuEntry entry;
    entry.separator = action->isSeparator();
    if (!entry.separator) entry.text = WithoutMnemonic(action->text());
    entry.enabled = action->isEnabled();
    entry.checkable = action->isCheckable();
    entry.checked = action->isChecked();
    if (action->menu() != nullptr) entry.submenu = EntriesOf(action->menu());
    entries.push_back(entry);
  }
  return entries;
}

// Returns the first match in this menu only, without looking into submenus. It may be disabled;
// the caller has to check.
QAction* ActionByText(const QMenu* menu, const QString& text) {
  for (QAction* action : menu->actions()) {
    if (!action->isSeparator() && WithoutMnemonic(action->text()) == text) return action;
  }
  return nullptr;
}

// A menu that code runs itself; submenus open from their menu.
bool IsWatchedMenu(QObject* object) {
  auto* menu = qobject_cast<QMenu*>(object);
  return menu != nullptr && menu->isWindow() && qobject_cast<QMenu*>(menu->parentWidget()) == nullptr;
}

// Only modal top-level dialogs count, so a modeless dialog or one embedded in another widget uses
// up no answer.
bool IsWatched(QObject* object) {
  auto* dialog = qobject_cast<QDialog*>(object);
  return dialog != nullptr && dialog->isWindow() && dialog->isModal();
}

}  // namespace

ModalAnswer ModalAnswer::ByRole(QMessageBox::ButtonRole role) {
  ModalAnswer a;
  a.kind_ = Kind_t::kRole;
  a.role_ = role;
  return a;
}

ModalAnswer ModalAnswer::ByText(const QString& text) {
  ModalAnswer a;
  a.kind_ = Kind_t::kText;
  // Stripped here as the button labels are when compared, so a test may write the text with or
  // without its mnemonic.
  a.text_ = WithoutMnemonic(text);
  return a;
}

ModalAnswer ModalAnswer::ByStandardButton(QMessageBox::StandardButton button) {
  ModalAnswer a;
  a.kind_ = Kind_t::kStandardButton;
  a.standardButton_ = button;
  return a;
}

ModalAnswer ModalAnswer::Accept() {
  ModalAnswer a;
  a.kind_ = Kind_t::kAccept;
  return a;
}

ModalAnswer ModalAnswer::Reject() { return ModalAnswer(); }

ModalAnswer ModalAnswer::Call(std::function<void(QDialog*)> callback) {
  ModalAnswer a;
  a.kind_ = Kind_t::kCallback;
  a.callback_ = std::move(callback);
  return a;
}

ModalAnswer ModalAnswer::LeaveOpen() {
  ModalAnswer a;
  a.kind_ = Kind_t::kLeaveOpen;
  return a;
}

ModalAnswer ModalAnswer::ChooseFile(const QString& path) {
  return Call([path](QDialog* dialog) {
    auto* files = qobject_cast<QFileDialog*>(dialog);
    if (files == nullptr) {
      dialog->reject();
      return;
    }
    const QFileInfo chosen(path);
    // The path is split because the dialog takes folder and name apart: "/tmp/a/clip.mp4" gives
    // "/tmp/a" and "clip.mp4".
    files->setDirectory(chosen.absolutePath());
    files->selectFile(chosen.fileName());
    QMetaObject::invokeMethod(files, "accept");  // protected in QFileDialog
  });
}

ModalAnswerer::ModalAnswerer(QObject* parent) : QObject(parent) {
  Q_ASSERT(qApp != nullptr);
  // A filter on the application sees the events of objects in its thread, so dialogs need not be
  // known beforehand. The application object must therefore exist first.
  qApp->installEventFilter(this);
}

ModalAnswerer::~ModalAnswerer() {
  // The application may already be gone when a test object is destroyed late.
  if (qApp) qApp->removeEventFilter(this);
  if (!answers_.empty() || !menuAnswers_.empty()) {
    const auto left = static_cast<qulonglong>(answers_.size() + menuAnswers_.size());
    const QByteArray message =
        QByteArray::number(left) + " queued answer(s) left unused: an expected dialog never came";
    // Reported as a test failure rather than thrown, since a destructor must not let an exception
    // out. Dialog and menu answers are counted together.
    QTest::qVerify(false, "every queued answer used", message.constData(), __FILE__, __LINE__);
  }
}

QStringList ObservedMenu::Texts() const {
  QStringList texts;
  for (const ObservedMenuEntry& entry : entries) texts << (entry.separator ? QStringLiteral("-") : entry.text);
  return texts;
}

// Checks a whole level before going into its submenus, using a list of levels still to visit
// instead of recursion. The pointer refers into this object's entries and is valid only as long as
// they are.
const ObservedMenuEntry* ObservedMenu::Find(const QString& text) const {
  std::vector<const std::vector<ObservedMenuEntry>*> levels{&entries};
  while (!levels.empty()) {
    const auto* level = levels.back();
    levels.pop_back();
    for (const ObservedMenuEntry& entry : *level) {
      if (!entry.separator && entry.text == text) return &entry;
      if (!entry.submenu.empty()) levels.push_back(&entry.submenu);
    }
  }
  return nullptr;
}

void ModalAnswerer::Enqueue(const ModalAnswer& answer) { answers_.push_back(answer); }

void ModalAnswerer::EnqueueMenu(const QStringList& path) { menuAnswers_.push_back(path); }

void ModalAnswerer::SetDefaultAnswer(const ModalAnswer& answer) { defaultAnswer_ = answer; }

// Drops queued answers and records but keeps the default answer.
void ModalAnswerer::Clear() {
  answers_.clear();
  seen_.clear();
  menuAnswers_.clear();
  seenMenus_.clear();
}

// The count is a total since construction or the last Clear(), not a number of new dialogs: after
// two were seen, waiting for one more takes a count of 3. Menus do not count.
bool ModalAnswerer::WaitForDialogs(int count, int timeoutMs) {
  if (static_cast<int>(seen_.size()) >= count) return true;
  QEventLoop loop;
  QTimer timer;
  timer.setSingleShot(true);
  connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
  // The loop is the connection's context object, so the connection ends with it and the lambda
  // cannot run later with dangling references.
  connect(this, &ModalAnswerer::Answered, &loop, [&] {
    if (static_cast<int>(seen_.size()) >= count) loop.quit();
  });
  timer.start(timeoutMs);
  loop.exec();
  // Counted again, because the loop also ends on the timeout.
  return static_cast<int>(seen_.size()) >= count;
}

bool ModalAnswerer::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Show && IsWatched(watched)) {
    auto* shown = static_cast<QDialog*>(watched);
    // Looks only at the front of the queue; a default answer of this kind is dealt with in
    // Handle().
    if (!answers_.empty() && answers_.front().kind() == ModalAnswer::Kind_t::kLeaveOpen &&
        qobject_cast<QMessageBox*>(shown) == nullptr) {
      // Taken now: the dialog may close itself before its loop would answer.
      answers_.pop_front();
      ObservedDialog observed = Observe(shown);
      observed.answered = true;
      Record(observed, true);
      return QObject::eventFilter(watched, event);
    }
    // Answer from the dialog's own event loop, once it runs; closing a dialog
    // inside its show event would leave exec() waiting.
    QPointer<QDialog> dialog(shown);
    // The guarded pointer turns null if the dialog is destroyed before the timer fires.
    QTimer::singleShot(0, this, [this, dialog] { Handle(dialog); });
  } else if (event->type() == QEvent::Show && IsWatchedMenu(watched)) {
    QPointer<QMenu> menu(static_cast<QMenu*>(watched));
    QTimer::singleShot(0, this, [this, menu] { HandleMenu(menu); });
  }
  return QObject::eventFilter(watched, event);
}

// Copies what the dialog shows into plain values, so the record outlives it. The button texts and
// roles run in parallel, one pair per button.
ObservedDialog ModalAnswerer::Observe(QDialog* dialog) const {
  ObservedDialog observed;
  observed.className = QString::fromLatin1(dialog->metaObject()->className());
  observed.objectName = dialog->objectName();
  observed.title = dialog->windowTitle();
  if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
    observed.text = box->text();
    observed.informativeText = box->informativeText();
    observed.icon = box->icon();
    observed.textFormat = box->textFormat();
    if (box->defaultButton()) observed.defaultButtonText = WithoutMnemonic(box->defaultButton()->text());
  }
  if (auto* files = qobject_cast<QFileDialog*>(dialog)) {
    observed.fileDirectory = files->directory().absolutePath();
    observed.directoriesOnly =
        files->fileMode() == QFileDialog::Directory && files->testOption(QFileDialog::ShowDirsOnly);
  }
  for (auto* button : ButtonsOf(dialog)) {
    observed.buttonTexts << WithoutMnemonic(button->text());
    observed.buttonRoles.push_back(RoleOf(dialog, button));
  }
  return observed;
}

void ModalAnswerer::Record(const ObservedDialog& observed, bool hadAnswer) {
  seen_.push_back(observed);
  if (!observed.answered) {
    const QByteArray message = (hadAnswer ? QByteArray("the answer's button is missing in the dialog \"")
                                          : QByteArray("nobody answered the dialog \"")) +
                               observed.title.toUtf8() + "\" " + observed.text.toUtf8();
    QTest::qVerify(false, "dialog answered", message.constData(), __FILE__, __LINE__);
  }
  // Sent after the record is stored, so WaitForDialogs() already counts it. The argument is the
  // record's index, 0 for the first dialog.
  emit Answered(static_cast<int>(seen_.size()) - 1);
}

void ModalAnswerer::Handle(QPointer<QDialog> dialog) {
  // A dialog that closed itself in the meantime leaves no record, and its queued answer stays for
  // the next one.
  if (!dialog || !dialog->isVisible()) return;
  // Observed before answering, because the answer may change or destroy the dialog.
  ObservedDialog observed = Observe(dialog);
  std::optional<ModalAnswer> answer = defaultAnswer_;
  // A queued answer goes before the default and is used up; the default stays for later dialogs.
  if (!answers_.empty()) {
    answer = answers_.front();
    answers_.pop_front();
  }
  if (answer) Answer(dialog, *answer, &observed);
  const bool leftOpen = answer && answer->kind() == ModalAnswer::Kind_t::kLeaveOpen && observed.answered;
  // Closes a dialog that the answer left open, such as one whose callback did nothing, or its
  // exec() would never return. The pointer is tested again since the answer may have deleted the
  // dialog.
  if (dialog && dialog->isVisible() && !leftOpen) dialog->reject();
  Record(observed, answer.has_value());
}

void ModalAnswerer::HandleMenu(QPointer<QMenu> menu) {
  if (!menu || !menu->isVisible()) return;
  ObservedMenu observed;
  observed.entries = EntriesOf(menu);
  const bool hasAnswer = !menuAnswers_.empty();
  QStringList path;
  if (hasAnswer) {
    path = menuAnswers_.front();
    menuAnswers_.pop_front();
  }
  // Walks down the submenus to the entry and activates it as a key press
  // would, so QMenu::exec returns it.
  QMenu* level = menu;
  QAction* target = nullptr;
  // For the path "Export", "PNG" the first round finds "Export" and moves level to its submenu;
  // the second finds "PNG" there and leaves level alone, as the key press must go to the menu
  // holding the entry.
  for (int i = 0; i < path.size() && level != nullptr; ++i) {
    target = ActionByText(level, WithoutMnemonic(path[i]));
    if (target == nullptr || !target->isEnabled()) {
      target = nullptr;
      break;
    }
    level->setActiveAction(target);
    if (i + 1 < path.size()) level = target->menu();
  }
  observed.answered = hasAnswer && (path.isEmpty() || target != nullptr);
  if (target != nullptr && level != nullptr) {
    observed.chosen = path.join(QLatin1Char('/'));
    QTest::keyClick(level, Qt::Key_Return);
  }
  // Needed when nothing was chosen: an empty path means closing the menu without a choice, and a
  // missing entry must not leave exec() waiting.
  if (menu && menu->isVisible()) menu->close();
  seenMenus_.push_back(observed);
  if (!observed.answered) {
    const QByteArray message = hasAnswer ? "the menu has no enabled entry " + path.join('/').toUtf8()
                                         : QByteArray("nobody answered a popup menu");
    QTest::qVerify(false, "menu answered", message.constData(), __FILE__, __LINE__);
  }
}

void ModalAnswerer::Answer(QDialog* dialog, const ModalAnswer& answer, ObservedDialog* observed) {
  QAbstractButton* target = nullptr;
  const auto buttons = ButtonsOf(dialog);
  switch (answer.kind()) {
    case ModalAnswer::Kind_t::kLeaveOpen:
      // A message box never closes itself: leaving it open would hang the test.
      observed->answered = qobject_cast<QMessageBox*>(dialog) == nullptr;
      if (!observed->answered) dialog->reject();
      return;
    case ModalAnswer::Kind_t::kAccept:
      observed->answered = true;
      dialog->accept();
      return;
    case ModalAnswer::Kind_t::kReject:
      observed->answered = true;
      dialog->reject();
      return;
    case ModalAnswer::Kind_t::kCallback:
      observed->answered = true;
      // The callback is expected to close the dialog itself; Handle() rejects it if it is still
      // visible afterwards.
      answer.callback()(dialog);
      return;
    case ModalAnswer::Kind_t::kRole:
      // The first button with the role wins when several share it.
      for (auto* button : buttons) {
        if (RoleOf(dialog, button) == answer.role()) {
          target = button;
          break;
        }
      }
      break;
    case ModalAnswer::Kind_t::kText:
      for (auto* button : buttons) {
        if (WithoutMnemonic(button->text()) == answer.text()) {
          target = button;
          break;
        }
      }
      break;
    case ModalAnswer::Kind_t::kStandardButton:
      if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
        target = box->button(answer.standardButton());
      } else {
        for (auto* buttonBox : dialog->findChildren<QDialogButtonBox*>()) {
          // The cast relies on Qt using the same values for standard buttons in both classes. A
          // box without that button gives null, and the next box is tried.
          target = buttonBox->button(static_cast<QDialogButtonBox::StandardButton>(answer.standardButton()));
          if (target) break;
        }
      }
      break;
  }
  // No such button: the dialog is rejected so that its loop ends, and Record() turns the
  // unanswered state into a test failure.
  if (!target) {
    observed->answered = false;
    dialog->reject();
    return;
  }
  observed->answered = true;
  // Read before the click, which may delete the dialog together with its button.
  observed->pressedButtonText = WithoutMnemonic(target->text());
  target->click();
}

}  // namespace test_support
