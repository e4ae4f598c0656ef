// The GPU transcoding test widget on the scripted media core: its four
// states, the benchmark started, stopped, failed and restarted, the object it
// holds, the core of its own it asks when no preview runs one, and the object
// loaded kept where no core can be asked.
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <json/reader.h>

#include "appsettings/widgets/HwaccelWidget.h"
#include "modal_answerer.h"
#include "platform/vscore/media/main_app.h"
#include "preview_core_watch.h"
#include "qtest_main.h"

using test_support::ModalAnswer;
using trovix::HwaccelWidget;

// A QSignalSpy keeps signal arguments as QVariant, so State needs a metatype for value<State>() to
// read it back below. The macro has to stand at global scope, outside any namespace, and ahead of
// the first use of State in a QVariant.
Q_DECLARE_METATYPE(trovix::HwaccelWidget::State)

namespace {

// Both the scripted result of a run and the expected JSON in Configured() come from this one
// value. A test that compares the two therefore checks that the widget kept the measured limits
// unchanged.
const CMainApp::HwAccelLimits kLimits{{27, {{"vaapi", 8}, {"cuda", 4}}}};

Json::Value Parse(const char* text) {
  Json::Value value;
  Json::Reader().parse(text, value);
  return value;
}

// The object a successful run with kLimits should leave behind. The capabilities are written by
// the core's own FillHwAccelLimits, so the expectation follows its JSON layout rather than
// repeating it here.
Json::Value Configured() {
  Json::Value hwaccel;
  hwaccel["useHwAccel"] = true;
  CMainApp::FillHwAccelLimits(kLimits, hwaccel["capabilities"]);
  return hwaccel;
}

// Looked up by object name: if the form renames the box, this returns null and the tests that
// dereference it crash instead of failing with a message.
QGroupBox* Box(HwaccelWidget& widget) { return widget.findChild<QGroupBox*>(QStringLiteral("groupBox")); }
QPushButton* Button(HwaccelWidget& widget) {
  return widget.findChild<QPushButton*>(QStringLiteral("buttonUpdateConfiguration"));
}

// The names of the labels and the button that show, in form order.
QStringList Visible(HwaccelWidget& widget) {
  QStringList shown;
  for (const char* name : {"labelNotConfigured", "labelNotSupported", "labelConfigured", "labelConfiguredIcon",
                           "buttonUpdateConfiguration"}) {
    // isHidden() reads the widget's own hidden flag. isVisible() would be false for everything
    // here as long as the parent window is not shown, and most tests do not show it.
    if (!widget.findChild<QWidget*>(QString::fromLatin1(name))->isHidden()) shown << QString::fromLatin1(name);
  }
  return shown;
}

// Counts the calls recorded by this one core. init() makes a new core for each run, so the counts
// start from zero in every test and every data row.
int CallCount(const CMainApp& core, const std::string& name) {
  int count = 0;
  for (const auto& call : core.Calls()) count += call.name == name ? 1 : 0;
  return count;
}

}  // namespace

class HwaccelWidgetTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void WhereNoCoreCanBeMadeTheLoadedObjectStays();
  void WithoutAPreviewTheTestAsksACoreOfItsOwn_data();
  void WithoutAPreviewTheTestAsksACoreOfItsOwn();
  void UnsupportedHardware();
  void LoadingShowsTheStoredObject_data();
  void LoadingShowsTheStoredObject();
  void TogglingAConfigurationRunsNoTest();
  void CheckingRunsTheTestUntilItsResult();
  void AStoppedTestEndsWithoutAnError();
  void FailedTests_data();
  void FailedTests();
  void UpdateDuringARunStartsAgainAfterIt();

 private:
  // The script is gated: a started benchmark holds its result until OpenHwAccelBenchmarkGate() is
  // called. This gives a test time to look at the running state, cancel, or ask for a second run.
  void Script(bool supported, bool succeeds = true, CMainApp::HwAccelLimits limits = kLimits) {
    CMainApp::HwAccelScript script;
    script.supported = supported;
    script.succeeds = succeeds;
    script.limits = std::move(limits);
    script.gated = true;
    core_->ScriptHwAccelBenchmark(script);
  }

  // Plays the part of a preview's core: while it is set in VideoServer, the widget asks this one
  // and makes none of its own.
  std::shared_ptr<CMainApp> core_;
};

// Runs before each test function and each data row. The script has to be in place before a widget
// is built, because the widget asks about support in its constructor.
void HwaccelWidgetTest::init() {
  qRegisterMetaType<HwaccelWidget::State>();
  core_ = std::make_shared<CMainApp>(CMainApp::Params());
  VideoServer::SetMainApp(core_);
  Script(true);
}

// VideoServer holds the core in a global place, so that is cleared along with the member;
// otherwise the next test could meet the calls and script of this one.
void HwaccelWidgetTest::cleanup() {
  VideoServer::SetMainApp(nullptr);
  core_.reset();
}

void HwaccelWidgetTest::WhereNoCoreCanBeMadeTheLoadedObjectStays() {
  VideoServer::SetMainApp(nullptr);
  test_support::PreviewCoreWatch cores;
  // The core that the constructor makes fails at this step and is dropped, which is why one core
  // was made and none is alive right after construction.
  cores.ScriptResults("InitOnlyStreams", {false});
  HwaccelWidget widget(nullptr);
  QCOMPARE(cores.Made(), 1);
  QCOMPARE(cores.Alive(), 0);
  QCOMPARE(widget.GetState(), HwaccelWidget::kNotSupported);
  QCOMPARE(Visible(widget), QStringList{QStringLiteral("labelNotSupported")});
  QVERIFY(!Box(widget)->isEnabled());
  // Here support is unknown rather than denied, so the loaded object passes through although the
  // state is kNotSupported. UnsupportedHardware shows the other case: a core answered no, and the
  // settings come back null.
  widget.LoadSettings(Configured());
  QCOMPARE(widget.GetSettings(), Configured());  // saved back as it was
  widget.LoadSettings(Json::Value());
  QVERIFY(widget.GetSettings().isNull());
}

void HwaccelWidgetTest::WithoutAPreviewTheTestAsksACoreOfItsOwn_data() {
  QTest::addColumn<bool>("preview");
  QTest::newRow("a preview's core") << true;
  QTest::newRow("no preview") << false;
}

// Where no preview runs a core, the widget makes one for the question and
// one for the benchmark, each released once answered; a preview's core is
// asked instead.
void HwaccelWidgetTest::WithoutAPreviewTheTestAsksACoreOfItsOwn() {
  QFETCH(bool, preview);
  // With a preview, the core from init() stays set, already scripted with the same limits and
  // gate. The script given to the watch below is for cores the widget makes itself.
  if (!preview) VideoServer::SetMainApp(nullptr);
  test_support::PreviewCoreWatch cores;
  CMainApp::HwAccelScript script;
  script.supported = true;
  script.limits = kLimits;
  script.gated = true;
  cores.ScriptHwAccel(script);
  HwaccelWidget widget(nullptr);
  QCOMPARE(widget.GetState(), HwaccelWidget::kNotConfigured);
  QCOMPARE(cores.Alive(), 0);
  widget.UpdateHwaccel();
  QCOMPARE(widget.GetState(), HwaccelWidget::kConfigurationRunning);
  // The preview's core was made before the watch existed, so it does not count here; a 1 is the
  // widget's own core, kept alive for as long as its benchmark runs.
  QCOMPARE(cores.Alive(), preview ? 0 : 1);
  // Without a preview this reaches the widget's own core, which is set in VideoServer during the
  // benchmark. Once the run is over MainApp() is null again, as compared below.
  VideoServer::MainApp()->OpenHwAccelBenchmarkGate();
  QTRY_COMPARE(widget.GetState(), HwaccelWidget::kConfigured);
  QCOMPARE(widget.GetSettings(), Configured());
  QCOMPARE(cores.Made(), preview ? 0 : 2);
  QCOMPARE(cores.Alive(), 0);
  QCOMPARE(VideoServer::MainApp(), preview ? core_ : nullptr);
  QCOMPARE(CallCount(*core_, "RunHwAccelBenchmarkAsync"), preview ? 1 : 0);
}

void HwaccelWidgetTest::UnsupportedHardware() {
  // Replaces the script of init() before the widget is built, since the answer is taken at
  // construction.
  Script(false);
  HwaccelWidget widget(nullptr);
  QCOMPARE(widget.GetState(), HwaccelWidget::kNotSupported);
  widget.LoadSettings(Configured());
  QCOMPARE(widget.GetState(), HwaccelWidget::kNotSupported);
  QCOMPARE(Visible(widget), QStringList{QStringLiteral("labelNotSupported")});
  QVERIFY(!Box(widget)->isChecked());
  QVERIFY(!Box(widget)->isEnabled());
  // A core that answers no makes the loaded configuration void: null is what would be saved, not
  // the object passed in.
  QVERIFY(widget.GetSettings().isNull());
  // The support question is the first call the core receives, so index 0 is the one made by the
  // constructor.
  QCOMPARE(core_->Calls()[0].name, std::string("HwAccelIsSupported"));
  QCOMPARE(core_->Calls()[0].arguments, std::string("all=true"));
}

void HwaccelWidgetTest::LoadingShowsTheStoredObject_data() {
  QTest::addColumn<QString>("stored");
  QTest::addColumn<int>("state");
  QTest::addColumn<bool>("checked");
  // What counts as a configuration is an object with at least one member. Null, {} and an array
  // all leave the widget not configured; in the rows after these the flag decides the box, not the
  // state.
  QTest::newRow("nothing") << "null" << int(HwaccelWidget::kNotConfigured) << false;
  QTest::newRow("an empty object") << "{}" << int(HwaccelWidget::kNotConfigured) << false;
  QTest::newRow("not an object") << "[1]" << int(HwaccelWidget::kNotConfigured) << false;
  QTest::newRow("on") << "{\"useHwAccel\": true, \"capabilities\": {}}" << int(HwaccelWidget::kConfigured) << true;
  QTest::newRow("no flag: on") << "{\"capabilities\": {\"27\": {\"vaapi\": 8}}}" << int(HwaccelWidget::kConfigured)
                               << true;
  // A flag that is present but null reads as off, while a missing flag in the row above reads as
  // on, so the two cases must be told apart when loading.
  QTest::newRow("null flag: off") << "{\"useHwAccel\": null}" << int(HwaccelWidget::kConfigured) << false;
  QTest::newRow("off") << "{\"useHwAccel\": false}" << int(HwaccelWidget::kConfigured) << false;
  QTest::newRow("a number") << "{\"useHwAccel\": 2}" << int(HwaccelWidget::kConfigured) << true;
  QTest::newRow("a text is no flag") << "{\"useHwAccel\": \"yes\"}" << int(HwaccelWidget::kConfigured) << false;
}

void HwaccelWidgetTest::LoadingShowsTheStoredObject() {
  QFETCH(QString, stored);
  QFETCH(int, state);
  QFETCH(bool, checked);
  HwaccelWidget widget(nullptr);
  QCOMPARE(widget.GetState(), HwaccelWidget::kNotConfigured);
  // The temporary byte array lives until the end of the full expression, so its pointer stays
  // valid while Parse reads it.
  const Json::Value value = Parse(stored.toUtf8().constData());
  widget.LoadSettings(value);
  QCOMPARE(int(widget.GetState()), state);
  QCOMPARE(Box(widget)->isChecked(), checked);
  QVERIFY(Box(widget)->isEnabled());
  if (state == HwaccelWidget::kConfigured) {
    QCOMPARE(Visible(widget), (QStringList{QStringLiteral("labelConfigured"), QStringLiteral("labelConfiguredIcon"),
                                           QStringLiteral("buttonUpdateConfiguration")}));
    QCOMPARE(Button(widget)->text(), QStringLiteral("Update configuration"));
    QCOMPARE(Button(widget)->isEnabled(), checked);
    // The stored object comes back as it was loaded: no missing flag is added, and "yes" or 2 is
    // not turned into a bool just because the box shows one.
    QCOMPARE(widget.GetSettings(), value);
  } else {
    QCOMPARE(Visible(widget), QStringList{QStringLiteral("labelNotConfigured")});
    QVERIFY(widget.GetSettings().isNull());
  }
  QCOMPARE(CallCount(*core_, "RunHwAccelBenchmarkAsync"), 0);
}

void HwaccelWidgetTest::TogglingAConfigurationRunsNoTest() {
  HwaccelWidget widget(nullptr);
  Json::Value stored = Configured();
  // A member the widget has no use for, to show that toggling edits the loaded object in place
  // instead of building a new one.
  stored["vendorNote"] = "kept";
  widget.LoadSettings(stored);
  widget.show();
  QVERIFY(QTest::qWaitForWindowExposed(&widget));
  QSignalSpy changes(&widget, &HwaccelWidget::StateChanged);
  Box(widget)->setChecked(false);  // as a click does: the box first, then the signal
  // setChecked() does not emit clicked(), so the signal is sent by hand to complete what a real
  // click does.
  emit Box(widget)->clicked(false);
  QCOMPARE(widget.GetSettings()["useHwAccel"], Json::Value(false));
  QCOMPARE(widget.GetSettings()["vendorNote"], Json::Value("kept"));
  Box(widget)->setChecked(true);
  emit Box(widget)->clicked(true);
  QCOMPARE(widget.GetSettings()["useHwAccel"], Json::Value(true));
  QCOMPARE(widget.GetSettings()["capabilities"], stored["capabilities"]);
  QCOMPARE(widget.GetState(), HwaccelWidget::kConfigured);
  QCOMPARE(changes.count(), 0);
  QCOMPARE(CallCount(*core_, "RunHwAccelBenchmarkAsync"), 0);
  widget.ChangeState(HwaccelWidget::kConfigured);  // the same state, not forced: nothing
  QCOMPARE(changes.count(), 0);
}

void HwaccelWidgetTest::CheckingRunsTheTestUntilItsResult() {
  HwaccelWidget widget(nullptr);
  widget.LoadSettings(Json::Value());
  widget.show();
  QVERIFY(QTest::qWaitForWindowExposed(&widget));
  QSignalSpy changes(&widget, &HwaccelWidget::StateChanged);
  Box(widget)->setFocus();
  // A checkable group box takes Space as a click on its check box, so this goes through the real
  // event path instead of an emitted signal.
  QTest::keyClick(Box(widget), Qt::Key_Space);  // checks the box as the user does
  QCOMPARE(widget.GetState(), HwaccelWidget::kConfigurationRunning);
  QCOMPARE(changes.count(), 1);
  QCOMPARE(Visible(widget), QStringList{QStringLiteral("buttonUpdateConfiguration")});
  QCOMPARE(Button(widget)->text(), QStringLiteral("Testing hardware capabilities..."));
  QVERIFY(!Button(widget)->isEnabled());
  QVERIFY(!Button(widget)->icon().isNull());
  QVERIFY(!Box(widget)->isEnabled());
  QVERIFY(Box(widget)->isChecked());
  // While the test runs there is no configuration yet, so settings read at this point are null
  // even though the box is checked.
  QVERIFY(widget.GetSettings().isNull());
  QCOMPARE(CallCount(*core_, "RunHwAccelBenchmarkAsync"), 1);

  core_->OpenHwAccelBenchmarkGate();
  QTRY_COMPARE(widget.GetState(), HwaccelWidget::kConfigured);
  QCOMPARE(widget.GetSettings(), Configured());
  QVERIFY(Box(widget)->isChecked());
  QVERIFY(Box(widget)->isEnabled());
  QVERIFY(Button(widget)->isEnabled());
  QCOMPARE(changes.count(), 2);
  // Second emission, first argument. The first emission was the change to running, so a successful
  // run emits exactly two.
  QCOMPARE(changes[1][0].value<HwaccelWidget::State>(), HwaccelWidget::kConfigured);

  // "Update configuration" measures again.
  core_->ScriptHwAccelBenchmark(CMainApp::HwAccelLimits{{1, {{"cuda", 2}}}});
  Button(widget)->click();
  QCOMPARE(widget.GetState(), HwaccelWidget::kConfigurationRunning);
  core_->OpenHwAccelBenchmarkGate();
  QTRY_COMPARE(widget.GetState(), HwaccelWidget::kConfigured);
  // The new result replaces the old one as a whole: the entry for 27 from the first run is gone,
  // not merged with the entry for 1.
  QCOMPARE(widget.GetSettings()["capabilities"], Parse("{\"1\": {\"cuda\": 2}}"));
}

void HwaccelWidgetTest::AStoppedTestEndsWithoutAnError() {
  HwaccelWidget widget(nullptr);
  widget.LoadSettings(Json::Value());
  QVERIFY(!widget.StopBenchmark());  // nothing runs
  QCOMPARE(widget.GetState(), HwaccelWidget::kNotConfigured);
  widget.UpdateHwaccel();
  test_support::ModalAnswerer answerer;  // fails the test on any box
  QVERIFY(widget.StopBenchmark());
  QCOMPARE(CallCount(*core_, "CancelHwAccelBenchmark"), 1);
  QCOMPARE(widget.GetState(), HwaccelWidget::kConfigurationRunning);  // until the core says it ended
  core_->OpenHwAccelBenchmarkGate();
  // The gate releases the cancelled run, and its end brings the widget back to not configured. The
  // end arrives through the event loop, hence the retrying compare.
  QTRY_COMPARE(widget.GetState(), HwaccelWidget::kNotConfigured);
  QVERIFY(!Box(widget)->isChecked());
  QVERIFY(widget.GetSettings().isNull());
  QVERIFY(answerer.Seen().empty());
}

// Two ways to fail with one outcome: a run that reports failure even though it has limits, and a
// run that reports success but found none.
void HwaccelWidgetTest::FailedTests_data() {
  QTest::addColumn<bool>("succeeds");
  QTest::addColumn<bool>("withLimits");
  QTest::newRow("failed") << false << true;
  QTest::newRow("no limits") << true << false;
}

void HwaccelWidgetTest::FailedTests() {
  QFETCH(bool, succeeds);
  QFETCH(bool, withLimits);
  Script(true, succeeds, withLimits ? kLimits : CMainApp::HwAccelLimits());
  HwaccelWidget widget(nullptr);
  widget.LoadSettings(Configured());
  QSignalSpy changes(&widget, &HwaccelWidget::StateChanged);
  test_support::ModalAnswerer answerer;
  // Starts at -1 so that a box that never opened cannot be mistaken for one that opened before any
  // state change.
  int changesAtTheBox = -1;
  // Queued before the run starts, because the box is modal and has to be answered from inside its
  // own event loop.
  answerer.Enqueue(ModalAnswer::Call([&](QDialog* box) {
    changesAtTheBox = changes.count();
    box->accept();
  }));
  widget.UpdateHwaccel();
  core_->OpenHwAccelBenchmarkGate();
  QVERIFY(answerer.WaitForDialogs(1));
  QCOMPARE(changesAtTheBox, 2);  // running, then not configured: before the box
  QCOMPARE(answerer.Seen()[0].text, QStringLiteral("An error occurred while configuring GPU transcoding."));
  QCOMPARE(answerer.Seen()[0].title, QStringLiteral("Korvane Server"));
  QCOMPARE(answerer.Seen()[0].icon, QMessageBox::Critical);
  QCOMPARE(widget.GetState(), HwaccelWidget::kNotConfigured);
  QVERIFY(widget.GetSettings().isNull());  // the old configuration is gone
}

void HwaccelWidgetTest::UpdateDuringARunStartsAgainAfterIt() {
  HwaccelWidget widget(nullptr);
  widget.LoadSettings(Json::Value());
  widget.UpdateHwaccel();
  widget.UpdateHwaccel();  // the running test is cancelled and a new one follows it
  QCOMPARE(CallCount(*core_, "CancelHwAccelBenchmark"), 1);
  // Still one run: the second request waits for the cancelled run to end, so two benchmarks never
  // overlap on the core.
  QCOMPARE(CallCount(*core_, "RunHwAccelBenchmarkAsync"), 1);
  test_support::ModalAnswerer answerer;  // the cancelled run shows nothing
  core_->OpenHwAccelBenchmarkGate();
  QTRY_COMPARE(CallCount(*core_, "RunHwAccelBenchmarkAsync"), 2);
  QCOMPARE(widget.GetState(), HwaccelWidget::kConfigurationRunning);
  // Each run waits at the gate separately. The first opening ended the cancelled run, and the
  // follow-up run needs this second one to deliver its limits.
  core_->OpenHwAccelBenchmarkGate();
  QTRY_COMPARE(widget.GetState(), HwaccelWidget::kConfigured);
  QCOMPARE(widget.GetSettings(), Configured());
}

// The moc file is included after this line because the Q_OBJECT class is defined in a .cpp file,
// so its generated code has to be compiled in the same unit.
TROVIX_QTEST_MAIN(HwaccelWidgetTest)
#include "hwaccel_widget_test.moc"
