// Answers the modal message boxes and dialogs that code under test opens, so
// that no GUI test waits for a person, and records what each one showed.
//
// Create one ModalAnswerer (after the QApplication) before the code that opens
// dialogs runs. It watches every widget that is shown; a modal dialog (any
// QDialog shown with a modality, QMessageBox included) is answered from the
// event loop that the dialog itself runs (exec or a static QMessageBox call),
// so synchronous calls return with the answer already given.
//
// Answers are queued in the order the dialogs are expected. A dialog that finds
// no queued answer is rejected, so it never blocks a test, and fails the
// running Qt test, unless the test set a default answer for such dialogs. An
// answerer that goes while answers are still queued fails the test too: a
// dialog the test expected never came.
//
//   test_support::ModalAnswerer answerer;
//   answerer.Enqueue(test_support::ModalAnswer::ByRole(QMessageBox::AcceptRole));
//   QVERIFY(!CheckCameraName("", cameras, -1, &parent));
//   QCOMPARE(answerer.Seen().size(), 1u);
//   QCOMPARE(answerer.Seen()[0].title, QString("Korvane Server"));
//
// An answer can press a button chosen by role (QMessageBox::ButtonRole, which
// also covers QDialogButtonBox roles), by its visible text (mnemonic '&'
// ignored), or by standard button; or it can accept or reject the dialog
// directly, or run a callback that handles the dialog itself (fill in fields,
// then press a button); or it can leave open a dialog that closes itself (a
// waiting dialog that the end of its task closes). Such an answer is taken
// when the dialog shows, so a dialog that closes before its answer would have
// run still uses it. When the chosen button is missing, the dialog is
// rejected, the miss is recorded (Observed::answered false) and the test
// fails instead of hanging.
//
// Popup menus run with QMenu::exec (context menus) are answered the same way
// from their own queue: each answer names the entry to choose by its text,
// with the submenu titles before it, or closes the menu without a choice. The
// entries each menu showed are recorded, submenus included.
//
//   answerer.EnqueueMenu({"Set audio input", "Not set up"});
//   window.ShowCategoryContextMenu(pos);
//   QCOMPARE(answerer.SeenMenus()[0].Texts(), QStringList({"Don't use this camera", "-", ...}));
#pragma once

#include <QDialogButtonBox>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

class QAbstractButton;
class QDialog;
class QMenu;

namespace test_support {

// One answer to one dialog.
class ModalAnswer {
 public:
  enum class Kind_t { kRole, kText, kStandardButton, kAccept, kReject, kCallback, kLeaveOpen };

  static ModalAnswer ByRole(QMessageBox::ButtonRole role);
  static ModalAnswer ByText(const QString& text);
  static ModalAnswer ByStandardButton(QMessageBox::StandardButton button);
  static ModalAnswer Accept();
  static ModalAnswer Reject();
  // The callback gets the dialog and must close it (press a button, accept or
  // reject); a dialog still open afterwards is rejected.
  static ModalAnswer Call(std::function<void(QDialog*)> callback);
  // The dialog is recorded and left to close itself; a message box given this
  // answer is rejected and fails the test.
  static ModalAnswer LeaveOpen();
  // A QFileDialog chooses the path (a folder in directory mode) and is
  // accepted; any other dialog is rejected.
  static ModalAnswer ChooseFile(const QString& path);

  Kind_t kind() const { return kind_; }
  QMessageBox::ButtonRole role() const { return role_; }
  const QString& text() const { return text_; }
  QMessageBox::StandardButton standardButton() const { return standardButton_; }
  const std::function<void(QDialog*)>& callback() const { return callback_; }

 private:
  Kind_t kind_ = Kind_t::kReject;
  QMessageBox::ButtonRole role_ = QMessageBox::InvalidRole;
  QString text_;
  QMessageBox::StandardButton standardButton_ = QMessageBox::NoButton;
  std::function<void(QDialog*)> callback_;
};

// What one dialog showed when it was answered.
struct ObservedDialog {
  QString className;  // the dialog's most derived Qt class name
  QString objectName;
  QString title;            // window title
  QString text;             // QMessageBox text; empty for other dialogs
  QString informativeText;  // QMessageBox informative text
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  Qt::TextFormat textFormat = Qt::AutoText;
  QStringList buttonTexts;                           // the dialog's buttons, mnemonics removed
  std::vector<QMessageBox::ButtonRole> buttonRoles;  // parallel to buttonTexts
  QString defaultButtonText;                         // empty when the box has no default button
  QString pressedButtonText;                         // the button the answer pressed, if any
  QString fileDirectory;                             // a QFileDialog's start directory (absolute)
  bool directoriesOnly = false;                      // a QFileDialog that shows and chooses folders only
  bool answered = false;                             // false when the wanted button was not found
};

// One entry of a menu as it was shown.
struct ObservedMenuEntry {
  QString text;  // mnemonic removed; empty for a separator
  bool separator = false;
  bool enabled = true;
  bool checkable = false;
  bool checked = false;
  std::vector<ObservedMenuEntry> submenu;  // the entries of its submenu, if any
};

// What one popup menu showed when it was answered.
struct ObservedMenu {
  std::vector<ObservedMenuEntry> entries;
  QString chosen;         // the path of the chosen entry, "/" between levels; empty when closed
  bool answered = false;  // false when the entry to choose was missing or disabled

  // The entries' texts in order, "-" for a separator.
  QStringList Texts() const;
  // The entry with the text, at the top level or in a submenu; null when none.
  const ObservedMenuEntry* Find(const QString& text) const;
};

class ModalAnswerer : public QObject {
  Q_OBJECT

 public:
  explicit ModalAnswerer(QObject* parent = nullptr);
  ~ModalAnswerer() override;

  void Enqueue(const ModalAnswer& answer);
  // Answer given to any dialog that finds the queue empty; without one, such a
  // dialog fails the test.
  void SetDefaultAnswer(const ModalAnswer& answer);
  int PendingAnswers() const { return static_cast<int>(answers_.size()); }

  const std::vector<ObservedDialog>& Seen() const { return seen_; }

  // The next popup menu chooses the entry at the path (submenu titles, then
  // the entry's text); an empty path closes it without a choice. A menu that
  // finds no queued answer is closed and fails the running test.
  void EnqueueMenu(const QStringList& path);
  const std::vector<ObservedMenu>& SeenMenus() const { return seenMenus_; }

  // Forgets the dialogs and menus seen and the answers still queued.
  void Clear();

  // Runs the event loop until `count` dialogs in total have been answered or
  // the time-out passes; true when they were.
  bool WaitForDialogs(int count, int timeoutMs = 5000);

 signals:
  void Answered(int index);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Handle(QPointer<QDialog> dialog);
  ObservedDialog Observe(QDialog* dialog) const;
  void Record(const ObservedDialog& observed, bool hadAnswer);
  void HandleMenu(QPointer<QMenu> menu);
  void Answer(QDialog* dialog, const ModalAnswer& answer, ObservedDialog* observed);

  std::deque<ModalAnswer> answers_;
  std::optional<ModalAnswer> defaultAnswer_;
  std::vector<ObservedDialog> seen_;
  std::deque<QStringList> menuAnswers_;
  std::vector<ObservedMenu> seenMenus_;
};

}  // namespace test_support
