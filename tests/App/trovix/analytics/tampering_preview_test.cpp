// The tampering page's live preview through the real preview manager and the
// media core's streams-only mode on its synthetic source: the request for the
// camera, the two cameras set up in the core, the framed overlay pictures,
// what starts and stops it, and the advanced settings. A small host answers
// the request as the camera settings dialog does.
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

#include <cstdlib>

#include "analytics/widgets/AnalyticsGeneral.h"
#include "analytics/widgets/AnalyticsTamperingAdvanced.h"
#include "analytics_capabilities.h"
#include "analytics_tab_host.h"
#include "analytics_test_util.h"
#include "fake_audio_output.h"
#include "modal_answerer.h"
#include "preview/widgets/VideoOutputWidget.h"
#include "preview_core_watch.h"
#include "qtest_main.h"

namespace {

using analytics_test::Child;
using analytics_test::ParseJson;

// Upper limit in milliseconds for each wait. QTest::qWaitFor returns as soon as its condition
// holds, so a passing run does not take this long.
constexpr int kWait = 20000;
// Grey is the source's own picture. Yellow is the frame with the settings as loaded, white the
// frame after the advanced settings change the font colour.
const QColor kGrey(64, 64, 64);
const QColor kYellow(255, 255, 0);
const QColor kWhite(255, 255, 255);

using test_support::ModalAnswer;
using trovix::AnalyticsGeneral;

// The size in the URL has to stay 64 by 48, because Framed() rejects any other picture size and
// probes fixed points.
trovix::ApplicationSettings::IpCamera Camera() {
  trovix::ApplicationSettings::IpCamera camera;
  camera.id = utils::EntityId::FromInt(5);
  camera.streamHigh.url = "test://?width=64&height=48&fps=25";
  return camera;
}

// The tab's host with the tampering page's widgets at hand.
class Host : public test_support::AnalyticsTabHost {
 public:
  // The base class is constructed before the members, so Tab() and Requests() can be called here.
  // requests is a reference, so the tests see later requests without fetching the list again.
  explicit Host(bool global) : AnalyticsTabHost(global, Camera()), tab(Tab()), requests(Requests()) {}

  QGroupBox* Group() const { return Child<QGroupBox>(*tab, "individualSettings"); }
  trovix::VideoOutputWidget* Video() const { return Child<trovix::VideoOutputWidget>(*tab, "wVideo"); }
  // Checks or unchecks the group box as a user does.
  void ClickGroup() const {
    // The space key makes a checkable QGroupBox emit clicked() as well as toggled(); setChecked()
    // would emit only the latter.
    Group()->setFocus();
    QTest::keyClick(Group(), Qt::Key_Space);
  }

  AnalyticsGeneral* const tab;
  const QList<QByteArray>& requests;
};

// The picture shows the synthetic grey inside a border of the colour.
bool Framed(const trovix::VideoOutputWidget& video, const QColor& colour) {
  // Before the first frame the image may be null, with size 0 by 0; the size check then returns
  // false instead of reading pixels that do not exist.
  const QImage image = video.Image();
  if (image.size() != QSize(64, 48)) return false;
  // The points pin a border exactly 4 pixels wide: x = 3 is still border and x = 4 is inside, x =
  // 60 is border and x = 59 inside, y = 44 is border at the bottom. A frame one pixel thinner or
  // thicker fails one of the two loops.
  for (const QPoint& edge : {QPoint(0, 0), QPoint(3, 3), QPoint(63, 47), QPoint(60, 10), QPoint(10, 44)}) {
    if (image.pixelColor(edge) != colour) return false;
  }
  for (const QPoint& inside : {QPoint(4, 10), QPoint(59, 10), QPoint(10, 4)}) {
    if (image.pixelColor(inside) != kGrey) return false;
  }
  return true;
}

}  // namespace

// Each private slot is one test with its own host. The host is declared after the capabilities,
// the core watch and the sound, so it is destroyed before them and a preview still running at the
// end of a test finds them in place.
class TamperingPreviewTest : public QObject {
  Q_OBJECT

 private slots:
  void CheckingPreviewsTheOverlayOfBothCameras() {
    test_support::ScopedAnalyticsCapabilities modules({{7, 0}});
    test_support::PreviewCoreWatch cores;
    test_support::FakeAudioOutput sound;
    Host host(false);
    host.tab->LoadFrom(ParseJson(R"({"tampering": {"enabled": false}, "faces": {"enabled": false}})"));
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    // Lets queued work run first; otherwise a start that was merely posted would go unnoticed by
    // the zero counts below.
    QCoreApplication::processEvents();
    QVERIFY(!Child<QPushButton>(*host.tab, "pbSettings")->isEnabled());
    QCOMPARE(cores.Made(), 0);
    QVERIFY(host.requests.isEmpty());

    host.ClickGroup();
    QVERIFY(host.Group()->isChecked());
    // Checked without waiting: the request has to go out during the click itself.
    QCOMPARE(host.requests, QList<QByteArray>({"IndividualSettingsReady"}));
    // Asks for more than one shown frame, so a single still picture is not enough, and for the
    // yellow frame, which proves that the module's drawing arrives in the viewport.
    QVERIFY(QTest::qWaitFor([&] { return host.Video()->FramesShown() > 1 && Framed(*host.Video(), kYellow); }, kWait));
    QCOMPARE(host.requests.size(), 1);
    QCOMPARE(cores.Made(), 1);

    // The analysed camera (id 1, drawing into camera 0, other modules kept),
    // then the viewport camera, both on their high stream.
    const std::vector<std::string> inputs = cores.Journal().LinesStartingWith("core AddVideoInputDevice(");
    // Ends the test on a wrong count before the elements are indexed. The stream numbers are the
    // camera ids on top of 65536, so id 1 gives 65537 and id 0 gives 65536.
    QCOMPARE(inputs.size(), 2u);
    QVERIFY2(inputs[0].find("stream=65537 ") != std::string::npos, inputs[0].c_str());
    QVERIFY2(inputs[0].find("url=`test://?width=64&height=48&fps=25'") != std::string::npos, inputs[0].c_str());
    QVERIFY2(inputs[1].find("stream=65536 ") != std::string::npos, inputs[1].c_str());
    QVERIFY2(inputs[1].find("url=`viewport://'") != std::string::npos, inputs[1].c_str());
    const std::vector<std::string> modulesAdded =
        cores.Journal().LinesStartingWith("core AddAnalyticsProcessor(stream=1 ");
    // The text is compared exactly. JsonCpp writes object members in key order, so "core" comes
    // before "enabled" although it was added later.
    const std::string tampering =
        R"(core AddAnalyticsProcessor(stream=1 name=`tampering' settings={"core":{"outputs":{"debug_osd":0}},"enabled":true}) -> true)";
    const std::string faces = R"(core AddAnalyticsProcessor(stream=1 name=`faces' settings={"enabled":false}) -> true)";
    // Looked up anywhere in the list, so the order in which the modules are added does not matter.
    QVERIFY2(std::find(modulesAdded.begin(), modulesAdded.end(), tampering) != modulesAdded.end(),
             cores.Journal().Text().c_str());
    QVERIFY2(std::find(modulesAdded.begin(), modulesAdded.end(), faces) != modulesAdded.end(),
             cores.Journal().Text().c_str());
    // The module must run on the analysed camera only. The preview, in contrast, is started on
    // stream 0, where the overlay is drawn.
    QVERIFY(cores.Journal().LinesStartingWith("core AddAnalyticsProcessor(stream=0 name=`tampering'").empty());
    QVERIFY(!cores.Journal().LinesStartingWith("core StartPreview(stream=0 ").empty());

    // Unchecking stops it; the saved object says so.
    host.ClickGroup();
    // Stopping may finish after the click returns, hence the wait for the last core to go.
    QVERIFY(QTest::qWaitFor([&] { return cores.Alive() == 0; }, kWait));
    // The debug_osd output belongs to the preview's copy of the settings and must not leak into
    // what the user saves.
    QCOMPARE(host.tab->SavedValue()["tampering"], ParseJson(R"({"enabled": false})"));
    QCOMPARE(host.requests.size(), 1);
  }

  void ShowingAndHidingStartAndStop() {
    // The order gives the menu rows: type 7, tampering, is row 0 and type 2, faces, is row 1.
    test_support::ScopedAnalyticsCapabilities modules({{7, 0}, {2, 1}});
    test_support::PreviewCoreWatch cores;
    test_support::FakeAudioOutput sound;
    Host host(false);
    // Loaded as enabled, so showing the page is enough to start the preview and no click is
    // needed.
    host.tab->LoadFrom(ParseJson(R"({"tampering": {"enabled": true}})"));
    host.show();
    QVERIFY(QTest::qWaitFor([&] { return Framed(*host.Video(), kYellow); }, kWait));
    QCOMPARE(host.requests.size(), 1);

    // Another module's page hides this one.
    auto* list = Child<QListWidget>(*host.tab, "lwMenu");
    list->setCurrentRow(1);
    QVERIFY(QTest::qWaitFor([&] { return cores.Alive() == 0; }, kWait));
    list->setCurrentRow(0);
    // Coming back asks for the settings again at once, and the stopped core is not reused: one is
    // alive, but two have been made.
    QCOMPARE(host.requests.size(), 2);
    QVERIFY(QTest::qWaitFor([&] { return cores.Alive() == 1 && cores.Made() == 2; }, kWait));
    host.hide();
    QVERIFY(QTest::qWaitFor([&] { return cores.Alive() == 0; }, kWait));
    QCOMPARE(cores.Made(), 2);
  }

  void AdvancedSettingsCancelChangesNothingAndOkRestartsOnce() {
    test_support::ScopedAnalyticsCapabilities modules({{7, 0}});
    test_support::PreviewCoreWatch cores;
    test_support::FakeAudioOutput sound;
    test_support::ModalAnswerer answerer;
    Host host(false);
    const Json::Value loaded =
        ParseJson(R"({"tampering": {"enabled": true, "camera_shift": {"update_period": 1000}}})");
    host.tab->LoadFrom(loaded);
    host.show();
    QVERIFY(QTest::qWaitFor([&] { return Framed(*host.Video(), kYellow); }, kWait));

    // The editor opens over the window of the tab, centred on it (at the
    // top of a screen lower than the editor).
    bool centred = false;
    // click() returns only after the modal dialog has closed, so the captured locals are still
    // alive when this runs. The result is kept in a variable because QVERIFY in a lambda would
    // leave only the lambda. The tolerance of 1 covers the rounding of centres.
    answerer.Enqueue(ModalAnswer::Call([&](QDialog* dialog) {
      const QRect frame = dialog->frameGeometry();
      const QPoint middle = host.window()->frameGeometry().center();
      const bool lower = frame.height() > dialog->screen()->availableGeometry().height();
      centred = dialog->parentWidget() != nullptr && dialog->parentWidget()->window() == host.window() &&
                std::abs(frame.center().x() - middle.x()) <= 1 &&
                (lower ? frame.top() == 0 : std::abs(frame.center().y() - middle.y()) <= 1);
      dialog->reject();
    }));
    Child<QPushButton>(*host.tab, "pbSettings")->click();
    QVERIFY(centred);
    // A restart queued by the cancelled dialog would run here and show in the counts that follow.
    QCoreApplication::processEvents();
    QCOMPARE(host.requests.size(), 1);
    QCOMPARE(cores.Made(), 1);
    // The whole object is compared, so a cancelled dialog may not even add defaults.
    QCOMPARE(host.tab->SavedValue(), loaded);

    answerer.Enqueue(ModalAnswer::Call([](QDialog* dialog) {
      auto* color = Child<QComboBox>(*dialog, "cbFontColor_dos");
      color->setCurrentIndex(color->findData(QStringLiteral("white")));
      dialog->accept();
    }));
    Child<QPushButton>(*host.tab, "pbSettings")->click();
    // Accepting asks for the settings during the click. The same count is checked again after the
    // white frame has appeared, which shows that one OK causes one restart.
    QCOMPARE(host.requests.size(), 2);
    QVERIFY(QTest::qWaitFor([&] { return cores.Made() == 2 && Framed(*host.Video(), kWhite); }, kWait));
    QCOMPARE(host.requests.size(), 2);
    // Only the changed colour is stored for the overlay. camera_shift keeps its period of 1000 and
    // gains an explicit "enable", which the cancelled dialog had not written.
    QCOMPARE(host.tab->SavedValue()["tampering"]["debug_osd"], ParseJson(R"({"settings": {"font_color": "white"}})"));
    QCOMPARE(host.tab->SavedValue()["tampering"]["camera_shift"],
             ParseJson(R"({"enable": true, "update_period": 1000})"));
    QCOMPARE(answerer.Seen().size(), 2u);
  }

  // Server-wide the page says where the module is set; per camera it shows
  // the switch, "Settings" and the picture.
  void EachModeShowsItsControls_data() {
    QTest::addColumn<bool>("global");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("hidden");
    const QStringList server{QStringLiteral("lTitle"), QStringLiteral("line"), QStringLiteral("lPerCamera")};
    const QStringList camera{QStringLiteral("individualSettings"), QStringLiteral("pbSettings"),
                             QStringLiteral("wVideo")};
    // The two rows use the same lists with their roles swapped, so each control is checked once as
    // shown and once as hidden.
    QTest::newRow("server-wide") << true << server << camera;
    QTest::newRow("per camera") << false << camera << server;
  }
  void EachModeShowsItsControls() {
    QFETCH(bool, global);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, hidden);
    test_support::ScopedAnalyticsCapabilities modules({{7, 0}});
    test_support::PreviewCoreWatch cores;
    cores.RefuseStreams();
    Host host(global);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    for (const QString& name : shown) {
      auto* widget = host.tab->findChild<QWidget*>(name);
      // A widget can be visible and still be squeezed to nothing by its layout, so the height is
      // checked as well.
      QVERIFY2(widget != nullptr && widget->isVisible() && widget->height() > 0, qPrintable(name));
    }
    for (const QString& name : hidden) {
      auto* widget = host.tab->findChild<QWidget*>(name);
      // The hidden controls must exist in this mode too; a name that is not found fails rather
      // than passing as hidden.
      QVERIFY2(widget != nullptr && !widget->isVisible(), qPrintable(name));
    }
    if (global) {
      QCOMPARE(Child<QLabel>(*host.tab, "lTitle")->text(), QStringLiteral("Tampering"));
      QVERIFY(Child<QLabel>(*host.tab, "lPerCamera")->wordWrap());
    }
  }

  // Server-wide the page keeps its object and never previews.
  void GlobalModeNeverPreviews() {
    test_support::ScopedAnalyticsCapabilities modules({{7, 0}});
    test_support::PreviewCoreWatch cores;
    Host host(true);
    // The module is enabled, so it is the mode and not the flag that keeps the preview off. The
    // member "x" has no meaning to the page and must survive loading and saving.
    host.tab->LoadFrom(ParseJson(R"({"tampering": {"enabled": true, "core": {"fps_limit": 5}, "x": 1}})"));
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QVERIFY(!host.Group()->isVisible());
    QCoreApplication::processEvents();
    // Hiding and showing again would catch a start that is tied to a later show rather than to the
    // first.
    host.hide();
    host.show();
    QCoreApplication::processEvents();
    QVERIFY(host.requests.isEmpty());
    QCOMPARE(cores.Made(), 0);
    QCOMPARE(host.tab->SavedValue(),
             ParseJson(R"({"tampering": {"enabled": true, "core": {"fps_limit": 5}, "x": 1}})"));
  }
};

TROVIX_QTEST_MAIN(TamperingPreviewTest)
#include "tampering_preview_test.moc"
