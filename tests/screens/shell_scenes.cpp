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
#include "platform/vscore/media/simulated/webcam_grabber.h"
#include "refused_port.h"
#include "screens.h"
#include "shell/widgets/RosterWindow.h"
#include "shell/widgets/StartUp.h"
#include "shell/widgets/TrayAndStatusBarController.h"
#include "shell/widgets/VersionInfoDialog.h"
#include "test_paths.h"
#include "utils/file_security.h"

namespace {

// What a main window scene runs in, for as long as the window lives: a
// temporary HOME with the configuration, fake service scripts that say
// whether the service runs, the cloud state the server would publish and a
// cloud API that refuses the update check; one webcam is plugged in.
class MainWindowScene : public QObject {
 public:
  MainWindowScene(Json::Value config, bool running, bool online) : homeGuard_("HOME", home_.Path()) {
    webcam_grabber::testing::SetWebcams({{"Desk camera", "usb-desk", "0", {{1280, 720}, {640, 480}}}});
    std::filesystem::create_directory(home_.File(".KorvaneServer"));
    // The desktop reads the API address only beside its own section.
    config["network"]["korvaneApiUrl"] = cloud_.Url();
    config["gui"]["desktop"]["language"] = "en";
    const std::string path = home_.File(".KorvaneServer/videoserverd.config");
    std::ofstream(path) << Json::StyledWriter().write(config);
    ::chmod(path.c_str(), 0600);
    scripts_.Plan("serverctl.sh", "status", running ? 0 : 3);
    options_.stateFileName = "trovix-screens-" + std::to_string(::getpid());
    if (online && state_.Open(options_.stateFileName, utils::kServerStateMaxPayload)) state_.Write("online", 6);
  }
  ~MainWindowScene() override { webcam_grabber::testing::Reset(); }

  const trovix::ServerWatchOptions& Options() const { return options_; }

 private:
  test_support::TempDir home_;
  test_support::EnvGuard homeGuard_;
  test_support::RefusedPort cloud_;
  test_support::FakeServiceScripts scripts_;
  utils::SharedStateFile state_;
  trovix::ServerWatchOptions options_;
};

std::unique_ptr<QWidget> MainWindow(const Json::Value& config, bool running, bool online) {
  auto* scene = new MainWindowScene(config, running, online);
  auto window = std::make_unique<trovix::RosterWindow>(trovix::CommandLineSettings(), scene->Options());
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

Json::Value Camera(int id, const char* name, const char* url, bool use = true) {
  Json::Value camera;
  camera["id"] = id;
  camera["name"] = name;
  camera["urlHigh"] = url;
  camera["useCamera"] = use;
  return camera;
}

Json::Value Channels(std::initializer_list<std::pair<int, const char*>> channels) {
  Json::Value list(Json::arrayValue);
  for (const auto& [id, channel] : channels) {
    Json::Value entry(Json::arrayValue);
    entry.append(id);
    entry.append(channel);
    list.append(entry);
  }
  return list;
}

// Webcams (one plugged in, one not), IP cameras (one not in use) and an NVR
// with three channels in use and one disabled.
Json::Value Devices() {
  Json::Value config = LinkedAccount();
  Json::Value& cameras = config["cameras"];
  cameras.append(Camera(1, "Front door", "rtsp://192.0.2.10/main"));
  cameras.append(Camera(2, "Backyard", "rtsp://192.0.2.11/main", false));
  cameras.append(Camera(3, "Garage", "rtsp://192.0.2.12/main"));
  cameras.append(Camera(10, "Entrance", "rtsp://192.0.2.20/ch1"));
  cameras.append(Camera(11, "Loading bay", "rtsp://192.0.2.20/ch2"));
  cameras.append(Camera(12, "Stairs", "rtsp://192.0.2.20/ch3"));
  cameras.append(Camera(13, "Roof", "rtsp://192.0.2.20/ch4", false));
  cameras.append(Camera(20, "Desk camera", "webcam://?id=usb-desk&width=1280&height=720"));
  cameras.append(Camera(21, "Laptop camera", "webcam://?id=usb-laptop&width=640&height=480"));
  Json::Value dvr;
  dvr["id"] = 1;
  dvr["name"] = "Warehouse NVR";
  dvr["ip"] = "192.0.2.20";
  dvr["gui"]["channels"] = 3;  // the channels in use
  dvr["streams"] = Channels({{10, "1"}, {11, "2"}, {12, "3"}});
  dvr["disabledStreams"] = Channels({{13, "4"}});
  config["dvrs"].append(dvr);
  return config;
}

// The main window at its first-start size, running, after the server
// stopped unexpectedly: the notice beside the state in the status bar.
std::unique_ptr<QWidget> UnexpectedStop(trovix::UnexpectedStopNotice_t notice) {
  auto window = MainWindow(LinkedAccount(), true, true);
  static_cast<trovix::RosterWindow*>(window.get())->GetTrayController()->ShowUnexpectedStop(notice);
  return window;
}

std::unique_ptr<QWidget> Checking() {
  auto dialog = std::make_unique<trovix::VersionInfoDialog>();
  dialog->InitiateVersionChecking();
  return dialog;
}

std::unique_ptr<QWidget> Checked(unsigned major_, unsigned minor_, unsigned bugfix) {
  auto dialog = std::make_unique<trovix::VersionInfoDialog>();
  dialog->InitiateVersionChecking();
  dialog->CheckVersion(major_, minor_, bugfix);
  return dialog;
}

const screens::Scene kScenes[] = {
    {"config_rights_warning", [] { return std::unique_ptr<QWidget>(trovix::MakeConfigRightsWarning()); }},
    {"startup_save_failed",
     [] {
       return std::unique_ptr<QWidget>(
           trovix::MakeSaveFailedWarning(QStringLiteral("/home/owner/.KorvaneServer/videoserverd.config"), true));
     }},
    {"main-window-stopped", [] { return MainWindow(Json::Value(), false, false); }},
    {"main-window-started", [] { return MainWindow(LinkedAccount(), true, true); }},
    {"main-window-devices", [] { return MainWindow(Devices(), false, false); }},
    {"main-window-restarted", [] { return UnexpectedStop(trovix::kRestartedAfterStop); }},
    {"main-window-not-restarted", [] { return UnexpectedStop(trovix::kNotRestarted); }},
    {"version_info_checking", Checking},
    {"version_info_up_to_date", [] { return Checked(3, 12, 0); }},
    {"version_info_new_version", [] { return Checked(3, 13, 2); }},
    {"version_info_no_information", [] { return Checked(0, 0, 0); }},
};

}  // namespace
