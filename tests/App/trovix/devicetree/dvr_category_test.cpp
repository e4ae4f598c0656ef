// The DVR/NVR group: the check of the configuration, load and save, adding,
// editing, use flags, preview, removal and menus.
#include <QDir>
#include <QTest>

#include "camerasettings/widgets/DeviceSettingsDialog.h"
#include "device_tree_test_util.h"
#include "devicetree/widgets/RosterTreeDvrCategory.h"
#include "log_capture.h"
#include "qtest_main.h"

using namespace trovix;

using test_support::ModalAnswer;
using trovix_test::ChildTexts;
using trovix_test::HasIcon;
using trovix_test::Id;
using trovix_test::TreeFixture;

namespace {

// Builds the scripted answer to a DVR settings dialog: it reads the DVR the dialog holds, lets the
// test change it, writes it back and presses OK. Both arguments are captured by value, because the
// answer runs after this function has returned. The object behind `shown` must still exist when
// the dialog opens.
ModalAnswer EditDvr(std::function<void(trovix::ApplicationSettings::Dvr&)> edit,
                    trovix::ApplicationSettings::Dvr* shown = nullptr) {
  return ModalAnswer::Call([edit, shown](QDialog* dialog) {
    auto* settings = qobject_cast<DeviceSettingsDialog*>(dialog);
    // A failing QVERIFY returns from this lambda and not from the test, so the test function
    // itself carries on after the failure is recorded.
    QVERIFY(settings != nullptr);
    trovix::ApplicationSettings::Dvr dvr;
    settings->GetDvr(dvr);
    // Copied before the edit, so the test sees what the dialog was given and not what the edit
    // made of it.
    if (shown != nullptr) *shown = dvr;
    edit(dvr);
    settings->SetDvr(dvr);
    settings->accept();
  });
}

// A camera with just an id and a name; the other fields keep their defaults, so what a test later
// finds in its archive and DVR fields was put there by the tree.
trovix::ApplicationSettings::IpCamera Channel(int id, const QString& name) {
  trovix::ApplicationSettings::IpCamera camera;
  camera.id = Id(id);
  camera.name = name.toStdString();
  return camera;
}

// The category as its concrete type, for calls the window does not offer. The cast is to a
// reference, so a category of another type throws std::bad_cast instead of giving null. The result
// must not outlive the fixture, which owns the window.
trovix::RosterTreeDvrCategory& Dvrs(TreeFixture& fixture) {
  return dynamic_cast<trovix::RosterTreeDvrCategory&>(
      *fixture.Window().GetCategory(trovix::DeviceTreeController::kDvrCategory));
}

// Ids in the order of the file, since the tests check the order as well as the content. A DVR
// written twice would show up as a repeated id.
QStringList SavedDvrIds(const Json::Value& document) {
  QStringList ids;
  for (const Json::Value& dvr : document["dvrs"]) ids << QString::number(dvr["id"].asInt());
  return ids;
}

// The same for the flat camera list, which holds the channels of the DVRs next to the plain IP
// cameras.
QStringList SavedCameraIds(const Json::Value& document) {
  QStringList ids;
  for (const Json::Value& camera : document["cameras"]) ids << QString::number(camera["id"].asInt());
  return ids;
}

}  // namespace

// Top(0) is the IP camera group and Top(1) the DVR group. In dvrs.config only Hall passes the
// check: DVR 1 with archive 17, channel cameras 12 (in use) and 13 (not in use), and camera 14 on
// a disabled channel. Yard (2) and Shed (3) are set aside. The expected ids and child positions
// below rest on these values, so a change to the fixture reaches many tests.
class DvrCategoryTest : public QObject {
  Q_OBJECT

 private slots:
  void CheckSetsAsideInconsistentDvrsAndLogsThem() {
    // The capture must exist before the fixture, because the configuration is read and checked
    // inside the fixture's constructor.
    test_support::LogCapture capture(ulxlog::kError);
    TreeFixture fixture(trovix_test::FixtureDocument("dvrs.config"));
    const std::vector<std::string> errors = capture.Messages("trovix");
    // Both bad DVRs are reported in a single message, not in one message per DVR.
    QCOMPARE(int(errors.size()), 1);
    // Yard claims 4 channels but maps 3 streams. Shed refers to camera 31, which the configuration
    // lacks. The cameras that do exist for these DVRs follow as "camera -> DVR" lines, so 20 to 22
    // and 30 are listed and 31 is not.
    QCOMPARE(QString::fromStdString(errors[0]),
             QStringLiteral("Next devices settings are incorrect:\n"
                            "[ DVR ] ( 2 ) \"Yard\" ; ip = 10.0.0.8; Error: Dvr channels count is not equal to stream "
                            "map size: 4 != 3\n"
                            "[ DVR ] ( 3 ) \"Shed\" ; ip = 10.0.0.7; Error: Missed cameras: [ 31 ]\n"
                            "[ IpCam ] ( 20 -> 2 ) \"Yard 0\" ; url = rtsp://admin@10.0.0.8/ch0\n"
                            "[ IpCam ] ( 21 -> 2 ) \"Yard 1\" ; url = rtsp://10.0.0.8/ch1\n"
                            "[ IpCam ] ( 22 -> 2 ) \"Yard 2\" ; url = rtsp://10.0.0.8/ch2\n"
                            "[ IpCam ] ( 30 -> 3 ) \"Shed 0\" ; url = rtsp://10.0.0.7/ch0\n"));
    // Neither Yard nor Shed gets an item; Hall is the one DVR left in the group.
    QCOMPARE(ChildTexts(fixture.Top(1)), QStringList({QStringLiteral("Hall")}));
    QCOMPARE(ChildTexts(fixture.Top(1)->child(0)),
             QStringList({QStringLiteral("Hall 1"), QStringLiteral("Hall 2"), QStringLiteral("Hall 3")}));
    // The cameras of the set-aside DVRs must not turn up here as ordinary IP cameras, although
    // their DVRs have no item.
    QCOMPARE(ChildTexts(fixture.Top(0)), QStringList({QStringLiteral("Gate")}));
    // The disabled stream whose camera is missing is dropped without a word.
    QCOMPARE(int(fixture.Settings().dvrs.front().disabledStreams.size()), 1);
  }

  void BothFaultsJoinTheirTexts() {
    test_support::LogCapture capture(ulxlog::kError);
    // Three channels are claimed for two streams, and the document has no cameras at all, so both
    // 8 and 9 are missing.
    TreeFixture fixture(trovix_test::JsonFromText(R"({"dvrs": [
        {"id": 5, "name": "Both", "gui": {"ip": "h", "channels": 3}, "streams": [[8, "1"], [9, "2"]]}]})"));
    const std::string error = capture.Messages("trovix").at(0);
    // The count fault comes first and the camera fault after " | ". Just the end of the message is
    // compared, which leaves the description of the DVR out of this test.
    QVERIFY(QString::fromStdString(error).endsWith(QStringLiteral(
        "Error: Dvr channels count is not equal to stream map size: 3 != 2 | Missed cameras: [ 8, 9 ]\n")));
  }

  // The counterpart of the two tests above: a configuration that passes the check logs no error at
  // all, not even the heading line.
  void ConsistentDvrsLogNothing() {
    test_support::LogCapture capture(ulxlog::kError);
    TreeFixture fixture(trovix_test::FixtureDocument("devices.config"));
    QVERIFY(capture.Messages("trovix").empty());
  }

  // The set-aside DVRs come back after the shown ones, with their cameras and
  // remote archive, also when the tree is rebuilt before the first save.
  void SavesKeepSetAsideDvrsTheirCamerasAndArchives() {
    TreeFixture fixture(trovix_test::FixtureDocument("dvrs.config"));
    fixture.Window().BuildTree();
    QVERIFY(fixture.Window().SaveAll());
    // The second round starts from settings that a save has already put together. If a rebuild
    // lost the set-aside DVRs or added them twice, the id lists below would be short or hold
    // repeats.
    fixture.Window().BuildTree();
    QVERIFY(fixture.Window().SaveAll());
    const Json::Value saved = fixture.SavedDocument();
    QCOMPARE(SavedDvrIds(saved), QStringList({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
    // Gate comes first, then Hall's 12 to 14, then the cameras of the set-aside DVRs. Camera 31
    // stays absent: Shed still refers to it, but no camera is made up for it.
    QCOMPARE(SavedCameraIds(saved),
             QStringList({QStringLiteral("1"), QStringLiteral("12"), QStringLiteral("13"), QStringLiteral("14"),
                          QStringLiteral("20"), QStringLiteral("21"), QStringLiteral("22"), QStringLiteral("30")}));
    QCOMPARE(saved["dvrs"][0]["disabledStreams"].size(), 1u);
    // Archive 18 belongs to Yard, which has no item in the tree. It has to survive both in the
    // file and in the settings in memory.
    bool yardArchive = false;
    for (const Json::Value& archive : saved["archives"]) yardArchive |= archive["id"].asInt() == 18;
    QVERIFY(yardArchive);
    QCOMPARE(fixture.Settings().archives.at(Id(18)).path, QStringLiteral("http://10.0.0.8/archive"));
  }

  // The rows amount to: the flag is on when the DVR is in use, the channel is in use, and the
  // recording to the archive is not left to a disabled channel alone.
  void RemoteArchiveUseFlagFollowsTheChannelsInUse_data() {
    QTest::addColumn<bool>("dvrInUse");
    QTest::addColumn<bool>("channelInUse");
    QTest::addColumn<bool>("onlyDisabledRecords");
    QTest::addColumn<bool>("expected");
    QTest::newRow("DVR and channel in use") << true << true << false << true;
    QTest::newRow("channel off") << true << false << false << false;
    QTest::newRow("DVR off") << false << true << false << false;
    QTest::newRow("only a disabled channel records there") << true << true << true << false;
  }
  void RemoteArchiveUseFlagFollowsTheChannelsInUse() {
    QFETCH(bool, dvrInUse);
    QFETCH(bool, channelInUse);
    QFETCH(bool, onlyDisabledRecords);
    QFETCH(bool, expected);
    TreeFixture fixture(trovix_test::FixtureDocument("dvrs.config"));
    const trovix::DvrHolderPtr hall = Dvrs(fixture).GetHolders().at(0);
    // The holders are changed directly, without a dialog or menu, so the flag checked at the end
    // can come from nothing but the save.
    hall->GetSettings().useDvr = dvrInUse;
    trovix::ApplicationSettings::IpCamera& first = hall->GetChannels().at(0)->GetSettings();
    first.useCamera = channelInUse;
    // In the last row the first channel records elsewhere. Hall's second channel is not in use in
    // the fixture, so it cannot switch the archive on in any row.
    first.recordMode = onlyDisabledRecords ? trovix::kRecordOnDetector : trovix::kRecordRemoteArchive;
    // Set in all rows: a disabled channel that records to the archive must not count, which the
    // last row shows by expecting false.
    hall->GetDisabledChannels().at(0)->GetSettings().recordMode = trovix::kRecordRemoteArchive;
    fixture.Window().SaveAll();
    QCOMPARE(fixture.Settings().archives.at(Id(17)).useArchive, expected);
  }

  void AddFromTheMenuAndCancelGivesTheIdBack() {
    TreeFixture fixture(trovix_test::FixtureDocument("dvrs.config"));
    trovix::ApplicationSettings::Dvr shown;
    // The id is read while the dialog is open, before the rejection gives it back; the test needs
    // it afterwards to ask the generator about it.
    fixture.Answerer().Enqueue(ModalAnswer::Call([&shown](QDialog* dialog) {
      qobject_cast<DeviceSettingsDialog*>(dialog)->GetDvr(shown);
      dialog->reject();
    }));
    fixture.ContextMenu(fixture.Top(1), {QStringLiteral("Add DVR/NVR...")});
    QCOMPARE(fixture.Answerer().SeenMenus().at(0).Texts(), QStringList({QStringLiteral("Add DVR/NVR...")}));
    QCOMPARE(fixture.Answerer().Seen().at(0).title, QStringLiteral("DVR/NVR settings"));
    // The maker the tree proposes ("Hikvision") shows only where the camera
    // catalogue lists it; these tests run without a catalogue.
    QVERIFY(shown.id.IsValid());
    // The dialog showed a valid id, so one had been taken from the generator. After the cancel it
    // must be free again, or every cancelled dialog would use one up.
    QVERIFY(!fixture.Settings().dvrIdGenerator.HasId(shown.id));
    QCOMPARE(fixture.Top(1)->childCount(), 1);
    // A cancelled add leaves the file alone as well as the tree.
    QCOMPARE(fixture.Window().SaveCount(), 0);
  }

  // A new DVR with a remote archive URL gets an archive id that is never the
  // default archive's; its channels record to the archive the dialog chose.
  void InsertBindsTheChannelsAndTheRemoteArchive() {
    TreeFixture fixture(trovix_test::FixtureDocument("dvrs.config"));
    // A fresh generator knows none of the ids in use and offers the default archive's id first.
    // The insert has to pass that one over, which is why the new archive is expected to get id 1.
    fixture.Settings().archiveIdGenerator = utils::EntityId::Generator();
    trovix::ApplicationSettings::Dvr dvr;
    dvr.id = Id(9);
    dvr.name = QStringLiteral("Store");
    dvr.ip = QStringLiteral("10.0.0.5");
    dvr.channels = 2;
    dvr.externalArchiveUrl = QStringLiteral("http://10.0.0.5/archive");
    // This becomes the channels' local archive; the one made from the URL above becomes their
    // remote archive.
    dvr.channelArchiveId = trovix::kDefaultArchiveId;
    // Given as 2 before 1 on purpose: the items are expected in the order of the channel texts,
    // whatever the order here.
    dvr.channelCameras = {{QStringLiteral("2"), Channel(51, QStringLiteral("Store 2"))},
                          {QStringLiteral("1"), Channel(50, QStringLiteral("Store 1"))}};
    // Disabled channels are kept apart and do not count towards `channels`, which is 2 although
    // three cameras are passed in.
    dvr.disabledChannelCameras = {{QStringLiteral("3"), Channel(52, QStringLiteral("Store 3"))}};
    fixture.Window().InsertDvr(dvr);

    QCOMPARE(ChildTexts(fixture.Top(1)), QStringList({QStringLiteral("Hall"), QStringLiteral("Store")}));
    QCOMPARE(ChildTexts(fixture.Top(1)->child(1)),
             QStringList({QStringLiteral("Store 1"), QStringLiteral("Store 2"), QStringLiteral("Store 3")}));
    QVERIFY(fixture.Top(1)->child(1)->isExpanded());
    // The disabled channel comes last and is told apart by its icon.
    QVERIFY(HasIcon(fixture.Top(1)->child(1)->child(2), QStringLiteral("ipcam_disabled.png")));
    // Position 1 is right after Hall. InsertDvr has already written the settings, so the test
    // needs no save of its own.
    const trovix::ApplicationSettings::Dvr& saved = fixture.Settings().dvrs.at(1);
    QCOMPARE(saved.archiveId, Id(1));
    QVERIFY(!fixture.Settings().archives.at(Id(1)).uuid.isEmpty());
    // The saved form maps a camera id to its channel text. Camera 52 is left out, as it belongs to
    // a disabled channel.
    QCOMPARE(saved.streams,
             (std::map<utils::EntityId, QString>{{Id(50), QStringLiteral("1")}, {Id(51), QStringLiteral("2")}}));
    // In the settings the channels live in the common camera list and are found through `streams`;
    // the cameras passed in with the DVR must not be stored a second time.
    QVERIFY(saved.channelCameras.empty());
    // Camera 52 is the disabled channel: it is bound to the DVR and both archives just like a
    // channel in use.
    const trovix::ApplicationSettings::IpCamera* channel = trovix_test::FindCamera(fixture.Settings(), 52);
    QVERIFY(channel != nullptr);
    QCOMPARE(channel->remoteArchiveId, Id(1));
    QCOMPARE(channel->localArchiveId, trovix::kDefaultArchiveId);
    QCOMPARE(channel->dvrId, Id(9));
    // The new DVR goes in before the set-aside ones, which stay at the end of the file.
    QCOMPARE(SavedDvrIds(fixture.SavedDocument()),
             QStringList({QStringLiteral("1"), QStringLiteral("9"), QStringLiteral("2"), QStringLiteral("3")}));
  }

  void SelectExistingOpensTheDvrWithExactlyTheSameAddress_data() {
    QTest::addColumn<QString>("ip");
    QTest::addColumn<bool>("opensHall");
    QTest::newRow("same address") << "10.0.0.9" << true;
    QTest::newRow("other address") << "10.0.0.10" << false;
  }
  void SelectExistingOpensTheDvrWithExactlyTheSameAddress() {
    QFETCH(QString, ip);
    QFETCH(bool, opensHall);
    TreeFixture fixture(trovix_test::FixtureDocument("dvrs.config"));
    trovix::ApplicationSettings::Dvr dvr;
    dvr.ip = ip;
    trovix::ApplicationSettings::Dvr shown;
    // OK is pressed without a change, so any difference in the tree comes from the choice between
    // opening and adding.
    fixture.Answerer().Enqueue(EditDvr([](trovix::ApplicationSettings::Dvr&) {}, &shown));
    // True asks for a DVR that already has this address to be opened instead of adding another.
    fixture.Window().AddDvr(dvr, true);
    QCOMPARE(fixture.Answerer().Seen().at(0).title, QStringLiteral("DVR/NVR settings"));
    if (opensHall) {
      QCOMPARE(shown.id, Id(1));
      // The dialog gets the channels by their channel texts.
      QCOMPARE(int(shown.channelCameras.size()), 2);
      QCOMPARE(shown.channelCameras.at(QStringLiteral("2")).name, std::string("Hall 2"));
      // Disabled channels reach the dialog in their own map, again keyed by channel text.
      QCOMPARE(shown.disabledChannelCameras.at(QStringLiteral("3")).name, std::string("Hall 3"));
      QCOMPARE(fixture.Top(1)->childCount(), 1);
    } else {
      // No DVR has this address, so the accepted dialog adds a second item next to Hall.
      QCOMPARE(fixture.Top(1)->childCount(), 2);
    }
  }

  void EditRebuildsTheChannelItemsOnlyWhenTheirNumberChanges() {
    TreeFixture fixture(trovix_test::FixtureDocument("dvrs.config"));
    QTreeWidgetItem* hall = fixture.Top(1)->child(0);
    // OnDeviceSettings takes no argument and works on the current item, so the item has to be
    // selected first.
    fixture.Tree()->setCurrentItem(hall);
    fixture.Answerer().Enqueue(EditDvr([](trovix::ApplicationSettings::Dvr& dvr) {
      dvr.name = QStringLiteral("Hall A");
      // The channel is renamed but the number of channels stays 2, so its item is expected to go
      // on showing "Hall 1" even though the DVR's own text changes at once.
      dvr.channelCameras.at(QStringLiteral("1")).name = "Renamed";
    }));
    Dvrs(fixture).OnDeviceSettings();
    QCOMPARE(hall->text(0), QStringLiteral("Hall A"));
    QCOMPARE(ChildTexts(hall),
             QStringList({QStringLiteral("Hall 1"), QStringLiteral("Hall 2"), QStringLiteral("Hall 3")}));

    fixture.Answerer().Enqueue(EditDvr([](trovix::ApplicationSettings::Dvr& dvr) {
      // The count is raised along with the map. Both now say 3, so the DVR stays consistent and
      // its channel items are rebuilt.
      dvr.channels = 3;
      dvr.channelCameras[QStringLiteral("5")] = Channel(60, QStringLiteral("Hall 5"));
    }));
    Dvrs(fixture).OnDeviceSettings();
    // The rebuild brings out the earlier rename. Channel 3 is disabled and therefore comes after
    // channel 5. `hall` itself remains valid, but pointers to its children should not be kept
    // across such an edit.
    QCOMPARE(ChildTexts(hall), QStringList({QStringLiteral("Renamed"), QStringLiteral("Hall 2"),
                                            QStringLiteral("Hall 5"), QStringLiteral("Hall 3")}));
    QCOMPARE(fixture.Settings().dvrs.front().streams.size(), 3u);
    QCOMPARE(fixture.Settings().dvrs.front().archiveId, Id(17));
    // The DVR's archive keeps its uuid through the edits.
    QCOMPARE(fixture.Settings().archives.at(Id(17)).uuid, QStringLiteral("{17000000-0000-4000-8000-000000000017}"));
  }

  // A channel count the dialog's channels do not fill leaves no empty channel:
  // the save goes through and the next load sets the DVR aside.
  void AChannelCountTheMapDoesNotFillIsSetAsideAtTheNextLoad() {
    // Declared outside the block so that it outlives the first fixture. That fixture must be gone
    // before the second starts, since its destructor resets the scripted webcams and audio inputs,
    // which are shared by the whole process.
    Json::Value saved;
    {
      TreeFixture fixture(trovix_test::FixtureDocument("dvrs.config"));
      fixture.Tree()->setCurrentItem(fixture.Top(1)->child(0));
      fixture.Answerer().Enqueue(EditDvr([](trovix::ApplicationSettings::Dvr& dvr) { dvr.channels = 4; }));
      Dvrs(fixture).OnDeviceSettings();
      // The dialog asked for 4 channels but supplied cameras for 2, and the holder keeps to the 2
      // that exist.
      QCOMPARE(Dvrs(fixture).GetHolders().at(0)->ChannelCount(), 2);
      // Read before the block ends, because the file lies in the data directory of this fixture.
      saved = fixture.SavedDocument();
    }
    TreeFixture reloaded(saved);
    QCOMPARE(reloaded.Top(1)->childCount(), 0);
    // Hall now fails with 4 channels against 2 streams and joins Yard and Shed, which makes 3.
    QCOMPARE(int(Dvrs(reloaded).GetInvalidDvrs().size()), 3);
  }

  void EditingAChannelKeepsTheDialogsTitle() {
    TreeFixture fixture(trovix_test::FixtureDocument("dvrs.config"));
    // The third child is the disabled channel, camera 14. The same slot that opens the DVR dialog
    // for a DVR item must open the camera dialog for this one.
    QTreeWidgetItem* disabled = fixture.Top(1)->child(0)->child(2);
    fixture.Tree()->setCurrentItem(disabled);
    fixture.Answerer().Enqueue(EditCameraName(QStringLiteral("Hall 3b")));
    Dvrs(fixture).OnDeviceSettings();
    QCOMPARE(fixture.Answerer().Seen().at(0).title, QStringLiteral("Camera settings"));
    QCOMPARE(disabled->text(0), QStringLiteral("Hall 3b"));
    // Renaming must not turn the disabled channel's icon into that of an ordinary camera.
    QVERIFY(HasIcon(disabled, QStringLiteral("ipcam_disabled.png")));
    QCOMPARE(trovix_test::FindCamera(fixture.Settings(), 14)->name, std::string("Hall 3b"));
  }

  void MenusPerItemKind() {
    TreeFixture fixture(trovix_test::FixtureDocument("dvrs.config"));
    QTreeWidgetItem* hall = fixture.Top(1)->child(0);
    // The four menus are shown in the order in which they are compared below; the empty paths name
    // no entry, as just the texts matter here.
    fixture.ContextMenu(hall, {});
    fixture.ContextMenu(hall->child(0), {});
    fixture.ContextMenu(hall->child(1), {});
    fixture.ContextMenu(hall->child(2), {});
    const auto& menus = fixture.Answerer().SeenMenus();
    QCOMPARE(menus.at(0).Texts(),
             QStringList({QStringLiteral("Don't use this DVR/NVR"), QStringLiteral("-"), QStringLiteral("Remove"),
                          QStringLiteral("-"), QStringLiteral("Settings...")}));
    // A channel in use has no "Remove" entry of its own: it goes with its DVR or through the DVR's
    // settings.
    QCOMPARE(menus.at(1).Texts(), QStringList({QStringLiteral("Don't use this camera"), QStringLiteral("-"),
                                               QStringLiteral("Settings..."), QStringLiteral("Preview...")}));
    // Hall 2 is not in use in the fixture, so its first entry offers the opposite action.
    QCOMPARE(menus.at(2).Texts(), QStringList({QStringLiteral("Use this camera"), QStringLiteral("-"),
                                               QStringLiteral("Settings..."), QStringLiteral("Preview...")}));
    // A disabled channel has neither a use flag nor a preview, but it can be removed singly.
    QCOMPARE(menus.at(3).Texts(),
             QStringList({QStringLiteral("Remove"), QStringLiteral("-"), QStringLiteral("Settings...")}));
  }

  void UseFlagsOfDvrsAndChannelsWriteTheFile() {
    TreeFixture fixture(trovix_test::FixtureDocument("dvrs.config"));
    QTreeWidgetItem* hall = fixture.Top(1)->child(0);
    QVERIFY(HasIcon(hall, QStringLiteral("dvr_plus.png")));
    fixture.ContextMenu(hall, {QStringLiteral("Don't use this DVR/NVR")});
    QVERIFY(HasIcon(hall, QStringLiteral("dvr_minus.png")));
    // Turning the DVR off leaves the channels' own flags and icons as they were.
    QVERIFY(HasIcon(hall->child(0), QStringLiteral("ipcam_add.png")));
    QCOMPARE(fixture.SavedDocument()["dvrs"][0]["useDvr"].asBool(), false);

    // A channel can be switched on while its DVR is off, as the two flags are independent.
    fixture.ContextMenu(hall->child(1), {QStringLiteral("Use this camera")});
    QVERIFY(HasIcon(hall->child(1), QStringLiteral("ipcam_add.png")));
    QVERIFY(trovix_test::FindCamera(fixture.Settings(), 13)->useCamera);
    // One save for each of the two menu choices.
    QCOMPARE(fixture.Window().SaveCount(), 2);
  }

  void ActivatingAChannelPreviewsItAndADvrDoesNothing() {
    TreeFixture fixture(trovix_test::FixtureDocument("dvrs.config"));
    QTreeWidgetItem* hall = fixture.Top(1)->child(0);
    fixture.Window().ActivateCategoryItem(hall);
    // No answer was queued for the DVR item, since activating it must not open a dialog.
    QVERIFY(fixture.Answerer().Seen().empty());
    fixture.Tree()->setCurrentItem(hall->child(1));
    fixture.Answerer().Enqueue(ModalAnswer::ByText(QStringLiteral("Close")));
    fixture.Window().ActivateCategoryItem(hall->child(1));
    // The preview carries the channel's name. Hall 2 is not in use, so this also shows that a
    // preview does not depend on the use flag.
    QCOMPARE(fixture.Answerer().Seen().at(0).title, QStringLiteral("Hall 2"));
  }

  void RemovingADvrAsksAndDeletesItsArchiveCache() {
    TreeFixture fixture(trovix_test::FixtureDocument("dvrs.config"));
    // The relative path works because the fixture has made its temporary directory the current
    // one, so this line has to come after the fixture. 17 is the id of Hall's archive.
    QVERIFY(QDir().mkpath(QStringLiteral("cache/17")));
    // Queued before the menu is shown, because the question opens while the menu call is still
    // running.
    fixture.Answerer().Enqueue(ModalAnswer::ByStandardButton(QMessageBox::Yes));
    fixture.ContextMenu(fixture.Top(1)->child(0), {QStringLiteral("Remove")});
    QCOMPARE(fixture.Answerer().Seen().at(0).text,
             QStringLiteral("Are you sure you want to remove Hall and all of its channels?"));
    QVERIFY(!QDir(QStringLiteral("cache/17")).exists());
    // The archive's id is free for reuse, so a cache left behind under the same number could pass
    // to a new archive.
    QVERIFY(!fixture.Settings().archiveIdGenerator.HasId(Id(17)));
    QCOMPARE(fixture.Top(1)->childCount(), 0);
    const Json::Value saved = fixture.SavedDocument();
    QCOMPARE(SavedDvrIds(saved), QStringList({QStringLiteral("2"), QStringLiteral("3")}));
    // Hall's channels 12, 13 and 14 go with it; the cameras of the set-aside DVRs stay.
    QCOMPARE(SavedCameraIds(saved), QStringList({QStringLiteral("1"), QStringLiteral("20"), QStringLiteral("21"),
                                                 QStringLiteral("22"), QStringLiteral("30")}));
  }

  void RemovingADisabledChannelAsksNothing() {
    TreeFixture fixture(trovix_test::FixtureDocument("dvrs.config"));
    QTreeWidgetItem* hall = fixture.Top(1)->child(0);
    fixture.ContextMenu(hall->child(2), {QStringLiteral("Remove")});
    // Unlike the removal of a whole DVR, this one goes through without a confirmation.
    QVERIFY(fixture.Answerer().Seen().empty());
    QCOMPARE(ChildTexts(hall), QStringList({QStringLiteral("Hall 1"), QStringLiteral("Hall 2")}));
    // Both traces must go: the stream entry in the DVR and camera 14 in the camera list.
    QVERIFY(fixture.Settings().dvrs.front().disabledStreams.empty());
    QVERIFY(trovix_test::FindCamera(fixture.Settings(), 14) == nullptr);
  }

  void SetDvrFollowsASmallerChannelCountOnly() {
    // A bare holder without window or tree, to test the channel count rule by itself.
    const trovix::DvrHolderPtr holder = trovix::MakeDvrHolder();
    trovix::ApplicationSettings::Dvr dvr;
    dvr.channels = 3;
    holder->SetDvr(dvr);
    holder->GetChannels() = {trovix::MakeIpcamHolder(), trovix::MakeIpcamHolder(), trovix::MakeIpcamHolder()};
    const trovix::IpcamHolderPtr first = holder->GetChannels().front();
    holder->SetDvr(dvr);
    QCOMPARE(holder->ChannelCount(), 3);
    // Compares the holder pointers: with an equal count the channels are kept as the same objects,
    // not replaced by new ones.
    QCOMPARE(holder->GetChannels().front(), first);
    // Going from 3 to 2 drops a channel, while the later step to 5 leaves 2. The holder does not
    // fill a gap with empty channels, which is what the test of the unfilled channel count relies
    // on.
    dvr.channels = 2;
    holder->SetDvr(dvr);
    QCOMPARE(holder->ChannelCount(), 2);
    dvr.channels = 5;
    holder->SetDvr(dvr);
    QCOMPARE(holder->ChannelCount(), 2);
  }

 private:
  // Reads the whole camera and writes it back with just the name changed, so the other fields
  // survive the edit. The name is captured by value because the dialog opens after this function
  // has returned.
  static ModalAnswer EditCameraName(const QString& name) {
    return ModalAnswer::Call([name](QDialog* dialog) {
      auto* settings = qobject_cast<DeviceSettingsDialog*>(dialog);
      trovix::ApplicationSettings::IpCamera camera;
      settings->GetIpCamera(camera);
      camera.name = name.toStdString();
      settings->SetIpCamera(camera);
      settings->accept();
    });
  }
};

// The class with Q_OBJECT is defined in a source file, so the generated .moc file has to be
// included here, after the class.
TROVIX_QTEST_MAIN(DvrCategoryTest)
#include "dvr_category_test.moc"
