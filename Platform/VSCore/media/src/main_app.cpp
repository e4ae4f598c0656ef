#include "platform/vscore/main_app.h"

#include <sstream>
#include <utility>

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
