// The configuration list pages of the restore and copy flows and their finish
// pages, each in a bare wizard: the table and its one choice, reading a
// configuration text, the archives that cannot be used here, the questions,
// and what reaches the working settings.
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <json/reader.h>
#include <json/writer.h>

#include "analytics/FacesModulePaths.h"
#include "common/AppPaths.h"
#include "common/ProductInfo.h"
#include "env_guard.h"
#include "modal_answerer.h"
#include "platform/vscore/sqlite/sqlite3xx.h"
#include "qtest_main.h"
#include "recording_translator.h"
#include "watchdog.h"
#include "wizard/widgets/SetupWizardConfigFinishPage.h"
#include "wizard/widgets/SetupWizardConfigListPage.h"
#include "wizard/widgets/SetupWizardCopyConfigFinishPage.h"
#include "wizard/widgets/SetupWizardCopyConfigListPage.h"
#include "wizard_test_util.h"

using korvane_rest::version3::ConfigurationInfo;
using test_support::ModalAnswer;
using trovix::SetupWizardConfigListPage;
using trovix::SetupWizardCopyConfigFinishPage;
using trovix::SetupWizardCopyConfigListPage;
using trovix_test::CurrentName;
using ConfigurationInfoList = korvane_rest::version3::Client::ConfigurationInfoList;

namespace {

// Drives the list and finish pages as a user would, clicking rows, Next and Finish and answering
// message boxes, then compares the wizard's working settings with what they held before. Most
// tests build a ListFixture, which ties together the settings, a wizard and one page already
// entered. Configurations are made by Config(), with their text read by Fixture() or written by
// ArchiveConfig(). Answers have to be queued before the click that raises a box, since the box is
// modal and the click does not return until it is closed. The tests share nothing but a temporary
// home, which init() puts in HOME before each of them.
const QLatin1String kOnlineQuestion(
    "The server with the selected configuration is connected to the cloud. Restoring that configuration may cause "
    "errors. Are you sure you want to continue?");
// Both flows ask this one, so the restore and the copy tests compare against the same text, and
// the translation test looks it up letter for letter.
const QLatin1String kArchiveQuestion(
    "The archive settings in the selected configuration are incorrect. Using them could destabilize your system. "
    "Would you like to continue with a disabled archive?");

// Reads a file below the folder named by TROVIX_TEST_DATA. A file that cannot be opened gives an
// empty string and no failure here, so a caller that needs the text has to check it.
std::string Fixture(const QString& name) {
  QFile file(QString::fromLocal8Bit(qgetenv("TROVIX_TEST_DATA")) + QStringLiteral("/wizard/") + name);
  if (!file.open(QIODevice::ReadOnly)) return std::string();
  return file.readAll().toStdString();
}

// The id follows from the name, so "Home" becomes "id-Home", and different names give different
// ids. The default content is an empty JSON object, enough for tests that only look at the table
// or the choice.
ConfigurationInfo Config(const char* name, bool connected, std::int64_t modified, std::string content = "{}") {
  ConfigurationInfo config;
  config.id = std::string("id-") + name;
  config.name = name;
  config.connected = connected;
  config.last_modified = modified;
  config.content = std::move(content);
  return config;
}

// This machine's settings as the wizard holds them before a restore.
trovix::ApplicationSettings ThisMachine() {
  trovix::ApplicationSettings settings;
  settings.geometry = QRect(10, 20, 800, 600);
  settings.isMaximized = false;
  settings.language = QStringLiteral("fr");
  settings.externalModules["module"] = "here";
  settings.hwaccel["useHwAccel"] = false;
  settings.account.email = QStringLiteral("here@example.org");
  settings.account.uin = 42;
  return settings;
}

// The page at `id` after a plain page 0, a plain page after it; the page is
// given the configurations.
template <class Page>
struct ListFixture {
  // With id 9 the wizard gets a plain page 10, and the page under test is told that 10 comes next,
  // so tests recognise a successful Next by the current id. The list is filled before the page is
  // entered. Whether entering worked is stored in a member, because a failed QVERIFY returns only
  // from the function it stands in and would not end the test from here.
  explicit ListFixture(int id, ConfigurationInfoList configs = {}) : wizard({id + 1}) {
    page = new Page(state, &wizard, {QStringLiteral("Available configurations"), QPixmap(), 3, 2, false}, id + 1);
    wizard.Add(id, page);
    page->setConfigs(std::move(configs));
    entered = wizard.Enter(id);
    // The keyword "template" is needed because the type of page depends on the template parameter.
    // The lookup goes by object name: if the table were renamed, view would be null and the next
    // line would crash.
    view = page->template findChild<QTableView*>(QStringLiteral("configsList"));
    // The cast gives null if a proxy model is ever put between the table and its items; the other
    // helpers use the model without a check.
    model = qobject_cast<QStandardItemModel*>(view->model());
  }

  // Clicks on a row: its text, or its check box.
  void Click(int row, bool onBox) {
    // The box is in column 0, beside the name. A click meant for the text goes to the middle of
    // column 1, the online or offline cell, so it cannot hit the box by accident.
    const QModelIndex index = model->index(row, onBox ? 0 : 1);
    QRect rect = view->visualRect(index);
    QPoint at = rect.center();
    // The box fills only a small part of its cell, so its place is asked of the style instead of
    // being assumed. The style has to be told that the item has an indicator, and the rectangle it
    // works in is that of the cell.
    if (onBox) {
      QStyleOptionViewItem option;
      option.initFrom(view);
      option.rect = rect;
      option.features |= QStyleOptionViewItem::HasCheckIndicator;
      at = view->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, view).center();
    }
    // visualRect() gives viewport coordinates, so the click has to go to the viewport and not to
    // the view around it.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  }
  // Returns all checked rows and not just the first, so that comparing with a list of one also
  // proves that no second row is checked.
  QList<int> CheckedRows() const {
    QList<int> rows;
    for (int row = 0; row < model->rowCount(); ++row) {
      if (model->item(row, 0)->checkState() == Qt::Checked) rows << row;
    }
    return rows;
  }

  // Has to come before settings, which refers into it, and before the wizard: members are
  // destroyed in reverse order, so the state outlives the wizard and the page that was given it.
  trovix::SetupWizardState state{ThisMachine()};
  // A reference to the live working settings. A test that wants the values from before a click has
  // to take a copy first.
  trovix::ApplicationSettings& settings = state.Settings();
  trovix_test::BareWizard wizard;
  Page* page = nullptr;
  bool entered = false;
  QTableView* view = nullptr;
  QStandardItemModel* model = nullptr;
};

// A configuration whose archives are: the default one in `defaultPath` with
// the size limit (MB, as the file stores it), a good local one and a URL
// archive of a camera's storage.
std::string ArchiveConfig(const QString& defaultPath, unsigned sizeLimitMb, const QString& goodPath) {
  // The default archive is a single object without an id under "archive"; the others are elements
  // of "archives" with the ids 2 and 3, which the tests later use to find them. Only the default
  // path and limit and the good path vary, so a question about archives can be traced to them.
  Json::Value document;
  document["archive"]["path"] = defaultPath.toStdString();
  document["archive"]["sizeLimit"] = sizeLimitMb;
  document["archive"]["useArchive"] = true;
  Json::Value good;
  good["id"] = 2;
  good["path"] = goodPath.toStdString();
  // The tests expect a limit of 0 to raise no question about space.
  good["sizeLimit"] = 0;
  good["useArchive"] = true;
  Json::Value remote;
  remote["id"] = 3;
  remote["path"] = "isapi://127.0.0.1/ISAPI/ContentMgmt";
  remote["useArchive"] = true;
  document["archives"].append(good);
  document["archives"].append(remote);
  return Json::StyledWriter().write(document);
}

// A folder whose disk has room: on the memory file system when there is one,
// so that a full disk under the build does not turn it into a too small one.
std::unique_ptr<QTemporaryDir> RoomyFolder() {
  // The memory file system may be missing or not writable; in both cases the ordinary temporary
  // folder is used. The caller owns the result and has to keep it for the whole test, since the
  // folder is deleted together with the object.
  if (QDir(QStringLiteral("/dev/shm")).exists()) {
    auto dir = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/trovix-wizard-XXXXXX"));
    if (dir->isValid()) return dir;
  }
  return std::make_unique<QTemporaryDir>();
}

}  // namespace

// Qt Test runs the private slots as tests in the order of their declaration. A slot ending in
// _data is not a test itself: it fills the table for the slot of the same name, which then runs
// once per row. init() runs before each test and each row.
class ConfigListPagesTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void TableRows();
  void OneRowIsChecked();
  void EmptyList();
  void ParseConfiguration_data();
  void ParseConfiguration();
  void RestoreAsksForAnOnlineServer();
  void RestoreRepairsArchives_data();
  void RestoreRepairsArchives();
  void RestoreReadsArchivesThatNeverEnd();
  void AnUnreadableConfigurationDoesNothing();
  void CopySendsTheParsedSettings_data();
  void CopySendsTheParsedSettings();
  void CopyFinishTakesThisServersAccount();
  void RestoreFinishChangesNothing();
  void TextsAreAskedInTheirContexts();

 private:
  // Declared before the guard, so it is destroyed after it: the folder still exists while the
  // guard that points HOME at it is alive.
  QTemporaryDir home_;
  std::unique_ptr<test_support::EnvGuard> homeGuard_;
};

void ConfigListPagesTest::init() {
  // The data directory ("archive" for a repaired default archive, the faces
  // module's default output) lies in a temporary home.
  homeGuard_.reset();
  // The reset above matters. With a plain assignment the new guard would be constructed while the
  // old one is still alive, and the old one's destructor would run last.
  homeGuard_ = std::make_unique<test_support::EnvGuard>("HOME", home_.path().toStdString());
  // All tests use the same home, so the folder usually exists already; mkpath() succeeds in that
  // case too.
  QDir(home_.path()).mkpath(QStringLiteral(".KorvaneServer"));
}

// Checks what each cell shows and how the table is set up, with one online and one offline server.
// The second name has angle brackets, which have to reach the tool tip as they are.
void ConfigListPagesTest::TableRows() {
  test_support::ScopedTimeZone zone("XST-3");  // three hours east of UTC
  ListFixture<SetupWizardConfigListPage> f(
      9, {Config("Home", true, 1700000000), Config("Shop <1>", false, (std::int64_t{5} << 32) + 1700000000)});
  QVERIFY(f.entered);
  QCOMPARE(f.page->objectName(), QStringLiteral("SetupWizardConfigListPage"));
  QCOMPARE(f.model->rowCount(), 2);
  QCOMPARE(f.model->columnCount(), 3);
  QCOMPARE(f.model->item(0, 0)->text(), QStringLiteral("Home"));
  QCOMPARE(f.model->item(0, 0)->toolTip(), QStringLiteral("Home"));
  QCOMPARE(f.model->item(1, 0)->toolTip(), QStringLiteral("Shop <1>"));
  QVERIFY(!f.model->item(0, 0)->icon().isNull());
  QCOMPARE(f.model->item(0, 1)->text(), QStringLiteral("online"));
  QCOMPARE(f.model->item(1, 1)->text(), QStringLiteral("offline"));
  // The low 32 bits of the time, in local time.
  QCOMPARE(f.model->item(0, 2)->text(), QStringLiteral("01:13:20 15/11/2023"));
  // 1700000000 is 22:13:20 on 14/11/2023 in UTC, so three hours more also move the date to the
  // 15th. The second row's time is 5 * 2^32 + 1700000000; without its upper half it is the same
  // moment, hence the same text.
  QCOMPARE(f.model->item(1, 2)->text(), QStringLiteral("01:13:20 15/11/2023"));
  // The first row has no background at all and the second a light grey in each column, which is
  // how the rows are striped. No cell can be edited.
  for (int column = 0; column < 3; ++column) {
    QVERIFY(!(f.model->item(0, column)->flags() & Qt::ItemIsEditable));
    QVERIFY(!f.model->item(0, column)->data(Qt::BackgroundRole).isValid());
    QCOMPARE(f.model->item(1, column)->data(Qt::BackgroundRole).value<QColor>(), QColor(246, 246, 246));
  }
  // Only the name column carries a box, which is why CheckedRows() looks at column 0 alone.
  QVERIFY(f.model->item(0, 0)->flags() & Qt::ItemIsUserCheckable);
  QVERIFY(!(f.model->item(0, 1)->flags() & Qt::ItemIsUserCheckable));

  // The choice is kept in the check boxes and the current index, not in the view's selection, so
  // the other tests never ask for selected rows.
  QCOMPARE(f.view->selectionMode(), QAbstractItemView::NoSelection);
  QVERIFY(f.view->horizontalHeader()->isHidden());
  QVERIFY(f.view->verticalHeader()->isHidden());
  QVERIFY(f.view->horizontalHeader()->stretchLastSection());
  // With rows 21 pixels high, five whole rows (105) fit into this height and a sixth (126) does
  // not, so longer lists scroll.
  QCOMPARE(f.view->maximumHeight(), 120);
  QCOMPARE(f.view->rowHeight(0), 21);
  QVERIFY(!f.view->showGrid());
  // The three columns fill the table.
  QCOMPARE(f.view->columnWidth(0) + f.view->columnWidth(1) + f.view->columnWidth(2), f.view->viewport()->width());
  QCOMPARE(CurrentName(f.page->findChild<QStackedWidget*>(QStringLiteral("infoStackedWidget"))),
           QStringLiteral("infoLabel"));
  QCOMPARE(trovix_test::Shown(f.page->findChild<QLabel*>(QStringLiteral("infoPicLabel"))),
           trovix_test::Picture(QStringLiteral(
               ":/customization/wizard/server-with-cameras-connection-to-cloud-config-list-success.png")));
}

// The boxes behave like radio buttons: a click anywhere on a row moves the choice there, and no
// click can take it away. Each step checks the box and the current row together, because the two
// have to agree.
void ConfigListPagesTest::OneRowIsChecked() {
  ListFixture<SetupWizardConfigListPage> f(9, {Config("A", false, 1), Config("B", false, 2), Config("C", false, 3)});
  // Next stays disabled until a row is chosen, so the page cannot be left without a configuration.
  QVERIFY(!f.wizard.NextEnabled());
  f.Click(1, false);  // the row's text
  QCOMPARE(f.CheckedRows(), QList<int>{1});
  QCOMPARE(f.view->currentIndex().row(), 1);
  QVERIFY(f.wizard.NextEnabled());
  f.Click(2, true);  // another row's box
  QCOMPARE(f.CheckedRows(), QList<int>{2});
  QCOMPARE(f.view->currentIndex().row(), 2);
  f.Click(2, true);  // the checked row's box: it stays checked
  QCOMPARE(f.CheckedRows(), QList<int>{2});
  f.Click(2, false);
  QCOMPARE(f.CheckedRows(), QList<int>{2});
  QVERIFY(f.wizard.NextEnabled());
  // The choice ended on row 2, counted from 0, which is the third configuration.
  QCOMPARE(f.page->GetSelectedConfiguration().name, std::string("C"));

  // A new list loses the choice.
  f.page->setConfigs({Config("D", false, 4)});
  QVERIFY(f.CheckedRows().isEmpty());
  QVERIFY(!f.wizard.NextEnabled());
  // Without a choice the page returns a configuration with an empty name, and that is how a caller
  // can tell.
  QVERIFY(f.page->GetSelectedConfiguration().name.empty());
}

// The empty state is reached in two ways: by emptying a list on a page already shown, and on the
// copy page by entering with no list at all.
void ConfigListPagesTest::EmptyList() {
  const QString picture =
      QStringLiteral(":/customization/wizard/server-with-cameras-connection-to-cloud-config-list-not-success.png");
  {
    ListFixture<SetupWizardConfigListPage> f(9, {Config("A", false, 1)});
    // Emptying the list has to undo what entering with one row set up: the table is hidden and
    // both stacks switch over.
    f.page->setConfigs({});
    QVERIFY(!f.view->isVisible());
    QCOMPARE(f.model->rowCount(), 0);
    QVERIFY(!f.wizard.NextEnabled());
    QCOMPARE(CurrentName(f.page->findChild<QStackedWidget*>(QStringLiteral("infoStackedWidget"))),
             QStringLiteral("noConfigsLabel"));
    // Text and picture are in separate stacks, so each has to be checked for itself.
    QCOMPARE(CurrentName(f.page->findChild<QStackedWidget*>(QStringLiteral("picStackedWidget"))),
             QStringLiteral("noConfigsPicLabel"));
    QCOMPARE(f.page->findChild<QLabel*>(QStringLiteral("noConfigsLabel"))->text(),
             QStringLiteral(
                 "<html><head/><body><p>There are no Korvane Server configurations to restore.</p></body></html>"));
    QCOMPARE(trovix_test::Shown(f.page->findChild<QLabel*>(QStringLiteral("noConfigsPicLabel"))),
             trovix_test::Picture(picture));
    // A list again shows the table.
    f.page->setConfigs({Config("B", false, 2)});
    QVERIFY(f.view->isVisible());
    QCOMPARE(CurrentName(f.page->findChild<QStackedWidget*>(QStringLiteral("infoStackedWidget"))),
             QStringLiteral("infoLabel"));
  }
  // The fixture's default argument passes an empty list, so this page is entered without ever
  // having had a row.
  ListFixture<SetupWizardCopyConfigListPage> f(12);
  QVERIFY(!f.view->isVisible());
  QVERIFY(!f.wizard.NextEnabled());
  QCOMPARE(
      f.page->findChild<QLabel*>(QStringLiteral("noConfigsLabel"))->text(),
      QStringLiteral("<html><head/><body><p>There are no Korvane Server configurations to copy.</p></body></html>"));
}

// Each row gives a file, whether it parses, and for those that do the expected hwaccel and the
// name under which the face module is looked up. The last two stay empty for files that do not
// parse, as the test returns before it uses them.
void ConfigListPagesTest::ParseConfiguration_data() {
  QTest::addColumn<QString>("fixture");
  QTest::addColumn<bool>("parses");
  QTest::addColumn<QString>("hwaccel");  // compact JSON after the parse
  QTest::addColumn<QString>("faces");    // the member holding the face module
  QTest::newRow("full") << "restore_full.config" << true << "{}"
                        << "faces";
  QTest::newRow("invalid JSON") << "invalid_json.config" << false << ""
                                << "";
  QTest::newRow("wrong type") << "wrong_type.config" << false << ""
                              << "";
  QTest::newRow("analytics no object") << "analytics_array.config" << false << ""
                                       << "";
  // Neither hwaccel row makes the parse fail, unlike the three rows above: for the first the
  // result is null, for the second the array comes out as an array.
  QTest::newRow("hwaccel text") << "hwaccel_text.config" << true << "null"
                                << "tevian_faces";
  QTest::newRow("hwaccel array") << "hwaccel_array.config" << true << "[]"
                                 << "tevian_faces";
  QTest::newRow("plugin faces") << "plugin_faces.config" << true << "null"
                                << "plugin_faces";
  QTest::newRow("no analytics") << "no_analytics.config" << true << "null"
                                << "tevian_faces";
}

// The result is a mixture: window, language and external modules come from the current settings,
// the server name from the list entry, and the rest from the configuration's text.
void ConfigListPagesTest::ParseConfiguration() {
  QFETCH(QString, fixture);
  QFETCH(bool, parses);
  QFETCH(QString, hwaccel);
  QFETCH(QString, faces);
  const std::string content = Fixture(fixture);
  // Without this check a fixture that could not be opened might pass for a configuration that does
  // not parse, and the rows expecting a failure would prove nothing.
  QVERIFY(!content.empty());
  const trovix::ApplicationSettings current = ThisMachine();
  trovix::ApplicationSettings out;
  // A marker for both outcomes: a failed parse has to leave it standing, and a successful one has
  // to replace it with this machine's "fr".
  out.language = QStringLiteral("untouched");
  const bool parsed =
      SetupWizardConfigListPage::ParseConfiguration(out, current, Config("New name", false, 1, content));
  QCOMPARE(parsed, parses);
  if (!parses) {
    QCOMPARE(out.language, QStringLiteral("untouched"));
    return;
  }
  // An empty indentation makes the writer put everything on one line without spaces, so the result
  // can be compared with short texts such as "{}".
  Json::StreamWriterBuilder compact;
  compact["indentation"] = "";
  QCOMPARE(QString::fromStdString(Json::writeString(compact, out.hwaccel)), hwaccel);
  // This machine's window, language and external modules.
  QCOMPARE(out.geometry, QRect(10, 20, 800, 600));
  QCOMPARE(out.isMaximized, false);
  QCOMPARE(out.language, QStringLiteral("fr"));
  QCOMPARE(out.externalModules, current.externalModules);
  // The name shown in the list wins over whatever the text itself holds.
  QCOMPARE(out.account.serverName, QStringLiteral("New name"));
  // The face module's places exist here; its other members stay.
  const Json::Value& module = out.analytics[faces.toStdString()];
  if (fixture == QStringLiteral("no_analytics.config") || fixture.startsWith(QStringLiteral("hwaccel"))) {
    QVERIFY(out.analytics.isMember(faces.toStdString()));
    QVERIFY(module.isNull());
    return;
  }
  // The two paths are replaced by this machine's defaults, because those of the source machine
  // need not exist here.
  QCOMPARE(QString::fromStdString(module["output_directory"].asString()), trovix::DefaultOutputDirectory());
  QCOMPARE(QString::fromStdString(module["tevian_facesdk_config"].asString()), trovix::DefaultFacesdkConfigPath());
  // These rows have the module under another name, "faces" or "plugin_faces", and no second one
  // may appear beside it under the default name.
  QVERIFY(!out.analytics.isMember("tevian_faces"));
  if (fixture != QStringLiteral("restore_full.config")) return;

  // Everything else comes from the configuration.
  QCOMPARE(module["threshold"].asInt(), 7);
  QCOMPARE(out.analytics["tamper"]["enabled"].asBool(), true);
  QCOMPARE(out.startWithWindows, false);
  QCOMPARE(out.notifyUpdates, false);
  QCOMPARE(out.account.uin, std::int64_t(555));
  QCOMPARE(out.account.email, QStringLiteral("source@example.org"));
  QCOMPARE(out.account.uid, QStringLiteral("{source-device}"));
  QCOMPARE(out.korvaneApiUrl, QStringLiteral("http://127.0.0.1:9/api/"));
  QCOMPARE(out.localEvents["keepDays"].asInt(), 3);
  QCOMPARE(out.ipCameras.size(), 1u);
  QCOMPARE(out.ipCameras[0].name, std::string("Gate"));
}

// Goes through one page twice, first declining and then agreeing, which also shows that a refusal
// leaves the page usable and the choice in place.
void ConfigListPagesTest::RestoreAsksForAnOnlineServer() {
  ListFixture<SetupWizardConfigListPage> f(9,
                                           {Config("Online", true, 1, Fixture(QStringLiteral("restore_full.config")))});
  // A copy, since f.settings refers to the live settings and would change along with them.
  const trovix::ApplicationSettings before = f.settings;
  f.Click(0, false);
  test_support::ModalAnswerer answerer;
  answerer.Enqueue(ModalAnswer::ByStandardButton(QMessageBox::No));
  f.wizard.ClickNext();
  QCOMPARE(answerer.Seen().size(), 1u);
  QCOMPARE(answerer.Seen()[0].text, QString(kOnlineQuestion));
  QCOMPARE(answerer.Seen()[0].title, QString::fromUtf8(trovix::kProductName));
  QCOMPARE(answerer.Seen()[0].icon, QMessageBox::Warning);
  // No is the default, so pressing Enter without reading does not restore anything.
  QCOMPARE(answerer.Seen()[0].defaultButtonText, QStringLiteral("No"));
  QCOMPARE(f.wizard.currentId(), 9);
  QVERIFY(!f.page->IsRestored());
  QCOMPARE(f.settings.language, before.language);
  QCOMPARE(f.settings.account.uin, before.account.uin);

  answerer.Enqueue(ModalAnswer::ByStandardButton(QMessageBox::Yes));
  // (the data directory's archive of the configuration may not fit here)
  answerer.SetDefaultAnswer(ModalAnswer::ByStandardButton(QMessageBox::Yes));
  f.wizard.ClickNext();
  // Seen() keeps growing over both clicks, so the second question is at index 1. Its size is not
  // compared here, as an archive question may follow.
  QCOMPARE(answerer.Seen()[1].text, QString(kOnlineQuestion));
  QCOMPARE(f.wizard.currentId(), 10);
  QVERIFY(f.page->IsRestored());
  // The number comes from the fixture and replaces this machine's 42, while the language below
  // stays "fr".
  QCOMPARE(f.settings.account.uin, std::int64_t(555));
  QCOMPARE(f.settings.account.serverName, QStringLiteral("Online"));
  QCOMPARE(f.settings.language, QStringLiteral("fr"));
}

void ConfigListPagesTest::RestoreRepairsArchives_data() {
  QTest::addColumn<bool>("missingParent");  // else: the size limit does not fit
  QTest::addColumn<bool>("answer");
  QTest::newRow("missing parent, Yes") << true << true;
  QTest::newRow("missing parent, No") << true << false;
  QTest::newRow("too small, Yes") << false << true;
}

// Only the default archive is faulty, either in its path or in its limit. The good folder and the
// URL archive are there to show that the repair leaves them alone.
void ConfigListPagesTest::RestoreRepairsArchives() {
  QFETCH(bool, missingParent);
  QFETCH(bool, answer);
  QTemporaryDir base;
  const auto good = RoomyFolder();
  // "gone" is never created, so the archive folder lacks its parent. In the other case the path is
  // an existing folder and only the limit is at fault.
  const QString defaultPath = missingParent ? base.path() + QStringLiteral("/gone/archive") : base.path();
  const unsigned limitMb = missingParent ? 1024 : 2000000000u;  // ~1.9 PB: never fits
  ListFixture<SetupWizardConfigListPage> f(
      9, {Config("Archives", false, 1, ArchiveConfig(defaultPath, limitMb, good->path()))});
  const trovix::ApplicationSettings before = f.settings;
  f.Click(0, false);
  test_support::ModalAnswerer answerer;
  answerer.Enqueue(ModalAnswer::ByStandardButton(answer ? QMessageBox::Yes : QMessageBox::No));
  f.wizard.ClickNext();
  // One box for the whole configuration: the server is offline, so the question about the cloud is
  // not asked.
  QCOMPARE(answerer.Seen().size(), 1u);
  QCOMPARE(answerer.Seen()[0].text, QString(kArchiveQuestion));
  QCOMPARE(answerer.Seen()[0].icon, QMessageBox::Warning);
  QCOMPARE(answerer.Seen()[0].defaultButtonText, QStringLiteral("No"));
  if (!answer) {
    // Declined: nothing of the configuration stays behind.
    QCOMPARE(f.wizard.currentId(), 9);
    QVERIFY(!f.page->IsRestored());
    QCOMPARE(f.settings.archives.size(), before.archives.size());
    QCOMPARE(f.settings.account.uin, before.account.uin);
    QCOMPARE(f.settings.hwaccel, before.hwaccel);
    return;
  }
  QCOMPARE(f.wizard.currentId(), 10);
  QVERIFY(f.page->IsRestored());
  const auto& archives = f.settings.archives;
  // The default archive and the two from the list end up in one map, keyed by id.
  QCOMPARE(archives.size(), 3u);
  const trovix::ApplicationSettings::Archive& defaultArchive = archives.at(trovix::kDefaultArchiveId);
  QVERIFY(defaultArchive.isDefault);
  // Yes in the box means going on with this archive switched off, not with its settings as they
  // were.
  QVERIFY(!defaultArchive.useArchive);
  // Only a folder that cannot be used moves; one that is too small stays.
  QCOMPARE(defaultArchive.path,
           missingParent ? trovix::GetDataFilePath(QStringLiteral("archive")) : QDir::toNativeSeparators(base.path()));
  const trovix::ApplicationSettings::Archive& goodArchive = archives.at(utils::EntityId::FromInt(2));
  QVERIFY(goodArchive.useArchive);
  QVERIFY(goodArchive.isLocal);
  const trovix::ApplicationSettings::Archive& remote = archives.at(utils::EntityId::FromInt(3));
  // The URL is no folder on this disk, yet the archive stays enabled and its path is unchanged.
  QVERIFY(remote.useArchive);
  QVERIFY(!remote.isLocal);
  QCOMPARE(remote.path, QStringLiteral("isapi://127.0.0.1/ISAPI/ContentMgmt"));
}

// Archives whose database never ends, or is a FIFO, count as empty: the
// folders are good, and Next goes on.
void ConfigListPagesTest::RestoreReadsArchivesThatNeverEnd() {
  const auto endless = RoomyFolder();
  const auto fifo = RoomyFolder();
  // The view takes the name archive and offers a fragmentSize column, but its recursive query has
  // no end condition, so adding up the sizes would never finish. The database object is a
  // temporary and is destroyed at the end of this statement, before the page looks at the file.
  sqlite3xx::Database(endless->filePath(QStringLiteral("archive.db")).toStdString())
      .Execute(
          "CREATE VIEW archive AS WITH RECURSIVE n(fragmentSize) AS (SELECT 1 UNION ALL"
          " SELECT fragmentSize + 1 FROM n) SELECT fragmentSize FROM n");
  // Opening a FIFO for reading normally blocks until somebody opens it for writing, which nobody
  // does here.
  QCOMPARE(::mkfifo(QFile::encodeName(fifo->filePath(QStringLiteral("archive.db"))).constData(), 0644), 0);
  ListFixture<SetupWizardConfigListPage> f(
      9, {Config("Archives", false, 1, ArchiveConfig(endless->path(), 0, fifo->path()))});
  f.Click(0, false);
  test_support::ModalAnswerer answerer;  // no box at all
  {
    // The inner block limits the watchdog to the click, so neither the setup nor the checks count
    // against it.
    const test_support::Watchdog watchdog("Next on a configuration whose archives never end");
    f.wizard.ClickNext();
  }
  QVERIFY(answerer.Seen().empty());
  QCOMPARE(f.wizard.currentId(), 10);
  // Both archives stay enabled, so neither was taken for a faulty one that needs repair.
  QVERIFY(f.settings.archives.at(trovix::kDefaultArchiveId).useArchive);
  QVERIFY(f.settings.archives.at(utils::EntityId::FromInt(2)).useArchive);
}

// Uses a file that the parse test expects to fail. Next is clicked with the row chosen, and the
// wizard has to stay on page 9 with the account number still 42.
void ConfigListPagesTest::AnUnreadableConfigurationDoesNothing() {
  ListFixture<SetupWizardConfigListPage> f(9,
                                           {Config("Broken", false, 1, Fixture(QStringLiteral("wrong_type.config")))});
  const trovix::ApplicationSettings before = f.settings;
  f.Click(0, false);
  test_support::ModalAnswerer answerer;  // no box at all
  f.wizard.ClickNext();
  QCOMPARE(f.wizard.currentId(), 9);
  QVERIFY(!f.page->IsRestored());
  QCOMPARE(f.settings.account.uin, before.account.uin);
}

void ConfigListPagesTest::CopySendsTheParsedSettings_data() {
  QTest::addColumn<bool>("faulty");
  QTest::addColumn<bool>("answer");
  // No box appears for good archives; the answer is true only because the wizard is expected to
  // move on, as after a Yes.
  QTest::newRow("good archives") << false << true;
  QTest::newRow("too small, Yes") << true << true;
  QTest::newRow("too small, No") << true << false;
}

// Unlike restoring, copying hands the result over through a signal and leaves the working settings
// alone, so the test collects what is sent and checks it apart from them.
void ConfigListPagesTest::CopySendsTheParsedSettings() {
  QFETCH(bool, faulty);
  QFETCH(bool, answer);
  const auto roomy = RoomyFolder();
  const auto good = RoomyFolder();
  // An online server is copied without a question.
  ListFixture<SetupWizardCopyConfigListPage> f(
      12, {Config("Source", true, 1, ArchiveConfig(roomy->path(), faulty ? 2000000000u : 0u, good->path()))});
  const trovix::ApplicationSettings before = f.settings;
  std::vector<trovix::ApplicationSettings> sent;
  // The lambda stores a copy, because the reference it receives need not be valid once the signal
  // has been delivered.
  QObject::connect(f.page, &SetupWizardCopyConfigListPage::sendSettings, f.page,
                   [&](const trovix::ApplicationSettings& settings) { sent.push_back(settings); });
  f.Click(0, false);
  test_support::ModalAnswerer answerer;
  if (faulty) answerer.Enqueue(ModalAnswer::ByStandardButton(answer ? QMessageBox::Yes : QMessageBox::No));
  f.wizard.ClickNext();
  QCOMPARE(answerer.Seen().size(), faulty ? 1u : 0u);
  if (faulty) QCOMPARE(answerer.Seen()[0].text, QString(kArchiveQuestion));
  // The page after 12 is 13; only a No to the archive question keeps the wizard where it is.
  QCOMPARE(f.wizard.currentId(), answer ? 13 : 12);
  // Sent whatever the answer; the working settings stay as they were.
  QCOMPARE(sent.size(), 1u);
  QCOMPARE(f.settings.account.uin, before.account.uin);
  QCOMPARE(f.settings.archives.size(), before.archives.size());
  const trovix::ApplicationSettings& copied = sent[0];
  QCOMPARE(copied.account.serverName, QStringLiteral("Source"));
  QCOMPARE(copied.language, QStringLiteral("fr"));
  const trovix::ApplicationSettings::Archive& defaultArchive = copied.archives.at(trovix::kDefaultArchiveId);
  // A faulty default archive is sent switched off, even when the answer was No.
  QCOMPARE(defaultArchive.useArchive, !faulty);
  // In the copy flow even a too small default archive moves home.
  QCOMPARE(defaultArchive.path,
           faulty ? trovix::GetDataFilePath(QStringLiteral("archive")) : QDir::toNativeSeparators(roomy->path()));
  QVERIFY(copied.archives.at(utils::EntityId::FromInt(3)).useArchive);
  // The flag stays false in the copy flow even after the wizard has moved on.
  QVERIFY(!f.page->IsRestored());
}

// The working settings belong to "Target" with the number 71 and the received ones to "Source"
// with 555, so each check after Finish shows which side a value was taken from.
void ConfigListPagesTest::CopyFinishTakesThisServersAccount() {
  trovix_test::BareWizard wizard;
  trovix::SetupWizardState state{ThisMachine()};
  trovix::ApplicationSettings& working = state.Settings();
  working.account.email = QStringLiteral("target@example.org");
  working.account.serverName = QStringLiteral("Target");
  working.account.uid = QStringLiteral("{target}");
  working.account.uin = 71;
  auto* page = new SetupWizardCopyConfigFinishPage(state, &wizard,
                                                   {QStringLiteral("Configuration copied"), QPixmap(), 4, 4, false});
  wizard.Add(15, page);
  trovix::ApplicationSettings received;
  // Builds the settings the way the list page would, so that they already carry this machine's
  // window and language.
  SetupWizardConfigListPage::ParseConfiguration(
      received, working, Config("Source", false, 1, Fixture(QStringLiteral("restore_full.config"))));
  received.hwaccel["useHwAccel"] = true;  // as sent, then emptied at Finish
  // Called directly in place of the list page's signal. Receiving alone changes nothing; the
  // working settings are only touched at Finish.
  page->recvSettings(received);
  QVERIFY(wizard.Enter(15));
  QVERIFY(page->isFinalPage());
  QCOMPARE(page->nextId(), -1);
  QVERIFY(!page->IsApplied());

  // Cancelling leaves the working settings alone.
  wizard.reject();
  QVERIFY(!page->IsApplied());
  QCOMPARE(working.account.uin, std::int64_t(71));
  QCOMPARE(working.ipCameras.size(), 0u);

  // The settings are not sent again: the page still holds them after the cancelled run.
  QVERIFY(wizard.Enter(15));
  wizard.button(QWizard::FinishButton)->click();
  QCOMPARE(wizard.result(), int(QDialog::Accepted));
  QVERIFY(page->IsApplied());
  // The account is still the target's, while the camera and the analytics below come from the
  // source; before Finish there were no cameras.
  QCOMPARE(working.account.uin, std::int64_t(71));
  QCOMPARE(working.account.email, QStringLiteral("target@example.org"));
  QCOMPARE(working.account.uid, QStringLiteral("{target}"));
  QCOMPARE(working.geometry, QRect(10, 20, 800, 600));
  QCOMPARE(working.language, QStringLiteral("fr"));
  // The working settings had useHwAccel false and the received ones true; the result is neither of
  // them but an empty value.
  QVERIFY(working.hwaccel.empty());
  QCOMPARE(working.ipCameras.size(), 1u);
  QCOMPARE(working.analytics["tamper"]["enabled"].asBool(), true);

  // Entering the page again clears the flag until Finish.
  wizard.restart();
  QVERIFY(wizard.Enter(15));
  QVERIFY(!page->IsApplied());
}

// This page is not given the wizard's state. In the restore flow the settings have already changed
// when Next on the list page succeeds.
void ConfigListPagesTest::RestoreFinishChangesNothing() {
  trovix_test::BareWizard wizard;
  auto* page = new trovix::SetupWizardConfigFinishPage(
      &wizard, {QStringLiteral("Configuration restored"), QPixmap(), 3, 3, false});
  wizard.Add(10, page);
  QVERIFY(wizard.Enter(10));
  // The object name differs from the class name, and the page's text is looked up for translation
  // under this same name.
  QCOMPARE(page->objectName(), QStringLiteral("SetupWizardRestoreConfigFinishPage"));
  QVERIFY(page->isFinalPage());
  QCOMPARE(page->nextId(), -1);
  QCOMPARE(page->findChild<QLabel*>(QStringLiteral("doneRestoringLabel"))->text(),
           QStringLiteral("<html><head/><body><p>Click Finish to apply the configuration.</p></body></html>"));
  QCOMPARE(page->findChild<QLabel*>(QStringLiteral("doneRestoringLabel"))->minimumHeight(), 65);
  QCOMPARE(trovix_test::Shown(page->findChild<QLabel*>(QStringLiteral("doneRestoringPicture"))),
           trovix_test::Picture(
               QStringLiteral(":/customization/wizard/server-with-cameras-connection-to-cloud-config-success.png")));
  // As the final page it has to offer Finish, and clicking that closes the wizard as accepted.
  QVERIFY(wizard.button(QWizard::FinishButton)->isVisible());
  wizard.button(QWizard::FinishButton)->click();
  QCOMPARE(wizard.result(), int(QDialog::Accepted));
}

// A text requested in the wrong context would still appear in English but never be translated, so
// the test records the requests and checks each text together with its context.
void ConfigListPagesTest::TextsAreAskedInTheirContexts() {
  // Installed before any page exists, because some texts are requested while a page is being
  // built, and removed after the inner block has destroyed the pages.
  test_support::RecordingTranslator translator;
  QCoreApplication::installTranslator(&translator);
  {
    ListFixture<SetupWizardConfigListPage> restore(9, {Config("A", true, 1)});
    QTemporaryDir base;
    ListFixture<SetupWizardCopyConfigListPage> copy(
        12, {Config("B", false, 1, ArchiveConfig(base.path() + QStringLiteral("/gone/archive"), 1024, base.path()))});
    trovix_test::BareWizard wizard;
    // Never added to the wizard; building it is enough to make it request its text. It is declared
    // after its parent, so it is destroyed first and the parent does not delete it.
    trovix::SetupWizardConfigFinishPage finish(&wizard, {QString(), QPixmap(), 3, 3, false});
    QCOMPARE(
        copy.page->findChild<QLabel*>(QStringLiteral("noConfigsLabel"))->text(),
        QStringLiteral("<html><head/><body><p>There are no Korvane Server configurations to copy.</p></body></html>"));
    restore.Click(0, false);
    copy.Click(0, false);
    test_support::ModalAnswerer answerer;
    // One default answer serves both wizards: the online server raises the cloud question and the
    // missing folder the archive question, which makes the two boxes counted below.
    answerer.SetDefaultAnswer(ModalAnswer::ByStandardButton(QMessageBox::No));
    restore.wizard.ClickNext();
    copy.wizard.ClickNext();
    QCOMPARE(answerer.Seen().size(), 2u);
  }
  QCoreApplication::removeTranslator(&translator);
  const QByteArray list = "SetupWizardConfigListPage";
  QVERIFY(translator.Asked(
      list, "<html><head/><body><p>Choose a Korvane Server configuration from the list.</p></body></html>"));
  // Requested although the restore page has a configuration, so the text for an empty list does
  // not wait until the list is empty.
  QVERIFY(translator.Asked(
      list, "<html><head/><body><p>There are no Korvane Server configurations to restore.</p></body></html>"));
  QVERIFY(translator.Asked(list, "online"));
  // The byte array is built from pointer and length, as a QLatin1String does not promise a
  // terminating zero.
  QVERIFY(translator.Asked(list, QByteArray(kOnlineQuestion.data(), kOnlineQuestion.size())));
  QVERIFY(
      translator.Asked("SetupWizardCopyConfigListPage",
                       "<html><head/><body><p>There are no Korvane Server configurations to copy.</p></body></html>"));
  QVERIFY(
      translator.Asked("SetupWizardCopyConfigListPage", QByteArray(kArchiveQuestion.data(), kArchiveQuestion.size())));
  QVERIFY(translator.Asked("SetupWizardRestoreConfigFinishPage",
                           "<html><head/><body><p>Click Finish to apply the configuration.</p></body></html>"));
}

// The generated moc code is included below because the class with Q_OBJECT is defined in this
// source file and not in a header.
TROVIX_QTEST_MAIN(ConfigListPagesTest)
#include "config_list_pages_test.moc"
