// The run mode: the server as a headless process until a stop signal, and
// the operations it is made of.
#pragma once

#include <memory>
#include <string>

#include "platform/vscore/media/main_app.h"
#include "video_server_lite/active_config.h"
#include "video_server_lite/application.h"
#include "video_server_lite/settings.h"

namespace local_view {
class Service;
}  // namespace local_view

namespace pemu {
class Service;
}  // namespace pemu

namespace utils {
class JsonPersistentStorage;
namespace mbus {
class MsgBus;
}  // namespace mbus
}  // namespace utils

namespace video_server_lite {

// Loads the configuration, blocks the stop signals, creates the message bus
// and the pemu service (which may complete the settings), lets the first-boot
// personalization decide whether the server may start, starts the
// application "service" and waits for signals: SIGHUP reloads the logging
// settings and the local view's password, any other stop signal stops the
// server (status 0). Exceptions of
// the loader, the pemu pass, the personalization and the start leave it.
int RunServer(const CommandLineOptions& options);

// The server's data directory, where it keeps what it remembers (its
// archives' identities), one a server can always write: the configuration's
// "system"/"cwd" when set, else the service's state directory (the first of
// $STATE_DIRECTORY, which systemd sets for a unit with StateDirectory=, as
// the packaged one), else the user's data directory ~/.KorvaneServer of
// $HOME; never the directory the server happened to start in. Empty only
// when no home directory is known either.
std::string ServerDataDirectory(const std::string& cwd);

// The Lua functions of the program (attach commands, device information,
// shared storage values) for every Lua module.
void RegisterCommonLuaFunctions(const std::weak_ptr<utils::JsonPersistentStorage>& storage);
// Those and the core's own.
void RegisterLuaFunctions(const std::weak_ptr<utils::JsonPersistentStorage>& storage);

// The process's pemu service on the bus, from the "pemu" configuration; a
// configured endpoint completes the settings (pemu_autoconf.h). Failures are
// thrown; no service remains then.
std::shared_ptr<pemu::Service> CreatePemuService(const std::shared_ptr<utils::mbus::MsgBus>& bus, Settings& settings);
// The application of the run mode (mode "service"), which creates the
// process-wide core; it remembers the configuration file it comes from. The
// settings move into it: the run keeps no second copy of the configuration.
std::unique_ptr<Application> CreateServiceApplication(const std::string& configPath, Settings settings,
                                                      std::shared_ptr<ActiveConfig> activeConfig,
                                                      const CMainApp::Params& params);
// True when the signal stops the server; SIGHUP reloads the logging settings
// and then the local view's password (of the service, when one runs), and
// answers false.
bool HandleStopSignal(Application& application, int signal, local_view::Service* localView = nullptr);
// Re-reads the logging part of system.pathToRwConfig (else of the
// application's configuration file) and applies it, logging what it took.
// The configuration file (and that one) must hold nothing the start would
// refuse: otherwise, as for any failure, an ERROR names it, the running
// settings stay and the answer is false. Each file is read once; `checked`,
// when given, gets the configuration file's document as it was read and
// checked.
bool ReloadLoggingSettings(Application& application, Json::Value* checked = nullptr);
// Takes the local view's password (hash) from the configuration file's
// document that ReloadLoggingSettings checked; when it changed, the running
// service takes it and every session ends, its streams closed with
// "password changed". A failure is logged and the old password stays.
// Nothing without a service.
void ReloadLocalViewPassword(Application& application, local_view::Service* service, const Json::Value& document);
// Takes the settings and loads the configuration (with the active
// configuration of the path) over them anew, and hands the core a new pemu
// service made from them.
void ApplyServerConfig(Application& application, const std::string& activeConfigPath, const Settings& settings);

}  // namespace video_server_lite
