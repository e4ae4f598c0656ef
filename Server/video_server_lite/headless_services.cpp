#include "video_server_lite/headless_services.h"

#include <condition_variable>
#include <mutex>

#include "platform/lua/system_funcs.h"
#include "platform/vscore/task_pool.h"
#include "ulxlog/log.h"

namespace video_server_lite {

void RegisterSystemLuaFunctions() { vs_lua::RegisterSystemLuaFuncs(); }

class CloudConfiguration::Private {
 public:
  // The task's body: for now it only waits until the object goes.
  void PushLoop() {
    std::unique_lock<std::mutex> lock(mutex);
    wakeUp.wait(lock, [this] { return stop; });
  }

  std::shared_ptr<utils::AsyncTaskResult> task;
  std::mutex mutex;
  std::condition_variable wakeUp;
  bool stop = false;  // guarded by mutex
  std::int64_t uin = 0;
  std::string password;
  std::string apiUrl;
  std::string proxyUrl;  // empty: direct
  Json::Value configuration;
};

CloudConfiguration::CloudConfiguration() : d_(std::make_unique<Private>()) {}

CloudConfiguration::~CloudConfiguration() {
  if (!d_->task) return;
  {
    std::lock_guard<std::mutex> lock(d_->mutex);
    d_->stop = true;
  }
  d_->wakeUp.notify_all();
  d_->task->Wait();
}

void CloudConfiguration::Start(const Json::Value& configuration, const Settings& settings) {
  if (!settings.system.cloudConfig || settings.account.uin <= 0) {
    ULX_INFO(vslite) << "Cloud configuration is disabled: uin=" << settings.account.uin;
    return;
  }
  d_->uin = settings.account.uin;
  d_->password = settings.account.password;
  d_->apiUrl = settings.network.korvaneApiUrl;
  if (settings.network.useHttpProxy) d_->proxyUrl = settings.network.httpProxyUrl;
  d_->configuration = configuration;
  Private* d = d_.get();
  d_->task = utils::InvokeAsyncTask([d] { d->PushLoop(); });
}

std::shared_ptr<utils::AsyncTaskResult> CloudConfiguration::Task() const { return d_->task; }

}  // namespace video_server_lite
