/*
 * Registers the core's Lua functions and uploads the configuration document to the cloud from a
 * task of its own. Start copies what the upload needs into the private object and then launches
 * PushLoop, which tries until an attempt succeeds, the document turns out to be null or the stop
 * flag is seen. The destructor sets that flag under the mutex, wakes the retry wait and waits for
 * the task, because the task works on the private object through a raw pointer.
 */
#include "video_server_lite/headless_services.h"

#include <json/writer.h>

#include "korvane_rest/client.h"
#include "korvane_rest/clock.h"
#include "platform/lua/system_funcs.h"
#include "platform/vscore/utils/mutex.h"
#include "platform/vscore/utils/task_pool.h"
#include "platform/vscore/utils/url.h"
#include "ulxlog/log.h"
#include "utils/http_client.h"

namespace video_server_lite {

void RegisterSystemLuaFunctions() { vs_lua::RegisterSystemLuaFuncs(); }

class CloudConfiguration::Private {
 public:
  explicit Private(std::int64_t retryIntervalMs) : retryIntervalMs(retryIntervalMs) {}

  // The task's body: one successful upload, or attempts until the stop.
  void PushLoop();
  // False when the stop flag was set.
  bool WaitBeforeRetry();

  std::shared_ptr<utils::AsyncTaskResult> task;
  utils::Mutex mutex;
  utils::ConditionVariable wakeUp;
  bool stop = false;  // guarded by mutex
  // Start fills the fields from here to configuration before it launches the task, and PushLoop
  // only reads them, so they need no lock.
  std::int64_t uin = 0;
  std::string password;
  std::string apiUrl;
  std::string proxyUrl;                              // empty: direct
  std::shared_ptr<const Json::Value> configuration;  // never null once started
  const std::int64_t retryIntervalMs;
};

void CloudConfiguration::Private::PushLoop() {
  // Every attempt starts over, so each one is logged and reads the proxy.
  do {
    ULX_DEBUG(vslite) << "Sending configuration to the Cloud...";
    // Start turns a null pointer into a null value, which ends the task here without a retry: the
    // document is the same on every attempt.
    if (configuration->isNull()) {
      ULX_ERROR(vslite) << "Couldn't push configutaion to the Cloud: config is empty!";
      return;
    }
    {
      // Held for the check only, so the destructor can set the flag while an upload runs;
      // WaitBeforeRetry then sees it if that upload fails.
      utils::ScopedLock<utils::Mutex> lock(mutex);
      if (stop) return;
    }
    utils::HttpProxyInfo proxyInfo;
    const utils::HttpProxyInfo* proxy = nullptr;
    if (!proxyUrl.empty()) {
      // A proxy URL that does not parse leaves proxy null, so the attempt is still made, without a
      // proxy.
      if (utils::ParseHttpProxyUrl(proxyUrl, proxyInfo)) {
        proxy = &proxyInfo;
      } else {
        ULX_WARN(vslite) << "Warning: failed to parse HTTP proxy URL: " << utils::PrepareUrlForLogging(proxyUrl);
      }
    }
    try {
      const korvane_rest::version3::Client client(proxy, apiUrl, utils::kConnectionModeAny);
      client.PutConfiguration(uin, password, Json::FastWriter().write(*configuration), "json");
      ULX_DEBUG(vslite) << "Sending configuration to the Cloud... OK";
      return;
    } catch (const std::exception& e) {
      ULX_WARN(vslite) << "Sending configuration to the Cloud... FAILED: " << e.what();
    }
  } while (WaitBeforeRetry());
}

bool CloudConfiguration::Private::WaitBeforeRetry() {
  utils::ScopedLock<utils::Mutex> lock(mutex);
  // The default 900000 ms puts 15 minutes between a failed attempt and the next.
  korvane_rest::GetClock().WaitFor(mutex, wakeUp, retryIntervalMs, [this] { return stop; });
  return !stop;
}

CloudConfiguration::CloudConfiguration(std::int64_t retryIntervalMs) : d_(std::make_unique<Private>(retryIntervalMs)) {}

CloudConfiguration::~CloudConfiguration() {
  if (!d_->task) return;
  {
    // The lock must be released before the wait below: the task needs the same mutex to read the
    // flag, and holding it here would block both.
    utils::ScopedLock<utils::Mutex> lock(d_->mutex);
    d_->stop = true;
    d_->wakeUp.NotifyAll();
  }
  d_->task->Wait();
}

void CloudConfiguration::Start(const Json::Value& configuration, const Settings& settings) {
  Start(std::make_shared<const Json::Value>(configuration), settings);
}

void CloudConfiguration::Start(std::shared_ptr<const Json::Value> configuration, const Settings& settings) {
  if (!configuration) configuration = std::make_shared<const Json::Value>();
  if (!settings.system.cloudConfig || settings.account.uin <= 0) {
    ULX_INFO(vslite) << "Cloud configuration is disabled: uin=" << settings.account.uin;
    return;
  }
  d_->uin = settings.account.uin;
  d_->password = settings.account.password;
  d_->apiUrl = settings.network.korvaneApiUrl;
  if (settings.network.useHttpProxy) d_->proxyUrl = settings.network.httpProxyUrl;
  d_->configuration = std::move(configuration);
  // The task captures the private object, not this; the destructor's wait keeps it alive until
  // PushLoop returns.
  Private* d = d_.get();
  d_->task = utils::InvokeAsyncTask([d] { d->PushLoop(); });
}

std::shared_ptr<utils::AsyncTaskResult> CloudConfiguration::Task() const { return d_->task; }

}  // namespace video_server_lite
