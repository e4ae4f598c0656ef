// The device tree as the main window builds it: groups and items, the window
// services the categories use, the shared helpers, and a save after a rebuild
// that keeps every device once.
#include <QMenu>
#include <QTest>
#include <QTranslator>

#include "camerasettings/widgets/DeviceSettingsDialog.h"
#include "camerasettings/widgets/DeviceSettingsRunners.h"
#include "device_tree_test_util.h"
#include "devicetree/widgets/RosterTreeDvrCategory.h"
#include "devicetree/widgets/RosterTreeIpcamCategory.h"
#include "devicetree/widgets/RosterTreeWebcamCategory.h"
#include "devicetree/widgets/TrayMenuLock.h"
#include "qtest_main.h"

using namespace trovix;

using test_support::ModalAnswer;
using trovix_test::ChildTexts;
using trovix_test::TreeFixture;

namespace {

// Puts every text of the device tree's contexts in brackets.
class BracketTranslator : public QTranslator {
 public:
  QString translate(const char* context, const char* source, const char* /*disambiguation*/, int /*n*/) const override {
    // Other contexts get a null string, which Qt takes as "no translation here", so those texts
    // stay as they were.
    if (QByteArray(context).startsWith("RosterTree")) {
      return QLatin1Char('[') + QString::fromUtf8(source) + QLatin1Char(']');
    }
    return QString();
  }
  // A QTranslator that has loaded no file counts as empty, and installTranslator() reports failure
  // for an empty one. This one makes its texts in code, so it has to say otherwise.
  bool isEmpty() const override { return false; }
};

// Scripted, so the tests that pass it to the fixture do not depend on the cameras of the machine
// they run on.
const webcam_grabber::testing::ScriptedWebcam kDeskCamera{"Desk camera", "usb-desk", "0", {{640, 480}}};

}  // namespace

// Qt Test runs each private slot as a test. Every slot makes its own fixture or, in TreeHelpers, a
// bare tree widget, so no tree state passes from one test to the next.
class DeviceTreeTest : public QObject {
  Q_OBJECT

 private slots:
  void BuildsTheThreeGroupsFromTheSettings() {
    TreeFixture fixture(trovix_test::FixtureDocument("devices.config"), {kDeskCamera});
    QTreeWidget* tree = fixture.Tree();
    QCOMPARE(tree->topLevelItemCount(), 3);
    // The three arrays run in parallel: row i describes the top-level item at position i, so the
    // order of the groups is checked too.
    const int types[] = {trovix::kIpcamTopItemType, trovix::kDvrTopItemType, trovix::kWebcamTopItemType};
    const char* titles[] = {"IP cameras", "DVRs/NVRs", "Webcams"};
    const char* icons[] = {"ipcam_group.png", "dvr.png", "webcam_group.png"};
    for (int i = 0; i < 3; ++i) {
      QCOMPARE(fixture.Top(i)->type(), types[i]);
      QCOMPARE(fixture.Top(i)->text(0), QLatin1String(titles[i]));
      QVERIFY(trovix_test::HasIcon(fixture.Top(i), QLatin1String(icons[i])));
      QCOMPARE(fixture.Top(i)->sizeHint(0), QSize(0, 22));
      QVERIFY(fixture.Top(i)->isExpanded());
    }
    QCOMPARE(ChildTexts(fixture.Top(0)), QStringList({QStringLiteral("Gate"), QStringLiteral("Parking")}));
    // QCOMPARE needs the same type on both sides, hence the cast of the enumerator to int.
    QCOMPARE(fixture.Top(0)->child(1)->type(), int(trovix::kIpcamItemType));
    QCOMPARE(fixture.Top(0)->child(1)->data(0, Qt::UserRole).toInt(), 1);
    QCOMPARE(fixture.Top(0)->child(1)->sizeHint(0), QSize(0, 22));
    QCOMPARE(ChildTexts(fixture.Top(1)), QStringList({QStringLiteral("Hall")}));
    // DVRs add a level to the tree: the group holds the DVR, and the DVR holds its channels.
    QCOMPARE(fixture.Top(1)->child(0)->child(2)->type(), int(trovix::kDvrChannelItemType));
    QCOMPARE(ChildTexts(fixture.Top(1)->child(0)),
             QStringList({QStringLiteral("Hall 1"), QStringLiteral("Hall 2"), QStringLiteral("Hall 3")}));
    QCOMPARE(ChildTexts(fixture.Top(2)), QStringList({QStringLiteral("Desk")}));

    // The device search dialog reaches the categories by index and by name.
    const auto ipcams = fixture.Window().GetCategory(trovix::DeviceTreeController::kIpcamCategory);
    QVERIFY(std::dynamic_pointer_cast<trovix::RosterTreeIpcamCategory>(ipcams));
    auto* object =
        dynamic_cast<QObject*>(fixture.Window().GetCategory(trovix::DeviceTreeController::kDvrCategory).get());
    // qt_metacast compares names as text, so the template's name must match to the letter.
    // className() still gives the concrete category.
    QVERIFY(object->qt_metacast("RosterTreeTemplateCategory<DvrHolderPtr>") != nullptr);
    QCOMPARE(object->metaObject()->className(), "trovix::RosterTreeDvrCategory");
    // One past the last category gives a null pointer, so callers can test the result.
    QVERIFY(!fixture.Window().GetCategory(3));
  }

  void SaveRebuildAndSaveAgainKeepsEveryCameraOnce() {
    TreeFixture fixture(trovix_test::FixtureDocument("devices.config"), {kDeskCamera});
    QVERIFY(fixture.Window().SaveAll());
    // Rebuilding between the saves makes the tree from settings that were already saved once. A
    // second save that appended to the old records would show up as repeated ids.
    fixture.Window().BuildTree();
    QVERIFY(fixture.Window().SaveAll());
    const Json::Value saved = fixture.SavedDocument();
    QStringList ids;
    for (const Json::Value& camera : saved["cameras"]) ids << QString::number(camera["id"].asInt());
    // The saved cameras are more than the IP cameras: the six ids match the two IP cameras, the
    // three channels of Hall and the one webcam that the tree shows for this document.
    QCOMPARE(ids, QStringList({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("12"), QStringLiteral("13"),
                               QStringLiteral("14"), QStringLiteral("30")}));
    QCOMPARE(saved["dvrs"].size(), 1u);
    QCOMPARE(fixture.Window().SaveCount(), 2);
  }

  void SaveAllTakesTheGeometryAndReportsAFailedWrite() {
    TreeFixture fixture;
    fixture.Window().setGeometry(QRect(30, 40, 500, 600));
    fixture.Window().SetSaveResult(false);
    QVERIFY(!fixture.Window().SaveAll());
    // The geometry reaches the settings even though the write failed; a failed save does not roll
    // it back.
    QCOMPARE(fixture.Settings().geometry, fixture.Window().geometry());
  }

  void ALanguageChangeSetsTheTitlesAgain() {
    TreeFixture fixture;
    BracketTranslator translator;
    QCoreApplication::installTranslator(&translator);
    fixture.Window().RetranslateCategories();
    // Removed before the checks, because a failing QCOMPARE returns from the test at once.
    QCoreApplication::removeTranslator(&translator);
    QCOMPARE(fixture.Top(0)->text(0), QStringLiteral("[IP cameras]"));
    QCOMPARE(fixture.Top(1)->text(0), QStringLiteral("[DVRs/NVRs]"));
    QCOMPARE(fixture.Top(2)->text(0), QStringLiteral("[Webcams]"));
    // The translator is already gone when the menu opens, so the bracketed text shows that the
    // action got its text in RetranslateCategories and not on opening.
    fixture.ContextMenu(fixture.Top(0), {});
    QCOMPARE(fixture.Answerer().SeenMenus().at(0).Texts(), QStringList({QStringLiteral("[Add IP camera...]")}));
  }

  // Dialogs of the categories lock the tray menu while they run.
  void DialogsLockTheTrayMenu() {
    TreeFixture fixture(trovix_test::FixtureDocument("devices.config"));
    QMenu trayMenu;
    fixture.Window().SetTrayMenu(&trayMenu);
    // Starts as true so that the check below also fails if the queued answer never runs.
    bool enabledDuringDialog = true;
    // The answer is queued first because the call below returns only after the dialog has closed.
    // The lock can be seen only from inside the dialog.
    fixture.Answerer().Enqueue(ModalAnswer::Call([&](QDialog* dialog) {
      enabledDuringDialog = trayMenu.isEnabled();
      dialog->reject();
    }));
    trovix::Settings found;
    found.common.deviceType = trovix::Settings::kDeviceUnidentified;
    found.common.name = QStringLiteral("Found");
    const trovix::DeviceLookupHost::DeviceSettingsResult result =
        fixture.Window().RunDeviceSettings(found, QStringLiteral("Settings"));
    QVERIFY(!result.accepted);
    // A rejected dialog hands back the device type and name it was given.
    QCOMPARE(result.deviceType, int(trovix::Settings::kDeviceUnidentified));
    QCOMPARE(result.record.common.name, QStringLiteral("Found"));
    QCOMPARE(fixture.Answerer().Seen().at(0).title, QStringLiteral("Settings"));
    QVERIFY(!enabledDuringDialog);
    QVERIFY(trayMenu.isEnabled());
    {
      // Locks may overlap on one menu, which must be enabled again once they are all gone. A lock
      // on a null menu is allowed, so a caller without a tray menu needs no check of its own.
      trovix::TrayMenuLock first(&trayMenu);
      trovix::TrayMenuLock second(&trayMenu);
      trovix::TrayMenuLock none(nullptr);
      QVERIFY(!trayMenu.isEnabled());
    }
    QVERIFY(trayMenu.isEnabled());
  }

  void TheDvrDialogRunnerKeepsOrReplacesTheTitle() {
    TreeFixture fixture;
    trovix::ApplicationSettings::Dvr dvr;
    dvr.name = QStringLiteral("Before");
    // Edits the dialog's copy and then rejects it, to show that the caller's record changes only
    // on acceptance.
    fixture.Answerer().Enqueue(ModalAnswer::Call([](QDialog* dialog) {
      auto* settings = qobject_cast<DeviceSettingsDialog*>(dialog);
      trovix::ApplicationSettings::Dvr edited;
      settings->GetDvr(edited);
      edited.name = QStringLiteral("After");
      settings->SetDvr(edited);
      dialog->reject();
    }));
    QVERIFY(!RunDvrSettingsDialog(dvr, fixture.Settings(), &fixture.Window(), trovix::EmptyDialogTitle()));
    QCOMPARE(dvr.name, QStringLiteral("Before"));
    // An empty title leaves the dialog's own title in place; the second run replaces it with the
    // one passed in.
    QCOMPARE(fixture.Answerer().Seen().at(0).title, QStringLiteral("Camera settings"));

    fixture.Answerer().Enqueue(ModalAnswer::Accept());
    QVERIFY(RunDvrSettingsDialog(dvr, fixture.Settings(), &fixture.Window(), trovix::DvrSettingsTitle()));
    QCOMPARE(fixture.Answerer().Seen().at(1).title, QStringLiteral("DVR/NVR settings"));
  }

  void TreeHelpers() {
    QTreeWidget tree;
    QVERIFY(trovix::FindTopLevelItem(&tree, 5) == nullptr);
    auto* other = new QTreeWidgetItem(&tree, 4);
    auto* first = new QTreeWidgetItem(&tree, 5);
    // A second item of type 5, so the lookup has to pick the first in tree order. The tree owns
    // the items built on it and deletes them.
    new QTreeWidgetItem(&tree, 5);
    QCOMPARE(trovix::FindTopLevelItem(&tree, 5), first);
    QVERIFY(trovix::FindTopLevelItem(&tree, 6) == nullptr);

    // The arguments are the parent, the item type and the number kept under Qt::UserRole.
    QTreeWidgetItem* child = trovix::NewChildItem(other, 9, 7);
    QCOMPARE(child->parent(), other);
    QCOMPARE(child->type(), 9);
    QCOMPARE(child->data(0, Qt::UserRole), QVariant(7));
    QCOMPARE(child->sizeHint(0), QSize(0, 22));
    // A grandchild, so that the deletion has to deal with a nested item. After DeleteChildItems
    // the child pointer dangles and must not be used.
    trovix::NewChildItem(child, 9, 0);
    trovix::NewChildItem(other, 9, 1);
    trovix::DeleteChildItems(other);
    QCOMPARE(other->childCount(), 0);
    // Clearing an item that has no children is allowed.
    trovix::DeleteChildItems(other);

    std::vector<trovix::ApplicationSettings::IpCamera> records(1);
    // No holders, no change: the one record already there stays alone.
    AppendHolderRecords(records, std::vector<trovix::IpcamHolderPtr>());
    QCOMPARE(int(records.size()), 1);
    const trovix::IpcamHolderPtr holder = trovix::MakeIpcamHolder();
    holder->GetSettings().name = "Kept";
    // Appends without clearing, so the list grows from one record to two and the holder's settings
    // come last.
    AppendHolderRecords(records, {holder});
    QCOMPARE(records.back().name, std::string("Kept"));
    QCOMPARE(int(records.size()), 2);
  }
};

TROVIX_QTEST_MAIN(DeviceTreeTest)
#include "device_tree_test.moc"
