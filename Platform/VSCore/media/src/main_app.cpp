#include "platform/vscore/main_app.h"

#include <sstream>
#include <utility>

#include "platform/vscore/strings.h"

CMainApp::CMainApp(const Params& params) : params_(params) {}

CMainApp::~CMainApp() = default;

bool CMainApp::Record(const std::string& operation, const std::string& arguments) {
  // The caller holds mutex_.
  bool result = true;
  auto scripted = scripted_.find(operation);
  if (scripted != scripted_.end() && !scripted->second.empty()) {
    result = scripted->second.front();
    scripted->second.pop_front();
  }
  calls_.push_back({operation, arguments, result});
  return result;
}

bool CMainApp::SchedulerAddTask(const utils::StreamId& stream, utils::DayInterval* task) {
  std::ostringstream arguments;
  arguments << "stream=" << stream;
  if (task) {
    arguments << " day=" << task->dayOfWeek << " begin=" << task->begin << " end=" << task->end
              << " action=" << task->action;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  const bool result = Record("SchedulerAddTask", arguments.str());
  if (!task) return false;
  schedulerTasks_.push_back({stream, *task, result});
  return result;
}

void CMainApp::Discovery(std::vector<discovery::BasicDevice>& devices) {
  devices.clear();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!Record("Discovery", std::string())) return;
  }
  devices = GetDiscoveryManager()->Discover();
}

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

namespace {

bool ReadPositiveInt(const Json::Value& object, const char* key, int& target) {
  if (!object.isMember(key)) return true;
  const Json::Value& value = object[key];
  if (!value.isInt() || value.asInt() <= 0) return false;
  target = value.asInt();
  return true;
}

}  // namespace

bool CMainApp::ParseOsdModelSettings(const Json::Value& json, vs_osd::cfg::OsdModelSettings& osd) {
  if (!json.isObject()) return false;
  vs_osd::cfg::OsdModelSettings read;
  if (json.isMember("texts")) {
    const Json::Value& texts = json["texts"];
    if (!texts.isObject()) return false;
    for (const std::string& name : texts.getMemberNames()) {
      if (!texts[name].isString()) return false;
      read.texts[name] = texts[name].asString();
    }
  }
  if (!ReadPositiveInt(json, "fontSize", read.fontSize) ||
      !ReadPositiveInt(json, "refreshIntervalMs", read.refreshIntervalMs) ||
      !ReadPositiveInt(json, "frameRate", read.frameRate)) {
    return false;
  }
  osd = std::move(read);
  return true;
}

void CMainApp::FillHwAccelLimits(const HwAccelLimits& limits, Json::Value& json) {
  Json::Value result(Json::objectValue);
  for (const auto& kind : limits) {
    Json::Value codecs(Json::objectValue);
    for (const auto& codec : kind.second) codecs[codec.first] = codec.second;
    result[std::to_string(kind.first)] = std::move(codecs);
  }
  json.swap(result);
}

bool CMainApp::ExtractHwAccelLimits(const Json::Value& json, HwAccelLimits& limits) {
  if (!json.isObject()) return false;
  HwAccelLimits read;
  for (const std::string& kindText : json.getMemberNames()) {
    int kind = 0;
    const Json::Value& codecs = json[kindText];
    if (!utils::StringToInt(kindText, &kind) || !codecs.isObject()) return false;
    auto& target = read[kind];
    for (const std::string& codec : codecs.getMemberNames()) {
      if (!codecs[codec].isInt()) return false;
      target[codec] = codecs[codec].asInt();
    }
  }
  limits.swap(read);
  return true;
}

std::shared_ptr<ext_modules::ExternalModulesManager> CMainApp::GetExternalModulesManager() {
  static const auto manager = std::make_shared<ext_modules::ExternalModulesManager>();
  return manager;
}

void CMainApp::ScriptResults(const std::string& operation, std::vector<bool> results) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto& queue = scripted_[operation];
  queue.assign(results.begin(), results.end());
}

std::vector<CMainApp::Call> CMainApp::Calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

std::vector<CMainApp::SchedulerTask> CMainApp::SchedulerTasks() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return schedulerTasks_;
}

void CMainApp::ClearCalls() {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.clear();
  schedulerTasks_.clear();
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

}  // namespace VideoServer
