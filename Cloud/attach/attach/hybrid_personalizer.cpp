/*
 * Links a server to a cloud account by running attach tasks and QR snapshot polling side by side
 * and reacting to what they report. Background tasks never touch the personalizer's state: they
 * push events into one shared queue, and the thread inside Run takes them out, decides the next
 * step and tells the processor. Run first checks a stored account, then makes a single attempt or
 * enters a loop that mixes hardware-identity attempts with QR codes. Factories must be set before
 * Run, which fills in defaults for empty ones. Closing the queue is how a cancel or stop signal
 * reaches the waiting thread.
 */
#include "attach/hybrid_personalizer.h"

#include <optional>
#include <stdexcept>
#include <variant>

#include "attach/http_tasks.h"
#include "attach/lua_processor.h"
#include "attach/pemu_processor.h"
#include "korvane_rest/clock.h"
#include "platform/vscore/utils/clock.h"
#include "platform/vscore/utils/signals.h"
#include "platform/vscore/utils/threadsafe_queue.h"
#include "platform/vscore/utils/url.h"
#include "ulxlog/log.h"

namespace vs_attach_utils {
namespace {

using korvane_rest::attach::Account;
using korvane_rest::attach::ServerSettings;
using korvane_rest::attach::Settings;

constexpr std::size_t kQueueCapacity = 1024;
constexpr int kSignalPollMs = 1000;
constexpr std::size_t kMaxSnapshotSize = 2097152;
// For this long after polling restarts, the code that was handled last is ignored if the camera
// still shows it.
constexpr int kQuietPeriodMs = 5000;
constexpr int kTokenTimeoutMs = 32000;
// Counts abandoned attach tasks still held by the collector; at this number no further
// hardware-identity attempt is started.
constexpr std::size_t kCollectorLimit = 5;

// The queue closed: by a stop signal, Cancel or destruction.
struct EventCanceled {};
// An attach task ended (its result is fetched with Wait); a QR text; canceled.
using Event = std::variant<std::weak_ptr<AttachTask>, std::string, EventCanceled>;
using EventQueue = utils::tsq::ThreadsafeQueue<Event>;

// The state behind the snapshot handler of one QR task. The handler owns it,
// and it owns the queue, so a call under way when its task goes still works
// on live state.
class QrCodeHandler {
 public:
  // The quiet period starts at construction, so each new QR task gets a fresh one. An empty
  // lastText switches the suppression off.
  QrCodeHandler(QrDecoder decoder, std::shared_ptr<EventQueue> events, std::string lastText)
      : decoder_(std::move(decoder)),
        events_(std::move(events)),
        lastText_(std::move(lastText)),
        deadline_(korvane_rest::GetClock().NowMs() + kQuietPeriodMs) {}

  // On the QR task's thread: the code the snapshot shows, queued unless it is
  // the last one and the quiet period still runs.
  bool HandleQrData(const QrData& snapshot) {
    const std::string text = decoder_(snapshot);
    if (text.empty()) {
      ULX_ERROR(attach) << "HandleQrData: failed to parse qr code";
      return false;
    }
    // Suppose the last text is "A" and the handler was made at 10000, so the deadline is 15000. At
    // 12000, left is 3000: "A" is dropped and polling goes on, while "B" is queued at once. At
    // 15000, left is 0 and "A" is queued too. Once quietPeriod_ reaches 0 the whole check is
    // skipped for the rest of this handler's life.
    if (!lastText_.empty() && quietPeriod_ > 0) {
      const std::int32_t left = static_cast<std::int32_t>(deadline_ - korvane_rest::GetClock().NowMs());
      quietPeriod_ = left < 0 ? 0 : left;
      if (left > 0 && text == lastText_) {
        ULX_DEBUG(attach) << "HandleQrData: qrcode is not changed and not expired";
        return false;
      }
    }
    events_->Push(Event(text));
    // True ends the polling, so the personalizer has to start a new QR task to see another code.
    return true;
  }

 private:
  const QrDecoder decoder_;
  const std::shared_ptr<EventQueue> events_;
  const std::string lastText_;
  const std::int64_t deadline_;
  int quietPeriod_ = kQuietPeriodMs;
};

// Replaces the setting when the configuration holds a non-empty text.
void ReadText(const Json::Value& config, const char* key, std::string& setting) {
  // On a const value, operator[] yields null for a missing key, which fails isString and leaves
  // the setting as it was.
  const Json::Value& value = config[key];
  if (value.isString() && !value.asString().empty()) setting = value.asString();
}

}  // namespace

void QrOptions::Read(const Json::Value& qrcode) {
  downscale = qrcode.get("downscale", downscale).asInt();
  autoBinarization = qrcode.get("autoBinarization", autoBinarization).asBool();
}

class HybridPersonalizer::Private {
 public:
  struct QrConfig {
    std::string snapshotUrl;
    std::size_t maxSnapshotSize = kMaxSnapshotSize;
    QrOptions options;
  };

  // The tasks get copies of the settings, and the queue is shared so that callbacks can outlive
  // this object.
  Private(const Settings& settings, const ServerSettings& server, const Json::Value& config,
          std::shared_ptr<TaskCollector> collector, bool watchStopSignals, const utils::PropertyMap& services)
      : watchStopSignals(watchStopSignals),
        settings(settings),
        serverSettings(server),
        events(std::make_shared<EventQueue>(kQueueCapacity)),
        config(config),
        collector(std::move(collector)),
        services(services) {
    // The check needs this-> because the parameter of the same name has just been moved from. The
    // QR loop uses the collector without testing it, so an empty one is refused here.
    if (!this->collector) throw std::invalid_argument("HybridPersonalizer: no task collector");
  }

  int Run();
  int WaitQrCodeOrAttachByMac();
  std::shared_ptr<QrTask> StartQrParsingImpl(const std::string& lastText);
  void FillQrConfig();
  std::shared_ptr<AttachTask> StartAttachTask(int timeoutMs);
  Event WaitEvent();
  int WaitForAttachFinish(const std::shared_ptr<AttachTask>& task, const std::string& reason);

  void CallOnConnecting(bool byToken);
  void CallOnAttached(const std::optional<Account>& account);
  void CallOnDetached();
  void CallOnServerNotAttached(const std::string& reason);

  bool runCalled = false;
  const bool watchStopSignals;
  // What Personalize returns next to the code: set by CallOnAttached for a new account and by
  // CallOnDetached to an empty one, otherwise absent.
  std::optional<Account> account;
  Settings settings;
  ServerSettings serverSettings;
  AttachTaskFactory attachTaskFactory;
  QrTaskFactory qrTaskFactory;
  QrDecoderFactory qrDecoderFactory;
  ProcessorFactory processorFactory;
  std::shared_ptr<EventQueue> events;
  const Json::Value config;
  // Filled at most once. An empty snapshotUrl in it means that no QR polling takes place.
  std::optional<QrConfig> qrConfig;
  // May be null, so each use tests it first.
  std::unique_ptr<Processor> processor;
  std::shared_ptr<TaskCollector> collector;
  const utils::PropertyMap services;
};

// Works in two phases. A non-zero uin is verified first, and only a refusal by the cloud (code 1)
// leads on to linking anew; success, failure and cancellation all end the run there. The second
// phase is one attempt with "oneShot", otherwise the QR and hardware loop. Exceptions from either
// phase become return codes, while those from the set-up before them reach the caller.
int HybridPersonalizer::Private::Run() {
  if (runCalled) {
    ULX_ERROR(attach) << "Run: second call to Run()";
    return 2;
  }
  runCalled = true;

  if (!attachTaskFactory) {
    attachTaskFactory = [](const Settings& s, const ServerSettings& server, int timeoutMs) {
      return new HttpAttachTask(s, server, timeoutMs);
    };
  }
  if (!qrTaskFactory) qrTaskFactory = CreateDefaultQrTask;
  // This default yields an empty decoder, which StartQrParsingImpl treats as no QR support;
  // reading codes needs a factory set through SetQrDecoderFactory.
  if (!qrDecoderFactory) qrDecoderFactory = [](const QrOptions&) { return QrDecoder(); };
  if (!processorFactory) processorFactory = CreateProcessor;

  // The login field carries the attach token, so a leftover value would turn the account check
  // into a token attempt.
  serverSettings.login.clear();
  serverSettings.name.clear();
  ReadText(config, "iface", settings.iface);
  ReadText(config, "deviceId", settings.hwId);
  ReadText(config, "macAddr", settings.macAddress);
  processor = processorFactory(config["processor"], services);
  if (!processor) {
    // Nobody could interpret a QR code: keep the QR path off.
    FillQrConfig();
    // FillQrConfig returns early once qrConfig exists, so the URL cleared here stays empty when
    // StartQrParsingImpl calls it again.
    qrConfig->snapshotUrl.clear();
  }

  if (serverSettings.uin != 0) {
    try {
      CallOnConnecting(false);
      serverSettings.login.clear();
      const std::shared_ptr<AttachTask> task = StartAttachTask(0);
      const int code = WaitForAttachFinish(task, "uin");
      // Code 1 means that CallOnDetached has already zeroed the uin and password, so the attempts
      // below start without the stored account.
      if (code != 1) return code;
    } catch (const std::exception& e) {
      ULX_ERROR(attach) << "Run: verifying account failed with execption: " << e.what();
      // The uin tells how far the check got. If it is already 0, the refusal was processed and
      // only reporting it threw, so the answer is 1, not linked; otherwise the check itself
      // failed, which is 2.
      return serverSettings.uin != 0 ? 2 : 1;
    }
  }

  try {
    if (!config.get("oneShot", false).asBool()) return WaitQrCodeOrAttachByMac();
    CallOnServerNotAttached("");
    const Json::Value& token = config["token"];
    if (token.isString() && !token.asString().empty()) {
      CallOnConnecting(true);
      serverSettings.login = token.asString();
      // A token attempt is bounded to 32000 ms, whereas the hardware attempt below passes 0 and
      // may go on until it is canceled.
      return WaitForAttachFinish(StartAttachTask(kTokenTimeoutMs), "token");
    }
    CallOnConnecting(false);
    serverSettings.login.clear();
    return WaitForAttachFinish(StartAttachTask(0), "mac");
  } catch (const std::exception& e) {
    ULX_ERROR(attach) << "Run: attaching new account failed with execption: " << e.what();
    return 1;
  }
}

// Takes ownership of the raw pointer from the factory and starts the task. The callback holds the
// task weakly, since a strong pointer stored inside the task would keep it alive forever. It holds
// its own reference to the queue, so it doesn't depend on the personalizer still existing.
std::shared_ptr<AttachTask> HybridPersonalizer::Private::StartAttachTask(int timeoutMs) {
  std::shared_ptr<AttachTask> task(attachTaskFactory(settings, serverSettings, timeoutMs));
  if (!task) throw std::runtime_error("the attach task factory made no task");
  std::weak_ptr<AttachTask> weak = task;
  task->Start([weak, events = events](const Result&) {
    // The event carries the task's identity, not its result; the receiver compares it with the
    // task it is waiting for and then calls Wait.
    if (!weak.expired()) events->Push(Event(weak));
  });
  return task;
}

// Blocks until an event arrives or the queue is closed. Without signal watching a plain Pop is
// enough. With it, the wait is cut into slices of about 1000 ms, because a blocked signal that is
// pending does not wake the queue.
Event HybridPersonalizer::Private::WaitEvent() {
  Event event;
  if (!watchStopSignals) {
    if (events->Pop(&event)) return event;
    return EventCanceled{};
  }
  for (;;) {
    if (events->IsPopClosed()) return EventCanceled{};
    bool stop = false;
    if (!utils::HasStopSignals(&stop, nullptr)) {
      ULX_ERROR(attach) << "HasStopSignal: error get signals";
      // A failed query counts as no stop signal, so the wait goes on and asks again in the next
      // round.
      stop = false;
    }
    if (stop) {
      ULX_INFO(attach) << "WaitEvent: stop signal is pending";
      // Closing the queue makes the stop permanent: later waits end as well, even if the signal is
      // no longer pending.
      events->Close();
      return EventCanceled{};
    }
    const std::int64_t deadline = utils::GetMonotonicTimeInMs() + kSignalPollMs;
    // PopFor may return early without an event, so the remaining time is worked out again: after
    // 400 ms the next call waits about 600 ms. Signals are therefore not checked more often than
    // needed.
    for (std::int64_t left = kSignalPollMs; left > 0; left = deadline - utils::GetMonotonicTimeInMs()) {
      const utils::tsq::PopResult_t popped = events->PopFor(&event, left);
      if (popped == utils::tsq::kPopped) return event;
      // Leaves only the inner loop; the IsPopClosed test at the top of the outer one then ends the
      // wait.
      if (popped == utils::tsq::kClosed) break;
    }
  }
}

// Waits for a single attempt while no QR task runs, so the only event expected is the end of this
// very task. It reports the outcome to the processor and maps it to Run's codes.
int HybridPersonalizer::Private::WaitForAttachFinish(const std::shared_ptr<AttachTask>& task,
                                                     const std::string& reason) {
  const Event event = WaitEvent();
  if (std::holds_alternative<EventCanceled>(event)) {
    ULX_WARN(attach) << "WaitForAttachFinish: canceled";
    return 3;
  }
  const auto* finished = std::get_if<std::weak_ptr<AttachTask>>(&event);
  // An expired pointer locks to null and so never equals the live task; a QR text or a foreign
  // task ends up here as well.
  if (!finished || finished->lock() != task) {
    ULX_ERROR(attach) << "WaitForAttachFinish: internal error";
    CallOnServerNotAttached(reason);
    return 2;
  }
  const Result r = task->Wait();
  if (r.code == 0) {
    CallOnAttached(r.account);
    return 0;
  }
  if (r.code == 1) {
    // Only a refusal of the stored account makes that account invalid. A refused token or hardware
    // attempt had no account to lose.
    if (reason == "uin") {
      CallOnDetached();
    } else {
      CallOnServerNotAttached(reason);
    }
    return 1;
  }
  // This includes the HTTP task's own code 3 for a timeout, which becomes 2 here; a 3 from this
  // method means that the wait itself was canceled.
  ULX_ERROR(attach) << "WaitForAttachFinish: failed to attach: " << r.code;
  CallOnServerNotAttached(reason);
  return 2;
}

// Runs up to one attach attempt and one QR task at a time and handles whichever reports first. A
// finished attempt with an account ends the loop; a QR text replaces the current attempt. A failed
// hardware attempt is not repeated by itself, only after a code that carries set-up data.
int HybridPersonalizer::Private::WaitQrCodeOrAttachByMac() {
  CallOnServerNotAttached("");
  // The empty last text lets the first code through without a quiet period.
  std::shared_ptr<QrTask> qrTask = StartQrParsingImpl("");
  serverSettings.login.clear();
  std::shared_ptr<AttachTask> attachTask = StartAttachTask(0);
  bool tokenAttempt = false;
  for (;;) {
    // With neither task left no event could arrive, and waiting would block until a cancel. This
    // happens, for example, when the hardware attempt fails and no snapshot URL is configured.
    if (!attachTask && !qrTask) return 1;
    const Event event = WaitEvent();
    if (std::holds_alternative<EventCanceled>(event)) {
      ULX_WARN(attach) << "WaitQrCodeOrAttachByMac: canceled";
      return 3;
    }
    if (const auto* finished = std::get_if<std::weak_ptr<AttachTask>>(&event)) {
      const std::shared_ptr<AttachTask> task = finished->lock();
      // A task handed to the collector, or one that has gone: not ours.
      if (!task || task != attachTask) continue;
      // Clearing the member of the pair lets the test at the top of the loop see that no attempt
      // runs; the local pointer keeps the task alive for Wait.
      attachTask.reset();
      const Result r = task->Wait();
      // Success is judged by the account and not by the code, so a result without an account
      // counts as a failed attempt here.
      if (r.account) {
        CallOnAttached(r.account);
        qrTask.reset();
        return 0;
      }
      ULX_ERROR(attach) << "WaitQrCodeOrAttachByMac: attaching failed";
      // QR polling was stopped before the token attempt and has to be restarted. The last text is
      // empty so that the same code can be tried again at once. After a failed hardware attempt,
      // polling is still running and needs nothing.
      if (tokenAttempt) {
        CallOnServerNotAttached("token");
        qrTask = StartQrParsingImpl("");
        tokenAttempt = false;
      }
      continue;
    }
    const std::string& text = std::get<std::string>(event);
    // Destroying the task here could block, as HttpAttachTask joins its thread on destruction. If
    // its end is still reported later, the identity check above drops that event.
    collector->Add(std::move(attachTask));  // cancels it; attachTask is empty now
    qrTask.reset();
    ULX_INFO(attach) << "CallOnQrParsed: parsed code";
    const QrResult result = processor ? processor->HandleQrCode(text) : QrResult{};
    if (!result.accepted) {
      CallOnServerNotAttached("qrcode");
      // Only polling resumes after a rejected code; the hardware attempt that was given up is not
      // replaced.
      qrTask = StartQrParsingImpl("");
    } else if (result.token.empty()) {
      // The code only set something up: watch for a new one, and link by
      // hardware identity again while few abandoned attempts are still
      // being reaped.
      qrTask = StartQrParsingImpl(text);
      // With 4 tasks in the collector a new attempt starts; with 5 only the QR task goes on, and a
      // later code gets here again.
      if (collector->Size() < kCollectorLimit) {
        serverSettings.login.clear();
        attachTask = StartAttachTask(0);
      } else {
        ULX_WARN(attach) << "WaitQrCodeOrAttachByMac: attach tasks limit reached";
      }
    } else {
      CallOnConnecting(true);
      serverSettings.login = result.token;
      // No QR task runs during this attempt, so its time limit also bounds how long the camera
      // goes unwatched. The flag makes a failure report "token" and restart polling.
      attachTask = StartAttachTask(kTokenTimeoutMs);
      tokenAttempt = true;
    }
  }
}

void HybridPersonalizer::Private::FillQrConfig() {
  if (qrConfig) return;
  // Set before the configuration is read, so a missing "qrcode" object leaves an empty URL and the
  // work is not repeated.
  qrConfig = QrConfig();
  const Json::Value& qrcode = config["qrcode"];
  if (!qrcode.isObject()) return;
  qrConfig->snapshotUrl = qrcode["snapshotUrl"].asString();
  // Options of the wrong type don't stop QR polling: the URL is already stored, and options not
  // read keep their defaults.
  try {
    qrConfig->options.Read(qrcode);
  } catch (const std::exception& e) {
    ULX_ERROR(attach) << "FillQrConfig: exception: " << e.what();
  }
}

// Returns null when no URL is set, no decoder is available or the factory makes no task; the loop
// then carries on with the attach attempt alone. Exceptions from the factory pass through to Run,
// which returns 1.
std::shared_ptr<QrTask> HybridPersonalizer::Private::StartQrParsingImpl(const std::string& lastText) {
  FillQrConfig();
  if (qrConfig->snapshotUrl.empty()) return nullptr;
  ULX_INFO(attach) << "CallOnQrWaiting: begin wait";
  if (processor) processor->WaitQrCode();
  QrDecoder decoder = qrDecoderFactory(qrConfig->options);
  if (!decoder) {
    ULX_ERROR(attach) << "StartQrParsingImpl: failed to create qr parser";
    return nullptr;
  }
  // Shared ownership lets each copy of the handler function work on the same state. It must be
  // complete before the factory call, since a QR task polls from its creation and may call it
  // before the factory returns.
  auto handler = std::make_shared<QrCodeHandler>(std::move(decoder), events, lastText);
  const QrTask::Handler snapshotHandler = [handler](const QrData& snapshot) { return handler->HandleQrData(snapshot); };
  return std::shared_ptr<QrTask>(
      qrTaskFactory(QrTask::Params{qrConfig->snapshotUrl, qrConfig->maxSnapshotSize}, snapshotHandler, services));
}

void HybridPersonalizer::Private::CallOnConnecting(bool byToken) {
  ULX_INFO(attach) << "CallOnConnecting: " << (byToken ? "connecting with a token" : "connecting with the account");
  if (processor) processor->OnConnecting(byToken);
}

// No account means that the stored one was confirmed: nothing changes and Personalize returns
// none. Otherwise the new identity is stored for this object before the processor hears of it.
void HybridPersonalizer::Private::CallOnAttached(const std::optional<Account>& obtained) {
  if (!obtained) {
    ULX_INFO(attach) << "CallOnAttached: account is still valid";
    if (processor) processor->AccountStillValid();
    return;
  }
  ULX_INFO(attach) << "CallOnAttached: new account with the uin: " << obtained->uin;
  serverSettings.uin = obtained->uin;
  serverSettings.password = obtained->password;
  account = obtained;
  if (processor) processor->UpdateAccount(AccountToJson(*obtained));
}

void HybridPersonalizer::Private::CallOnDetached() {
  ULX_INFO(attach) << "CallOnDetached: account is invalid";
  // Later attempts must not present the refused account, and Run's exception handler reads the
  // zero uin as a refusal already processed.
  serverSettings.uin = 0;
  serverSettings.password.clear();
  // An empty account, unlike an absent one, tells the caller of Personalize to drop what it has
  // stored.
  account = Account();
  if (processor) processor->UpdateAccount(AccountToJson(*account));
}

void HybridPersonalizer::Private::CallOnServerNotAttached(const std::string& reason) {
  ULX_INFO(attach) << "CallOnServerNotAttached: reason: " << reason;
  if (processor) processor->OnNotAttached(reason);
}

// ---------------------------------------------------------------- public

HybridPersonalizer::HybridPersonalizer(const Settings& settings, const ServerSettings& server,
                                       const Json::Value& configuration, std::shared_ptr<TaskCollector> collector,
                                       bool watchStopSignals, const utils::PropertyMap& services)
    : d_(new Private(settings, server, configuration, std::move(collector), watchStopSignals, services)) {}

// Defined here, where Private is complete, because the unique_ptr has to be able to delete it.
HybridPersonalizer::~HybridPersonalizer() = default;

void HybridPersonalizer::SetAttachTaskFactory(AttachTaskFactory factory) { d_->attachTaskFactory = std::move(factory); }
void HybridPersonalizer::SetQrTaskFactory(QrTaskFactory factory) { d_->qrTaskFactory = std::move(factory); }
void HybridPersonalizer::SetQrDecoderFactory(QrDecoderFactory factory) { d_->qrDecoderFactory = std::move(factory); }
void HybridPersonalizer::SetProcessorFactory(ProcessorFactory factory) { d_->processorFactory = std::move(factory); }

// Touches only the queue, whose pointer is never replaced after construction, so it doesn't race
// with Run over other members. Run notices it at its next wait.
void HybridPersonalizer::Cancel() { d_->events->Close(); }

// A second call returns code 2 together with the account left by the first run.
Result HybridPersonalizer::Personalize() {
  const int code = Run();
  return Result{code, d_->account};
}

int HybridPersonalizer::Run() { return d_->Run(); }

Result HybridPersonalize(const Settings& settings, const ServerSettings& server, const Json::Value& configuration,
                         std::shared_ptr<TaskCollector> collector, const utils::PropertyMap& services) {
  HybridPersonalizer personalizer(settings, server, configuration, std::move(collector), true, services);
  return personalizer.Personalize();
}

// ---------------------------------------------------------------- default factories

std::unique_ptr<Processor> CreateProcessor(const Json::Value& processorConfig, const utils::PropertyMap& services) {
  // Returning null is not fatal: Run goes on without reports and with QR polling off. A missing
  // "type" reads as an empty string and ends at the error log below.
  if (!processorConfig.isObject()) return nullptr;
  try {
    const std::string type = processorConfig["type"].asString();
    if (type == "lua") {
      const std::string path = processorConfig["path"].asString();
      std::unique_ptr<Processor> processor = CreateLuaProcessor(path);
      if (processor) ULX_DEBUG(attach) << "CreateProcessor: use lua proc: " << path;
      return processor;
    }
    if (type == "pemu") {
      std::unique_ptr<Processor> processor = CreatePemuProcessor(processorConfig["url"].asString(), services);
      if (processor) ULX_DEBUG(attach) << "CreateProcessor: use pemu proc.";
      return processor;
    }
    ULX_ERROR(attach) << "CreateProcessor: undef processor type: " << type;
  } catch (const std::exception& e) {
    ULX_ERROR(attach) << "CreateProcessor: exception: " << e.what();
  }
  return nullptr;
}

std::unique_ptr<QrTask> CreateDefaultQrTask(const QrTask::Params& params, const QrTask::Handler& handler,
                                            const utils::PropertyMap& services) {
  utils::Url url;
  if (!url.Parse(params.snapshotUrl, true)) {
    ULX_ERROR(attach) << "CreateDefaultQrTask: failed to parse qr snapshotUrl: "
                      << utils::PrepareUrlForLogging(params.snapshotUrl);
    return nullptr;
  }
  const std::string scheme = url.LowerScheme();
  if (scheme == "http" || scheme == "https") return std::make_unique<HttpQrTask>(params, handler);
  // Compares only the first four characters, so a longer scheme such as "pemux" matches too, while
  // a shorter one such as "ftp" does not.
  if (scheme.compare(0, 4, "pemu") == 0) return CreatePemuQrTask(params, handler, services);
  ULX_ERROR(attach) << "CreateDefaultQrTask: undefined url: " << utils::PrepareUrlForLogging(params.snapshotUrl);
  return nullptr;
}

}  // namespace vs_attach_utils
