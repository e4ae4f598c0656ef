// The media core's manager of external modules (plug-ins the core loads from
// a folder). Simulated: the manager keeps the settings it is given and records
// what it was asked, in order; it loads nothing.
#pragma once

#include <json/value.h>

#include <mutex>
#include <string>
#include <vector>

namespace ext_modules {

class ExternalModulesManager {
 public:
  ExternalModulesManager() = default;
  ExternalModulesManager(const ExternalModulesManager&) = delete;
  ExternalModulesManager& operator=(const ExternalModulesManager&) = delete;

  // Writes the default section into the configuration document:
  // "externalModules" = {"enabled": true, "path": ""}.
  static void SetDefaultSettings(Json::Value& document);

  // Callers hold the manager locked around Setup (std::lock_guard works).
  void Lock();
  void Unlock();
  void lock() { Lock(); }
  void unlock() { Unlock(); }

  // Takes the modules' settings, the "externalModules" section of the whole
  // configuration document.
  void Setup(const Json::Value& document);

  // --- simulation ---
  // "Lock", "Setup" and "Unlock", in the order they came; a Setup made
  // without the lock is recorded as "Setup (unlocked)".
  std::vector<std::string> Calls() const;
  // The section the last Setup took (null before one).
  Json::Value Settings() const;
  void ClearCalls();

 private:
  std::mutex lock_;  // the callers' lock
  mutable std::mutex state_;
  bool locked_ = false;
  std::vector<std::string> calls_;
  Json::Value settings_;
};

}  // namespace ext_modules
