// The application settings dialog on each of its pages and in each state of
// its GPU test (on a scripted media core), the archive settings dialog, the
// local archive manager with a folder that is missing, the archive removal
// question and the account-link dialog. The disk of every archive shows 100
// GB with 50 GB free and the service scripts are fakes, so the pictures do
// not depend on this machine.
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QLineEdit>
#include <QTabWidget>

#include <filesystem>

#include "analytics/AnalyticsModules.h"
#include "appsettings/widgets/ArchiveSettings.h"
#include "appsettings/widgets/LocalArchiveManager.h"
#include "appsettings/widgets/MainSettingsDialog.h"
#include "appsettings/widgets/PersonalizationDialog.h"
#include "appsettings/widgets/RemoveArchiveDialog.h"
#include "env_guard.h"
#include "fake_disk.h"
#include "fake_service_scripts.h"
#include "platform/vscore/media/main_app.h"
#include "screens.h"
#include "test_paths.h"

namespace {

utils::EntityId Id(int id) { return utils::EntityId::FromInt(id); }

trovix::DiskSpaceQuery Disk() { return test_support::FakeDisk::Fixed(100, 50); }

// What a window of the scenes stands on while it lives: a home with the data
// directory, archive folders (one missing), fake service scripts (the server
// starts with the system, remote assistance is off), a media core whose
// hardware acceleration the scene chooses, and settings of a linked server.
class World : public QObject {
 public:
  explicit World(bool gpuSupported = true, bool modules = false) : homeGuard_("HOME", home_.Path()) {
    for (const char* folder : {".KorvaneServer/archive", "recordings/yard"}) {
      std::filesystem::create_directories(home_.File(folder));
    }
    scripts_.Plan("install_services.sh", "check", 0);
    scripts_.Plan("install_remote_service", "check", 3);
    trovix::SetAnalyticsModulesForTesting(modules);
    core_ = std::make_shared<CMainApp>(CMainApp::Params());
    CMainApp::HwAccelScript script;
    script.supported = gpuSupported;
    script.limits = {{27, {{"vaapi", 8}, {"cuda", 4}}}};
    script.gated = true;
    core_->ScriptHwAccelBenchmark(script);
    VideoServer::SetMainApp(core_);

    settings.language = QStringLiteral("en");
    settings.account.uin = 1042;
    settings.account.email = QStringLiteral("owner@example.org");
    settings.account.serverName = QStringLiteral("Front door");
    settings.localView.useLocalView = true;
    settings.localView.isNetworkEnabled = true;
    settings.httpProxy.useHttpProxy = true;
    settings.httpProxy.host = QStringLiteral("proxy.example.org");
    settings.httpProxy.login = QStringLiteral("camera-admin");
    settings.httpProxy.password = QStringLiteral("secret");
    AddArchive(0, "Local archive", Folder(".KorvaneServer/archive"), 20, true);
    AddArchive(1, "Yard cameras", Folder("recordings/yard"), 40);
    AddArchive(2, "Old disk", Folder("media/old-disk/archive"), 300);  // the disk is gone
    trovix::ApplicationSettings::IpCamera camera;
    camera.name = "Yard";
    camera.archiveId = camera.localArchiveId = Id(1);
    settings.ipCameras.push_back(camera);
  }
  ~World() override {
    VideoServer::SetMainApp(nullptr);
    trovix::SetAnalyticsModulesForTesting(false);
  }

  QString Folder(const char* name) const { return QString::fromStdString(home_.File(name)); }
  CMainApp& Core() { return *core_; }

  trovix::ApplicationSettings settings;

 private:
  void AddArchive(int id, const char* name, const QString& path, std::uint32_t size, bool isDefault = false) {
    trovix::ApplicationSettings::Archive& archive = settings.archives[Id(id)];
    archive.id = Id(id);
    archive.name = QString::fromLatin1(name);
    archive.path = path;
    archive.sizeLimit = size;
    archive.isLocal = true;
    archive.isDefault = isDefault;
    settings.archiveIdGenerator.AddId(Id(id));
  }

  test_support::TempDir home_;
  test_support::EnvGuard homeGuard_;
  test_support::FakeServiceScripts scripts_;
  std::shared_ptr<CMainApp> core_;
};

// A window that takes its world with it.
template <class Window>
std::unique_ptr<QWidget> Own(std::unique_ptr<Window> window, World* world) {
  world->setParent(window.get());
  return window;
}

std::unique_ptr<QWidget> Settings(const char* tab, World* world = new World) {
  auto dialog = std::make_unique<trovix::MainSettingsDialog>(nullptr, Disk());
  dialog->SetSettings(world->settings);
  auto* tabs = dialog->findChild<QTabWidget*>(QStringLiteral("tabWidget"));
  tabs->setCurrentWidget(dialog->findChild<QWidget*>(QString::fromLatin1(tab)));
  return Own(std::move(dialog), world);
}

// The GPU test running: the benchmark is held by the core's gate. A test
// must not outlive its widget, so when the window closes the test is shown
// as ended before the widget goes.
class EndTestOnHide : public QObject {
 public:
  EndTestOnHide(trovix::HwaccelWidget* widget, QObject* parent) : QObject(parent), widget_(widget) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Hide) widget_->ChangeState(trovix::HwaccelWidget::kNotConfigured, true);
    return QObject::eventFilter(watched, event);
  }

 private:
  trovix::HwaccelWidget* widget_;
};

std::unique_ptr<QWidget> GpuTest(bool supported, bool configured, bool running) {
  auto* world = new World(supported);
  if (configured) {
    world->settings.hwaccel["useHwAccel"] = true;
    CMainApp::FillHwAccelLimits({{27, {{"vaapi", 8}}}}, world->settings.hwaccel["capabilities"]);
  }
  std::unique_ptr<QWidget> dialog = Settings("advancedTab", world);
  if (running) {
    auto* hwaccel = dialog->findChild<trovix::HwaccelWidget*>(QStringLiteral("hwaccel"));
    auto* box = hwaccel->findChild<QGroupBox*>(QStringLiteral("groupBox"));
    box->setChecked(true);  // as the user checks it
    emit box->clicked(true);
    dialog->installEventFilter(new EndTestOnHide(hwaccel, dialog.get()));
  }
  return dialog;
}

std::unique_ptr<QWidget> ArchiveSettingsScene() {
  auto* world = new World;
  trovix::ApplicationSettings::Archive archive = world->settings.archives.at(Id(1));
  auto dialog = std::make_unique<trovix::ArchiveSettings>(world->settings.archives, archive, nullptr, Disk());
  return Own(std::move(dialog), world);
}

// OK with another archive's name, spaced and in other letters: the refusal
// names the archive that has it.
std::unique_ptr<QWidget> ArchiveNameTakenScene() {
  auto* world = new World;
  trovix::ApplicationSettings::Archive archive = world->settings.archives.at(Id(2));
  auto dialog = std::make_unique<trovix::ArchiveSettings>(world->settings.archives, archive, nullptr, Disk());
  dialog->findChild<QLineEdit*>(QStringLiteral("leName"))->setText(QStringLiteral(" yard CAMERAS "));
  trovix::ArchiveSettings* shown = dialog.get();
  return screens::WithModalOver(Own(std::move(dialog), world), [shown] { shown->accept(); });
}

// OK with the folder of "Yard cameras" chosen for the default archive.
std::unique_ptr<QWidget> DefaultArchiveFolderInUseScene() {
  auto* world = new World;
  const QString yard = world->Folder("recordings/yard");
  std::unique_ptr<QWidget> dialog = Settings("generalTab", world);
  dialog->findChild<QLineEdit*>(QStringLiteral("arcPathEdit"))->setText(yard);
  auto* shown = qobject_cast<trovix::MainSettingsDialog*>(dialog.get());
  return screens::WithModalOver(std::move(dialog), [shown] { shown->OnAccept(); });
}

std::unique_ptr<QWidget> ArchiveManagerScene() {
  auto* world = new World;
  auto dialog = std::make_unique<trovix::LocalArchiveManager>(world->settings, nullptr, Disk());
  return Own(std::move(dialog), world);
}

std::unique_ptr<QWidget> ArchiveRemovalScene() {
  auto* world = new World;
  auto dialog =
      std::make_unique<trovix::RemoveArchiveDialog>(world->settings.archives.at(Id(1)), world->settings, nullptr);
  return Own(std::move(dialog), world);
}

std::unique_ptr<QWidget> AccountLinkScene() {
  auto* world = new World;
  world->settings.account.serverName.clear();  // the proposed name shows
  auto dialog = std::make_unique<trovix::PersonalizationDialog>(nullptr);
  dialog->SetSettings(world->settings);
  return Own(std::move(dialog), world);
}

const screens::Scene kScenes[] = {
    {"settings_general", [] { return Settings("generalTab"); }},
    {"settings_general_not_linked",
     [] {
       auto* world = new World;
       world->settings.account = trovix::ApplicationSettings::Account();
       world->settings.archives.at(Id(0)).sizeLimit = 60;  // more than the disk holds
       return Settings("generalTab", world);
     }},
    {"settings_local_view",
     [] {
       auto* world = new World;
       world->settings.localView.passwordHash = "5ebe2294ecd0e0f08eab7690d2a6ee69";
       return Settings("localViewTab", world);
     }},
    {"settings_local_view_without_password", [] { return Settings("localViewTab"); }},
    {"settings_advanced", [] { return Settings("advancedTab"); }},
    {"settings_local_events", [] { return Settings("localEventsTab", new World(true, true)); }},
    {"settings_analytics", [] { return Settings("analyticsExpTab", new World(true, true)); }},
    {"settings_gpu_not_supported", [] { return GpuTest(false, false, false); }},
    {"settings_gpu_not_configured", [] { return GpuTest(true, false, false); }},
    {"settings_gpu_running", [] { return GpuTest(true, false, true); }},
    {"settings_gpu_configured", [] { return GpuTest(true, true, false); }},
    {"archive_settings", ArchiveSettingsScene},
    {"archive_settings_name_taken", ArchiveNameTakenScene},
    {"settings_general_folder_in_use", DefaultArchiveFolderInUseScene},
    {"archive_manager", ArchiveManagerScene},
    {"archive_removal", ArchiveRemovalScene},
    {"account_link", AccountLinkScene},
};

}  // namespace
