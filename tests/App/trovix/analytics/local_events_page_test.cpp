// The local events page over the configuration's "localEvents" object.
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include "analytics/widgets/LocalEventsPage.h"
#include "analytics_capabilities.h"
#include "analytics_test_util.h"
#include "env_guard.h"
#include "modal_answerer.h"
#include "qtest_main.h"

namespace {

using analytics_test::Child;
using analytics_test::ParseJson;

using test_support::ModalAnswer;
using trovix::LocalEventsPage;

// Chooses the directory in the file dialog, after checking where it started.
ModalAnswer ChooseIn(const QString& directory, const QString& expectedStart) {
  // The strings are captured by copy because the lambda runs later, when the dialog is open and
  // ChooseIn has returned.
  return ModalAnswer::Call([directory, expectedStart](QDialog* dialog) {
    auto* files = qobject_cast<QFileDialog*>(dialog);
    // A failed check returns from this lambda alone, before the dialog is accepted.
    QVERIFY(files != nullptr);
    QCOMPARE(files->fileMode(), QFileDialog::Directory);
    QCOMPARE(files->directory().absolutePath(), expectedStart);
    QVERIFY(!(files->windowFlags() & Qt::WindowContextHelpButtonHint));
    files->selectFile(directory);
    dialog->accept();  // the file dialog checks the choice
  });
}

}  // namespace

// Qt Test runs the test functions on one object, so they share the temporary home. The pages take
// their default database path from HOME, which points there.
class LocalEventsPageTest : public QObject {
  Q_OBJECT

 private slots:
  // Runs before each test function and each data row; a failure here skips that run.
  void init() { QVERIFY(home_.isValid()); }

  void AnEmptyObjectShowsAndSavesTheDefaults() {
    LocalEventsPage page(nullptr);
    page.LoadFrom(Json::Value(Json::objectValue));
    QVERIFY(Child<QCheckBox>(page, "cbUseLocalStorage")->isChecked());
    QCOMPARE(Child<QLineEdit>(page, "leDbPath")->text(), DefaultPath());
    QCOMPARE(Child<QSpinBox>(page, "sbTimeLimit")->value(), 3);
    QCOMPARE(Child<QComboBox>(page, "cbTimeLimit")->currentData().toString(), QStringLiteral("d"));
    // The number and the unit are joined without a blank: 3 and "d" give "3d".
    QCOMPARE(page.SavedValue(), ParseJson(R"({"useLocalStorage": true, "dbPath": ")" + DefaultPath().toStdString() +
                                          R"(", "timeLimit": "3d"})"));
  }

  void TimeLimits_data() {
    // The column holds JSON text, not the bare value, so a row can also store a number, null or an
    // array. That is why the string rows carry their own quotes.
    QTest::addColumn<QString>("stored");  // JSON text of the member
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("saved");
    // A text that reads as the limit shown stays as the user wrote it.
    QTest::newRow("blanks around") << R"(" 12h ")" << 12 << "h"
                                   << " 12h ";
    QTest::newRow("blank before the unit") << R"("12 h")" << 12 << "h"
                                           << "12 h";
    QTest::newRow("minutes") << R"("90m")" << 90 << "m"
                             << "90m";
    QTest::newRow("seconds") << R"("15s")" << 15 << "s"
                             << "15s";
    // 250 is more than the box takes, so it shows 99. The stored text no longer matches what is
    // shown and is replaced by "99d".
    QTest::newRow("above the box") << R"("250d")" << 99 << "d"
                                   << "99d";
    // Here are a capital unit, an unknown unit, a fraction, a missing number, a missing unit, two
    // numbers and three values that are no text. They fall back to 3 days, not to the 42 hours
    // loaded before.
    for (const char* unreadable :
         {R"("5H")", R"("5x")", R"("1.5h")", R"("d")", R"("10")", R"("1 2h")", "7", "null", "[1]"}) {
      QTest::newRow(unreadable) << unreadable << 3 << "d"
                                << "3d";
    }
  }
  void TimeLimits() {
    QFETCH(QString, stored);
    QFETCH(int, number);
    QFETCH(QString, unit);
    QFETCH(QString, saved);
    LocalEventsPage page(nullptr);
    // A page used before: the previous value does not stay.
    page.LoadFrom(ParseJson(R"({"timeLimit": "42h"})"));
    // The extra "keep" member checks that members the page has no widget for survive the save.
    page.LoadFrom(ParseJson(R"({"timeLimit": )" + stored.toStdString() + R"(, "keep": {"a": 1}})"));
    QCOMPARE(Child<QSpinBox>(page, "sbTimeLimit")->value(), number);
    QCOMPARE(Child<QComboBox>(page, "cbTimeLimit")->currentData().toString(), unit);
    QCOMPARE(QString::fromStdString(page.SavedValue()["timeLimit"].asString()), saved);
    QCOMPARE(page.SavedValue()["keep"], ParseJson(R"({"a": 1})"));
  }

  // The stored text is kept just while it still reads as the limit shown. Going from 12 to 13
  // breaks that, so the save builds "13h" and the blank of "12 h" is gone.
  void AnEditedLimitIsWrittenPlainly() {
    LocalEventsPage page(nullptr);
    page.LoadFrom(ParseJson(R"({"timeLimit": "12 h"})"));
    Child<QSpinBox>(page, "sbTimeLimit")->setValue(13);
    QCOMPARE(page.SavedValue()["timeLimit"].asString(), std::string("13h"));
  }

  void UncheckedStillWritesAllThreeMembers() {
    LocalEventsPage page(nullptr);
    page.LoadFrom(ParseJson(R"({"useLocalStorage": true, "dbPath": "/srv/events.db", "timeLimit": "2h", "x": 1})"));
    auto* use = Child<QCheckBox>(page, "cbUseLocalStorage");
    for (const char* field : {"leDbPath", "tbDbPath", "sbTimeLimit", "cbTimeLimit"})
      QVERIFY(Child<QWidget>(page, field)->isEnabled());
    // Switching the storage off disables the four widgets but leaves their values, so the path and
    // the limit are still saved and come back when it is switched on again.
    use->click();
    for (const char* field : {"leDbPath", "tbDbPath", "sbTimeLimit", "cbTimeLimit"})
      QVERIFY(!Child<QWidget>(page, field)->isEnabled());
    QCOMPARE(page.SavedValue(),
             ParseJson(R"({"useLocalStorage": false, "dbPath": "/srv/events.db", "timeLimit": "2h", "x": 1})"));
    // Loading a used storage enables them again.
    page.LoadFrom(Json::Value());
    // A null value loads as the defaults, where local storage is on, so the widgets must be
    // enabled again after the click above disabled them.
    QVERIFY(Child<QWidget>(page, "leDbPath")->isEnabled());
  }

  void MembersOfTheWrongKindLoadAsDefaults() {
    LocalEventsPage page(nullptr);
    page.LoadFrom(ParseJson(R"({"useLocalStorage": "no", "dbPath": 5, "timeLimit": {"d": 3}})"));
    QCOMPARE(page.SavedValue(), ParseJson(R"({"useLocalStorage": true, "dbPath": ")" + DefaultPath().toStdString() +
                                          R"(", "timeLimit": "3d"})"));
    // Here the whole value is no object. Loading it must not fail, and the limit still reads as
    // the default.
    for (const char* text : {"[1]", "5"}) {
      page.LoadFrom(ParseJson(text));
      QCOMPARE(page.SavedValue()["timeLimit"].asString(), std::string("3d"));
    }
  }

  // Without analytics modules the object passes through as it was loaded.
  void WithoutModulesNothingIsLoadedOrSaved() {
    // Declared before the page, so that the empty set of modules holds while the page is built,
    // loaded and saved.
    test_support::ScopedAnalyticsCapabilities modules({});
    LocalEventsPage page(nullptr);
    const Json::Value stored = ParseJson(R"({"useLocalStorage": false, "timeLimit": "bad", "other": 1})");
    page.LoadFrom(stored);
    // The stored flag is false, so a checked box shows that the widgets were left as built. The
    // unreadable limit "bad" also comes back unchanged.
    QVERIFY(Child<QCheckBox>(page, "cbUseLocalStorage")->isChecked());
    QVERIFY(Child<QLineEdit>(page, "leDbPath")->text().isEmpty());
    QCOMPARE(page.SavedValue(), stored);
  }

  void ChoosingADirectoryKeepsTheFileName() {
    const QString start = MakeDir(QStringLiteral("old"));
    const QString target = MakeDir(QStringLiteral("new place"));
    test_support::ModalAnswerer answerer;
    LocalEventsPage page(nullptr);
    auto* path = Child<QLineEdit>(page, "leDbPath");
    page.LoadFrom(ParseJson(R"({"dbPath": ")" + start.toStdString() + R"(/my-events.db"})"));

    // Answers are queued before the click, because the click opens a modal dialog and does not
    // return until it is closed.
    answerer.Enqueue(ModalAnswer::Reject());
    Child<QToolButton>(page, "tbDbPath")->click();
    QCOMPARE(path->text(), start + QStringLiteral("/my-events.db"));

    // The dialog must start in the directory of the current path. Just that part is replaced:
    // "old/my-events.db" becomes "new place/my-events.db".
    answerer.Enqueue(ChooseIn(target, start));
    Child<QToolButton>(page, "tbDbPath")->click();
    QCOMPARE(path->text(), target + QStringLiteral("/my-events.db"));

    // A path without a file name gets the default one.
    page.LoadFrom(ParseJson(R"({"dbPath": ""})"));
    QVERIFY(path->text().isEmpty());
    // An empty path has no directory to start from, so the dialog is expected to open in the
    // current one.
    answerer.Enqueue(ChooseIn(target, QDir::currentPath()));
    page.ChooseDirectory();
    QCOMPARE(path->text(), target + QStringLiteral("/local-event-storage.db"));
    // One rejected and two accepted dialogs make three, so no click opened an extra one.
    QCOMPARE(answerer.Seen().size(), 3u);
  }

 private:
  QString DefaultPath() const { return home_.path() + QStringLiteral("/.KorvaneServer/local-event-storage.db"); }
  QString MakeDir(const QString& name) const {
    QDir(home_.path()).mkpath(name);
    return home_.path() + QLatin1Char('/') + name;
  }

  QTemporaryDir home_;
  // Must follow home_, whose path it reads while the members are being built.
  test_support::EnvGuard homeVariable_{"HOME", home_.path().toStdString()};
};

// The Q_OBJECT class is defined in this source file, so its generated meta-object code has to be
// included below, after the class.
TROVIX_QTEST_MAIN(LocalEventsPageTest)
#include "local_events_page_test.moc"
