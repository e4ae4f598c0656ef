// The camera settings dialog's pages share one shape: each loads the whole
// record, and says "changed" when the user edits it, never when the program
// fills or adjusts its widgets (loading a record, one page telling another
// about the device).
#include <QAbstractButton>
#include <QAction>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTranslator>
#include <QtTest>

#include <map>
#include <memory>

#include "config/widgets/SettingsPageBase.h"
#include "pages_test_util.h"
#include "qtest_main.h"

using namespace trovix;

using namespace pages_test;

namespace {

// Every settings page of the dialog by class name, with a spy on its
// "changed" signal.
struct Spies {
  // A spy counts from its construction on. Build this before loading a record to catch what
  // loading emits, or after it to leave that out.
  explicit Spies(const DeviceSettingsDialog& dialog) {
    for (trovix::SettingsPageBase* page : dialog.findChildren<trovix::SettingsPageBase*>()) {
      // The cast keeps just the pages that load the whole camera record; other pages built on the
      // same base are passed over.
      if (dynamic_cast<trovix::RecordPage<trovix::Settings>*>(page) == nullptr) continue;
      spies.emplace(QString::fromLatin1(page->metaObject()->className()),
                    std::make_unique<QSignalSpy>(page, &trovix::SettingsPageBase::Changed));
    }
  }
  // The pages that said "changed", by name.
  QStringList Changed() const {
    // The names come out in the map's sorted order, so an expected list of several pages must be
    // sorted too.
    QStringList names;
    for (const auto& [name, spy] : spies) {
      if (!spy->isEmpty()) names << name;
    }
    return names;
  }

  // A `QSignalSpy` is a `QObject` and can be neither copied nor moved, so the map holds pointers.
  std::map<QString, std::unique_ptr<QSignalSpy>> spies;
};

// Puts the texts of one translation context in brackets.
class BracketTranslator : public QTranslator {
 public:
  explicit BracketTranslator(const char* context) : context_(context) {}
  // No translation file is loaded, so the base class would call this translator empty; false tells
  // Qt that it has texts to give.
  bool isEmpty() const override { return false; }
  // For another context the null string lets Qt ask the next installed translator and at last fall
  // back to the source text. That is how two of these can be installed side by side.
  QString translate(const char* context, const char* source, const char* /*disambiguation*/, int /*n*/) const override {
    return QByteArray(context) == context_ ? QLatin1Char('[') + QString::fromUtf8(source) + QLatin1Char(']')
                                           : QString();
  }

 private:
  QByteArray context_;
};

}  // namespace

class SettingsPageTest : public QObject {
  Q_OBJECT

 private slots:
  void EveryPageLoadsWithoutAChange();
  void AUserEditChangesItsPageOnly_data();
  void AUserEditChangesItsPageOnly();
  void WhatTheProgramSetsIsNoChange();
  void TextsAreTranslatedInTheClassesOwnContexts();
};

void SettingsPageTest::EveryPageLoadsWithoutAChange() {
  trovix::ApplicationSettings app = WithArchives();
  DeviceSettingsDialog dialog(app);
  Spies spies(dialog);
  // Sorted by class name, as the map is. A page added to the dialog or missing from it fails here,
  // so the check for silence below can't pass for want of spies.
  const QStringList pages{QStringLiteral("trovix::AnalyticsTab"), QStringLiteral("trovix::AudioDetectorPage"),
                          QStringLiteral("trovix::GeneralPage"),  QStringLiteral("trovix::MotionDetectorPage"),
                          QStringLiteral("trovix::PtzPage"),      QStringLiteral("trovix::RecordingPage"),
                          QStringLiteral("trovix::SchedulePage")};
  QStringList found;
  for (const auto& entry : spies.spies) found << entry.first;
  QCOMPARE(found, pages);

  trovix::Settings camera = IpCamera(true, true);
  camera.detector.recordType = trovix::kRecordBySchedule;
  camera.detector.useSoundDetector = true;
  camera.ptz.usePtz = true;
  // The spies already listen, so even the first load counts. Each later load finds the widgets as
  // the one before left them: schedule mode, sound detector and PTZ on, then a DVR, then a plain
  // camera.
  dialog.SetSettings(camera);
  dialog.SetSettings(Dvr());
  dialog.SetSettings(IpCamera());
  QCOMPARE(spies.Changed(), QStringList());
}

void SettingsPageTest::AUserEditChangesItsPageOnly_data() {
  QTest::addColumn<QString>("widget");
  // The names carry the namespace, since the spies are keyed by the meta-object's class name.
  QTest::addColumn<QString>("page");
  QTest::newRow("a host typed") << "hostEdit"
                                << "trovix::GeneralPage";
  QTest::newRow("a recording mode clicked") << "recContRB"
                                            << "trovix::RecordingPage";
  QTest::newRow("the sound detector clicked") << "useAdChB"
                                              << "trovix::AudioDetectorPage";
  QTest::newRow("PTZ clicked") << "usePtzChB"
                               << "trovix::PtzPage";
}

void SettingsPageTest::AUserEditChangesItsPageOnly() {
  QFETCH(QString, widget);
  QFETCH(QString, page);
  trovix::ApplicationSettings app = WithArchives();
  DeviceSettingsDialog dialog(app);
  dialog.SetSettings(IpCamera(true, true));
  // Made after loading, so that only the edit below can be counted.
  Spies spies(dialog);

  // A line edit gets a real key press, which emits `textEdited`; anything else is taken as a
  // button, whose `click()` emits `clicked`. Qt emits these for user actions and not for `setText`
  // or `setChecked`.
  if (auto* edit = dialog.findChild<QLineEdit*>(widget)) {
    QTest::keyClicks(edit, QStringLiteral("x"));
  } else {
    auto* button = dialog.findChild<QAbstractButton*>(widget);
    QVERIFY(button != nullptr);
    button->click();
  }
  // The list must hold exactly this page: a page that stays silent fails, and so does a second one
  // that speaks up.
  QCOMPARE(spies.Changed(), QStringList{page});
}

void SettingsPageTest::WhatTheProgramSetsIsNoChange() {
  trovix::ApplicationSettings app = WithArchives();
  DeviceSettingsDialog dialog(app);
  dialog.SetSettings(IpCamera(true, true));
  Spies spies(dialog);

  // The recording mode reaches the schedule and detector pages' hints.
  Child<QAbstractButton>(dialog, "recScheduleRB")->setChecked(true);
  // `setChecked` emits `toggled` without `clicked`, and `setText` emits `textChanged` without
  // `textEdited`. A page that took `toggled` or `textChanged` for an edit would report a change
  // here.
  Child<QAbstractButton>(dialog, "useAdChB")->setChecked(true);
  Child<QLineEdit>(dialog, "hostEdit")->setText(QStringLiteral("10.1.1.1"));
  QCOMPARE(spies.Changed(), QStringList());
}

void SettingsPageTest::TextsAreTranslatedInTheClassesOwnContexts() {
  // The classes' names without their namespace, as the forms have them.
  BracketTranslator dialogTexts("DeviceSettingsDialog");
  BracketTranslator pageTexts("GeneralPage");
  QCoreApplication::installTranslator(&dialogTexts);
  QCoreApplication::installTranslator(&pageTexts);
  trovix::ApplicationSettings app = WithArchives();
  // The dialog is built and loaded while both translators are installed, so its texts are looked
  // up through them.
  DeviceSettingsDialog dialog(app);
  dialog.SetSettings(IpCamera());
  // Both are removed before the first check, because a failing `QCOMPARE` returns from the test at
  // once.
  QCoreApplication::removeTranslator(&pageTexts);
  QCoreApplication::removeTranslator(&dialogTexts);
  auto* tabs = Child<QTabWidget>(dialog, "tabPages");
  QCOMPARE(tabs->tabText(0), QStringLiteral("[General]"));
  QCOMPARE(tabs->tabText(1), QStringLiteral("[Recording]"));
  QStringList actions;
  // The action is looked for by its text among all the dialog's actions; on failure the message
  // lists those found.
  for (const QAction* action : dialog.findChildren<QAction*>()) actions << action->text();
  QVERIFY2(actions.contains(QStringLiteral("[Copy URL]")), qPrintable(actions.join(QLatin1Char(','))));
}

TROVIX_QTEST_MAIN(SettingsPageTest)
#include "settings_page_test.moc"
