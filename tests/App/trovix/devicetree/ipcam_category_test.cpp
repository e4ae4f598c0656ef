// The IP camera group: adding through the settings dialog, matching by host,
// remote archives, editing, use flags, removal and menus.
#include <QDir>
#include <QTest>

#include "camerasettings/widgets/DeviceSettingsDialog.h"
#include "device_tree_test_util.h"
#include "devicetree/widgets/RosterTreeIpcamCategory.h"
#include "preview/widgets/CameraPreviewDialog.h"
#include "qtest_main.h"

using namespace trovix;

using test_support::ModalAnswer;
using trovix_test::ChildTexts;
using trovix_test::Id;
using trovix_test::TreeFixture;

namespace {

// An answer that edits the camera in the settings dialog and presses OK.
ModalAnswer EditCamera(std::function<void(trovix::ApplicationSettings::IpCamera&)> edit,
                       trovix::ApplicationSettings::IpCamera* shown = nullptr) {
  // Captured by value, since the answer runs after EditCamera has returned; the camera behind
  // `shown` must still exist then.
  return ModalAnswer::Call([edit, shown](QDialog* dialog) {
    auto* settings = qobject_cast<DeviceSettingsDialog*>(dialog);
    QVERIFY(settings != nullptr);
    trovix::ApplicationSettings::IpCamera camera;
    settings->GetIpCamera(camera);
    // Taken before the edit: a test that looks at `shown` gets the id and fields the dialog opened
    // with, not the changed ones.
    if (shown != nullptr) *shown = camera;
    edit(camera);
    settings->SetIpCamera(camera);
    settings->accept();
  });
}

// Rejects the settings dialog, noting the camera it showed.
ModalAnswer CancelCamera(trovix::ApplicationSettings::IpCamera* shown) {
  // The camera has to be read before the rejection closes the dialog. Nothing is written back to
  // the dialog.
  return ModalAnswer::Call([shown](QDialog* dialog) {
    qobject_cast<DeviceSettingsDialog*>(dialog)->GetIpCamera(*shown);
    dialog->reject();
  });
}

// Gives access to the holders and slots that the window does not pass on. A category of another
// type would throw std::bad_cast, as the cast is to a reference.
trovix::RosterTreeIpcamCategory& Ipcams(TreeFixture& fixture) {
  return dynamic_cast<trovix::RosterTreeIpcamCategory&>(
      *fixture.Window().GetCategory(trovix::DeviceTreeController::kIpcamCategory));
}

// Returns a pointer into `document`, or null when no camera has the id. With a temporary document
// the pointer is good until the end of that statement, so the tests dereference it at once and do
// not store it.
const Json::Value* SavedCamera(const Json::Value& document, int id) {
  for (const Json::Value& camera : document["cameras"]) {
    if (camera["id"].asInt() == id) return &camera;
  }
  return nullptr;
}

}  // namespace

// The tests count on the three cameras of ipcams.config, in this order under Top(0): Gate (id 1),
// Parking (id 2, remote archive 7) and "Roof <b>" (id 3, remote archive 17, not in use). The
// markup in the last name is there to test the escaping in the removal question.
class IpcamCategoryTest : public QObject {
  Q_OBJECT

 private slots:
  void AddFromTheMenuEditsAnAxisCameraAndCancelGivesItsIdBack() {
    TreeFixture fixture(trovix_test::FixtureDocument("ipcams.config"));
    trovix::ApplicationSettings::IpCamera shown;
    // The cancelled add comes first, so that the counts after it show that it left no camera, no
    // save and no used id behind.
    fixture.Answerer().Enqueue(CancelCamera(&shown));
    fixture.ContextMenu(fixture.Top(0), {QStringLiteral("Add IP camera...")});
    QCOMPARE(fixture.Answerer().SeenMenus().at(0).Texts(), QStringList({QStringLiteral("Add IP camera...")}));
    QCOMPARE(fixture.Answerer().Seen().at(0).title, QStringLiteral("Camera settings"));
    // The maker the tree proposes ("AXIS") shows only where the camera
    // catalogue lists it; these tests run without a catalogue.
    QVERIFY(shown.id.IsValid());
    QCOMPARE(shown.archiveId, trovix::kDefaultArchiveId);
    // The dialog showed a valid id, so the generator had handed one out; the cancel must return
    // it.
    QVERIFY(!fixture.Settings().cameraIdGenerator.HasId(shown.id));
    QCOMPARE(ChildTexts(fixture.Top(0)).size(), 3);
    QCOMPARE(fixture.Window().SaveCount(), 0);

    trovix::ApplicationSettings::IpCamera added;
    // `added` is filled before the name is set, so it serves to learn the new camera's id and does
    // not hold "Porch".
    fixture.Answerer().Enqueue(
        EditCamera([](trovix::ApplicationSettings::IpCamera& camera) { camera.name = "Porch"; }, &added));
    fixture.ContextMenu(fixture.Top(0), {QStringLiteral("Add IP camera...")});
    QCOMPARE(ChildTexts(fixture.Top(0)), QStringList({QStringLiteral("Gate"), QStringLiteral("Parking"),
                                                      QStringLiteral("Roof <b>"), QStringLiteral("Porch")}));
    // One save in total: the accepted add wrote the file and the cancelled one did not.
    QCOMPARE(fixture.Window().SaveCount(), 1);
    QVERIFY(fixture.Settings().cameraIdGenerator.HasId(added.id));
    QCOMPARE((*SavedCamera(fixture.SavedDocument(), added.id.AsInt()))["name"].asString(), std::string("Porch"));
  }

  // A caller's own id stays the caller's when the dialog is cancelled.
  void CancelKeepsAnIdTheCallerGave() {
    TreeFixture fixture(trovix_test::FixtureDocument("ipcams.config"));
    trovix::ApplicationSettings::IpCamera camera;
    // The id is taken by the test before the call. AddIpCamera must tell such an id from one it
    // generated itself, and free just its own on cancel.
    camera.id = fixture.Settings().cameraIdGenerator.GenerateId();
    trovix::ApplicationSettings::IpCamera shown;
    fixture.Answerer().Enqueue(CancelCamera(&shown));
    // False means that no existing camera is looked for, so the dialog opens on the camera given
    // here.
    fixture.Window().AddIpCamera(camera, false);
    QCOMPARE(shown.id, camera.id);
    QVERIFY(fixture.Settings().cameraIdGenerator.HasId(camera.id));
  }

  // Port and path do not count in the match, as the first row shows. Two empty hosts do not match
  // either: otherwise every URL without a host would open the same unrelated camera.
  void SelectExistingOpensTheCameraWithTheSameHost_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("openedId");  // 0: a new camera is added
    QTest::newRow("same host, other port and path") << "rtsp://192.168.1.20:8554/sub" << 1;
    QTest::newRow("other host") << "rtsp://192.168.1.99/main" << 0;
    QTest::newRow("no host, like a configured camera without host") << "rtsp:///roof" << 0;
  }
  void SelectExistingOpensTheCameraWithTheSameHost() {
    QFETCH(QString, url);
    QFETCH(int, openedId);
    TreeFixture fixture(trovix_test::FixtureDocument("ipcams.config"));
    trovix::ApplicationSettings::IpCamera camera;
    camera.streamHigh.url = url.toStdString();
    trovix::ApplicationSettings::IpCamera shown;
    // OK without a change, so the number of items afterwards depends on the match alone.
    fixture.Answerer().Enqueue(EditCamera([](trovix::ApplicationSettings::IpCamera&) {}, &shown));
    fixture.Window().AddIpCamera(camera, true);
    if (openedId != 0) {
      QCOMPARE(shown.id, Id(openedId));
      // The matching camera's item becomes the current one, and no item is added.
      QCOMPARE(fixture.Tree()->currentItem(), fixture.Top(0)->child(0));
      QCOMPARE(fixture.Top(0)->childCount(), 3);
    } else {
      // Without a match the dialog opens on the caller's camera, with its URL intact, and
      // accepting it adds a fourth item.
      QCOMPARE(shown.streamHigh.url, url.toStdString());
      QCOMPARE(fixture.Top(0)->childCount(), 4);
    }
  }

  // The record mode travels through the table as an int and is cast back to the enum in the test.
  void InsertWiresTheCameraToANewRemoteArchive_data() {
    QTest::addColumn<int>("recordMode");
    QTest::newRow("recording to the remote archive") << int(trovix::kRecordRemoteArchive);
    QTest::newRow("recording locally") << int(trovix::kRecordOnDetector);
  }
  void InsertWiresTheCameraToANewRemoteArchive() {
    QFETCH(int, recordMode);
    TreeFixture fixture(trovix_test::FixtureDocument("ipcams.config"));
    // A fresh generator hands out the default archive's id first.
    fixture.Settings().archiveIdGenerator = utils::EntityId::Generator();
    trovix::ApplicationSettings::IpCamera camera;
    camera.id = Id(40);
    camera.name = "Edge";
    // The camera starts on the default archive in both rows, so a different archive id afterwards
    // was set by the insert.
    camera.archiveId = trovix::kDefaultArchiveId;
    camera.recordMode = static_cast<trovix::CameraRecordMode>(recordMode);
    camera.externalArchiveUrl = "http://192.168.1.40/edge";
    // The camera goes in without a dialog, and the settings are already up to date when the call
    // returns.
    fixture.Window().InsertIpCamera(camera);

    const trovix::ApplicationSettings::IpCamera* saved = trovix_test::FindCamera(fixture.Settings(), 40);
    QVERIFY(saved != nullptr);
    // The default archive's id was passed over, so the new archive got 1. Giving it the default id
    // would have mixed up the two archives.
    QCOMPARE(saved->remoteArchiveId, Id(1));
    QCOMPARE(saved->localArchiveId, trovix::kDefaultArchiveId);
    // The remote and local ids are the same in both rows; the record mode decides which of them is
    // the active one: 1 when recording remotely, the default archive otherwise.
    QCOMPARE(saved->archiveId, recordMode == trovix::kRecordRemoteArchive ? Id(1) : trovix::kDefaultArchiveId);
    const trovix::ApplicationSettings::Archive& archive = fixture.Settings().archives.at(Id(1));
    QCOMPARE(archive.path, QStringLiteral("http://192.168.1.40/edge"));
    // The archive is created in either case, but it is marked as used only when the camera records
    // to it.
    QCOMPARE(archive.useArchive, recordMode == trovix::kRecordRemoteArchive);
    QVERIFY(!archive.uuid.isEmpty());
  }

  void EditingKeepsTheRemoteArchiveIdAndSaveSetsUseFlags() {
    TreeFixture fixture(trovix_test::FixtureDocument("ipcams.config"));
    // OnCameraSettings acts on the current item, here Parking.
    fixture.Tree()->setCurrentItem(fixture.Top(0)->child(1));
    trovix::ApplicationSettings::IpCamera shown;
    // The dialog loads a camera's archive URL from the archive itself, so the
    // edit goes to the dialog's record, as the user's edit would.
    fixture.Answerer().Enqueue(ModalAnswer::Call([&shown](QDialog* dialog) {
      auto* settings = qobject_cast<DeviceSettingsDialog*>(dialog);
      settings->GetIpCamera(shown);
      trovix::Settings record = settings->GetSettings();
      record.externalArchiveUrl = QStringLiteral("http://192.168.1.21/edge2");
      settings->SetSettings(record);
      settings->accept();
    }));
    Ipcams(fixture).OnCameraSettings();
    // `shown` was read before the edit, so it holds the old URL, which the dialog took from
    // archive 7.
    QCOMPARE(shown.externalArchiveUrl, std::string("http://192.168.1.21/edge"));
    const trovix::ApplicationSettings::IpCamera* parking = trovix_test::FindCamera(fixture.Settings(), 2);
    // The new URL changes the path of archive 7 in place. A new archive for it would get another
    // id, and the camera would lose its link to the recordings under the old one.
    QCOMPARE(parking->remoteArchiveId, Id(7));
    QCOMPARE(parking->archiveId, Id(7));
    QCOMPARE(fixture.Settings().archives.at(Id(7)).path, QStringLiteral("http://192.168.1.21/edge2"));
    // An edit keeps the archive's uuid; one read without keeps none.
    QCOMPARE(fixture.Settings().archives.at(Id(7)).uuid, QStringLiteral("{7e000000-0000-4000-8000-000000000007}"));
    QVERIFY(fixture.Settings().archives.at(Id(17)).uuid.isEmpty());
    // In use and recording to it: on. Roof's camera is not in use: off.
    QVERIFY(fixture.Settings().archives.at(Id(7)).useArchive);
    QVERIFY(!fixture.Settings().archives.at(Id(17)).useArchive);

    // The second dialog is cancelled, so the save count stays at the 1 of the accepted edit.
    fixture.Answerer().Enqueue(ModalAnswer::Reject());
    Ipcams(fixture).OnCameraSettings();
    QCOMPARE(fixture.Window().SaveCount(), 1);
  }

  void UseFlagsFromTheMenuWriteTheFileAndTheIcon() {
    TreeFixture fixture(trovix_test::FixtureDocument("ipcams.config"));
    QTreeWidgetItem* gate = fixture.Top(0)->child(0);
    QVERIFY(trovix_test::HasIcon(gate, QStringLiteral("ipcam_add.png")));
    // The entry names the action and not the state, so a camera in use offers "Don't use this
    // camera".
    fixture.ContextMenu(gate, {QStringLiteral("Don't use this camera")});
    QCOMPARE(fixture.Answerer().SeenMenus().at(0).Texts(),
             QStringList({QStringLiteral("Don't use this camera"), QStringLiteral("-"), QStringLiteral("Remove"),
                          QStringLiteral("-"), QStringLiteral("Settings..."), QStringLiteral("Preview...")}));
    QVERIFY(trovix_test::HasIcon(gate, QStringLiteral("ipcam_delete.png")));
    // Read from the file: the menu choice is saved at once, without a separate save by the test.
    QCOMPARE((*SavedCamera(fixture.SavedDocument(), 1))["useCamera"].asBool(), false);
    fixture.ContextMenu(gate, {QStringLiteral("Use this camera")});
    // The second menu, at position 1, was built after the flag changed and therefore offers the
    // opposite action.
    QCOMPARE(fixture.Answerer().SeenMenus().at(1).Texts().front(), QStringLiteral("Use this camera"));
    QCOMPARE((*SavedCamera(fixture.SavedDocument(), 1))["useCamera"].asBool(), true);
  }

  void RemovalAsksThenDropsTheCameraAndItsArchiveCache() {
    TreeFixture fixture(trovix_test::FixtureDocument("ipcams.config"));
    // The nested directory makes sure that the cache is deleted with its contents. It belongs to
    // Roof's archive 17, while cache/7 belongs to Parking and has to survive.
    QVERIFY(QDir().mkpath(QStringLiteral("cache/17/data")));
    QVERIFY(QDir().mkpath(QStringLiteral("cache/7")));
    QTreeWidgetItem* roof = fixture.Top(0)->child(2);
    // Refused first: the item and its camera must still be there for the second attempt.
    fixture.Answerer().Enqueue(ModalAnswer::ByStandardButton(QMessageBox::No));
    fixture.ContextMenu(roof, {QStringLiteral("Remove")});
    // The question is shown as rich text, so the name has to be escaped; otherwise "<b>" would be
    // taken as markup and vanish from the text.
    QCOMPARE(fixture.Answerer().Seen().at(0).text, QStringLiteral("Are you sure you want to remove Roof &lt;b&gt;?"));
    QCOMPARE(fixture.Answerer().Seen().at(0).textFormat, Qt::RichText);
    QCOMPARE(fixture.Answerer().Seen().at(0).title, QStringLiteral("Korvane Server"));
    // No button is preset as the default.
    QVERIFY(fixture.Answerer().Seen().at(0).defaultButtonText.isEmpty());
    QCOMPARE(fixture.Top(0)->childCount(), 3);

    fixture.Answerer().Enqueue(ModalAnswer::ByStandardButton(QMessageBox::Yes));
    // `roof` is still valid, because the refused removal deleted nothing.
    fixture.ContextMenu(roof, {QStringLiteral("Remove")});
    QVERIFY(!QDir(QStringLiteral("cache/17")).exists());
    QVERIFY(QDir(QStringLiteral("cache/7")).exists());
    // The archive's id is given back, but the camera's id 3 stays taken, so it is not handed to a
    // later camera.
    QVERIFY(!fixture.Settings().archiveIdGenerator.HasId(Id(17)));
    QVERIFY(fixture.Settings().cameraIdGenerator.HasId(Id(3)));
    QCOMPARE(ChildTexts(fixture.Top(0)), QStringList({QStringLiteral("Gate"), QStringLiteral("Parking")}));
    QVERIFY(SavedCamera(fixture.SavedDocument(), 3) == nullptr);
  }

  void RemovingTheMiddleCameraRenumbersTheLast() {
    TreeFixture fixture(trovix_test::FixtureDocument("ipcams.config"));
    fixture.Answerer().Enqueue(ModalAnswer::ByStandardButton(QMessageBox::Yes));
    // Parking is removed from the middle, so Roof moves from index 2 to 1.
    fixture.ContextMenu(fixture.Top(0)->child(1), {QStringLiteral("Remove")});
    const auto& holders = Ipcams(fixture).GetHolders();
    QCOMPARE(int(holders.size()), 2);
    QCOMPARE(holders[1]->GetIndex(), 1);
    QCOMPARE(holders[1]->GetSettings().name, std::string("Roof <b>"));
    // The item stores the index too, and it has to agree with the holder's. A stale 2 would point
    // past the end of the two holders that are left.
    QCOMPARE(fixture.Top(0)->child(1)->data(0, Qt::UserRole).toInt(), 1);
  }

  void ActivationPreviewsAndItsSettingsButtonEditsTheSameCamera() {
    TreeFixture fixture(trovix_test::FixtureDocument("ipcams.config"));
    QTreeWidgetItem* parking = fixture.Top(0)->child(1);
    fixture.Tree()->setCurrentItem(parking);
    // The answers are used in the order of queueing: the first presses the button in the preview,
    // the second cancels the settings dialog that this button opens.
    fixture.Answerer().Enqueue(ModalAnswer::ByText(QStringLiteral("Settings...")));
    trovix::ApplicationSettings::IpCamera shown;
    fixture.Answerer().Enqueue(CancelCamera(&shown));
    fixture.Window().ActivateCategoryItem(parking);
    QCOMPARE(fixture.Answerer().Seen().at(0).className, QStringLiteral("trovix::CameraPreviewDialog"));
    QCOMPARE(fixture.Answerer().Seen().at(0).title, QStringLiteral("Parking"));
    // The settings dialog opened from the preview shows Parking's camera, the one that was
    // previewed.
    QCOMPARE(shown.id, Id(2));

    // A top-level item opens nothing.
    fixture.Window().ActivateCategoryItem(fixture.Top(0));
    // Still the two dialogs from before: the group item added none.
    QCOMPARE(int(fixture.Answerer().Seen().size()), 2);
  }
};

// As in the DVR tests, the .moc file is included after the class because its Q_OBJECT class is
// defined in this source file.
TROVIX_QTEST_MAIN(IpcamCategoryTest)
#include "ipcam_category_test.moc"
