// What the process shares beside its cores: the setting of whether a core
// records, the discovery and external-modules managers, and the process-wide
// core.
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "platform/vscore/media/main_app.h"
#include "platform/vscore/utils/strings.h"

// Recording is on unless the variable turns it off: unset, empty or any other text gives true,
// while "0", "off" and "OFF" give false.
bool CMainApp::RecordsByDefault() {
  const char* value = std::getenv("TROVIX_CORE_RECORDING");
  if (!value) return true;
  const std::string text = utils::ToLower(value);
  return text != "0" && text != "off";
}

// The static holds only a weak pointer, so the manager lives as long as some caller keeps it; the
// next call after that makes a new one. The mutex keeps two callers from each making their own.
std::shared_ptr<discovery::DiscoveryManager> CMainApp::GetDiscoveryManager() {
  static std::mutex mutex;
  static std::weak_ptr<discovery::DiscoveryManager> current;
  std::lock_guard<std::mutex> lock(mutex);
  auto manager = current.lock();
  if (!manager) {
    manager = std::make_shared<discovery::DiscoveryManager>();
    current = manager;
  }
  return manager;
}

std::shared_ptr<ext_modules::ExternalModulesManager> CMainApp::GetExternalModulesManager() {
  static const auto manager = std::make_shared<ext_modules::ExternalModulesManager>();
  return manager;
}

namespace VideoServer {

namespace {
std::mutex& CoreMutex() {
  static std::mutex mutex;
  return mutex;
}
std::shared_ptr<CMainApp>& Core() {
  static std::shared_ptr<CMainApp> core;
  return core;
}
}  // namespace

void SetMainApp(std::shared_ptr<CMainApp> core) {
  // Declared before the locked block and so destroyed after it: a core whose destruction calls
  // MainApp or ReleaseMainApp would otherwise wait for a mutex its own thread holds.
  std::shared_ptr<CMainApp> previous;
  {
    std::lock_guard<std::mutex> lock(CoreMutex());
    previous = std::move(Core());
    Core() = std::move(core);
  }
  // The previous core is released outside the lock.
}

std::shared_ptr<CMainApp> MainApp() {
  std::lock_guard<std::mutex> lock(CoreMutex());
  return Core();
}

void ReleaseMainApp(const CMainApp* core) {
  std::shared_ptr<CMainApp> released;
  {
    std::lock_guard<std::mutex> lock(CoreMutex());
    // The comparison keeps an older core from removing the one that replaced it.
    if (Core().get() == core) released = std::move(Core());
  }
}

}  // namespace VideoServer
