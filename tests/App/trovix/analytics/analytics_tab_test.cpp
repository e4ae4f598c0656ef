// The Analytics tab over the media core's module list (set through the
// capability seam): its rows and pages in both modes, the log lines, aliases,
// what a save keeps and removes, and dropping the tampering page.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>

#include "analytics/widgets/AnalyticsFaceSdkTracker.h"
#include "analytics/widgets/AnalyticsGeneral.h"
#include "analytics/widgets/AnalyticsTamperingWithViewport.h"
#include "analytics_capabilities.h"
#include "analytics_test_util.h"
#include "env_guard.h"
#include "log_capture.h"
#include "qtest_main.h"

namespace {

using analytics_test::Child;
using analytics_test::ParseJson;
using analytics_test::Texts;

using test_support::ScopedAnalyticsCapabilities;
using trovix::AnalyticsGeneral;

// The row texts of the tab's menu, top to bottom. The list is found by its object name, so
// renaming it in the tab breaks these tests.
QStringList Rows(const AnalyticsGeneral& tab) {
  QStringList rows;
  const auto* list = tab.findChild<QListWidget*>(QStringLiteral("lwMenu"));
  for (int i = 0; i < list->count(); ++i) rows << list->item(i)->text();
  return rows;
}

QStackedWidget* Stack(const AnalyticsGeneral& tab) { return tab.findChild<QStackedWidget*>(QStringLiteral("swPages")); }

// Each page sits inside a scroll area in the stack, so it takes two casts to reach it. An index
// outside the stack, or a widget of another type, gives null.
trovix::AnalyticsPage* PageAt(const AnalyticsGeneral& tab, int index) {
  auto* host = qobject_cast<QScrollArea*>(Stack(tab)->widget(index));
  return host != nullptr ? qobject_cast<trovix::AnalyticsPage*>(host->widget()) : nullptr;
}

// Each row's page, in order, by title.
QStringList PageTitles(const AnalyticsGeneral& tab) {
  QStringList titles;
  // A missing page still adds "?", so the titles keep the same positions as the rows they are
  // compared with.
  for (int i = 0; i < Stack(tab)->count(); ++i)
    titles << (PageAt(tab, i) ? PageAt(tab, i)->GetTitle() : QStringLiteral("?"));
  return titles;
}

// Loads the object into a tab of the mode and saves it back.
Json::Value RoundTrip(const Json::Value& analytics, bool global) {
  // The tab is built here from the module list then in force, so the caller must set its
  // ScopedAnalyticsCapabilities first.
  AnalyticsGeneral tab(nullptr, global);
  tab.SetGlobalMode(global);
  tab.LoadFrom(analytics);
  return tab.SavedValue();
}

}  // namespace

// Qt Test calls init() before each test function and each data row; the slots ending in _data
// supply those rows. All tests share one temporary home directory, which HOME names as long as the
// object lives.
class AnalyticsTabTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    QVERIFY(home_.isValid());
    // mkpath also succeeds when the directory exists, so running this before every test is fine.
    QVERIFY(QDir(home_.path()).mkpath(QStringLiteral(".KorvaneServer/faces")));
  }

  // One module list, two results: with the pair {7, 2} tampering gets a page in global mode only,
  // and per camera an error line is logged instead. The pair {7, 0} in later tests gets a page in
  // both modes.
  void RowsAndLogLinesOfTheModuleList_data() {
    QTest::addColumn<bool>("global");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("errors");
    QTest::newRow("global") << true << Texts({"Faces", "Tampering"}) << QStringList();
    QTest::newRow("per camera") << false << Texts({"Faces"}) << Texts({"Failed to find analytics =\"tampering\""});
  }
  void RowsAndLogLinesOfTheModuleList() {
    QFETCH(bool, global);
    QFETCH(QStringList, rows);
    QFETCH(QStringList, errors);
    ScopedAnalyticsCapabilities modules({{0, 0}, {2, 1}, {9, 0}, {7, 2}});
    // The capture has to start before the tab is built, because the constructor is what logs these
    // lines.
    test_support::LogCapture log;
    AnalyticsGeneral tab(nullptr, global);
    QCOMPARE(Rows(tab), rows);
    QCOMPARE(PageTitles(tab), rows);
    QVERIFY(tab.HasPages());
    QStringList infos;
    QStringList errorLines;
    // Everything that is not an error goes to `infos`, and both lists are compared whole, so an
    // extra line of any severity fails the test.
    for (const auto& record : log.Records()) {
      QCOMPARE(record.channel, std::string("trovix"));
      (record.severity == ulxlog::kError ? errorLines : infos) << QString::fromStdString(record.message);
    }
    QCOMPARE(infos,
             Texts({"Analytics module [dummy] is not supported in the GUI yet!", "Unknown analytics module type: 9"}));
    QCOMPARE(errorLines, errors);
    // The faces module has no package here: its page says so.
    QCOMPARE(tab.findChild<QLabel*>(QStringLiteral("lWarningMessage"))->text(),
             QStringLiteral("<i>korvane-server-faces-tv-module</i> package is not installed"));
  }

  // Two ways to have no rows: a valid list that is empty, and a list that names two usable modules
  // but is marked invalid. In the second the mark must win over the content.
  void NoRowsWithoutAValidList() {
    for (bool valid : {false, true}) {
      ScopedAnalyticsCapabilities modules(valid ? std::vector<std::pair<std::int32_t, std::int32_t>>{}
                                                : std::vector<std::pair<std::int32_t, std::int32_t>>{{2, 0}, {7, 0}},
                                          valid);
      AnalyticsGeneral tab(nullptr, true);
      QVERIFY(Rows(tab).isEmpty());
      QCOMPARE(Stack(tab)->count(), 0);
      QVERIFY(!tab.HasPages());
      // The seam of the camera dialog's tests still answers.
      tab.SetHasPagesForTesting(true);
      QVERIFY(tab.HasPages());
    }
  }

  // Each row shows its own page, also after the tampering page went.
  void RowsShowTheirPagesAndTheTamperingPageGoesOnce() {
    // Tampering is listed on both sides of faces, so removing the first one shifts the index of
    // every page behind it.
    ScopedAnalyticsCapabilities modules({{7, 0}, {2, 0}, {7, 0}});
    AnalyticsGeneral tab(nullptr, true);
    auto* list = tab.findChild<QListWidget*>(QStringLiteral("lwMenu"));
    QCOMPARE(Rows(tab), Texts({"Tampering", "Faces", "Tampering"}));
    QCOMPARE(list->currentRow(), 0);
    // The order 1, 2, 0 makes each step a real change, as the list starts on row 0 and signals
    // nothing when the current row is set again.
    for (int row : {1, 2, 0}) {
      list->setCurrentRow(row);
      QCOMPARE(Stack(tab)->currentIndex(), row);
    }
    tab.EnableTamperingPage(true);
    QCOMPARE(Rows(tab).size(), 3);
    // One call takes away one page, the first tampering one, and leaves the second in place.
    tab.EnableTamperingPage(false);
    QCOMPARE(Rows(tab), Texts({"Faces", "Tampering"}));
    // Row and page must go together; if only one of them went, the remaining rows would open the
    // wrong pages.
    QCOMPARE(PageTitles(tab), Rows(tab));
    tab.EnableTamperingPage(false);
    QCOMPARE(Rows(tab), Texts({"Faces"}));
    QCOMPARE(PageTitles(tab), Rows(tab));
    QVERIFY(qobject_cast<trovix::AnalyticsFaceSdkTracker*>(PageAt(tab, 0)) != nullptr);
    // With no tampering page left the call must do nothing, and above all not take the faces page.
    tab.EnableTamperingPage(false);
    QCOMPARE(Rows(tab), Texts({"Faces"}));
    list->setCurrentRow(0);
    QCOMPARE(Stack(tab)->currentIndex(), 0);
  }

  // The faces page answers to its older names: the first present of "faces",
  // "plugin_faces", "tevian_faces" is loaded; a save leaves "faces" alone.
  void AliasesAreLoadedAndSavedUnderTheKey_data() {
    // "from" is a member the page does not know. It is carried through load and save, and so tells
    // which of the objects was loaded.
    QTest::addColumn<QString>("analytics");
    QTest::addColumn<QString>("loaded");
    QTest::newRow("tevian_faces alone") << R"({"tevian_faces": {"from": "tevian"}})"
                                        << "tevian";
    QTest::newRow("faces and plugin_faces") << R"({"faces": {"from": "faces"}, "plugin_faces": {"from": "plugin"}})"
                                            << "faces";
    QTest::newRow("both aliases") << R"({"tevian_faces": {"from": "tevian"}, "plugin_faces": {"from": "plugin"}})"
                                  << "plugin";
  }
  void AliasesAreLoadedAndSavedUnderTheKey() {
    QFETCH(QString, analytics);
    QFETCH(QString, loaded);
    ScopedAnalyticsCapabilities modules({{2, 0}});
    Json::Value object = ParseJson(analytics.toStdString());
    for (const char* key : {"faces", "plugin_faces", "tevian_faces"}) {
      // The isMember test matters: indexing a missing key of a non-const Json::Value would create
      // it, and every row would then hold all three names.
      if (object.isMember(key)) object[key]["output_directory"] = FacesDir().toStdString();
    }
    AnalyticsGeneral tab(nullptr, true);
    tab.LoadFrom(object);
    // The loaded object's existing output directory is shown.
    QCOMPARE(tab.findChild<QLineEdit*>(QStringLiteral("leOutputDir"))->text(), FacesDir());
    const Json::Value saved = tab.SavedValue();
    QCOMPARE(QString::fromStdString(saved["faces"]["from"].asString()), loaded);
    QVERIFY(saved["faces"].isMember("local_face_matching"));
    // Once the page has saved its own object under "faces", the older names are gone, including
    // one that was present but not loaded.
    QVERIFY(!saved.isMember("plugin_faces"));
    QVERIFY(!saved.isMember("tevian_faces"));
  }

  void AnEmptyPageRemovesItsKeyAndKeepsItsAliases() {
    ScopedAnalyticsCapabilities modules({{2, 0}});
    // "faces" is present, so it is the one loaded, although empty. The unchecked page has nothing
    // to write per camera, so its key goes. The alias is dropped only when the page does write, so
    // here it stays, as does the unrelated "motion".
    const Json::Value saved =
        RoundTrip(ParseJson(R"({"faces": {}, "tevian_faces": {"x": 1}, "motion": {"y": 2}})"), false);
    QCOMPARE(saved, ParseJson(R"({"tevian_faces": {"x": 1}, "motion": {"y": 2}})"));
  }

  void OtherModulesAndUnknownMembersSurvive() {
    // With the pair {2, 1} the faces object comes back as it was in global mode too. With {2, 0} a
    // global save would add members such as "local_face_matching".
    ScopedAnalyticsCapabilities modules({{2, 1}, {7, 0}});
    const Json::Value analytics = ParseJson(R"({
      "faces": {"enabled": true, "secret_sauce": [1, 2]},
      "tampering": {"enabled": true, "core": {"fps_limit": 5}, "x": 1},
      "frame_saver": {"enabled": true}, "global": {"a": 1}, "motion_detector": {"sensitivity": 7}})");
    for (bool global : {true, false}) QCOMPARE(RoundTrip(analytics, global), analytics);
  }

  void ANullLoadThenASaveGivesEveryDefault() {
    ScopedAnalyticsCapabilities modules({{2, 0}, {7, 0}});
    // The default output directory is the .KorvaneServer directory itself, not the faces directory
    // that init() makes below it.
    const std::string data = QString(home_.path() + QStringLiteral("/.KorvaneServer")).toStdString();
    QCOMPARE(RoundTrip(Json::Value(), true),
             ParseJson(R"({"faces": {"output_directory": ")" + data +
                       R"(", "local_face_matching": {"auto_matching": {"enabled": false}}},
                           "tampering": {"enabled": false}})"));
    // Per camera the faces page adds no key for its defaults, while tampering writes its "enabled"
    // flag even when it is false.
    QCOMPARE(RoundTrip(Json::Value(), false), ParseJson(R"({"tampering": {"enabled": false}})"));
  }

  // A hand-edited analytics object of the wrong kind loads as empty.
  void AnObjectOfTheWrongKindLoadsAsEmpty() {
    ScopedAnalyticsCapabilities modules({{2, 0}, {7, 0}});
    for (const char* text : {"[1, 2]", "5", R"("text")"}) {
      QCOMPARE(RoundTrip(ParseJson(text), false), ParseJson(R"({"tampering": {"enabled": false}})"));
    }
    const Json::Value wrong = ParseJson(R"({"faces": [1], "tampering": "on"})");
    QCOMPARE(RoundTrip(wrong, false),
             ParseJson(R"({"faces": [1], "tampering": {"enabled": false}})"));  // an unchecked camera writes nothing
  }

  // The tab's change signal: a user's edit on a module page, never a load.
  void AUserEditOnAPageIsAChangeOfTheTab() {
    ScopedAnalyticsCapabilities modules({{2, 0}, {7, 0}});
    AnalyticsGeneral tab(nullptr, false);
    tab.SetGlobalMode(false);
    // The spy is connected before the load, so a signal sent while loading would be counted and
    // fail the first check.
    QSignalSpy changed(&tab, &AnalyticsGeneral::Changed);
    tab.LoadFrom(ParseJson(R"({"faces": {"enabled": true, "save_best_shots": false}})"));
    QCOMPARE(changed.count(), 0);
    // click() toggles the box and sends the signals of a real mouse click, which setting the state
    // of the page from a load must not pass on.
    Child<QCheckBox>(tab, "cbSaveBestShots")->click();
    QCOMPARE(changed.count(), 1);
  }

 private:
  QString FacesDir() const { return home_.path() + QStringLiteral("/.KorvaneServer/faces"); }

  // The order of these two members matters: the guard below reads the path of home_ when it is
  // built, and is destroyed before the directory is removed.
  QTemporaryDir home_;
  test_support::EnvGuard homeVariable_{"HOME", home_.path().toStdString()};
};

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// here, after the definition.
TROVIX_QTEST_MAIN(AnalyticsTabTest)
#include "analytics_tab_test.moc"
