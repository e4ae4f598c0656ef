// The webcam group: capture sizes, the merge of present and configured
// webcams, re-scans, unplugged webcams, the audio input menu, and the dialog
// about webcams that failed to start.
#include <QLabel>
#include <QTest>

#include "camerasettings/widgets/DeviceSettingsDialog.h"
#include "device_tree_test_util.h"
#include "devicetree/widgets/RosterTreeWebcamCategory.h"
#include "devicetree/widgets/StartWebcamsErrorDialog.h"
#include "log_capture.h"
#include "qtest_main.h"

using namespace trovix;

using test_support::ModalAnswer;
using trovix_test::ChildTexts;
using trovix_test::HasIcon;
using trovix_test::Id;
using trovix_test::TreeFixture;
using Scripted = webcam_grabber::testing::ScriptedWebcam;
using Size = std::pair<unsigned, unsigned>;

// Feeds a scripted list of webcams to the code under test and checks what becomes of it in capture
// sizes, tree items, settings records, menus and the save count. Tree tests build a TreeFixture
// from JSON and the webcams present at load, change the scripted list, and call UpdateWebcams to
// re-scan at a known moment. The list is global, so cleanup resets it between tests. Menu choices
// and dialog answers are queued before the action that opens the menu or dialog. The last test
// needs no tree: it passes start results straight to StartWebcamsErrorCollector. The metatype
// declaration lets QFETCH carry lists of sizes.
Q_DECLARE_METATYPE(std::vector<Size>)

namespace {

// The category pointer is dereferenced before the cast, so the window must already own a webcam
// category. A category of another type makes the reference cast throw std::bad_cast instead of
// yielding null.
trovix::RosterTreeWebcamCategory& Webcams(TreeFixture& fixture) {
  return dynamic_cast<trovix::RosterTreeWebcamCategory&>(
      *fixture.Window().GetCategory(trovix::DeviceTreeController::kWebcamCategory));
}

// One configured webcam "Desk" (id 30) on the link "usb-desk", and the
// default archive asking for 640x480.
const char kDeskConfig[] = R"({
  "archive": {"id": 0, "path": "archive", "webcamResolution": 1},
  "cameras": [{"id": 30, "name": "Desk", "urlHigh": "webcam://?id=usb-desk&width=640&height=480"}]})";

// The third field is derived from the link, "usb-1" giving "usb-1-bus", so webcams with different
// links also differ there. Passing {} for the sizes makes a webcam that offers none.
Scripted Webcam(const std::string& name, const std::string& link, std::vector<Size> sizes = {{640, 480}}) {
  return Scripted{name, link, link + "-bus", std::move(sizes)};
}

// Reads the size the holder's device is set to, not the size of a captured frame. The casts match
// the unsigned pair used in the test columns, so QCOMPARE gets two values of the same type.
Size WantedSize(const trovix::WebcamHolderPtr& holder) {
  int width = 0;
  int height = 0;
  holder->GetWebcam()->GetResolution(width, height);
  return Size(static_cast<unsigned>(width), static_cast<unsigned>(height));
}

}  // namespace

class WebcamCategoryTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test runs this after each test and each data row, also after a failed check has returned
  // early from the test. A reset at the end of the test body would be skipped then, and the
  // scripted webcams would leak into the next test.
  void cleanup() { webcam_grabber::testing::Reset(); }

  // The resolution column is an index, not a width: 0 asks for 1280x720, 1 for 640x480 and 2 for
  // 320x240, the same numbers as "webcamResolution" in the JSON.
  void ChoosesTheCaptureSize_data() {
    QTest::addColumn<int>("resolution");
    QTest::addColumn<std::vector<Size>>("sizes");
    QTest::addColumn<Size>("chosen");
    // Neither 640 nor 320 reaches the wanted width of 1280, so the larger of the two is taken.
    QTest::newRow("1280x720 wanted, all smaller: the largest")
        << 0 << std::vector<Size>{{640, 480}, {320, 240}} << Size(640, 480);
    // 1920 is at least 1280 while 640 is not, so 1920x1080 wins although it is bigger than asked
    // for.
    QTest::newRow("1280x720 wanted: the first as wide")
        << 0 << std::vector<Size>{{1920, 1080}, {640, 480}} << Size(1920, 1080);
    // 1280x960 is just as wide and comes first in this row, yet the exact size must be chosen.
    QTest::newRow("1280x720 offered: exactly") << 0 << std::vector<Size>{{1280, 960}, {1280, 720}} << Size(1280, 720);
    // 800 covers the wanted width of 640, so 800x200 is chosen even though its height of 200 is
    // below 480.
    QTest::newRow("640x480 wanted, heights play no part")
        << 1 << std::vector<Size>{{800, 200}, {320, 240}} << Size(800, 200);
    QTest::newRow("320x240 offered") << 2 << std::vector<Size>{{320, 240}, {640, 480}} << Size(320, 240);
  }
  void ChoosesTheCaptureSize() {
    QFETCH(int, resolution);
    QFETCH(std::vector<Size>, sizes);
    QFETCH(Size, chosen);
    webcam_grabber::testing::SetWebcams({Webcam("Cam", "usb-1", sizes), Webcam("No sizes", "usb-2", {})});
    // The vector starts with a blank holder on purpose. One holder named "Cam" afterwards shows
    // two things: old contents were replaced, and the webcam without sizes was skipped.
    std::vector<trovix::WebcamHolderPtr> holders{trovix::MakeWebcamHolder()};
    trovix::CreateWebcamHolders(holders, resolution);
    QCOMPARE(int(holders.size()), 1);
    QCOMPARE(WantedSize(holders[0]), chosen);
    QCOMPARE(holders[0]->GetSettings().name, QStringLiteral("Cam"));
    QCOMPARE(holders[0]->GetSettings().deviceLink, QStringLiteral("usb-1"));
    // Building holders assigns no id. A new webcam has one once UpdateWebcams has merged it into
    // the settings, as APluggedInWebcamShowsTheHiddenGroup checks.
    QVERIFY(!holders[0]->GetSettings().id.IsValid());
  }

  void LogsEachWebcamsSizes() {
    test_support::LogCapture capture;
    // The two escaped bytes are the UTF-8 form of a non-ASCII letter and must reach the log
    // unchanged. The sizes are given largest first, while the log is expected to list them in
    // ascending order.
    webcam_grabber::testing::SetWebcams({Webcam("Cam \xC3\xBC", "usb-1", {{640, 480}, {320, 240}})});
    std::vector<trovix::WebcamHolderPtr> holders;
    trovix::CreateWebcamHolders(holders, 0);
    const std::vector<std::string> lines = capture.Messages("trovix");
    QCOMPARE(int(lines.size()), 2);
    // Index 0 asks for 1280x720, which neither size reaches, so the logged target is the largest
    // one, 640x480.
    QCOMPARE(lines[0], std::string("Webcam info: name=`Cam \xC3\xBC', resolutions=[320x240, 640x480], "
                                   "targetResolution=[640x480]"));
    QCOMPARE(lines[1], std::string("Webcam resolution is successfully configured: name=`Cam \xC3\xBC', "
                                   "targetResolution=[640x480]"));

    capture.Clear();
    // The second argument makes the enumeration itself fail, which differs from finding no
    // webcams. The holders must be emptied and one message logged, so holders of an earlier scan
    // do not survive a failure.
    webcam_grabber::testing::SetWebcams({}, true);
    holders.push_back(trovix::MakeWebcamHolder());
    trovix::CreateWebcamHolders(holders, 0);
    QVERIFY(holders.empty());
    QCOMPARE(capture.Messages("trovix"), std::vector<std::string>{"Faild to enumerate webcams!"});
  }

  void APluggedInWebcamShowsTheHiddenGroup() {
    TreeFixture fixture(trovix_test::JsonFromText(R"({"archive": {"id": 0, "path": "archive"}})"));
    // The webcam group is the third top-level item. It alone hides when it has no entries; the two
    // groups before it stay visible although this configuration lists no devices.
    QTreeWidgetItem* top = fixture.Top(2);
    QCOMPARE(top->text(0), QStringLiteral("Webcams"));
    QVERIFY(top->isHidden());
    QVERIFY(!fixture.Top(0)->isHidden());
    QVERIFY(!fixture.Top(1)->isHidden());

    webcam_grabber::testing::SetWebcams({Webcam("Front", "usb-front")});
    // Called directly so that the test does not depend on the re-scan timer.
    Webcams(fixture).UpdateWebcams();
    QVERIFY(!top->isHidden());
    QVERIFY(top->isExpanded());
    QCOMPARE(ChildTexts(top), QStringList({QStringLiteral("Front")}));
    // The icon name carries two facts: "add" means the webcam is in use and "delete" that it is
    // not, and a "_removed" ending marks one that is unplugged. A newly found webcam therefore
    // starts in use.
    QVERIFY(HasIcon(top->child(0), QStringLiteral("webcam_add.png")));
    // Alpha 255 is the opaque text of a present webcam; the unplugged case below expects 130.
    QCOMPARE(top->child(0)->foreground(0).color().alpha(), 255);
    const trovix::ApplicationSettings::WebCamera& record = fixture.Settings().webCameras.at(0);
    QVERIFY(record.id.IsValid());
    QCOMPARE(record.archiveId, trovix::kDefaultArchiveId);
    QCOMPARE(fixture.Window().SaveCount(), 0);  // into the settings, not the file
  }

  void AnUnpluggedWebcamIsGreyedAndCanBeRemoved() {
    TreeFixture fixture(trovix_test::JsonFromText(kDeskConfig), {Webcam("Desk camera", "usb-desk")});
    QTreeWidgetItem* desk = fixture.Top(2)->child(0);
    QCOMPARE(desk->text(0), QStringLiteral("Desk"));
    // The texts are the path of entries to choose. The menu is recorded as it was opened, so the
    // next check can show that a webcam still plugged in has no "Remove" entry.
    fixture.ContextMenu(desk, {QStringLiteral("Don't use this camera")});
    QVERIFY(fixture.Answerer().SeenMenus().at(0).Find(QStringLiteral("Remove")) == nullptr);
    QVERIFY(HasIcon(desk, QStringLiteral("webcam_delete.png")));

    webcam_grabber::testing::SetWebcams({});
    Webcams(fixture).UpdateWebcams();
    QCOMPARE(desk->foreground(0).color().alpha(), 130);
    QVERIFY(HasIcon(desk, QStringLiteral("webcam_delete_removed.png")));
    fixture.ContextMenu(desk, {QStringLiteral("Use this camera")});
    QVERIFY(HasIcon(desk, QStringLiteral("webcam_add_removed.png")));
    // Index 1 is the second menu, recorded before its choice took effect. That is why it still
    // reads "Use this camera" although the icon has already changed.
    QCOMPARE(fixture.Answerer().SeenMenus().at(1).Texts(),
             QStringList({QStringLiteral("Use this camera"), QStringLiteral("-"), QStringLiteral("Set audio input"),
                          QStringLiteral("-"), QStringLiteral("Remove"), QStringLiteral("-"),
                          QStringLiteral("Settings..."), QStringLiteral("Preview...")}));

    // Removing the last webcam hides the group again. The desk pointer is not used after this,
    // since its tree item goes with the webcam.
    fixture.ContextMenu(desk, {QStringLiteral("Remove")});
    QVERIFY(fixture.Top(2)->isHidden());
    QVERIFY(fixture.Settings().webCameras.empty());
    // One save for each of the three menu choices: stop using, use, remove. The re-scan in between
    // adds none.
    QCOMPARE(fixture.Window().SaveCount(), 3);
  }

  // One configured webcam and one other webcam present: the configured one
  // moves to it with its id, name and settings.
  void LoadMovesTheOnlyConfiguredWebcamToTheOnlyPresentOne() {
    // The swap is already in place when the tree loads. AReplacedWebcamGetsAnIdOfItsOwn covers the
    // same swap during a re-scan, where the two webcams are kept apart.
    TreeFixture fixture(trovix_test::JsonFromText(kDeskConfig), {Webcam("New camera", "usb-new")});
    QCOMPARE(ChildTexts(fixture.Top(2)), QStringList({QStringLiteral("Desk")}));
    QCOMPARE(int(fixture.Settings().webCameras.size()), 1);
    const trovix::ApplicationSettings::WebCamera& record = fixture.Settings().webCameras.at(0);
    QCOMPARE(record.id, Id(30));
    // Only the link is taken from the present webcam. Id 30 stays, so whatever refers to the
    // record by id still finds it.
    QCOMPARE(record.deviceLink, QStringLiteral("usb-new"));
  }

  // A webcam replacing the configured one while the tree shows the old one:
  // both stay, and the newcomer gets an id of its own.
  void AReplacedWebcamGetsAnIdOfItsOwn() {
    TreeFixture fixture(trovix_test::JsonFromText(kDeskConfig), {Webcam("Desk camera", "usb-desk")});
    webcam_grabber::testing::SetWebcams({Webcam("Other camera", "usb-other")});
    Webcams(fixture).UpdateWebcams();
    // The old record keeps its place and the new one is appended, which the indexes here and the
    // child positions below rely on.
    const auto& records = fixture.Settings().webCameras;
    QCOMPARE(int(records.size()), 2);
    QCOMPARE(records[0].deviceLink, QStringLiteral("usb-desk"));
    QCOMPARE(records[1].deviceLink, QStringLiteral("usb-other"));
    QCOMPARE(records[0].id, Id(30));
    QVERIFY(records[1].id.IsValid());
    QVERIFY(records[1].id != Id(30));
    // The next re-scan finds the old webcam missing.
    Webcams(fixture).UpdateWebcams();
    // Child 0 is the old webcam, now greyed with alpha 130, and child 1 the newcomer at full 255.
    QCOMPARE(fixture.Top(2)->child(0)->foreground(0).color().alpha(), 130);
    QCOMPARE(fixture.Top(2)->child(1)->foreground(0).color().alpha(), 255);
  }

  void ANewDefaultSizeGivesThePresentWebcamsNewDevices() {
    TreeFixture fixture(trovix_test::JsonFromText(kDeskConfig),
                        {Webcam("Desk camera", "usb-desk", {{640, 480}, {1280, 720}})});
    // The holder is fetched before the re-scan and read again after it. The new size must
    // therefore show up in this same holder; a replacement holder would leave it at 640x480.
    const trovix::WebcamHolderPtr desk = Webcams(fixture).GetHolders().at(0);
    QCOMPARE(WantedSize(desk), Size(640, 480));
    fixture.Settings().webCameras.clear();  // so only a save can fill it
    // Index 0 asks for 1280x720, which this webcam offers. The fixture started with index 1, hence
    // 640x480 before the re-scan.
    fixture.Settings().archives.at(trovix::kDefaultArchiveId).webcamResolution = 0;
    Webcams(fixture).UpdateWebcams();
    QCOMPARE(WantedSize(desk), Size(1280, 720));
    QCOMPARE(int(fixture.Settings().webCameras.size()), 1);
  }

  // Positions count the separator: 0 is "Not set up", 1 the separator, 2 "Mic A" with index 100, 3
  // "Mic B", 4 "Mic A" with index 300, and 5 an extra entry for a saved device that is gone.
  void TheAudioMenuMarksTheSavedInput_data() {
    QTest::addColumn<QString>("savedName");
    QTest::addColumn<int>("savedIndex");
    QTest::addColumn<int>("checkedEntry");  // position in the submenu
    QTest::addColumn<bool>("checkedEnabled");
    QTest::newRow("nothing saved") << QString() << -1 << 0 << true;
    QTest::newRow("a name twice: the one with the saved index") << QStringLiteral("Mic A") << 300 << 4 << true;
    // Index 5 belongs to neither "Mic A", so the name alone decides and the first one, at position
    // 2, is marked.
    QTest::newRow("a name twice, index unknown: the first") << QStringLiteral("Mic A") << 5 << 2 << true;
    QTest::newRow("a device no longer listed") << QStringLiteral("Old mic") << 7 << 5 << false;
  }
  void TheAudioMenuMarksTheSavedInput() {
    QFETCH(QString, savedName);
    QFETCH(int, savedIndex);
    QFETCH(int, checkedEntry);
    QFETCH(bool, checkedEnabled);
    TreeFixture fixture(trovix_test::JsonFromText(kDeskConfig), {Webcam("Desk camera", "usb-desk")});
    // Four devices are listed, but the one with index 400 is expected to get no entry. The list
    // has to be in place before the menu is opened.
    vid_db::audio_input::SetDeviceListForTesting([] {
      return std::vector<vid_db::audio_input::DeviceInfo>{{"Mic A", 100}, {"Mic B", 200}, {"Mic A", 300}, {"", 400}};
    });
    // This is a reference into the holder's own record, so the menu sees the saved input without a
    // save or a re-scan.
    trovix::ApplicationSettings::WebCamera& record = Webcams(fixture).GetHolders().at(0)->GetSettings();
    record.audioInputDeviceName = savedName;
    record.audioInputDeviceIndex = savedIndex;
    // An empty path opens the menu and chooses nothing, leaving the record as it was.
    fixture.ContextMenu(fixture.Top(2)->child(0), {});
    const auto& entries = fixture.Answerer().SeenMenus().at(0).Find(QStringLiteral("Set audio input"))->submenu;
    QStringList texts;
    for (const auto& entry : entries) texts << (entry.separator ? QStringLiteral("-") : entry.text);
    QStringList expected{QStringLiteral("Not set up"), QStringLiteral("-"), QStringLiteral("Mic A"),
                         QStringLiteral("Mic B"), QStringLiteral("Mic A")};
    if (!checkedEnabled) expected << QStringLiteral("Old mic");
    QCOMPARE(texts, expected);
    // Compares the checked state of every entry, separator included, so a second mark anywhere
    // fails.
    for (int i = 0; i < int(entries.size()); ++i) QCOMPARE(entries[i].checked, i == checkedEntry);
    QCOMPARE(entries[checkedEntry].checkable, true);
    QCOMPARE(entries[checkedEntry].enabled, checkedEnabled);
  }

  void ChoosingAnAudioInputSavesIt() {
    TreeFixture fixture(trovix_test::JsonFromText(kDeskConfig), {Webcam("Desk camera", "usb-desk")});
    vid_db::audio_input::SetDeviceListForTesting([] {
      return std::vector<vid_db::audio_input::DeviceInfo>{{"Mic B", 200}};
    });
    QTreeWidgetItem* desk = fixture.Top(2)->child(0);
    // Two texts walk into the submenu and then pick the device; both its name and its index must
    // be stored.
    fixture.ContextMenu(desk, {QStringLiteral("Set audio input"), QStringLiteral("Mic B")});
    QCOMPARE(fixture.Settings().webCameras.at(0).audioInputDeviceIndex, 200);
    QCOMPARE(fixture.Settings().webCameras.at(0).audioInputDeviceName, QStringLiteral("Mic B"));
    fixture.ContextMenu(desk, {QStringLiteral("Set audio input"), QStringLiteral("Not set up")});
    // Index -1 with no name is the "Not set up" state, the one the "nothing saved" row above
    // starts from.
    QCOMPARE(fixture.Settings().webCameras.at(0).audioInputDeviceIndex, -1);
    QVERIFY(fixture.Settings().webCameras.at(0).audioInputDeviceName.isEmpty());
    QCOMPARE(fixture.Window().SaveCount(), 2);
  }

  void ReScansRunWhileTheServerIsStopped() {
    TreeFixture fixture;
    trovix::RosterTreeWebcamCategory& webcams = Webcams(fixture);
    // Re-scans already run before any change of server state.
    QVERIFY(webcams.IsUpdating());
    fixture.Window().ChangeServerState(trovix::ServerState::kStarting);
    QVERIFY(!webcams.IsUpdating());
    fixture.Window().ChangeServerState(trovix::ServerState::kStarted);
    QVERIFY(!webcams.IsUpdating());
    // Counted while re-scans are paused, so the single extra enumeration after the stop must come
    // from the stop itself, without waiting for the timer.
    const int before = webcam_grabber::testing::EnumerationCount();
    fixture.Window().ChangeServerState(trovix::ServerState::kStopped);
    QVERIFY(webcams.IsUpdating());
    QCOMPARE(webcam_grabber::testing::EnumerationCount(), before + 1);

    // The interval is set before updating is started again. Reaching before + 4 takes three scans
    // beyond the one made by the stop, so the timer has to repeat and not fire just once.
    webcams.SetUpdateInterval(1);
    webcams.OnStartUpdating();
    QTRY_VERIFY(webcam_grabber::testing::EnumerationCount() >= before + 4);
  }

  void PreviewAndSettingsPauseTheReScans() {
    TreeFixture fixture(trovix_test::JsonFromText(kDeskConfig), {Webcam("Desk camera", "usb-desk")});
    trovix::RosterTreeWebcamCategory& webcams = Webcams(fixture);
    QTreeWidgetItem* desk = fixture.Top(2)->child(0);
    fixture.Tree()->setCurrentItem(desk);
    // Starts as true so that the later check fails if the dialog callback did not run.
    bool updatingDuringPreview = true;
    // The callback runs while the dialog is open, the one moment when the pause can be observed.
    // It must also close the dialog, or the call that opened it would not return.
    fixture.Answerer().Enqueue(ModalAnswer::Call([&](QDialog* dialog) {
      updatingDuringPreview = webcams.IsUpdating();
      dialog->reject();
    }));
    fixture.Window().ActivateCategoryItem(desk);
    QCOMPARE(fixture.Answerer().Seen().at(0).className, QStringLiteral("trovix::CameraPreviewDialog"));
    QCOMPARE(fixture.Answerer().Seen().at(0).title, QStringLiteral("Desk"));
    QVERIFY(!updatingDuringPreview);
    QVERIFY(webcams.IsUpdating());

    fixture.Answerer().Enqueue(ModalAnswer::Call([](QDialog* dialog) {
      auto* settings = qobject_cast<DeviceSettingsDialog*>(dialog);
      trovix::ApplicationSettings::WebCamera record;
      // Reads the whole record first and changes just the name, so the other fields go back to the
      // dialog as they were.
      settings->GetWebCamera(record);
      record.name = QStringLiteral("Desk 2");
      settings->SetWebCamera(record);
      settings->accept();
    }));
    fixture.ContextMenu(desk, {QStringLiteral("Settings...")});
    QCOMPARE(desk->text(0), QStringLiteral("Desk 2"));
    QCOMPARE(fixture.Settings().webCameras.at(0).name, QStringLiteral("Desk 2"));
    QVERIFY(webcams.IsUpdating());
  }

  void TheFailedStartsDialogListsTheWebcams() {
    QWidget parent;
    parent.show();
    test_support::ModalAnswerer answerer;
    QString shownText;
    // The label text is copied while the dialog is still open, because the dialog is no longer
    // available once it has closed.
    const auto read = [&shownText](QDialog* dialog) {
      shownText = dialog->findChild<QLabel*>(QStringLiteral("informationLabel"))->text();
      dialog->accept();
    };
    const auto holder = [](const QString& name) {
      trovix::WebcamHolderPtr webcam = trovix::MakeWebcamHolder();
      webcam->GetSettings().name = name;
      return webcam;
    };

    // The answer must be queued first: the dialog opens inside the AddResult call that delivers
    // the last expected result.
    answerer.Enqueue(ModalAnswer::Call(read));
    // The collector expects three results and stays silent after two, though one of them is
    // already a failure. The flag passed to AddResult is true for a failed start.
    trovix::StartWebcamsErrorCollector one(3, &parent);
    one.AddResult(*holder(QStringLiteral("First")), false);
    one.AddResult(*holder(QStringLiteral("Second <i>")), true);
    QVERIFY(answerer.Seen().empty());
    one.AddResult(*holder(QStringLiteral("Third")), false);
    QCOMPARE(answerer.Seen().at(0).title, QStringLiteral("Korvane Server"));
    // Only the failed webcam is listed, with singular wording. Its name contains markup, which
    // must appear escaped because the label shows rich text.
    QVERIFY(shownText.startsWith(
        QStringLiteral("Cannot start capturing video from this webcam:<ul><li><b>Second &lt;i&gt;</b></li>"
                       "</ul>Try closing other programs")));
    QVERIFY(
        shownText.contains(QStringLiteral("<a href=\"%1\">ManyCam</a>).").arg(QLatin1String(kWebcamSharingToolUrl))));
    // A result beyond the expected three must not open a second dialog.
    one.AddResult(*holder(QStringLiteral("Late")), true);
    QCOMPARE(int(answerer.Seen().size()), 1);

    answerer.Enqueue(ModalAnswer::Call(read));
    trovix::StartWebcamsErrorCollector two(2, &parent);
    two.AddResult(*holder(QStringLiteral("A")), true);
    two.AddResult(*holder(QStringLiteral("B")), true);
    // Two failures switch to the plural wording and are listed in the order they were reported.
    QVERIFY(shownText.startsWith(
        QStringLiteral("Cannot start capturing video from these webcams:<ul><li><b>A</b></li><li><b>B</b></li></ul>")));

    trovix::StartWebcamsErrorCollector none(1, &parent);
    none.AddResult(*holder(QStringLiteral("A")), false);
    parent.showMinimized();
    // With a minimized parent no dialog is shown, not even when a further result arrives. The
    // count of 2 therefore comes from the first two collectors alone.
    trovix::StartWebcamsErrorCollector minimized(1, &parent);
    minimized.AddResult(*holder(QStringLiteral("A")), true);
    minimized.AddResult(*holder(QStringLiteral("B")), true);
    QCOMPARE(int(answerer.Seen().size()), 2);
    QVERIFY(!minimized.WasShown());
  }
};

// Supplies the program's main function. The .moc include after it is needed because the Q_OBJECT
// class is defined in a source file, not in a header.
TROVIX_QTEST_MAIN(WebcamCategoryTest)
#include "webcam_category_test.moc"
