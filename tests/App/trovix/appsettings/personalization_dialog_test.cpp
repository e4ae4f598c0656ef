// The account-link dialog against the fake cloud: its form, a link that keeps
// the server's device id, every failure text with the names escaped, the
// wait cursor gone before any message shows, and the GUI thread at work
// while the cloud takes its time.
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest>

#include "appsettings/widgets/PersonalizationDialog.h"
#include "cloud/widgets/WaitCursorGuard.h"
#include "config/CloudRequestInfo.h"
#include "fake_cloud_server.h"
#include "modal_answerer.h"
#include "qtest_main.h"
#include "refused_port.h"

using test_support::FakeCloudServer;
using test_support::ModalAnswer;
using trovix::PersonalizationDialog;

namespace {

// Finds a field by its object name, so renaming a field in the dialog breaks these tests. The
// result is null if there is no such field, and the callers use it unchecked.
QLineEdit* Edit(QWidget& dialog, const char* name) { return dialog.findChild<QLineEdit*>(QString::fromLatin1(name)); }

// Goes by the visible text, as the button box offers no name for it here. It therefore relies on
// the untranslated caption "Link" and gives null when no button carries it.
QPushButton* LinkButton(QWidget& dialog) {
  for (QAbstractButton* button : dialog.findChild<QDialogButtonBox*>()->buttons()) {
    if (button->text() == QStringLiteral("Link")) return qobject_cast<QPushButton*>(button);
  }
  return nullptr;
}

// Returns the first value sent under the key. The marker for an absent field keeps it apart from a
// field that was sent empty, which a plain empty string could not do.
std::string Form(const test_support::CloudRequest& request, const std::string& key) {
  for (const auto& pair : request.form) {
    if (pair.first == key) return pair.second;
  }
  return "<missing>";
}

// An OK that also notes whether the dialog below the box still showed the wait cursor.
ModalAnswer PressOk(bool* waiting) {
  // The cursor is read while the box is still open, before OK closes it. The flag is held by
  // pointer, so it must outlive the answer, and the box needs the dialog as its parent.
  return ModalAnswer::Call([waiting](QDialog* box) {
    *waiting = box->parentWidget()->cursor().shape() == Qt::WaitCursor;
    box->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  });
}

}  // namespace

// Qt Test runs the private slots as tests, calls init before each of them and before each data
// row, and takes the rows from the slot with the same name plus _data. Because the class is
// declared in a .cpp file, its generated .moc must be included at the end.
class PersonalizationDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void TheFormAndTheLinkButton();
  void ALinkKeepsTheDeviceIdAndClosesTheDialog();
  void TheInstanceIdGoesOnlyWithTheStoredEmail();
  void Failures_data();
  void Failures();
  void ANetworkFailure();
  void TheWaitCursorGuardPutsBackTheWidgetsOwnCursor();
  void TheWindowLivesWhileTheCloudTakesItsTime_data();
  void TheWindowLivesWhileTheCloudTakesItsTime();

 private:
  trovix::ApplicationSettings settings_;
  std::unique_ptr<FakeCloudServer> cloud_;
};

// Each test and each data row starts with a new server and fresh settings, so a changed address, a
// cleared uid or a recorded request does not leak into the next one. The uin 17 is the mark by
// which later checks see that a link was not stored.
void PersonalizationDialogTest::init() {
  cloud_ = std::make_unique<FakeCloudServer>();
  settings_ = trovix::ApplicationSettings();
  settings_.korvaneApiUrl = QString::fromStdString(cloud_->BaseUrl());
  settings_.account.email = QStringLiteral("owner@example.org");
  settings_.account.serverName = QStringLiteral("Front door");
  settings_.account.uid = QStringLiteral("{0e3a-device}");
  settings_.account.uin = 17;
  settings_.account.password = QStringLiteral("old");
}

void PersonalizationDialogTest::TheFormAndTheLinkButton() {
  PersonalizationDialog dialog(nullptr);
  QCOMPARE(dialog.windowTitle(), QStringLiteral("Personalization"));
  QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
  QStringList buttons;
  for (QAbstractButton* button : dialog.findChild<QDialogButtonBox*>()->buttons()) buttons << button->text();
  QCOMPARE(buttons, (QStringList{QStringLiteral("Link"), QStringLiteral("Cancel")}));
  QCOMPARE(Edit(dialog, "serverNameEdit")->placeholderText(), QStringLiteral("e.g., Cottage, Personnel Department"));

  // Empty settings still give a server name, the suggested default, but no e-mail. That leaves the
  // e-mail as the sole reason why the button is disabled.
  trovix::ApplicationSettings unnamed;
  dialog.SetSettings(unnamed);
  QCOMPARE(Edit(dialog, "serverNameEdit")->text(), QStringLiteral("My video server"));
  QVERIFY(!LinkButton(dialog)->isEnabled());  // no e-mail
  Edit(dialog, "emailEdit")->setText(QStringLiteral(" "));
  QVERIFY(LinkButton(dialog)->isEnabled());  // blanks count
  // The e-mail still holds its blank here, so this shows that an empty server name alone is enough
  // to disable the button.
  Edit(dialog, "serverNameEdit")->clear();
  QVERIFY(!LinkButton(dialog)->isEnabled());

  dialog.SetSettings(settings_);
  QCOMPARE(Edit(dialog, "emailEdit")->text(), QStringLiteral("owner@example.org"));
  QCOMPARE(Edit(dialog, "serverNameEdit")->text(), QStringLiteral("Front door"));
  QVERIFY(LinkButton(dialog)->isEnabled());

  // Only wider: the height stays what the form needs.
  dialog.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dialog));
  // Equal minimum and maximum heights are what fix the height, while a maximum width above the
  // current one leaves room to widen. The dialog is shown first so that its layout has settled.
  QCOMPARE(dialog.maximumHeight(), dialog.minimumHeight());
  QVERIFY(dialog.maximumWidth() > dialog.width());
}

void PersonalizationDialogTest::ALinkKeepsTheDeviceIdAndClosesTheDialog() {
  Json::Value answer;
  // This is 2 to the power of 33, so it does not fit in 32 bits. Cut down to 32 bits it would
  // become 0, and the comparison below would fail.
  answer["uin"] = Json::Int64(8589934592);
  answer["password"] = "n\xC3\xA9w";
  cloud_->On("POST", "public/roster", FakeCloudServer::Success(answer));
  PersonalizationDialog dialog(nullptr);
  dialog.SetSettings(settings_);
  dialog.show();
  Edit(dialog, "emailEdit")->setText(QStringLiteral("new@example.org"));
  Edit(dialog, "serverNameEdit")->setText(QStringLiteral("Back door"));
  test_support::ModalAnswerer answerer;
  // Starts as true so that the check after the click also fails if the answer never ran.
  bool waiting = true;
  // The answer has to be queued before the click: the message box is modal and opens inside
  // click(), which returns only once the box is closed.
  answerer.Enqueue(PressOk(&waiting));
  LinkButton(dialog)->click();
  QVERIFY(!waiting);
  QCOMPARE(answerer.Seen().size(), 1u);
  QCOMPARE(answerer.Seen()[0].title, QStringLiteral("Korvane Server"));
  QCOMPARE(answerer.Seen()[0].text, QStringLiteral("The server was successfully linked to your account."));
  QCOMPARE(answerer.Seen()[0].icon, QMessageBox::Information);
  QCOMPARE(dialog.result(), int(QDialog::Accepted));
  QCOMPARE(dialog.cursor().shape(), Qt::ArrowCursor);

  // Starting from blank settings shows that GetSettings fills in the whole account, including the
  // uid, which the cloud's answer does not contain.
  trovix::ApplicationSettings result;
  dialog.GetSettings(result);
  QCOMPARE(result.account.uin, std::int64_t(8589934592));
  QCOMPARE(result.account.password, QString::fromUtf8("n\xC3\xA9w"));
  QCOMPARE(result.account.email, QStringLiteral("new@example.org"));
  QCOMPARE(result.account.serverName, QStringLiteral("Back door"));
  QCOMPARE(result.account.uid, QStringLiteral("{0e3a-device}"));

  const auto requests = cloud_->Requests();
  QCOMPARE(requests.size(), 1u);
  QCOMPARE(Form(requests[0], "login"), std::string("new@example.org"));
  QCOMPARE(Form(requests[0], "name"), std::string("Back door"));
  QCOMPARE(Form(requests[0], "deviceId"), std::string("{0e3a-device}"));
  QCOMPARE(Form(requests[0], "instanceId"), std::string("<missing>"));  // another e-mail
  QCOMPARE(Form(requests[0], "extra"), trovix::MakeDeviceInfoString());
  // The settings held uin 17 and the password "old", yet neither is sent: a link asks for new
  // ones.
  QCOMPARE(Form(requests[0], "uin"), std::string("<missing>"));
  QCOMPARE(Form(requests[0], "password"), std::string("<missing>"));
}

void PersonalizationDialogTest::TheInstanceIdGoesOnlyWithTheStoredEmail() {
  Json::Value answer;
  answer["uin"] = 5;
  answer["password"] = "p";
  cloud_->On("POST", "public/roster", FakeCloudServer::Success(answer));
  test_support::ModalAnswerer answerer;
  answerer.SetDefaultAnswer(ModalAnswer::ByRole(QMessageBox::AcceptRole));
  // The first address equals the stored one and the second differs only in its capital O. That is
  // enough to count as another account and to drop the instance id.
  for (const char* email : {"owner@example.org", "Owner@example.org"}) {
    PersonalizationDialog dialog(nullptr);
    // Without a uid the request has no device id to carry, so the field must be left out rather
    // than sent empty.
    settings_.account.uid.clear();
    dialog.SetSettings(settings_);
    Edit(dialog, "emailEdit")->setText(QString::fromLatin1(email));
    LinkButton(dialog)->click();
  }
  const auto requests = cloud_->Requests();
  QCOMPARE(requests.size(), 2u);
  // Only the form is checked, three pairs of digits with colons between them. The anchors reject
  // anything before or after.
  QVERIFY(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$"))
              .match(QString::fromStdString(Form(requests[0], "instanceId")))
              .hasMatch());
  QCOMPARE(Form(requests[1], "instanceId"), std::string("<missing>"));  // letter case counts
  QCOMPARE(Form(requests[0], "deviceId"), std::string("<missing>"));    // no uid, no device id
}

void PersonalizationDialogTest::Failures_data() {
  QTest::addColumn<int>("status");  // 200: an API error with the code
  QTest::addColumn<int>("code");
  QTest::addColumn<QString>("text");
  // The QString around each sum gives the row exactly the type its column was declared with, even
  // where + yields a string-builder expression instead of a QString.
  const QString title = QStringLiteral("Cannot link server to account");
  // The typed address a<b>&c@x must appear escaped, while the dialog's own bold tags around it
  // stay markup. Codes 10004 and 10006 share this text.
  QTest::newRow("no account 10004") << 200 << 10004
                                    << QString(title +
                                               QLatin1String(": There is no <b>a&lt;b&gt;&amp;c@x</b> account!"));
  QTest::newRow("no account 10006") << 200 << 10006
                                    << QString(title +
                                               QLatin1String(": There is no <b>a&lt;b&gt;&amp;c@x</b> account!"));
  QTest::newRow("name taken") << 200 << 10005
                              << QString(title +
                                         QLatin1String(": There is already a server named <b>Shed &lt;2&gt;</b>!"));
  // From here on the failures have no explanation of their own, so the title simply ends with an
  // exclamation mark. In the last row, status 200 with code 0 stands for a successful answer with
  // unusable data.
  QTest::newRow("wrong password") << 200 << 10001 << QString(title + QLatin1String("!"));
  QTest::newRow("too frequent") << 200 << 10016 << QString(title + QLatin1String("!"));
  QTest::newRow("HTTP error") << 500 << 0 << QString(title + QLatin1String("!"));
  QTest::newRow("bad data") << 200 << 0 << QString(title + QLatin1String("!"));
}

void PersonalizationDialogTest::Failures() {
  QFETCH(int, status);
  QFETCH(int, code);
  QFETCH(QString, text);
  // The row picks one of three replies: a bare HTTP status, an API error with its code, or a
  // success whose data lacks the uin. The last must fail as well, although the cloud reported
  // success.
  if (status != 200) {
    cloud_->On("POST", "public/roster", FakeCloudServer::Status(status));
  } else if (code != 0) {
    cloud_->On("POST", "public/roster", FakeCloudServer::Failure(code, "refused"));
  } else {
    Json::Value answer;
    answer["password"] = "no uin";
    cloud_->On("POST", "public/roster", FakeCloudServer::Success(answer));
  }
  PersonalizationDialog dialog(nullptr);
  dialog.SetSettings(settings_);
  dialog.show();
  // Both fields contain characters that are special in HTML, so a name put into the message
  // unescaped would show up in the text comparison.
  Edit(dialog, "emailEdit")->setText(QStringLiteral("a<b>&c@x"));
  Edit(dialog, "serverNameEdit")->setText(QStringLiteral("Shed <2>"));
  test_support::ModalAnswerer answerer;
  bool waiting = true;
  answerer.Enqueue(PressOk(&waiting));
  LinkButton(dialog)->click();
  QCOMPARE(answerer.Seen().size(), 1u);
  QCOMPARE(answerer.Seen()[0].text, text);
  QCOMPARE(answerer.Seen()[0].title, QStringLiteral("Korvane Server"));
  QCOMPARE(answerer.Seen()[0].icon, QMessageBox::Critical);
  QCOMPARE(answerer.Seen()[0].buttonTexts, QStringList{QStringLiteral("OK")});
  QVERIFY(!waiting);
  QVERIFY(dialog.isVisible());  // the user may correct the fields
  // Zero is also the value of QDialog::Rejected and of a dialog that has not finished, so this
  // only rules out acceptance. The visibility check above is what shows that the dialog is still
  // open.
  QCOMPARE(dialog.result(), 0);
  trovix::ApplicationSettings result;
  dialog.GetSettings(result);
  // After a failure the account stays as it was given: uin 17 and the stored e-mail, not the
  // address just typed into the field.
  QCOMPARE(result.account.uin, std::int64_t(17));
  QCOMPARE(result.account.email, QStringLiteral("owner@example.org"));
}

void PersonalizationDialogTest::ANetworkFailure() {
  test_support::RefusedPort refused;
  // The address must be replaced before SetSettings, which hands the settings to the dialog. The
  // request then goes to the refused port instead of the fake cloud.
  settings_.korvaneApiUrl = QString::fromStdString(refused.Url());
  PersonalizationDialog dialog(nullptr);
  dialog.SetSettings(settings_);
  test_support::ModalAnswerer answerer;
  answerer.Enqueue(ModalAnswer::ByRole(QMessageBox::AcceptRole));
  LinkButton(dialog)->click();
  // Unlike an HTTP error status, which ends in a bare exclamation mark, a failed connection is
  // named in the message.
  QCOMPARE(answerer.Seen()[0].text, QStringLiteral("Cannot link server to account: Network connection error!"));
}

void PersonalizationDialogTest::TheWaitCursorGuardPutsBackTheWidgetsOwnCursor() {
  QWidget plain;
  QWidget pointing;
  // One widget has a cursor of its own and the other has none, so the guard must handle both: put
  // back the hand for one and return the other to the default arrow.
  pointing.setCursor(Qt::PointingHandCursor);
  {
    trovix::WaitCursorGuard plainGuard(&plain);
    trovix::WaitCursorGuard pointingGuard(&pointing);
    QCOMPARE(plain.cursor().shape(), Qt::WaitCursor);
    QCOMPARE(pointing.cursor().shape(), Qt::WaitCursor);
    QVERIFY(QApplication::overrideCursor() == nullptr);  // not application-wide
    plainGuard.Restore();
    QCOMPARE(plain.cursor().shape(), Qt::ArrowCursor);
    // Set after the early Restore, this cursor shows whether the guard's destructor acts a second
    // time. If it did, the cross would be lost at the end of the block.
    plain.setCursor(Qt::CrossCursor);
  }
  QCOMPARE(plain.cursor().shape(), Qt::CrossCursor);  // restored once only
  // This guard was never restored by hand, so its destructor alone brought the hand cursor back.
  QCOMPARE(pointing.cursor().shape(), Qt::PointingHandCursor);
}

void PersonalizationDialogTest::TheWindowLivesWhileTheCloudTakesItsTime_data() {
  QTest::addColumn<QString>("meanwhile");  // what the user or the program does while the cloud holds its answer
  QTest::newRow("nothing") << QString();
  QTest::newRow("the dialog is closed") << QStringLiteral("close");
  QTest::newRow("the dialog is deleted") << QStringLiteral("delete");
}

// The cloud holds its answer until a timer of the GUI thread has seen the
// dialog waiting for it: a request that blocked the GUI thread would let the
// timer run only after the request had ended.
void PersonalizationDialogTest::TheWindowLivesWhileTheCloudTakesItsTime() {
  QFETCH(QString, meanwhile);
  // The limit holds for this test's scope. A request that blocked the GUI thread would keep the
  // timer from opening the gate, and the timeout lets the test fail instead of waiting forever.
  test_support::ScopedCloudRequestTimeout limit(3000);
  Json::Value answer;
  answer["uin"] = 23;
  answer["password"] = "p";
  // The gate is shared by the held reply and the timer below: one signals that the request has
  // arrived and waits, the other lets the answer go.
  auto gate = std::make_shared<test_support::HttpTestGate>();
  cloud_->On("POST", "public/roster", FakeCloudServer::Held(FakeCloudServer::Success(answer), gate));
  // The dialog lives on the heap because one row deletes it in the middle of the click. A dialog
  // on the stack would then be destroyed twice.
  auto* dialog = new PersonalizationDialog(nullptr);
  const QPointer<PersonalizationDialog> alive(dialog);
  dialog->SetSettings(settings_);
  dialog->show();
  test_support::ModalAnswerer answerer;
  answerer.SetDefaultAnswer(ModalAnswer::ByRole(QMessageBox::AcceptRole));
  bool sawWaiting = false;
  // The timer cannot fire before events are processed, and that first happens inside the click
  // below. The references it captures are still valid then, as this function has not returned.
  QTimer::singleShot(0, dialog, [&] {
    // Waiting for the request comes first, so the cursor and the disabled state are read only
    // while the cloud really holds its answer.
    sawWaiting = gate->WaitReached() && dialog->cursor().shape() == Qt::WaitCursor && !dialog->isEnabled();
    if (meanwhile == QLatin1String("close")) dialog->close();
    if (meanwhile == QLatin1String("delete")) delete dialog;
    // The gate opens after the dialog was closed or deleted, so the answer is sure to come too
    // late in those rows.
    gate->Open();
  });
  LinkButton(*dialog)->click();
  QVERIFY(sawWaiting);
  QCOMPARE(cloud_->Requests().size(), 1u);
  // In this row the plain pointer is dangling from here on. Only the QPointer, which turned null
  // by itself, may be looked at, and the test must return before the checks below.
  if (meanwhile == QLatin1String("delete")) {
    QVERIFY(alive.isNull());
    QVERIFY(answerer.Seen().empty());
    return;
  }
  QVERIFY(dialog->isEnabled());
  QCOMPARE(dialog->cursor().shape(), Qt::ArrowCursor);
  trovix::ApplicationSettings result;
  dialog->GetSettings(result);
  if (meanwhile == QLatin1String("close")) {
    // Closed is closed: the late answer neither reopens nor accepts it.
    QVERIFY(answerer.Seen().empty());
    QVERIFY(!dialog->isVisible());
    // The result and the uin go together: a closed dialog counts as rejected and keeps 17,
    // although the cloud did answer with 23.
    QCOMPARE(dialog->result(), int(QDialog::Rejected));
    QCOMPARE(result.account.uin, std::int64_t(17));
  } else {
    QCOMPARE(answerer.Seen().size(), 1u);
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    QCOMPARE(result.account.uin, std::int64_t(23));
  }
  // The dialog has no parent to delete it, so the rows in which it survives must do so here.
  delete dialog;
}

TROVIX_QTEST_MAIN(PersonalizationDialogTest)
#include "personalization_dialog_test.moc"
