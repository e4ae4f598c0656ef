// The device tree as a component: the controller driven through a small fake
// host, with no main window. A change reaches the host as a Changed signal and
// the file as the host's WriteSettings; the categories ask their questions,
// parent their dialogs and lock the tray menu through the host.
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

#include <memory>

#include "camerasettings/widgets/DeviceSettingsDialog.h"
#include "config/ApplicationSettingsJson.h"
#include "device_tree_test_util.h"
#include "devicetree/widgets/DeviceTreeController.h"
#include "devicetree/widgets/DeviceTreeHost.h"
#include "devicetree/widgets/RosterTreeIpcamCategory.h"
#include "qtest_main.h"

using namespace trovix;

using test_support::ModalAnswer;
using trovix_test::ChildTexts;
using trovix_test::Id;

namespace {

// A host that records what the tree asks of it: the questions (answered from
// a list) and the settings it was given to write.
class FakeTreeHost : public trovix::DeviceTreeHost {
 public:
  FakeTreeHost() : tree(std::make_unique<trovix::DeviceTreeController>(*this, settings)) {}
  ~FakeTreeHost() override { tree.reset(); }

  QTreeWidget* Tree() override { return &treeWidget; }
  QWidget* DialogParent() override { return &treeWidget; }
  QMenu* TrayMenu() override { return &trayMenu; }
  bool AskYesNo(const QString& text) override {
    questions << text;
    return yesAnswer;
  }
  bool WriteSettings(trovix::ApplicationSettings& settings) override {
    written.push_back(settings);
    return true;
  }

  QTreeWidget treeWidget;
  QMenu trayMenu;
  QStringList questions;
  bool yesAnswer = true;
  std::vector<trovix::ApplicationSettings> written;
  trovix::ApplicationSettings settings;  // what the tree edits
  std::unique_ptr<trovix::DeviceTreeController> tree;
};

// The cameras' names in the settings, in order.
QStringList CameraNames(const trovix::ApplicationSettings& settings) {
  QStringList names;
  for (const auto& camera : settings.ipCameras) names << QString::fromStdString(camera.name);
  return names;
}

trovix::ApplicationSettings::IpCamera Camera(int id, const QString& name) {
  trovix::ApplicationSettings::IpCamera camera;
  camera.id = Id(id);
  camera.name = name.toStdString();
  camera.streamHigh.url = QStringLiteral("rtsp://127.0.0.%1/main").arg(id).toStdString();
  return camera;
}

// A data directory of its own, no webcams, no audio inputs and previews that
// start no stream.
class Environment {
 public:
  Environment() : cwd_(dir_.Path()) {
    previewCores_.RefuseStreams();
    webcam_grabber::testing::SetWebcams({});
    vid_db::audio_input::SetDeviceListForTesting([] { return std::vector<vid_db::audio_input::DeviceInfo>(); });
  }
  ~Environment() {
    vid_db::audio_input::SetDeviceListForTesting({});
    webcam_grabber::testing::Reset();
  }
  test_support::ModalAnswerer& Answerer() { return answerer_; }

 private:
  test_support::TempDir dir_;
  test_support::CurrentDirGuard cwd_;
  test_support::ModalAnswerer answerer_;
  test_support::PreviewCoreWatch previewCores_;
};

}  // namespace

class DeviceTreeControllerTest : public QObject {
  Q_OBJECT

 private slots:
  // Adding, editing and removing a camera: each change is signalled with the
  // settings already holding it, and reaches the host's write only when the
  // host saves.
  void AddEditAndRemoveACameraThroughTheHost() {
    Environment environment;
    FakeTreeHost host;
    trovix::DeviceTreeController& tree = *host.tree;
    QSignalSpy changed(&tree, &trovix::DeviceTreeController::Changed);
    trovix::ApplicationSettingsFromJson(trovix_test::JsonFromText(R"({"cameras": [{"id": 1, "name": "Gate"}]})"),
                                        host.settings);
    tree.Rebuild();
    tree.Refresh();
    QTreeWidgetItem* cameras = host.treeWidget.topLevelItem(trovix::DeviceTreeController::kIpcamCategory);
    QCOMPARE(ChildTexts(cameras), QStringList({QStringLiteral("Gate")}));

    tree.InsertIpCamera(Camera(2, QStringLiteral("Porch")));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(CameraNames(tree.GetSettings()), QStringList({QStringLiteral("Gate"), QStringLiteral("Porch")}));
    QCOMPARE(ChildTexts(cameras), QStringList({QStringLiteral("Gate"), QStringLiteral("Porch")}));
    QVERIFY(host.written.empty());
    QVERIFY(tree.Save());
    QCOMPARE(host.written.size(), 1u);
    QCOMPARE(CameraNames(host.written.back()), QStringList({QStringLiteral("Gate"), QStringLiteral("Porch")}));

    // Edited in the settings dialog, parented to the host's window while the
    // tray menu is off.
    host.treeWidget.setCurrentItem(cameras->child(1));
    bool trayMenuWasOff = false;
    QWidget* dialogParent = nullptr;
    environment.Answerer().Enqueue(ModalAnswer::Call([&](QDialog* dialog) {
      trayMenuWasOff = !host.trayMenu.isEnabled();
      dialogParent = dialog->parentWidget();
      auto* settings = qobject_cast<DeviceSettingsDialog*>(dialog);
      trovix::ApplicationSettings::IpCamera camera;
      settings->GetIpCamera(camera);
      camera.name = "Back door";
      settings->SetIpCamera(camera);
      settings->accept();
    }));
    dynamic_cast<trovix::RosterTreeIpcamCategory&>(*tree.GetCategory(trovix::DeviceTreeController::kIpcamCategory))
        .OnCameraSettings();
    QVERIFY(trayMenuWasOff);
    QVERIFY(host.trayMenu.isEnabled());
    QCOMPARE(dialogParent, &host.treeWidget);
    QCOMPARE(changed.count(), 2);
    QCOMPARE(CameraNames(tree.GetSettings()), QStringList({QStringLiteral("Gate"), QStringLiteral("Back door")}));

    // Removed once the host's question is answered Yes; a No keeps it.
    host.treeWidget.setCurrentItem(cameras->child(0));
    host.yesAnswer = false;
    auto& ipcams =
        dynamic_cast<trovix::RosterTreeIpcamCategory&>(*tree.GetCategory(trovix::DeviceTreeController::kIpcamCategory));
    ipcams.OnCameraRemove();
    QCOMPARE(changed.count(), 2);
    host.yesAnswer = true;
    ipcams.OnCameraRemove();
    QCOMPARE(host.questions, QStringList({QStringLiteral("Are you sure you want to remove Gate?"),
                                          QStringLiteral("Are you sure you want to remove Gate?")}));
    QCOMPARE(changed.count(), 3);
    QCOMPARE(CameraNames(tree.GetSettings()), QStringList({QStringLiteral("Back door")}));
    QCOMPARE(ChildTexts(cameras), QStringList({QStringLiteral("Back door")}));
    QCOMPARE(environment.Answerer().Seen().size(), 1u);  // the settings dialog; the questions were the host's

    QVERIFY(tree.Save());
    QCOMPARE(CameraNames(host.written.back()), QStringList({QStringLiteral("Back door")}));
  }

  // Settings handed over whole (as a start-up that read them already does)
  // are what the tree shows; the server state reaches the categories.
  void TakesSettingsAlreadyReadAndFollowsTheServerState() {
    Environment environment;
    FakeTreeHost host;
    trovix::DeviceTreeController& tree = *host.tree;
    trovix::ApplicationSettings settings;
    settings.ipCameras = {Camera(7, QStringLiteral("Yard")), Camera(8, QStringLiteral("Shed"))};
    host.settings = settings;
    tree.Rebuild();
    QCOMPARE(ChildTexts(host.treeWidget.topLevelItem(trovix::DeviceTreeController::kIpcamCategory)),
             QStringList({QStringLiteral("Yard"), QStringLiteral("Shed")}));
    QVERIFY(tree.HasIpcamCategory());
    QVERIFY(tree.HasDvrCategory());

    QSignalSpy states(&tree, &trovix::DeviceTreeController::ServerStateChanged);
    tree.SetServerState(trovix::ServerState::kStarting);
    QCOMPARE(states.count(), 1);
    QCOMPARE(states.at(0).at(0).value<trovix::ServerState::State_t>(), trovix::ServerState::kStarting);
  }
};

TROVIX_QTEST_MAIN(DeviceTreeControllerTest)
#include "device_tree_controller_test.moc"
