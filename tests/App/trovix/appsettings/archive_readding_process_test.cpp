// Removing an archive in the desktop's archive manager and adding one at the
// same folder, as a user would, then the built videoserverd recording there
// at its next start without any file edited by hand: with the folder deleted
// and made again, with the old archive kept in it, with another archive put
// there. A folder deleted by hand while its archive stays configured is still
// refused (it cannot be told from an unmounted disk), the fix in the camera's
// state, and the fix works. The archives' folders lie on a tmpfs of the
// test's own (root only); the camera is the loopback RTSP server.
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "appsettings/widgets/LocalArchiveManager.h"
#include "config/ConfigurationStore.h"
#include "env_guard.h"
#include "fake_disk.h"
#include "loopback_rtsp_server.h"
#include "modal_answerer.h"
#include "mounted_disk.h"
#include "platform/local_arc/archive.h"
#include "qtest_main.h"
#include "server_process.h"
#include "spin_until.h"
#include "test_paths.h"

using test_support::ModalAnswer;
using trovix::LocalArchiveManager;

namespace {

constexpr std::chrono::seconds kBound{60};

QPushButton* Button(QWidget& dialog, const char* name) {
  return dialog.findChild<QPushButton*>(QString::fromLatin1(name));
}

}  // namespace

class ArchiveReaddingProcessTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void ARemovedArchiveAddedAgainRecordsAtTheNextStart_data();
  void ARemovedArchiveAddedAgainRecordsAtTheNextStart();
  void AFolderDeletedByHandIsRefusedWithTheFixAndTheFixWorks();

 private:
  std::string Folder() const { return disk_->Folder() + "/cameras"; }
  std::string ConfigPath() const { return home_->File(".KorvaneServer/videoserverd.config"); }
  // The desktop's configuration as its earlier sessions left it: a camera in
  // use that records continuously into archive 1, and the local view on.
  void WriteFirstConfiguration();
  // One session of the desktop: the archive manager on the saved settings,
  // `use` driving it, its settings saved after OK; `camera` then records
  // into the archive at the folder (the device dialog's part).
  void Desktop(const std::function<void(LocalArchiveManager&, test_support::ModalAnswerer&)>& use);
  // What the user does in the manager.
  void AddArchiveAtTheFolder(LocalArchiveManager& manager, test_support::ModalAnswerer& answerer);
  void RemoveTheArchive(LocalArchiveManager& manager, test_support::ModalAnswerer& answerer, bool withFolder);
  // The server run once: false when it did not come up; `state` then the
  // camera's state once it is `expected` or the bound passed.
  std::unique_ptr<test_support::ServerProcess> StartServer();
  bool StateBecomes(test_support::ServerProcess& server, const std::string& expected);
  // The fragments below the archive's folder.
  std::size_t Fragments() const;
  bool RecordsBeyond(test_support::ServerProcess& server, std::size_t count);
  // The server records into the folder: a fragment beyond what it held.
  void ExpectRecorded();

  std::unique_ptr<test_support::TempDir> home_;
  std::unique_ptr<test_support::EnvGuard> homeGuard_;
  std::optional<test_support::MountedDisk> disk_;
  std::unique_ptr<test_support::LoopbackRtspServer> camera_;
  std::unique_ptr<test_support::ServerProcess::LocalView> view_;
};

void ArchiveReaddingProcessTest::init() {
  home_ = std::make_unique<test_support::TempDir>();
  homeGuard_ = std::make_unique<test_support::EnvGuard>("HOME", home_->Path());
  std::filesystem::create_directories(home_->File(".KorvaneServer/archive"));
  // Large enough for the archive's free-space floor (256 MiB, the server's
  // default); a tmpfs takes memory only for what is written.
  disk_.emplace(home_->File("disk"), home_->File("media"), "size=1g");
  if (!disk_->Usable()) {
    // What QSKIP does, without its variadic macro.
    QTest::qSkip(disk_->Why().c_str(), __FILE__, __LINE__);
    return;
  }
  camera_ = std::make_unique<test_support::LoopbackRtspServer>(
      test_support::TestClipPath(), std::string(), std::string(), test_support::LoopbackRtspServer::kTcpOnly);
  view_ = std::make_unique<test_support::ServerProcess::LocalView>();
  WriteFirstConfiguration();
}

void ArchiveReaddingProcessTest::cleanup() {
  camera_.reset();
  disk_.reset();
  homeGuard_.reset();
  home_.reset();
}

void ArchiveReaddingProcessTest::WriteFirstConfiguration() {
  std::ofstream(ConfigPath()) << R"({"system": {"cloudConfig": false, "timezone": "UTC"},
      "cameras": [{"id": 1, "name": "Porch", "useCamera": true, "archiveId": 1, "recordType": "continuous",
                   "recordQuality": "high", "rtspTransport": "tcp", "urlHigh": ")"
                              << camera_->Url() << R"("}],
      "localView": )" << view_->Json()
                              << "}";
  // The archive of the camera, added in the manager.
  ::mkdir(Folder().c_str(), 0755);
  Desktop([this](LocalArchiveManager& manager, test_support::ModalAnswerer& answerer) {
    AddArchiveAtTheFolder(manager, answerer);
  });
}

void ArchiveReaddingProcessTest::Desktop(
    const std::function<void(LocalArchiveManager&, test_support::ModalAnswerer&)>& use) {
  trovix::ConfigurationStore store(QString::fromStdString(ConfigPath()), trovix::ConfigurationOverrides());
  store.ReadFile();
  test_support::ModalAnswerer answerer;
  LocalArchiveManager manager(store.Settings(), nullptr, test_support::FakeDisk::Fixed(100, 50));
  use(manager, answerer);
  manager.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  QCOMPARE(manager.result(), int(QDialog::Accepted));
  trovix::ApplicationSettings settings = manager.GetSettings();
  for (const auto& [id, archive] : settings.archives) {
    if (archive.path.toStdString() != Folder()) continue;
    for (auto& camera : settings.ipCameras) camera.archiveId = camera.localArchiveId = id;
  }
  store.Settings() = settings;
  QVERIFY(store.Save());
  // As the desktop does once the settings without a removed archive are saved.
  trovix::DeleteRemovedArchiveFolders(manager.RemovedFolders(), store.Settings(), &manager);
}

void ArchiveReaddingProcessTest::AddArchiveAtTheFolder(LocalArchiveManager& manager,
                                                       test_support::ModalAnswerer& answerer) {
  answerer.Enqueue(ModalAnswer::ChooseFile(QString::fromStdString(Folder())));
  answerer.Enqueue(ModalAnswer::Call(
      [](QDialog* dialog) { dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click(); }));
  Button(manager, "pbAdd")->click();
}

void ArchiveReaddingProcessTest::RemoveTheArchive(LocalArchiveManager& manager, test_support::ModalAnswerer& answerer,
                                                  bool withFolder) {
  auto* view = manager.findChild<QTableView*>();
  const auto* model = view->model();
  for (int row = 0; row < model->rowCount(); ++row) {
    if (model->index(row, 2).data().toString().toStdString() != Folder()) continue;
    view->selectionModel()->setCurrentIndex(model->index(row, 1),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  answerer.Enqueue(ModalAnswer::Call([withFolder](QDialog* dialog) {
    dialog->findChild<QCheckBox*>(QStringLiteral("removeCheckBox"))->setChecked(withFolder);
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Yes)->click();
  }));
  Button(manager, "pbDelete")->click();
}

std::unique_ptr<test_support::ServerProcess> ArchiveReaddingProcessTest::StartServer() {
  auto server = std::make_unique<test_support::ServerProcess>(
      VIDEOSERVERD_EXECUTABLE, ConfigPath(), home_->File(".KorvaneServer/service.log"), *view_, home_->Path(),
      std::vector<std::string>{"TROVIX_CORE_RECORDING=on", "KORVANE_DUMPS_PATH=", "KORVANE_STATE_DIR=" + home_->Path(),
                               "HOME=" + home_->Path(), "STATE_DIRECTORY=", "TZ=UTC"});
  if (!server->Up()) {
    qWarning("the server did not come up:\n%s", server->LogText().c_str());
    return nullptr;
  }
  return server;
}

bool ArchiveReaddingProcessTest::StateBecomes(test_support::ServerProcess& server, const std::string& expected) {
  std::string state;
  const bool reached = test_support::SpinUntil(
      [&] {
        state = server.CameraState("1");
        return state == expected || server.Ended();
      },
      kBound);
  if (!reached || state != expected) {
    qWarning("state \"%s\", not \"%s\":\n%s", state.c_str(), expected.c_str(), server.LogText().c_str());
    return false;
  }
  return true;
}

std::size_t ArchiveReaddingProcessTest::Fragments() const {
  std::size_t fragments = 0;
  std::error_code error;
  for (auto entry = std::filesystem::recursive_directory_iterator(Folder(), error);
       entry != std::filesystem::recursive_directory_iterator(); entry.increment(error)) {
    fragments += entry->path().extension() == ".daxo";
  }
  return fragments;
}

bool ArchiveReaddingProcessTest::RecordsBeyond(test_support::ServerProcess& server, std::size_t count) {
  return test_support::SpinUntil([&] { return Fragments() > count || server.Ended(); }, kBound) && !server.Ended();
}

void ArchiveReaddingProcessTest::ExpectRecorded() {
  const std::size_t before = Fragments();
  const std::unique_ptr<test_support::ServerProcess> server = StartServer();
  QVERIFY(server);
  QVERIFY(StateBecomes(*server, "recording"));
  QVERIFY2(RecordsBeyond(*server, before), server->LogText().c_str());
  QVERIFY2(server->LogText().find(" is unavailable") == std::string::npos, server->LogText().c_str());
  QCOMPARE(server->Stop(), 0);
}

void ArchiveReaddingProcessTest::ARemovedArchiveAddedAgainRecordsAtTheNextStart_data() {
  QTest::addColumn<bool>("withFolder");      // removed with its folder deleted
  QTest::addColumn<bool>("anotherArchive");  // another archive put in the folder meanwhile
  QTest::newRow("removed with its folder, an empty one made again") << true << false;
  QTest::newRow("removed with its folder, another archive put there") << true << true;
  QTest::newRow("removed keeping its folder, its archive found again") << false << false;
}

void ArchiveReaddingProcessTest::ARemovedArchiveAddedAgainRecordsAtTheNextStart() {
  QFETCH(bool, withFolder);
  QFETCH(bool, anotherArchive);
  ExpectRecorded();
  const std::string identity = test_support::ReadFile(Folder() + "/archive.id");
  QVERIFY(!identity.empty());

  Desktop([&](LocalArchiveManager& manager, test_support::ModalAnswerer& answerer) {
    RemoveTheArchive(manager, answerer, withFolder);
  });
  QCOMPARE(std::filesystem::exists(Folder()), !withFolder);
  std::string another;
  if (withFolder) {
    // The folder chooser makes the folder again.
    QVERIFY(::mkdir(Folder().c_str(), 0755) == 0);
    if (anotherArchive) another = local_arc::Archive(Folder(), local_arc::ArchiveLimits()).Identity();
  }
  const std::size_t kept = Fragments();
  Desktop([&](LocalArchiveManager& manager, test_support::ModalAnswerer& answerer) {
    AddArchiveAtTheFolder(manager, answerer);
  });
  ExpectRecorded();
  // The archive found in the folder is taken as it is.
  const std::string now = test_support::ReadFile(Folder() + "/archive.id");
  if (!withFolder) QCOMPARE(now, identity);
  if (anotherArchive) QCOMPARE(now, another + "\n");
  QVERIFY(Fragments() > kept);
}

void ArchiveReaddingProcessTest::AFolderDeletedByHandIsRefusedWithTheFixAndTheFixWorks() {
  ExpectRecorded();
  QVERIFY(std::filesystem::remove_all(Folder()) > 0);
  {
    const std::unique_ptr<test_support::ServerProcess> server = StartServer();
    QVERIFY(server);
    QVERIFY(StateBecomes(*server,
                         "archive unavailable: the folder is missing; mount its disk, or remove the archive "
                         "in the settings and add it again"));
    QVERIFY(!std::filesystem::exists(Folder()));
    QCOMPARE(server->Stop(), 0);
  }
  // The fix, as the state names it.
  Desktop([&](LocalArchiveManager& manager, test_support::ModalAnswerer& answerer) {
    RemoveTheArchive(manager, answerer, false);
    QVERIFY(::mkdir(Folder().c_str(), 0755) == 0);
    AddArchiveAtTheFolder(manager, answerer);
  });
  ExpectRecorded();
}

TROVIX_QTEST_MAIN(ArchiveReaddingProcessTest)
#include "archive_readding_process_test.moc"
