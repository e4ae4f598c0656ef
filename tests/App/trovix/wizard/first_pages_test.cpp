// The wizard's pages around the flows, each in a bare wizard: the welcome
// page, the choice of flow, the page before the device search, and the new
// configuration's finish page with its autostart option (on fake service
// scripts) and the cloud login page (caught instead of a browser).
#include <QCheckBox>
#include <QDesktopServices>
#include <QLabel>
#include <QRadioButton>
#include <QtTest>

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fake_service_scripts.h"
#include "modal_answerer.h"
#include "qtest_main.h"
#include "recording_translator.h"
#include "url_catcher.h"
#include "wizard/widgets/SetupWizardCheckCamerasPage.h"
#include "wizard/widgets/SetupWizardFinishPage.h"
#include "wizard/widgets/SetupWizardHeaderWidget.h"
#include "wizard/widgets/SetupWizardMasterPage.h"
#include "wizard/widgets/SetupWizardWelcomePage.h"
#include "wizard_test_util.h"

using test_support::FakeServiceScripts;
using test_support::ModalAnswer;
using trovix::SetupWizardCheckCamerasPage;
using trovix::SetupWizardFinishPage;
using trovix::SetupWizardMasterPage;
using trovix::SetupWizardWelcomePage;

namespace {

// The pictures a header or a page shows, by their labels.
int PictureCount(const QWidget* widget) {
  // Searches the whole subtree, since findChildren() is recursive, and counts a label once whether
  // it has a pixmap or a movie. Qt::ReturnByValue selects the overload that returns a pixmap, null
  // when the label has none.
  int count = 0;
  for (const QLabel* label : widget->findChildren<QLabel*>()) {
    if (!label->pixmap(Qt::ReturnByValue).isNull() || label->movie() != nullptr) ++count;
  }
  return count;
}

// Compared as pixmaps: a pixmap keeps no colour under transparent pixels.
bool ShowsPicture(const QLabel* label, const char* path) {
  // A path that does not load gives a null pixmap and the answer is false, so a missing resource
  // cannot pass as equal to an empty label. The conversion is needed because QImages of different
  // formats do not compare equal.
  const QPixmap expected(QString::fromLatin1(path));
  return !expected.isNull() && trovix_test::Shown(label) == expected.toImage().convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

// Each page test puts one page into a wizard beside plain pages with the ids it may lead to, then
// checks widgets, nextId() and real navigation. The finish page also reaches outside: it opens an
// https address, caught by urls_, and runs service scripts, replaced by scripts_. Both are renewed
// or cleared before each test, so calls seen in a test are its own.
class FirstPagesTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt calls the slot by its name with each https address, so no browser starts. The handler stays
  // for the whole run and points at urls_, which is why cleanupTestCase() removes it.
  void initTestCase() { QDesktopServices::setUrlHandler(QStringLiteral("https"), &urls_, "Open"); }
  void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }
  void init() {
    // The catcher lives as long as the test object, so addresses opened by an earlier test would
    // otherwise still be counted.
    urls_.opened.clear();
    // A new set for every test: planned exit codes and recorded calls do not carry over.
    scripts_ = std::make_unique<FakeServiceScripts>();
  }
  void cleanup() { scripts_.reset(); }

  void TheWelcomePageShowsTheAdvantagesAndLeadsToTheChoice();
  void TheChoiceOfFlowDecidesTheNextPage();
  void TheSearchIntroductionLeadsToTheCameraList();
  void TheFinishPageStartsFromTheFlags_data();
  void TheFinishPageStartsFromTheFlags();
  void FinishOpensTheLoginPageOnlyWhenAsked_data();
  void FinishOpensTheLoginPageOnlyWhenAsked();
  void FinishRunsNoScriptWhenTheOptionIsAlreadySo();
  void FinishReportsAnAutostartThatDoesNotTake();
  void FinishSaysWhyAnAutostartDidNotTake_data();
  void FinishSaysWhyAnAutostartDidNotTake();
  void TextsAreAskedInTheirContexts();

 private:
  test_support::UrlCatcher urls_;
  std::unique_ptr<FakeServiceScripts> scripts_;
};

void FirstPagesTest::TheWelcomePageShowsTheAdvantagesAndLeadsToTheChoice() {
  trovix_test::BareWizard wizard({1});
  // The welcome page takes id 0 itself, and QWizard refuses a second page with an id in use, so
  // the plain page has to go first.
  wizard.removePage(0);
  auto* page = new SetupWizardWelcomePage(&wizard);
  wizard.Add(0, page);
  // Shown before the checks because the positions compared below exist only once the layout has
  // run. restart() then begins at the start page, which by default is the one with the lowest id.
  wizard.show();
  wizard.restart();
  QCOMPARE(wizard.currentId(), 0);
  QCOMPARE(page->nextId(), 1);
  auto* header = page->findChild<QWidget*>(QStringLiteral("headerWidget"));
  // A plain picture strip, not the wizard's header.
  QVERIFY(dynamic_cast<trovix::SetupWizardHeaderWidget*>(header) == nullptr);
  QCOMPARE(header->height(), 308);
  QVERIFY(header->styleSheet().contains(QStringLiteral(":/customization/wizard/server_header_scheme.png")));
  // A style sheet that names a missing picture simply shows nothing, so the resource is loaded
  // separately to prove it exists.
  QVERIFY(!QPixmap(QStringLiteral(":/customization/wizard/server_header_scheme.png")).isNull());
  QVERIFY(page->findChild<QLabel*>(QStringLiteral("label_9"))
              ->text()
              .contains(QStringLiteral("You can use our cloud video monitoring service")));
  // The four columns from left to right: the picture's label, the caption's label, the picture and
  // a word the caption must contain.
  const struct {
    const char* picture;
    const char* caption;
    const char* picturePath;
    const char* text;
  } columns[] = {
      {"label", "label_2", ":/trovix/wizard/app_resources/wizard/hand_64x64px.png", "setup"},
      {"label_3", "label_4", ":/trovix/wizard/app_resources/wizard/alerts_64x64px.png", "notifications"},
      {"label_5", "label_6", ":/trovix/wizard/app_resources/wizard/cloud_storage_64x64px.png", "recording"},
      {"label_7", "label_8", ":/trovix/wizard/app_resources/wizard/devices_64x64px.png", "anywhere"},
  };
  // Holds the x of the previous picture; -1 lets the first one stand at 0.
  int left = -1;
  for (const auto& column : columns) {
    auto* picture = page->findChild<QLabel*>(QString::fromLatin1(column.picture));
    auto* caption = page->findChild<QLabel*>(QString::fromLatin1(column.caption));
    QVERIFY2(ShowsPicture(picture, column.picturePath), column.picture);
    QVERIFY2(caption->text().contains(QString::fromLatin1(column.text)), column.caption);
    // Side by side, each caption under its picture.
    QVERIFY(picture->x() > left);
    QVERIFY(caption->y() > picture->y());
    left = picture->x();
  }
  // Real navigation, as a check that nextId() is what the wizard follows.
  wizard.next();
  QCOMPARE(wizard.currentId(), 1);
}

void FirstPagesTest::TheChoiceOfFlowDecidesTheNextPage() {
  // Plain pages under the three ids that the choices lead to, so that next() can really go there.
  trovix_test::BareWizard wizard({2, 8, 11});
  // An icon and step values are passed on purpose: the checks below show that this page's header
  // leaves them out.
  auto* page = new SetupWizardMasterPage(
      &wizard, {QStringLiteral("Choose setup option"),
                QPixmap(QStringLiteral(":/trovix/wizard/app_resources/wizard/config_28x28px_white.png")), 4, 2, true});
  wizard.Add(1, page);
  QVERIFY(wizard.Enter(1));
  auto* header = page->findChild<trovix::SetupWizardHeaderWidget*>(QStringLiteral("headerWidget"));
  // The title alone: neither the icon nor a step row.
  QCOMPARE(PictureCount(header), 0);
  QCOMPARE(header->findChildren<QLabel*>().size(), 1);
  QVERIFY(page->findChild<QRadioButton*>(QStringLiteral("rb_new"))->isChecked());
  QCOMPARE(page->nextId(), 2);

  const struct {
    const char* button;
    int next;
  } choices[] = {{"rb_restore", 8}, {"rb_copy", 11}, {"rb_new", 2}};
  // rb_new is already checked at the start, so it is clicked last, when the click has to change
  // the choice from rb_copy back to it.
  for (const auto& choice : choices) {
    // click() goes the way of a user's click and also unchecks the other buttons of the group.
    page->findChild<QRadioButton*>(QString::fromLatin1(choice.button))->click();
    QCOMPARE(page->nextId(), choice.next);
  }
  // The choice stays when the user comes back.
  page->findChild<QRadioButton*>(QStringLiteral("rb_copy"))->click();
  wizard.next();
  QCOMPARE(wizard.currentId(), 11);
  // Back cleans up the page being left and does not initialize the earlier one again, so the
  // choice must still stand as it was.
  wizard.back();
  QVERIFY(page->findChild<QRadioButton*>(QStringLiteral("rb_copy"))->isChecked());
  QVERIFY(!page->findChild<QRadioButton*>(QStringLiteral("rb_new"))->isChecked());
}

void FirstPagesTest::TheSearchIntroductionLeadsToTheCameraList() {
  trovix_test::BareWizard wizard({5});
  auto* page = new SetupWizardCheckCamerasPage(
      &wizard, {QStringLiteral("Connect your cameras"),
                QPixmap(QStringLiteral(":/trovix/wizard/app_resources/wizard/usb_28x28px_white.png")), 4, 1, true});
  wizard.Add(4, page);
  QVERIFY(wizard.Enter(4));
  QCOMPARE(page->objectName(), QStringLiteral("SetupWizardCheckCamerasPage"));
  QCOMPARE(page->nextId(), 5);
  // Looked up by its real class, unlike on the welcome page, where a plain widget has the same
  // object name.
  auto* header = page->findChild<trovix::SetupWizardHeaderWidget*>(QStringLiteral("headerWidget"));
  QVERIFY(header != nullptr);
  QCOMPARE(header->height(), 120);
  // The icon, the step row with its animated separator.
  QVERIFY(PictureCount(header) > 1);
  auto* about = page->findChild<QLabel*>(QStringLiteral("aboutLabel"));
  QVERIFY(
      about->text().contains(QStringLiteral("Make sure all your webcams, IP cameras and DVRs/NVRs are connected.")));
  // From top to bottom: header, text, picture. The last check below uses the text's lower edge, so
  // the two may touch but not overlap.
  QVERIFY(about->y() > header->y());
  auto* picture = page->findChild<QLabel*>(QStringLiteral("label"));
  QVERIFY(ShowsPicture(picture, ":/customization/wizard/ip_camera_and_web_camera_connection.png"));
  QVERIFY(picture->y() >= about->y() + about->height());
  wizard.next();
  QCOMPARE(wizard.currentId(), 5);
}

// All four combinations; the two mixed rows would expose boxes wired to each other's setting.
void FirstPagesTest::TheFinishPageStartsFromTheFlags_data() {
  QTest::addColumn<bool>("startWithSystem");
  QTest::addColumn<bool>("openPage");
  QTest::newRow("defaults") << true << true;
  QTest::newRow("neither") << false << false;
  QTest::newRow("only the start") << true << false;
  QTest::newRow("only the page") << false << true;
}

void FirstPagesTest::TheFinishPageStartsFromTheFlags() {
  QFETCH(bool, startWithSystem);
  QFETCH(bool, openPage);
  trovix::SetupWizardState state;
  trovix::ApplicationSettings& settings = state.Settings();
  // Set before the page is built, so that the boxes have these values to start from.
  settings.startWithWindows = startWithSystem;
  settings.openKorvanePage = openPage;
  trovix_test::BareWizard wizard;
  auto* page =
      new SetupWizardFinishPage(state, &wizard, {QStringLiteral("Installation completed"), QPixmap(), 4, 4, false});
  wizard.Add(7, page);
  QVERIFY(wizard.Enter(7));
  auto* start = page->findChild<QCheckBox*>(QStringLiteral("startWithWindowsChB"));
  auto* open = page->findChild<QCheckBox*>(QStringLiteral("openKorvaneChB"));
  QCOMPARE(start->isChecked(), startWithSystem);
  QCOMPARE(open->isChecked(), openPage);
  // The product name in this text is filled in for a %1, which TextsAreAskedInTheirContexts()
  // expects in the source text.
  QCOMPARE(start->text(), QStringLiteral("Start Korvane Server at system startup"));
  QCOMPARE(open->text(), QStringLiteral("Sign in to your Korvane account"));
  QCOMPARE(start->focusPolicy(), Qt::NoFocus);
  QCOMPARE(page->findChild<QLabel*>(QStringLiteral("aboutLabel"))->text(),
           QStringLiteral("<b>Congratulations!</b><br/>Your Korvane Server is set up and ready to use."));
  // No page follows, and QWizard treats a page whose nextId() is -1 as final.
  QVERIFY(page->isFinalPage());
  QCOMPARE(page->nextId(), -1);
  // Finish in place of Next.
  QVERIFY(wizard.button(QWizard::FinishButton)->isVisible());
  QVERIFY(!wizard.button(QWizard::NextButton)->isVisible());
}

void FirstPagesTest::FinishOpensTheLoginPageOnlyWhenAsked_data() {
  QTest::addColumn<bool>("open");
  QTest::addColumn<QString>("language");
  QTest::addColumn<QString>("email");
  QTest::addColumn<QString>("url");
  // Plus and at sign must be percent-encoded as %2B and %40; a bare plus in a query is commonly
  // read as a space.
  QTest::newRow("asked") << true << "de"
                         << "a+b@example.org"
                         << "https://my.korvane.invalid/login?lang=de&login=a%2Bb%40example.org";
  // An empty e-mail does not drop the parameter: "login=" stays with nothing after it.
  QTest::newRow("asked, no e-mail") << true << "de"
                                    << ""
                                    << "https://my.korvane.invalid/login?lang=de&login=";
  // An empty address in the last column means that nothing may be opened.
  QTest::newRow("not asked") << false << "de"
                             << "a@example.org"
                             << "";
  // The "C" locale names no language, and the address carries "en" for it.
  QTest::newRow("C locale") << true << "C"
                            << "a@example.org"
                            << "https://my.korvane.invalid/login?lang=en&login=a%40example.org";
}

void FirstPagesTest::FinishOpensTheLoginPageOnlyWhenAsked() {
  QFETCH(bool, open);
  QFETCH(QString, language);
  QFETCH(QString, email);
  QFETCH(QString, url);
  trovix::SetupWizardState state;
  trovix::ApplicationSettings& settings = state.Settings();
  settings.language = language;
  settings.account.email = email;
  // Together with the planned exit code 3 this leaves the autostart with nothing to change, so no
  // dialog interrupts the click on Finish.
  settings.startWithWindows = false;
  scripts_->Plan("install_services.sh", "check", 3);  // the service does not start with the system
  trovix_test::BareWizard wizard;
  auto* page = new SetupWizardFinishPage(state, &wizard, {QString(), QPixmap(), 4, 4, false});
  wizard.Add(7, page);
  QVERIFY(wizard.Enter(7));
  // Set through the box, not through the setting, so the later comparison proves that Finish wrote
  // the choice back.
  page->findChild<QCheckBox*>(QStringLiteral("openKorvaneChB"))->setChecked(open);
  QSignalSpy finished(&wizard, &QDialog::accepted);
  wizard.button(QWizard::FinishButton)->click();
  QCOMPARE(finished.size(), 1);
  QCOMPARE(settings.openKorvanePage, open);
  if (url.isEmpty()) {
    QVERIFY(urls_.opened.isEmpty());
  } else {
    QCOMPARE(urls_.opened.size(), 1);
    // Compared fully encoded, because QUrl's default text form decodes some escapes and could hide
    // a difference such as %40.
    QCOMPARE(urls_.opened[0].toString(QUrl::FullyEncoded), url);
  }
}

// Clearing the box of a service that does not start with the system asks the
// system once and changes nothing; Back changes nothing at all.
void FirstPagesTest::FinishRunsNoScriptWhenTheOptionIsAlreadySo() {
  // Nothing is queued as an answer, since no dialog is expected; the last check makes sure that
  // none was seen.
  test_support::ModalAnswerer answerer;
  trovix::SetupWizardState state;
  trovix::ApplicationSettings& settings = state.Settings();
  settings.openKorvanePage = false;
  scripts_->Plan("install_services.sh", "check", 3);
  // Page 6 gives Back somewhere to go.
  trovix_test::BareWizard wizard({6});
  auto* page = new SetupWizardFinishPage(state, &wizard, {QString(), QPixmap(), 4, 4, false});
  wizard.Add(7, page);
  QVERIFY(wizard.Enter(7));
  page->findChild<QCheckBox*>(QStringLiteral("startWithWindowsChB"))->setChecked(false);
  wizard.back();
  // Leaving by Back neither runs a script nor touches the setting, though the box has been
  // cleared.
  QVERIFY(scripts_->Calls().empty());
  QVERIFY(settings.startWithWindows);
  // The box is not cleared again, so the results below also need the cleared box to have survived
  // Back and Next.
  wizard.next();
  wizard.button(QWizard::FinishButton)->click();
  // The single "check" found the service already not starting with the system, so no changing call
  // follows.
  QCOMPARE(scripts_->CallLines(), std::vector<std::string>({"install_services.sh check korvane-server"}));
  QVERIFY(!settings.startWithWindows);
  QVERIFY(answerer.Seen().empty());
}

void FirstPagesTest::FinishReportsAnAutostartThatDoesNotTake() {
  test_support::ModalAnswerer answerer;
  // Queued before the click on Finish: a modal dialog blocks inside that call, so the test could
  // not answer it afterwards.
  answerer.Enqueue(ModalAnswer::ByStandardButton(QMessageBox::Ok));
  trovix::SetupWizardState state;
  trovix::ApplicationSettings& settings = state.Settings();
  settings.openKorvanePage = false;
  scripts_->Plan("install_services.sh", "check", 3);  // still not enabled afterwards
  scripts_->Plan("install_services.sh", "is-service", 0);
  trovix_test::BareWizard wizard;
  auto* page = new SetupWizardFinishPage(state, &wizard, {QString(), QPixmap(), 4, 4, false});
  wizard.Add(7, page);
  QVERIFY(wizard.Enter(7));
  auto* start = page->findChild<QCheckBox*>(QStringLiteral("startWithWindowsChB"));
  QVERIFY(start->isChecked());
  QSignalSpy finished(&wizard, &QDialog::accepted);
  // By the time click() returns, the attempt, the message and the closing of the wizard are all
  // over.
  wizard.button(QWizard::FinishButton)->click();
  QCOMPARE(answerer.Seen().size(), 1u);
  QCOMPARE(answerer.Seen()[0].text,
           QString::fromUtf8("The option “Start Korvane Server at system startup” could not be changed."));
  QCOMPARE(answerer.Seen()[0].icon, QMessageBox::Critical);
  // The box shows what the system does; the setting keeps what the user
  // asked for; the wizard still finishes.
  QVERIFY(!start->isChecked());
  QVERIFY(settings.startWithWindows);
  QCOMPARE(finished.size(), 1);
}

void FirstPagesTest::FinishSaysWhyAnAutostartDidNotTake_data() {
  QTest::addColumn<bool>("withPkexec");
  QTest::addColumn<QString>("cause");
  // Two different sources for the cause: the script's own error output, and a helper program that
  // cannot be started at all.
  QTest::newRow("no systemd") << true << "install_services.sh: starting with the system needs systemd";
  QTest::newRow("no pkexec") << false << "pkexec could not be started";
}

void FirstPagesTest::FinishSaysWhyAnAutostartDidNotTake() {
  QFETCH(bool, withPkexec);
  QFETCH(QString, cause);
  test_support::ModalAnswerer answerer;
  answerer.Enqueue(ModalAnswer::ByStandardButton(QMessageBox::Ok));
  trovix::SetupWizardState state;
  trovix::ApplicationSettings& settings = state.Settings();
  settings.openKorvanePage = false;
  scripts_->Plan("install_services.sh", "check", 3);
  scripts_->Plan("install_services.sh", "is-service", 0);
  // The script does run here but fails, and the planned error text is what the message has to pass
  // on.
  scripts_->Plan("install_services.sh", "enable", 1);
  scripts_->PlanError("install_services.sh", "enable", "install_services.sh: starting with the system needs systemd");
  // Without pkexec the script is never reached, so its planned error cannot appear and the message
  // needs another cause.
  if (!withPkexec) scripts_->RemovePkexec();
  // The fake scripts belong to the user running the test, who counts as
  // another one: the change goes through pkexec.
  trovix::ServiceScriptPolicy policy;
  policy.trustedOwner = ::getuid();
  policy.effectiveUser = ::getuid() + 1;
  trovix_test::BareWizard wizard;
  auto* page = new SetupWizardFinishPage(state, &wizard, {QString(), QPixmap(), 4, 4, false}, policy);
  wizard.Add(7, page);
  QVERIFY(wizard.Enter(7));
  wizard.button(QWizard::FinishButton)->click();
  QCOMPARE(answerer.Seen().size(), 1u);
  QCOMPARE(answerer.Seen()[0].text,
           QString::fromUtf8("The option “Start Korvane Server at system startup” could not be changed."));
  // The main text is the same for both causes; the details stand in the informative text, which
  // the assertion prints when it fails.
  QVERIFY2(answerer.Seen()[0].informativeText.contains(cause), qPrintable(answerer.Seen()[0].informativeText));
  // The recorded form of a raised call: pkexec, the script's full path, the action and the
  // service.
  const std::string pkexec = "pkexec " + scripts_->ScriptPath("install_services.sh") + " enable korvane-server";
  const std::vector<std::string> calls = scripts_->CallLines();
  // Counted, not compared as a whole list, because "check" calls may stand beside it: one raised
  // call with pkexec, none without.
  QCOMPARE(std::count(calls.begin(), calls.end(), pkexec), withPkexec ? 1 : 0);
}

void FirstPagesTest::TextsAreAskedInTheirContexts() {
  test_support::RecordingTranslator translator;
  QCoreApplication::installTranslator(&translator);
  trovix::SetupWizardState state;
  QWizard wizard;
  // Building a page is enough, as its texts are looked up in the constructor. The pages are not
  // added to the wizard; it is passed as their parent and deletes them.
  new SetupWizardWelcomePage(&wizard);
  new SetupWizardMasterPage(&wizard, {QString(), QPixmap(), 0, 0, false});
  new SetupWizardCheckCamerasPage(&wizard, {QString(), QPixmap(), 4, 1, true});
  new SetupWizardFinishPage(state, &wizard, {QString(), QPixmap(), 4, 4, false});
  QCoreApplication::removeTranslator(&translator);
  // Context and source text as the translator must be asked for them. A text with %1 is requested
  // with the placeholder still in it, so one translation serves whatever name is filled in.
  const struct {
    const char* context;
    const char* text;
  } asked[] = {
      {"SetupWizardWelcomePage", "WizardPage"},
      {"SetupWizardMasterPage", "New configuration"},
      {"SetupWizardMasterPage", "Quickly create a new configuration using an existing one."},
      {"SetupWizardCheckCamerasPage", "WizardPage"},
      {"SetupWizardCheckCamerasPage",
       "<html><head/><body><p>In the next step, Korvane will search for available devices.<br/>Make sure all your "
       "webcams, IP cameras and DVRs/NVRs are connected.</p></body></html>"},
      {"SetupWizardFinishPage", "Sign in to your Korvane account"},
      {"SetupWizardFinishPage", "<b>Congratulations!</b><br/>Your %1 is set up and ready to use."},
      {"MainSettingsDialog", "Start %1 at system startup"},
  };
  // The text doubles as the failure message, which shows which lookup was missing.
  for (const auto& text : asked) QVERIFY2(translator.Asked(text.context, text.text), text.text);
}

TROVIX_QTEST_MAIN(FirstPagesTest)
#include "first_pages_test.moc"
