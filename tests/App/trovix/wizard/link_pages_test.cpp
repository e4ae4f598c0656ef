// The wizard's account pages against the fake cloud, each in a bare wizard:
// the server link page, the account creation page and the copy flow's link
// page. What each sends, what a success stores, every failure's message (with
// the wait cursor gone before it) and where the wizard goes next.
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>

#include "common/ProductInfo.h"
#include "config/CloudRequestInfo.h"
#include "fake_cloud_server.h"
#include "modal_answerer.h"
#include "qtest_main.h"
#include "recording_translator.h"
#include "refused_port.h"
#include "wizard/widgets/SetupWizardCopyConfigToServerPage.h"
#include "wizard/widgets/SetupWizardCreateNewAccountPage.h"
#include "wizard/widgets/SetupWizardPersonalizeServerPage.h"
#include "wizard_test_util.h"

using test_support::FakeCloudServer;
using test_support::ModalAnswer;
using trovix::SetupWizardCopyConfigToServerPage;
using trovix::SetupWizardCreateNewAccountPage;
using trovix::SetupWizardPersonalizeServerPage;

namespace {

// Returns the first value sent under the key. The marker keeps a field that was not sent apart
// from one sent empty.
std::string Form(const test_support::CloudRequest& request, const std::string& key) {
  for (const auto& pair : request.form) {
    if (pair.first == key) return pair.second;
  }
  return "<missing>";
}

// Checks the shape alone, not the ranges: 99:99:99 would pass. The "<missing>" marker of Form does
// not, so this also tells whether the field was sent.
bool IsTimeOfDay(const std::string& text) {
  return QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$")).match(QString::fromStdString(text)).hasMatch();
}

// What the fake cloud answers when a server is linked. The uin is 64 bits wide so that values
// beyond 32 bits survive, and the password is given as UTF-8 bytes.
Json::Value Linked(std::int64_t uin, const char* password) {
  Json::Value answer;
  answer["uin"] = Json::Int64(uin);
  answer["password"] = password;
  return answer;
}

// The answer to a registration. Its id differs from the uin values the tests use, so storing it in
// place of the uin would be noticed.
Json::Value Registered() {
  Json::Value answer;
  answer["id"] = 99;
  return answer;
}

// Presses OK and notes whether the page under the box still showed the wait
// cursor.
ModalAnswer PressOk(bool* waiting) {
  // Only the pointer is captured, so the caller's bool must live until the box is answered.
  // Callers start it at true: if this callback never ran, their check that the cursor was gone
  // would fail.
  return ModalAnswer::Call([waiting](QDialog* box) {
    *waiting = box->parentWidget()->cursor().shape() == Qt::WaitCursor;
    // Closes the box, which lets the ClickNext call that is blocked under it return.
    box->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  });
}

// Starts the failure messages of the link page and of the copy flow's link page. The account
// creation page words its link failure differently.
const char kTitle[] = "Cannot link server to account";

// The widget the Tab key moves to from the widget.
QWidget* NextTabStop(QWidget* widget) {
  // The focus chain is a ring, so the walk ends when it comes back to the starting widget. It
  // passes over widgets that Tab cannot reach or that are hidden.
  for (QWidget* next = widget->nextInFocusChain(); next != widget; next = next->nextInFocusChain()) {
    if ((next->focusPolicy() & Qt::TabFocus) != 0 && next->isVisibleTo(widget->window())) return next;
  }
  return nullptr;
}

// Settings linked to an account, pointing at the fake cloud.
struct CloudFixture {
  CloudFixture() {
    // The pages read the address when they send, not when they are built, so a test can still
    // point it at a refused port after the fixture is complete.
    settings.korvaneApiUrl = QString::fromStdString(cloud.BaseUrl());
    settings.account.email = QStringLiteral("owner@example.org");
    settings.account.serverName = QStringLiteral("Front door");
    settings.account.uid = QStringLiteral("{device-1}");
    // The old uin and password are values that no fake answer repeats, so a test can tell a kept
    // link from a new one.
    settings.account.uin = 17;
    settings.account.password = QStringLiteral("old");
    document["account"]["uin"] = 17;
    // A key that has nothing to do with the account, to show that storing a link leaves the rest
    // of the document alone.
    document["other"] = "kept";
  }

  FakeCloudServer cloud;
  test_support::ScopedCloudRequestTimeout limit{3000};
  Json::Value document;
  // Members are initialised in the order they are declared: the state takes the document's
  // address, and the settings reference below is taken from the state. As base class members they
  // also outlive the wizard in the derived fixtures.
  trovix::SetupWizardState state{{}, &document};
  // A reference, not a copy, so tests see what a page stores and can change what it will read
  // next.
  trovix::ApplicationSettings& settings = state.Settings();
};

// The new-configuration flow's link page at id 2, plain pages at 3 and 4.
struct LinkPageFixture : CloudFixture {
  LinkPageFixture() : wizard({3, 4}) {
    // The two closing ids are where Next leads: 4 after a successful link, 3 when the cloud knows
    // no such account.
    page =
        new SetupWizardPersonalizeServerPage(state, &wizard, {QStringLiteral("Account"), QPixmap(), 4, 1, false}, 4, 3);
    wizard.Add(2, page);
    // Entering fills the fields from the settings, so the settings must be complete by now. A
    // later change to the e-mail or name reaches the fields only when the page is entered again.
    entered = wizard.Enter(2);
    // The fields are looked up by object name, so renaming one in the page leaves a null pointer
    // here.
    email = page->findChild<QLineEdit*>(QStringLiteral("emailEdit"));
    location = page->findChild<QComboBox*>(QStringLiteral("serverNameEdit"));
  }

  trovix_test::BareWizard wizard;
  SetupWizardPersonalizeServerPage* page = nullptr;
  bool entered = false;
  QLineEdit* email = nullptr;
  QComboBox* location = nullptr;
};

// The account creation page at id 3 (after a link page stored the location),
// a plain page at 4.
struct NewAccountFixture : CloudFixture {
  NewAccountFixture() : wizard({4}) {
    // A user who arrives here has no linked account yet, so no e-mail is stored. The name is the
    // one that the later link request must carry, as this page has no field for it.
    settings.account.email.clear();
    settings.account.serverName = QStringLiteral("Garage");
    page = new SetupWizardCreateNewAccountPage(state, trovix::WizardFlow_t::kNewConfiguration, &wizard,
                                               {QStringLiteral("Sign up"), QPixmap(), 4, 1, true}, 4);
    wizard.Add(3, page);
    entered = wizard.Enter(3);
    email = page->findChild<QLineEdit*>(QStringLiteral("emailEdit"));
    password = page->findChild<QLineEdit*>(QStringLiteral("passwordEdit"));
    retyped = page->findChild<QLineEdit*>(QStringLiteral("retypePasswordEdit"));
    agree = page->findChild<QCheckBox*>(QStringLiteral("agreeCBox"));
  }

  // Fills in everything that Next waits for, including the consent box. The two passwords may
  // differ, since they are compared only when Next is clicked.
  void Fill(const QString& mail, const QString& first, const QString& second) {
    email->setText(mail);
    password->setText(first);
    retyped->setText(second);
    agree->setChecked(true);
  }

  trovix_test::BareWizard wizard;
  SetupWizardCreateNewAccountPage* page = nullptr;
  bool entered = false;
  QLineEdit* email = nullptr;
  QLineEdit* password = nullptr;
  QLineEdit* retyped = nullptr;
  QCheckBox* agree = nullptr;
};

// The copy flow's link page at id 13, plain pages at 14 and 15, having
// received the source server's configuration.
struct CopyTargetFixture : CloudFixture {
  explicit CopyTargetFixture(bool working = true) : wizard({14, 15}) {
    // Stands for a target server that was never linked: the default account replaces the one set
    // by the base fixture.
    if (!working) settings.account = trovix::ApplicationSettings::Account();
    // Here a successful link leads to 15 and a missing account to 14.
    page = new SetupWizardCopyConfigToServerPage(state, &wizard,
                                                 {QStringLiteral("Your account"), QPixmap(), 4, 3, false}, 15, 14);
    trovix::ApplicationSettings source;
    source.account.email = QStringLiteral("source@example.org");
    source.account.serverName = QStringLiteral("Warehouse");
    source.account.uid = QStringLiteral("{source-device}");
    // The source settings must arrive before the page is entered, because entering falls back to
    // the source's e-mail when the target has none.
    page->recvSettings(source);
    wizard.Add(13, page);
    entered = wizard.Enter(13);
    email = page->findChild<QLineEdit*>(QStringLiteral("emailEdit"));
    location = page->findChild<QComboBox*>(QStringLiteral("serverNameEdit"));
  }

  trovix_test::BareWizard wizard;
  SetupWizardCopyConfigToServerPage* page = nullptr;
  bool entered = false;
  QLineEdit* email = nullptr;
  QComboBox* location = nullptr;
};

}  // namespace

// Each test builds a fixture with its own fake cloud, settings and wizard, scripts the cloud's
// answers and the replies to message boxes, then clicks Next. The click returns once the requests
// and boxes are done, so the checks follow it directly. They compare the recorded requests, the
// settings, the JSON document and the page the wizard ended on.
class LinkPagesTest : public QObject {
  Q_OBJECT

 private slots:
  // The server link page.
  void LinkPageFormAndEntering();
  void LinkPageSendsAndStores();
  void InstanceIdAndDeviceId_data();
  void InstanceIdAndDeviceId();
  void LinkPageFailures_data();
  void LinkPageFailures();
  void NoAccountGoesToTheAccountPage_data();
  void NoAccountGoesToTheAccountPage();
  void EmailMirrorsWithoutLooping();
  // The account creation page.
  void NewAccountForm();
  void MismatchedPasswordsAskNothing();
  void DecliningTheQuestionSendsNothing();
  void RegistersThenLinksWithTheStoredLocation();
  void RegistrationFailures_data();
  void RegistrationFailures();
  void AFailedLinkStillAdvances_data();
  void AFailedLinkStillAdvances();
  // The copy flow's link page.
  void CopyTargetEntering();
  void TheSourceServerItselfIsRefused();
  void CopyTargetDeviceId_data();
  void CopyTargetDeviceId();
  void CopyTargetWithoutAccount();
  void TextsAreAskedInTheirContexts();
};

// ---------------------------------------------------------------- link page

void LinkPagesTest::LinkPageFormAndEntering() {
  LinkPageFixture f;
  QVERIFY(f.entered);
  QCOMPARE(f.page->objectName(), QStringLiteral("SetupWizardPersonalizeServerPage"));
  QCOMPARE(f.email->text(), QStringLiteral("owner@example.org"));
  QCOMPARE(f.location->currentText(), QStringLiteral("Front door"));
  // The stored name is only edit text. An index of -1 shows that no suggestion counts as chosen.
  QCOMPARE(f.location->currentIndex(), -1);
  QVERIFY(f.location->isEditable());
  QStringList suggestions;
  for (int i = 0; i < f.location->count(); ++i) suggestions << f.location->itemText(i);
  // The order matters too, as this is how the drop-down list presents them. No translator is
  // installed, so the source texts appear.
  QCOMPARE(suggestions,
           (QStringList{QStringLiteral("Home"), QStringLiteral("Office"), QStringLiteral("Store"),
                        QStringLiteral("Construction site"), QStringLiteral("Playroom"), QStringLiteral("Living room"),
                        QStringLiteral("Kitchen"), QStringLiteral("Bedroom"), QStringLiteral("Street"),
                        QStringLiteral("Pet space")}));
  QCOMPARE(f.location->lineEdit()->placeholderText(), QStringLiteral("Camera location"));
  QCOMPARE(trovix_test::Shown(f.page->findChild<QLabel*>(QStringLiteral("infoLabel"))),
           trovix_test::Picture(QStringLiteral(":/customization/wizard/cameras_with_cloud.png")));
  QCOMPARE(f.page->findChild<QLabel*>(QStringLiteral("aboutLabel"))->minimumHeight(), 65);

  // A stored name that is one of the suggestions selects none of them.
  f.settings.account.serverName = QStringLiteral("Kitchen");
  // Leaving and entering again makes the page refill its fields from the changed settings.
  // "Kitchen" is also in the list, which could have moved the index to that entry.
  f.wizard.back();
  QVERIFY(f.wizard.Enter(2));
  QCOMPARE(f.location->currentText(), QStringLiteral("Kitchen"));
  QCOMPARE(f.location->currentIndex(), -1);

  QVERIFY(f.wizard.NextEnabled());
  f.location->setEditText(QString());
  QVERIFY(!f.wizard.NextEnabled());
  f.location->setEditText(QStringLiteral("  "));  // blanks count
  QVERIFY(f.wizard.NextEnabled());
  // The location still holds its two blanks, so the empty e-mail alone is what disables Next.
  f.email->clear();
  QVERIFY(!f.wizard.NextEnabled());
}

void LinkPagesTest::LinkPageSendsAndStores() {
  LinkPageFixture f;
  // 8589934592 is 2 to the power of 33 and would be cut to 0 in 32 bits. The password holds a
  // two-byte UTF-8 character, so decoding it as Latin-1 would give the wrong text.
  f.cloud.On("POST", "public/roster", FakeCloudServer::Success(Linked(8589934592, "n\xC3\xA9w")));
  f.email->setText(QStringLiteral("new@example.org"));
  f.location->setEditText(QStringLiteral(" Shed "));
  f.wizard.ClickNext();
  QCOMPARE(f.wizard.currentId(), 4);

  const auto requests = f.cloud.Requests();
  QCOMPARE(requests.size(), 1u);
  QCOMPARE(requests[0].path, std::string("public/roster"));
  QCOMPARE(Form(requests[0], "login"), std::string("new@example.org"));
  QCOMPARE(Form(requests[0], "name"), std::string(" Shed "));  // as typed
  QCOMPARE(Form(requests[0], "deviceId"), std::string("{device-1}"));
  // The typed e-mail is not the stored one, so the page sends no instance id.
  // InstanceIdAndDeviceId covers both cases.
  QCOMPARE(Form(requests[0], "instanceId"), std::string("<missing>"));
  QCOMPARE(Form(requests[0], "extra"), trovix::MakeDeviceInfoString());
  // The old uin and password are still in the settings, but a new link must not send them.
  QCOMPARE(Form(requests[0], "uin"), std::string("<missing>"));
  QCOMPARE(Form(requests[0], "password"), std::string("<missing>"));

  QCOMPARE(f.settings.account.email, QStringLiteral("new@example.org"));
  QCOMPARE(f.settings.account.serverName, QStringLiteral(" Shed "));
  QCOMPARE(f.settings.account.uin, std::int64_t(8589934592));
  QCOMPARE(f.settings.account.password, QString::fromUtf8("n\xC3\xA9w"));
  // Linking to another account from this page keeps the device id, unlike in the copy flow.
  QCOMPARE(f.settings.account.uid, QStringLiteral("{device-1}"));
  // A success is written twice, to the settings and to the JSON document behind the state, and the
  // two must agree.
  QCOMPARE(f.document["account"]["uin"].asInt64(), std::int64_t(8589934592));
  QCOMPARE(f.document["account"]["email"].asString(), std::string("new@example.org"));
  QCOMPARE(f.document["account"]["serverName"].asString(), std::string(" Shed "));
  QCOMPARE(f.document["account"]["uid"].asString(), std::string("{device-1}"));
  QCOMPARE(f.document["other"].asString(), std::string("kept"));
  // The wait cursor must go after a success as well, not only before an error box.
  QCOMPARE(f.page->cursor().shape(), Qt::ArrowCursor);
}

// The instance id is sent when the typed e-mail equals the stored one. The comparison is exact, so
// "Owner@" against "owner@" counts as another account.
void LinkPagesTest::InstanceIdAndDeviceId_data() {
  QTest::addColumn<QString>("email");
  QTest::addColumn<QString>("uid");
  QTest::addColumn<bool>("instanceId");
  QTest::newRow("the stored e-mail") << "owner@example.org"
                                     << "{device-1}" << true;
  QTest::newRow("letter case differs") << "Owner@example.org"
                                       << "{device-1}" << false;
  QTest::newRow("no uid, no device id") << "owner@example.org" << QString() << true;
}

void LinkPagesTest::InstanceIdAndDeviceId() {
  QFETCH(QString, email);
  QFETCH(QString, uid);
  QFETCH(bool, instanceId);
  LinkPageFixture f;
  // The uid is not shown in a field. The page reads it when it sends, so setting it after the page
  // was entered still works.
  f.settings.account.uid = uid;
  f.cloud.On("POST", "public/roster", FakeCloudServer::Success(Linked(5, "p")));
  f.email->setText(email);
  f.wizard.ClickNext();
  QCOMPARE(f.wizard.currentId(), 4);
  const auto requests = f.cloud.Requests();
  QCOMPARE(requests.size(), 1u);
  QCOMPARE(IsTimeOfDay(Form(requests[0], "instanceId")), instanceId);
  // Without this, a field sent with a malformed time would pass as one that was not sent.
  if (!instanceId) QCOMPARE(Form(requests[0], "instanceId"), std::string("<missing>"));
  // An empty uid leaves the field out altogether rather than sending an empty value.
  QCOMPARE(Form(requests[0], "deviceId"), uid.isEmpty() ? std::string("<missing>") : uid.toStdString());
}

void LinkPagesTest::LinkPageFailures_data() {
  QTest::addColumn<int>("status");  // 200: an API error with the code; 0: refused connection
  QTest::addColumn<int>("code");
  QTest::addColumn<QString>("text");
  const QString title = QString::fromLatin1(kTitle);
  QTest::newRow("network") << 0 << 0 << title + QStringLiteral(": Network connection error!");
  // The box shows rich text, so the typed name "Shed <2> &" has to appear escaped inside the bold
  // tags. Unescaped, the "<2>" could be taken for markup.
  QTest::newRow("name taken") << 200 << 10005
                              << title +
                                     QStringLiteral(": There is already a server named <b>Shed &lt;2&gt; &amp;</b>!");
  // Codes without a wording of their own end in the bare title and an exclamation mark, just like
  // an HTTP error or an unusable answer.
  QTest::newRow("too frequent") << 200 << 10016 << title + QStringLiteral("!");
  QTest::newRow("other code") << 200 << 10001 << title + QStringLiteral("!");
  QTest::newRow("HTTP error") << 500 << 0 << title + QStringLiteral("!");
  // Status 200 with code 0 picks the last branch of the test: an answer that reports success but
  // has no uin.
  QTest::newRow("bad data") << 200 << 0 << title + QStringLiteral("!");
}

void LinkPagesTest::LinkPageFailures() {
  QFETCH(int, status);
  QFETCH(int, code);
  QFETCH(QString, text);
  test_support::RefusedPort refused;
  LinkPageFixture f;
  if (status == 0) {
    // Replaces the fake cloud's address, so the connection itself fails and no answer arrives.
    f.settings.korvaneApiUrl = QString::fromStdString(refused.Url());
  } else if (status != 200) {
    f.cloud.On("POST", "public/roster", FakeCloudServer::Status(status));
  } else if (code != 0) {
    f.cloud.On("POST", "public/roster", FakeCloudServer::Failure(code, "refused", 30));
  } else {
    Json::Value answer;
    answer["password"] = "no uin";
    f.cloud.On("POST", "public/roster", FakeCloudServer::Success(answer));
  }
  // A copy, since f.settings shows the live values and could not serve as the earlier state.
  const trovix::ApplicationSettings::Account before = f.settings.account;
  const Json::Value document = f.document;
  f.email->setText(QStringLiteral("new@example.org"));
  f.location->setEditText(QStringLiteral("Shed <2> &"));
  test_support::ModalAnswerer answerer;
  bool waiting = true;
  // Must be queued before the click, because ClickNext does not return until the box is closed.
  answerer.Enqueue(PressOk(&waiting));
  f.wizard.ClickNext();
  QCOMPARE(answerer.Seen().size(), 1u);
  QCOMPARE(answerer.Seen()[0].text, text);
  QCOMPARE(answerer.Seen()[0].title, QString::fromUtf8(trovix::kProductName));
  QCOMPARE(answerer.Seen()[0].icon, QMessageBox::Critical);
  QCOMPARE(answerer.Seen()[0].buttonTexts, QStringList{QStringLiteral("OK")});
  QVERIFY(!waiting);
  QCOMPARE(f.wizard.currentId(), 2);
  QCOMPARE(f.settings.account.email, before.email);
  // The typed name is dropped along with the rest. Only the answer that there is no account stores
  // it, as the next test shows.
  QCOMPARE(f.settings.account.serverName, before.serverName);
  QCOMPARE(f.settings.account.uin, before.uin);
  QCOMPARE(f.settings.account.password, before.password);
  QCOMPARE(f.document, document);
}

void LinkPagesTest::NoAccountGoesToTheAccountPage_data() {
  QTest::addColumn<int>("code");
  QTest::newRow("10004") << 10004;
  QTest::newRow("10006") << 10006;
}

// A missing account is not treated as an error: the wizard moves to the account creation page
// without a message. Both codes lead there.
void LinkPagesTest::NoAccountGoesToTheAccountPage() {
  QFETCH(int, code);
  LinkPageFixture f;
  // The first click gets the failure and the second one the success, so the two attempts take
  // different routes from the same page.
  f.cloud.OnSequence("POST", "public/roster",
                     {FakeCloudServer::Failure(code, "no account"), FakeCloudServer::Success(Linked(3, "p"))});
  const Json::Value document = f.document;
  f.email->setText(QStringLiteral("nobody@example.org"));
  f.location->setEditText(QStringLiteral("Attic"));
  test_support::ModalAnswerer answerer;  // fails the test on any box
  f.wizard.ClickNext();
  QCOMPARE(f.wizard.currentId(), 3);
  QVERIFY(answerer.Seen().empty());
  // The name has to be stored at this point, because the account creation page takes it from the
  // settings when it links. The e-mail, uin and document stay as they were until a link succeeds.
  QCOMPARE(f.settings.account.serverName, QStringLiteral("Attic"));
  QCOMPARE(f.settings.account.email, QStringLiteral("owner@example.org"));
  QCOMPARE(f.settings.account.uin, std::int64_t(17));
  QCOMPARE(f.document, document);
  QCOMPARE(f.page->cursor().shape(), Qt::ArrowCursor);

  // The next attempt starts without the flag.
  f.wizard.back();
  f.wizard.ClickNext();
  // Had the page kept the result of the first attempt, this click would lead to page 3 again.
  QCOMPARE(f.wizard.currentId(), 4);
}

void LinkPagesTest::EmailMirrorsWithoutLooping() {
  LinkPageFixture f;
  // One e-mail object serves the pages of a flow: what is typed goes into it, and its Changed
  // signal updates the field.
  trovix::WizardEmail& shared = f.state.Email(trovix::WizardFlow_t::kNewConfiguration);
  QSignalSpy changed(&shared, &trovix::WizardEmail::Changed);
  f.email->setText(QStringLiteral("typed@example.org"));
  QCOMPARE(changed.size(), 1);
  QCOMPARE(changed[0][0].toString(), QStringLiteral("typed@example.org"));
  shared.Set(QStringLiteral("typed@example.org"));  // the same text: no signal
  QCOMPARE(changed.size(), 1);
  shared.Set(QStringLiteral("other@example.org"));
  // Updating the field makes it report its new text back. Since setting an equal text emits
  // nothing, the exchange stops there and the count is 2 rather than growing without end.
  QCOMPARE(changed.size(), 2);
  QCOMPARE(f.email->text(), QStringLiteral("other@example.org"));
}

// ---------------------------------------------------------------- account page

void LinkPagesTest::NewAccountForm() {
  NewAccountFixture f;
  QVERIFY(f.entered);
  QCOMPARE(f.page->objectName(), QStringLiteral("SetupWizardCreateNewAccountPage"));
  QCOMPARE(f.wizard.button(QWizard::NextButton)->text(), QStringLiteral("Sign up"));
  // QWizard does not let the user go back past a commit page, so this page must not be one.
  QVERIFY(!f.page->isCommitPage());
  QCOMPARE(f.password->echoMode(), QLineEdit::Password);
  QCOMPARE(f.retyped->echoMode(), QLineEdit::Password);
  // Keeps the consent box out of the Tab order, which runs from the e-mail to the password and
  // then to the retyped password.
  QCOMPARE(f.agree->focusPolicy(), Qt::NoFocus);
  QVERIFY(f.agree->text().isEmpty());
  QCOMPARE(NextTabStop(f.email), static_cast<QWidget*>(f.password));
  QCOMPARE(NextTabStop(f.password), static_cast<QWidget*>(f.retyped));
  auto* terms = f.page->findChild<QLabel*>(QStringLiteral("label_5"));
  QVERIFY(terms->openExternalLinks());
  // The closing quote is part of the search, so the link must end right there with nothing
  // appended to the path.
  QVERIFY(terms->text().contains(QString::fromUtf8(trovix::kWebPortalUrl) + QStringLiteral("terms-of-service/\"")));
  QVERIFY(terms->text().contains(QString::fromUtf8(trovix::kWebPortalUrl) + QStringLiteral("privacy/\"")));
  QVERIFY(terms->text().contains(QStringLiteral(">Terms of Service<")));
  QVERIFY(terms->text().contains(QStringLiteral(">Privacy Policy<")));

  QVERIFY(!f.wizard.NextEnabled());
  f.Fill(QStringLiteral("a@example.org"), QStringLiteral("p"), QStringLiteral("p"));
  QVERIFY(f.wizard.NextEnabled());
  f.agree->setChecked(false);
  QVERIFY(!f.wizard.NextEnabled());
  f.agree->setChecked(true);
  // The consent box is ticked again first, so the empty password field is the only reason for Next
  // to be disabled.
  f.retyped->clear();
  QVERIFY(!f.wizard.NextEnabled());
}

// The passwords are compared before the question about the e-mail address is asked, so one box
// appears and nothing is sent.
void LinkPagesTest::MismatchedPasswordsAskNothing() {
  NewAccountFixture f;
  f.Fill(QStringLiteral("a@example.org"), QStringLiteral("Secret"), QStringLiteral("secret"));  // letter case counts
  test_support::ModalAnswerer answerer;
  answerer.Enqueue(ModalAnswer::ByRole(QMessageBox::AcceptRole));
  f.wizard.ClickNext();
  QCOMPARE(answerer.Seen().size(), 1u);
  QCOMPARE(answerer.Seen()[0].text, QStringLiteral("Your passwords do not match."));
  QCOMPARE(answerer.Seen()[0].title, QString::fromUtf8(trovix::kProductName));
  QCOMPARE(answerer.Seen()[0].icon, QMessageBox::Critical);
  QCOMPARE(answerer.Seen()[0].buttonTexts, QStringList{QStringLiteral("OK")});
  QCOMPARE(f.wizard.currentId(), 3);
  QVERIFY(f.cloud.Requests().empty());
}

// The question comes before the first request, so answering No leaves both the cloud and the
// wizard's position untouched.
void LinkPagesTest::DecliningTheQuestionSendsNothing() {
  NewAccountFixture f;
  f.Fill(QStringLiteral("a@example.org"), QStringLiteral("p"), QStringLiteral("p"));
  test_support::ModalAnswerer answerer;
  answerer.Enqueue(ModalAnswer::ByStandardButton(QMessageBox::No));
  f.wizard.ClickNext();
  QCOMPARE(answerer.Seen().size(), 1u);
  QCOMPARE(answerer.Seen()[0].title, QStringLiteral("Important:"));
  QCOMPARE(
      answerer.Seen()[0].text,
      QString(QStringLiteral("Please make sure you entered your email address correctly. You won't be able to receive "
                             "notifications or manage part of your settings otherwise. Continue?")));
  QCOMPARE(answerer.Seen()[0].buttonTexts, (QStringList{QStringLiteral("Yes"), QStringLiteral("No")}));
  // Pressing Enter without reading therefore does not register a mistyped address.
  QCOMPARE(answerer.Seen()[0].defaultButtonText, QStringLiteral("No"));
  QCOMPARE(f.wizard.currentId(), 3);
  QVERIFY(f.cloud.Requests().empty());
}

void LinkPagesTest::RegistersThenLinksWithTheStoredLocation() {
  NewAccountFixture f;
  f.cloud.On("POST", "public/registration", FakeCloudServer::Success(Registered()));
  // The server's password differs from the one the user typed, so the checks below can tell which
  // of the two was stored.
  f.cloud.On("POST", "public/roster", FakeCloudServer::Success(Linked(41, "server-secret")));
  // The blank in the password must arrive unchanged in the form data.
  f.Fill(QStringLiteral("new@example.org"), QStringLiteral("pass word"), QStringLiteral("pass word"));
  test_support::ModalAnswerer answerer;
  answerer.Enqueue(ModalAnswer::ByStandardButton(QMessageBox::Yes));
  f.wizard.ClickNext();
  QCOMPARE(f.wizard.currentId(), 4);
  QCOMPARE(answerer.Seen().size(), 1u);

  const auto requests = f.cloud.Requests();
  // Registration has to come first, since the roster request links to the account it creates.
  QCOMPARE(requests.size(), 2u);
  QCOMPARE(requests[0].path, std::string("public/registration"));
  QCOMPARE(Form(requests[0], "login"), std::string("new@example.org"));
  QCOMPARE(Form(requests[0], "password"), std::string("pass word"));
  QCOMPARE(Form(requests[0], "accountType"), std::string("business"));
  QCOMPARE(requests[1].path, std::string("public/roster"));
  QCOMPARE(Form(requests[1], "login"), std::string("new@example.org"));
  // The name the fixture put into the settings, not anything entered on this page.
  QCOMPARE(Form(requests[1], "name"), std::string("Garage"));
  QCOMPARE(Form(requests[1], "deviceId"), std::string("{device-1}"));
  QCOMPARE(Form(requests[1], "instanceId"), std::string("<missing>"));
  QCOMPARE(Form(requests[1], "extra"), trovix::MakeDeviceInfoString());

  QCOMPARE(f.settings.account.email, QStringLiteral("new@example.org"));
  // The uin of the roster answer, not the id 99 of the registration answer.
  QCOMPARE(f.settings.account.uin, std::int64_t(41));
  QCOMPARE(f.settings.account.password, QStringLiteral("server-secret"));
  QCOMPARE(f.settings.account.serverName, QStringLiteral("Garage"));
  QCOMPARE(f.document["account"]["uin"].asInt64(), std::int64_t(41));
  QCOMPARE(f.document["account"]["password"].asString(), std::string("server-secret"));
  QCOMPARE(f.document["account"]["serverName"].asString(), std::string("Garage"));
  QCOMPARE(f.page->cursor().shape(), Qt::ArrowCursor);
}

void LinkPagesTest::RegistrationFailures_data() {
  QTest::addColumn<int>("status");  // 200: an API error with the code; 0: refused connection
  QTest::addColumn<int>("code");
  QTest::addColumn<QString>("text");
  QTest::newRow("network") << 0 << 0 << "Cannot create Korvane account: Network connection error!";
  // The name in this message is the e-mail address, and it is escaped for the same reason as the
  // server name on the link page.
  QTest::newRow("taken") << 200 << 10005
                         << "Cannot create Korvane account: There is already an account with the name "
                            "<b>a&lt;b&gt;@example.org</b>!";
  // 10016 has no wording of its own here either. The roster codes 10004 and 10006, which change
  // pages on the link page, are not part of this table.
  QTest::newRow("other code") << 200 << 10016 << "Cannot create Korvane account!";
  QTest::newRow("HTTP error") << 502 << 0 << "Cannot create Korvane account!";
}

void LinkPagesTest::RegistrationFailures() {
  QFETCH(int, status);
  QFETCH(int, code);
  QFETCH(QString, text);
  test_support::RefusedPort refused;
  NewAccountFixture f;
  if (status == 0) {
    f.settings.korvaneApiUrl = QString::fromStdString(refused.Url());
  } else if (status != 200) {
    f.cloud.On("POST", "public/registration", FakeCloudServer::Status(status));
  } else {
    f.cloud.On("POST", "public/registration", FakeCloudServer::Failure(code, "no", 1));
  }
  const trovix::ApplicationSettings::Account before = f.settings.account;
  const Json::Value document = f.document;
  f.Fill(QStringLiteral("a<b>@example.org"), QStringLiteral("p"), QStringLiteral("p"));
  test_support::ModalAnswerer answerer;
  // Two boxes appear in turn: the question about the address, then the error. The answers are used
  // in that order.
  answerer.Enqueue(ModalAnswer::ByStandardButton(QMessageBox::Yes));
  bool waiting = true;
  answerer.Enqueue(PressOk(&waiting));
  f.wizard.ClickNext();
  QCOMPARE(answerer.Seen().size(), 2u);
  QCOMPARE(answerer.Seen()[1].text, text);
  QCOMPARE(answerer.Seen()[1].icon, QMessageBox::Critical);
  QVERIFY(!waiting);
  QCOMPARE(f.wizard.currentId(), 3);
  // The registration request itself is recorded in most rows, so the test looks for a roster
  // request instead of expecting an empty list.
  for (const auto& request : f.cloud.Requests()) QVERIFY(request.path != "public/roster");
  QCOMPARE(f.settings.account.email, before.email);
  QCOMPARE(f.settings.account.uin, before.uin);
  QCOMPARE(f.document, document);
}

void LinkPagesTest::AFailedLinkStillAdvances_data() {
  QTest::addColumn<bool>("hangUp");  // no answer at all: a network failure
  QTest::addColumn<QString>("text");
  QTest::newRow("network") << true << "Cannot link server to Korvane account: Network connection error!";
  QTest::newRow("API error") << false << "Cannot link server to Korvane account!";
}

// The account exists by the time the link fails, so staying on the page would only lead to a
// second registration of the same address. The user sees the error and the wizard moves on.
void LinkPagesTest::AFailedLinkStillAdvances() {
  QFETCH(bool, hangUp);
  QFETCH(QString, text);
  NewAccountFixture f;
  f.cloud.On("POST", "public/registration", FakeCloudServer::Success(Registered()));
  // A refused port would make the registration fail too. Dropping the connection on the roster
  // path alone lets the first request succeed and the second fail at network level.
  test_support::HttpTestReply dropped;
  dropped.hangUp = true;
  f.cloud.On("POST", "public/roster", hangUp ? dropped : FakeCloudServer::Failure(10005, "taken"));
  const Json::Value document = f.document;
  f.Fill(QStringLiteral("new@example.org"), QStringLiteral("p"), QStringLiteral("p"));
  test_support::ModalAnswerer answerer;
  answerer.Enqueue(ModalAnswer::ByStandardButton(QMessageBox::Yes));
  bool waiting = true;
  answerer.Enqueue(PressOk(&waiting));
  f.wizard.ClickNext();
  QCOMPARE(answerer.Seen().size(), 2u);
  QCOMPARE(answerer.Seen()[1].text, text);
  QVERIFY(!waiting);
  QCOMPARE(f.wizard.currentId(), 4);
  // The new e-mail is kept although the link failed, while the uin and password still belong to
  // the old link. The document receives none of it.
  QCOMPARE(f.settings.account.email, QStringLiteral("new@example.org"));
  QCOMPARE(f.settings.account.uin, std::int64_t(17));
  QCOMPARE(f.settings.account.password, QStringLiteral("old"));
  QCOMPARE(f.document, document);
}

// ---------------------------------------------------------------- copy target

void LinkPagesTest::CopyTargetEntering() {
  {
    // A target with its own account offers that account and ignores the source's e-mail and name.
    CopyTargetFixture f(true);
    QVERIFY(f.entered);
    QCOMPARE(f.email->text(), QStringLiteral("owner@example.org"));
    QCOMPARE(f.location->currentText(), QStringLiteral("Front door"));
  }
  CopyTargetFixture f(false);
  QCOMPARE(f.email->text(), QStringLiteral("source@example.org"));
  // The e-mail may be shared between the two servers but the name may not, so the source's name is
  // not suggested. With the location empty, Next stays disabled.
  QVERIFY(f.location->currentText().isEmpty());
  QVERIFY(!f.wizard.NextEnabled());
}

// E-mail and name together identify a server. Both must match the source to be refused; the table
// below has rows where only one matches, and those go through.
void LinkPagesTest::TheSourceServerItselfIsRefused() {
  CopyTargetFixture f;
  f.email->setText(QStringLiteral("source@example.org"));
  f.location->setEditText(QStringLiteral("Warehouse"));
  test_support::ModalAnswerer answerer;
  answerer.Enqueue(ModalAnswer::ByRole(QMessageBox::AcceptRole));
  f.wizard.ClickNext();
  QCOMPARE(answerer.Seen().size(), 1u);
  QCOMPARE(answerer.Seen()[0].text,
           QString::fromLatin1(kTitle) + QStringLiteral(": The source server and destination server are the same!"));
  QCOMPARE(f.wizard.currentId(), 13);
  // The comparison uses the received source settings, so it needs no request.
  QVERIFY(f.cloud.Requests().empty());
}

// The target keeps its device id only when both the e-mail and the name equal its stored account.
// A change in either one makes it a different server to the cloud, with a fresh id.
void LinkPagesTest::CopyTargetDeviceId_data() {
  QTest::addColumn<QString>("email");
  QTest::addColumn<QString>("location");
  QTest::addColumn<bool>("keepsUid");
  QTest::newRow("same account and name") << "owner@example.org"
                                         << "Front door" << true;
  QTest::newRow("another name") << "owner@example.org"
                                << "Back door" << false;
  QTest::newRow("another account") << "else@example.org"
                                   << "Front door" << false;
  QTest::newRow("the source account, another name") << "source@example.org"
                                                    << "Shop" << false;
  QTest::newRow("another account, the source's name") << "else@example.org"
                                                      << "Warehouse" << false;
}

void LinkPagesTest::CopyTargetDeviceId() {
  QFETCH(QString, email);
  QFETCH(QString, location);
  QFETCH(bool, keepsUid);
  CopyTargetFixture f;
  f.cloud.On("POST", "public/roster", FakeCloudServer::Success(Linked(77, "pw")));
  f.email->setText(email);
  f.location->setEditText(location);
  f.wizard.ClickNext();
  QCOMPARE(f.wizard.currentId(), 15);
  const auto requests = f.cloud.Requests();
  QCOMPARE(requests.size(), 1u);
  const QString sent = QString::fromStdString(Form(requests[0], "deviceId"));
  if (keepsUid) {
    QCOMPARE(sent, QStringLiteral("{device-1}"));
  } else {
    // A new id has the form of a braced lower-case UUID. Neither the old "{device-1}" nor the
    // "<missing>" marker fits it.
    QVERIFY2(QRegularExpression(QStringLiteral("^\\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\}$"))
                 .match(sent)
                 .hasMatch(),
             qPrintable(sent));
  }
  // The instance id depends on the e-mail alone: the "another name" row sends it together with a
  // new device id.
  QCOMPARE(IsTimeOfDay(Form(requests[0], "instanceId")), email == QStringLiteral("owner@example.org"));
  // The id that was sent must be the one stored, or later requests would name a device the cloud
  // does not know.
  QCOMPARE(f.settings.account.uid, sent);
  QCOMPARE(f.settings.account.email, email);
  QCOMPARE(f.settings.account.serverName, location);
  QCOMPARE(f.settings.account.uin, std::int64_t(77));
  QCOMPARE(f.settings.account.password, QStringLiteral("pw"));
  // The page has no document: the wizard's stays as it was.
  QCOMPARE(f.document["account"]["uin"].asInt(), 17);
}

void LinkPagesTest::CopyTargetWithoutAccount() {
  CopyTargetFixture f;
  f.cloud.On("POST", "public/roster", FakeCloudServer::Failure(10006, "no account"));
  f.email->setText(QStringLiteral("nobody@example.org"));
  f.location->setEditText(QStringLiteral("Loft"));
  // Nothing is queued, because moving to the account page must not open a box.
  test_support::ModalAnswerer answerer;
  f.wizard.ClickNext();
  QCOMPARE(f.wizard.currentId(), 14);
  // As on the link page, the name is stored for the account page to use, while the rest of the
  // account waits for a successful link.
  QCOMPARE(f.settings.account.serverName, QStringLiteral("Loft"));
  QCOMPARE(f.settings.account.uid, QStringLiteral("{device-1}"));  // the new id is not kept
  QCOMPARE(f.settings.account.email, QStringLiteral("owner@example.org"));
}

// Records which context each text is looked up in. A text that moved to another class would still
// read correctly in English but would lose its translations.
void LinkPagesTest::TextsAreAskedInTheirContexts() {
  test_support::RecordingTranslator translator;
  // Must come before the pages are built, as their constructors already ask for the form texts.
  QCoreApplication::installTranslator(&translator);
  {
    LinkPageFixture link;
    NewAccountFixture account;
    CopyTargetFixture copy;
    // These values equal the source server, so the click asks for the refusal text without any
    // request to the cloud.
    copy.email->setText(QStringLiteral("source@example.org"));
    copy.location->setEditText(QStringLiteral("Warehouse"));
    // The passwords differ on purpose, so the click reaches the mismatch message.
    account.Fill(QStringLiteral("a@example.org"), QStringLiteral("p"), QStringLiteral("q"));
    test_support::ModalAnswerer answerer;
    // Each of the two clicks opens one box, and the default answer closes both without queued
    // entries.
    answerer.SetDefaultAnswer(ModalAnswer::ByRole(QMessageBox::AcceptRole));
    copy.wizard.ClickNext();
    account.wizard.ClickNext();
  }
  QCoreApplication::removeTranslator(&translator);
  const QByteArray link = "SetupWizardPersonalizeServerPage";
  for (const char* text :
       {"Email address:", "Location:", "Home", "Pet space", "Camera location",
        "<html><head/><body><p>Please enter the email address associated with your Korvane account.</p><p>If you "
        "haven't yet registered, a Korvane account will be automatically created.</p></body></html>"}) {
    QVERIFY2(translator.Asked(link, text), text);
  }
  const QByteArray account = "SetupWizardCreateNewAccountPage";
  for (const char* text :
       {"Email address:", "Password:", "Reenter password:", "Sign up", "Your passwords do not match.",
        "<html><head/><body><p>It looks like you haven't created a Korvane account yet.<br/>Please enter your email "
        "address and password to create one. By the way, it's free.</p></body></html>"}) {
    QVERIFY2(translator.Asked(account, text), text);
  }
  // The third argument is the translator's note that goes with the text. The exclamation mark the
  // user sees is not part of the translated text; the page adds it afterwards.
  QVERIFY(translator.Asked("SetupWizardCopyConfigToServerPage", "The source server and destination server are the same",
                           "Has punctuation sign after"));
}

TROVIX_QTEST_MAIN(LinkPagesTest)
#include "link_pages_test.moc"
