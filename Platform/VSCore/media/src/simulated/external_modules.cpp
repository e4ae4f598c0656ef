/*
 * Keeps the last settings given to Setup and a list of the calls made, with state_ guarding both
 * apart from the long-held lock_.
 */
#include "platform/vscore/media/simulated/external_modules.h"

namespace ext_modules {

void ExternalModulesManager::SetDefaultSettings(Json::Value& document) {
  Json::Value section(Json::objectValue);
  section["enabled"] = true;
  section["path"] = "";
  document["externalModules"] = section;
}

void ExternalModulesManager::Lock() {
  // Taken before state_, so that a thread waiting here does not block Calls or Settings.
  lock_.lock();
  std::lock_guard<std::mutex> guard(state_);
  locked_ = true;
  calls_.push_back("Lock");
}

void ExternalModulesManager::Unlock() {
  {
    std::lock_guard<std::mutex> guard(state_);
    // Cleared before lock_ is released; otherwise it could overwrite the true set by the next
    // holder.
    locked_ = false;
    calls_.push_back("Unlock");
  }
  lock_.unlock();
}

void ExternalModulesManager::Setup(const Json::Value& document) {
  std::lock_guard<std::mutex> guard(state_);
  calls_.push_back(locked_ ? "Setup" : "Setup (unlocked)");
  // A document that is not an object, or lacks the section, leaves null settings.
  settings_ = document.isObject() ? document["externalModules"] : Json::Value();
}

std::vector<std::string> ExternalModulesManager::Calls() const {
  std::lock_guard<std::mutex> guard(state_);
  return calls_;
}

Json::Value ExternalModulesManager::Settings() const {
  std::lock_guard<std::mutex> guard(state_);
  return settings_;
}

void ExternalModulesManager::ClearCalls() {
  std::lock_guard<std::mutex> guard(state_);
  calls_.clear();
}

}  // namespace ext_modules
