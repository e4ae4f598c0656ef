// The shared answerer of modal dialogs, on plain dialogs and message boxes.
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

#include "modal_answerer.h"
#include "qtest_main.h"

namespace {

// A dialog with a text field and Save / Discard / Cancel buttons.
class FormDialog : public QDialog {
 public:
  FormDialog() {
    setWindowTitle(QStringLiteral("Form"));
    auto* layout = new QVBoxLayout(this);
    edit = new QLineEdit(this);
    layout->addWidget(edit);
    // QDialogButtonBox emits accepted for Save and rejected for Cancel but neither for Discard, so
    // Discard needs its own connection below. Its result 2 differs from Rejected (0) and Accepted
    // (1), which lets a test tell the three buttons apart by the value of exec().
    buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Discard | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons->button(QDialogButtonBox::Discard), &QPushButton::clicked, this, [this] { done(2); });
  }
  // Both widgets are children of the dialog, which deletes them. They are public so that an answer
  // made with Call can type and click.
  QLineEdit* edit;
  QDialogButtonBox* buttons;
};

}  // namespace

// Each slot queues its answers before it opens a dialog, because exec() blocks: the answerer acts
// from inside the dialog's own event loop. Answers are used up in queue order, one per dialog, and
// Seen() records the dialogs in the same order.
class ModalAnswererTest : public QObject {
  Q_OBJECT

 private slots:
  void AnswersPlainDialogs();
  void AnswersMessageBoxes();
  void UnexpectedDialogsAreRejectedAndFailTheTest();
  void UnusedAnswersFailTheTest();
  void WaitsForWindowModalDialogs();
  void LeavesOpenDialogsThatCloseThemselves();
  void AnswersPopupMenus();
};

// One answer of each kind: by role, by text, by standard button and by callback, each meeting the
// dialog in the same position.
void ModalAnswererTest::AnswersPlainDialogs() {
  test_support::ModalAnswerer answerer;
  answerer.Enqueue(test_support::ModalAnswer::ByRole(QMessageBox::AcceptRole));
  answerer.Enqueue(test_support::ModalAnswer::ByText(QStringLiteral("Discard")));
  answerer.Enqueue(test_support::ModalAnswer::ByStandardButton(QMessageBox::Cancel));
  answerer.Enqueue(test_support::ModalAnswer::Call([](QDialog* dialog) {
    // FormDialog has no Q_OBJECT, so qobject_cast cannot name it. The static_cast holds only
    // because the fourth answer meets the fourth dialog, which is a FormDialog; keep the queue and
    // the exec() calls in step.
    auto* form = static_cast<FormDialog*>(dialog);
    form->edit->setText(QStringLiteral("typed"));
    // The callback must close the dialog itself: the click runs accepted, then accept(), and
    // exec() returns Accepted.
    form->buttons->button(QDialogButtonBox::Save)->click();
  }));
  FormDialog first, second, third, fourth;
  QCOMPARE(first.exec(), int(QDialog::Accepted));
  QCOMPARE(second.exec(), 2);
  QCOMPARE(third.exec(), int(QDialog::Rejected));
  QCOMPARE(fourth.exec(), int(QDialog::Accepted));
  QCOMPARE(fourth.edit->text(), QStringLiteral("typed"));

  const auto& seen = answerer.Seen();
  QCOMPARE(int(seen.size()), 4);
  QCOMPARE(seen[0].title, QStringLiteral("Form"));
  QCOMPARE(seen[0].className, QStringLiteral("QDialog"));  // no Q_OBJECT of its own
  QCOMPARE(seen[0].pressedButtonText, QStringLiteral("Save"));
  QCOMPARE(seen[0].buttonTexts.size(), 3);
  QCOMPARE(seen[1].pressedButtonText, QStringLiteral("Discard"));
  QVERIFY(seen[3].answered);
}

void ModalAnswererTest::AnswersMessageBoxes() {
  test_support::ModalAnswerer answerer;
  answerer.Enqueue(test_support::ModalAnswer::ByRole(QMessageBox::NoRole));
  // The wanted text may carry a mnemonic mark, while the recorded button texts come without one,
  // as the list compared below shows.
  answerer.Enqueue(test_support::ModalAnswer::ByText(QStringLiteral("&Yes")));
  QCOMPARE(QMessageBox::question(nullptr, QStringLiteral("Title"), QStringLiteral("Go on?"),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No),
           QMessageBox::No);
  QCOMPARE(QMessageBox::question(nullptr, QStringLiteral("Title"), QStringLiteral("<b>Sure?</b>")), QMessageBox::Yes);
  QCOMPARE(answerer.Seen()[0].text, QStringLiteral("Go on?"));
  QCOMPARE(answerer.Seen()[0].icon, QMessageBox::Question);
  QCOMPARE(answerer.Seen()[0].buttonTexts, (QStringList{QStringLiteral("Yes"), QStringLiteral("No")}));
  QCOMPARE(answerer.Seen()[0].defaultButtonText, QStringLiteral("No"));
  QCOMPARE(answerer.PendingAnswers(), 0);
}

// Each of these fails the test; QEXPECT_FAIL turns exactly one failure into an
// expected one, and one that never comes fails the test in turn.
void ModalAnswererTest::UnexpectedDialogsAreRejectedAndFailTheTest() {
  test_support::ModalAnswerer answerer;
  // This answer is spent on the form although no button matches it, so the warning box further
  // down finds the queue empty.
  answerer.Enqueue(test_support::ModalAnswer::ByText(QStringLiteral("Missing")));
  FormDialog dialog;
  // The expected failure is raised by the answerer while exec() is still running, not by the
  // comparison on the next line. That comparison must pass: the answerer rejects the dialog so
  // that exec() returns and the test does not hang.
  QEXPECT_FAIL("", "the wanted button is missing", Continue);
  QCOMPARE(dialog.exec(), int(QDialog::Rejected));
  QVERIFY(!answerer.Seen()[0].answered);
  QEXPECT_FAIL("", "nobody answers this one", Continue);
  QMessageBox::warning(nullptr, QStringLiteral("T"), QStringLiteral("Nobody expected this"));
  QCOMPARE(int(answerer.Seen().size()), 2);
  QCOMPARE(answerer.Seen()[1].text, QStringLiteral("Nobody expected this"));
  QVERIFY(!answerer.Seen()[1].answered);

  // A default answer makes such dialogs expected.
  answerer.SetDefaultAnswer(test_support::ModalAnswer::Accept());
  // The queue is empty here, so the default answer applies. Running the same dialog again adds a
  // third record.
  QCOMPARE(dialog.exec(), int(QDialog::Accepted));
  QVERIFY(answerer.Seen()[2].answered);
  answerer.Clear();
  QVERIFY(answerer.Seen().empty());
}

void ModalAnswererTest::UnusedAnswersFailTheTest() {
  {
    test_support::ModalAnswerer answerer;
    answerer.Enqueue(test_support::ModalAnswer::Accept());
    answerer.Enqueue(test_support::ModalAnswer::Reject());
    FormDialog dialog;
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    // The failure comes when the answerer is destroyed at the closing brace with Reject still
    // queued, so the expectation must be the last statement of the block.
    QEXPECT_FAIL("", "the second dialog never came", Continue);
  }
  test_support::ModalAnswerer cleared;
  cleared.Enqueue(test_support::ModalAnswer::Accept());
  // Clear also drops queued answers; the destructor then finds none left over and the test ends
  // without a failure.
  cleared.Clear();
}

void ModalAnswererTest::WaitsForWindowModalDialogs() {
  test_support::ModalAnswerer answerer;
  answerer.Enqueue(test_support::ModalAnswer::Accept());
  QWidget parent;
  parent.show();
  auto* dialog = new FormDialog;
  // The Qt::Dialog flag keeps the form a window of its own, where a plain setParent would embed it
  // in the parent. The parent now owns it and deletes it at the end of the test.
  dialog->setParent(&parent, Qt::Dialog);
  QSignalSpy finished(dialog, &QDialog::finished);
  // Unlike exec(), open() returns at once, so the test has to wait for the answerer and read the
  // result from the finished signal.
  dialog->open();
  QVERIFY(answerer.WaitForDialogs(1));
  QCOMPARE(finished.count(), 1);
  QCOMPARE(finished[0][0].toInt(), int(QDialog::Accepted));
}

// A waiting dialog closes when its task ends, sooner or later than the
// answerer would have answered it.
void ModalAnswererTest::LeavesOpenDialogsThatCloseThemselves() {
  test_support::ModalAnswerer answerer;
  // The two LeaveOpen answers go to the two forms; the third presses OK in the message box and
  // shows that the queue is still in step.
  answerer.Enqueue(test_support::ModalAnswer::LeaveOpen());
  answerer.Enqueue(test_support::ModalAnswer::LeaveOpen());
  answerer.Enqueue(test_support::ModalAnswer::ByRole(QMessageBox::AcceptRole));
  FormDialog early;
  QTimer::singleShot(0, &early, [&early] { early.done(7); });  // before the answerer's turn
  QCOMPARE(early.exec(), 7);
  FormDialog late;
  // The outer timer only starts the inner one, so the dialog closes a turn later, after the
  // answerer has seen it and left it open.
  QTimer::singleShot(0, &late, [&late] { QTimer::singleShot(0, &late, [&late] { late.done(8); }); });
  QCOMPARE(late.exec(), 8);
  QCOMPARE(QMessageBox::information(nullptr, QStringLiteral("Title"), QStringLiteral("Done")), QMessageBox::Ok);
  QCOMPARE(int(answerer.Seen().size()), 3);
  QCOMPARE(answerer.Seen()[0].title, QStringLiteral("Form"));
  QVERIFY(answerer.Seen()[1].answered);
  QCOMPARE(answerer.Seen()[2].text, QStringLiteral("Done"));

  // A message box does not close itself: left open it would hang.
  answerer.Enqueue(test_support::ModalAnswer::LeaveOpen());
  QEXPECT_FAIL("", "a message box is never left open", Continue);
  QMessageBox::information(nullptr, QStringLiteral("Title"), QStringLiteral("Stuck?"));  // returns, rejected
  QVERIFY(!answerer.Seen()[3].answered);
}

void ModalAnswererTest::AnswersPopupMenus() {
  test_support::ModalAnswerer answerer;
  // Each entry is the path of texts to follow through the submenus. An empty path dismisses the
  // menu without a choice, which still counts as answered.
  answerer.EnqueueMenu({QStringLiteral("&Open")});
  answerer.EnqueueMenu({QStringLiteral("More"), QStringLiteral("Deep")});
  answerer.EnqueueMenu({});
  answerer.EnqueueMenu({QStringLiteral("Off")});
  QWidget parent;
  QMenu menu(&parent);
  QAction* open = menu.addAction(QStringLiteral("&Open"));
  menu.addSeparator();
  QMenu* more = menu.addMenu(QStringLiteral("More"));
  QAction* deep = more->addAction(QStringLiteral("Deep"));
  // Qt toggles a checkable entry when it is chosen, so the checked state compared at the end is
  // the one recorded before the choice.
  deep->setCheckable(true);
  deep->setChecked(true);
  menu.addAction(QStringLiteral("Off"))->setEnabled(false);

  QCOMPARE(menu.exec(QPoint(10, 10)), open);
  QCOMPARE(menu.exec(QPoint(10, 10)), deep);
  QCOMPARE(menu.exec(QPoint(10, 10)), static_cast<QAction*>(nullptr));
  QEXPECT_FAIL("", "a disabled entry cannot be chosen", Continue);
  QCOMPARE(menu.exec(QPoint(10, 10)), static_cast<QAction*>(nullptr));

  const auto& seen = answerer.SeenMenus();
  QCOMPARE(int(seen.size()), 4);
  // Texts() lists the top level only, with "-" for a separator and without mnemonic marks. The
  // chosen path below keeps the text as it was asked for and joins levels with a slash, and Find
  // also reaches entries of submenus.
  QCOMPARE(seen[0].Texts(),
           (QStringList{QStringLiteral("Open"), QStringLiteral("-"), QStringLiteral("More"), QStringLiteral("Off")}));
  QCOMPARE(seen[0].chosen, QStringLiteral("&Open"));
  QCOMPARE(seen[1].chosen, QStringLiteral("More/Deep"));
  QVERIFY(seen[1].Find(QStringLiteral("Deep"))->checked);
  QVERIFY(!seen[1].Find(QStringLiteral("Off"))->enabled);
  QVERIFY(seen[2].answered);
  QVERIFY(seen[2].chosen.isEmpty());
  QVERIFY(!seen[3].answered);
}

TROVIX_QTEST_MAIN(ModalAnswererTest)
#include "modal_answerer_test.moc"
