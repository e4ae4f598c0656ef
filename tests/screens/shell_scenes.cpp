// The shell's windows: the start-up's warning box, the main window with the
// server stopped and running, and the update check's version dialog in each
// of its states, driven directly.
#include <QMessageBox>

#include <json/value.h>
#include <json/writer.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "env_guard.h"
#include "fake_service_scripts.h"
#include "refused_port.h"
#include "screens.h"
#include "shell/RosterWindow.h"
#include "shell/StartUp.h"
#include "shell/VersionInfoDialog.h"
#include "test_paths.h"
#include "utils/file_security.h"

namespace {

// What a main window scene runs in, for as long as the window lives: a
// temporary HOME with the configuration, fake service scripts that say
// whether the service runs, the cloud state the server would publish and a
// cloud API that refuses the update check.
class MainWindowScene : public QObject {
 public:
  MainWindowScene(Json::Value config, bool running, bool online) : homeGuard_("HOME", home_.Path()) {
    std::filesystem::create_directory(home_.File(".KorvaneServer"));
    config["network"]["korvaneApiUrl"] = cloud_.Url();
    const std::string path = home_.File(".KorvaneServer/videoserverd.config");
    std::ofstream(path) << Json::StyledWriter().write(config);
    ::chmod(path.c_str(), 0600);
    scripts_.Plan("serverctl.sh", "status", running ? 0 : 3);
    ServerWatchOptions options;
    options.stateFileName = "trovix-screens-" + std::to_string(::getpid());
    SetServerWatchOptionsForTesting(options);
    if (online && state_.Open(options.stateFileName, utils::kServerStateMaxPayload)) state_.Write("online", 6);
  }

 private:
  test_support::TempDir home_;
  test_support::EnvGuard homeGuard_;
  test_support::RefusedPort cloud_;
  test_support::FakeServiceScripts scripts_;
  utils::SharedStateFile state_;
};

std::unique_ptr<QWidget> MainWindow(const Json::Value& config, bool running, bool online) {
  auto* scene = new MainWindowScene(config, running, online);
  auto window = std::make_unique<RosterWindow>(CommandLineSettings());
  scene->setParent(window.get());  // goes after the window's own parts
  return window;
}

Json::Value LinkedAccount() {
  Json::Value config;
  config["account"]["uin"] = 1042;
  config["account"]["email"] = "owner@example.org";
  config["account"]["serverName"] = "Front door";
  return config;
}

std::unique_ptr<QWidget> Checking() {
  auto dialog = std::make_unique<VersionInfoDialog>();
  dialog->InitiateVersionChecking();
  return dialog;
}

std::unique_ptr<QWidget> Checked(unsigned major_, unsigned minor_, unsigned bugfix) {
  auto dialog = std::make_unique<VersionInfoDialog>();
  dialog->InitiateVersionChecking();
  dialog->CheckVersion(major_, minor_, bugfix);
  return dialog;
}

const screens::Scene kScenes[] = {
    {"config_rights_warning", [] { return std::unique_ptr<QWidget>(MakeConfigRightsWarning()); }},
    {"main-window-stopped", [] { return MainWindow(Json::Value(), false, false); }},
    {"main-window-started", [] { return MainWindow(LinkedAccount(), true, true); }},
    {"version_info_checking", Checking},
    {"version_info_up_to_date", [] { return Checked(3, 12, 0); }},
    {"version_info_new_version", [] { return Checked(3, 13, 2); }},
    {"version_info_no_information", [] { return Checked(0, 0, 0); }},
};

}  // namespace
