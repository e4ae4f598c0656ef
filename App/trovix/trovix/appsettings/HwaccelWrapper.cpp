/*
 * Puts questions about GPU transcoding to a media core and hands the answers to the callback. The
 * support question is answered within the call, while a benchmark lives in asyncResult from its
 * start until a timer tick finds it finished. Cancelling is only a request, so the result object
 * stays and the polling goes on until the run has really ended. restartPending_ and showError_
 * carry what was asked meanwhile over to that tick.
 */
#include "appsettings/HwaccelWrapper.h"

#include <QTimerEvent>

#include <exception>

#include "platform/vscore/media/main_app.h"
#include "preview/VideoServerSessionPreview.h"
#include "ulxlog/log.h"

namespace trovix {

class HwaccelWrapper::Private {
 public:
  // The process-wide core, made streams-only when the process has none; null
  // when none can be made.
  std::shared_ptr<CMainApp> Core() {
    if (std::shared_ptr<CMainApp> core = VideoServer::MainApp()) return core;
    try {
      ownCore = VideoServerSessionPreview::Create();
    } catch (const std::exception& e) {
      ULX_WARN(trovix) << "The GPU test could not make a media core: " << e.what();
    }
    // The session made here only keeps the core alive. The core itself is again looked up in
    // VideoServer, so the caller must still check for null.
    return ownCore ? VideoServer::MainApp() : nullptr;
  }
  // A core of its own goes once nothing runs in it.
  void ReleaseIdleCore() {
    // A support question asked during a benchmark comes through here too, and must not take away
    // the core the benchmark runs in.
    if (!asyncResult) ownCore.reset();
  }

  std::shared_ptr<CMainApp::HwAccelBenchmark> asyncResult;  // empty when no benchmark is active
  std::shared_ptr<VideoServerSessionPreview> ownCore;       // empty when the core is a preview's
};

HwaccelWrapper::HwaccelWrapper(HwaccelWrapperCallback* callback, QObject* parent)
    : QObject(parent), callback_(callback), d_(std::make_unique<Private>()) {}

// Left to themselves, the members of Private would go in reverse order of declaration, the core
// before the benchmark. The explicit resets let the benchmark go first.
HwaccelWrapper::~HwaccelWrapper() {
  pollTimer_.stop();
  d_->asyncResult.reset();
  d_->ownCore.reset();
}

void HwaccelWrapper::GetHwaccelAvailability() {
  const std::shared_ptr<CMainApp> core = d_->Core();
  if (!core) {
    callback_->OnHwaccelUnknown();
    return;
  }
  const bool supported = core->HwAccelIsSupported(true);
  d_->ReleaseIdleCore();
  if (supported) {
    callback_->OnHwaccelSupported();
  } else {
    callback_->OnHwaccelNotSupported();
  }
}

void HwaccelWrapper::RunHwaccelBenchmark() {
  restartPending_ = true;
  // The run asked for starts when the cancelled one has ended.
  if (StopAsyncHwaccelBenchmark()) return;
  // Reached only with no active run, so this start itself meets the request and the next finished
  // poll must report instead of restarting.
  restartPending_ = false;
  const std::shared_ptr<CMainApp> core = d_->Core();
  if (!core) {
    callback_->OnBenchmarkFailed(true);
    return;
  }
  d_->asyncResult = core->RunHwAccelBenchmarkAsync(true);
  pollTimer_.start(kPollIntervalMs, this);
}

bool HwaccelWrapper::StopAsyncHwaccelBenchmark() {
  if (!d_->asyncResult) return false;
  showError_ = false;
  d_->asyncResult->Cancel();
  return true;
}

void HwaccelWrapper::timerEvent(QTimerEvent* event) {
  if (event->timerId() != pollTimer_.timerId()) {
    QObject::timerEvent(event);
    return;
  }
  Q_ASSERT(d_->asyncResult);
  if (!d_->asyncResult || !d_->asyncResult->IsFinished()) return;
  pollTimer_.stop();
  // The cancelled run's result is dropped unread. asyncResult must be empty before the new call,
  // or that would find a run to cancel and start nothing. showError_ was cleared by the cancel and
  // is set again for the new run.
  if (restartPending_) {
    d_->asyncResult.reset();
    showError_ = true;
    RunHwaccelBenchmark();
    return;
  }
  BenchmarkFinished();
}

void HwaccelWrapper::BenchmarkFinished() {
  if (!d_->asyncResult) return;
  CMainApp::HwAccelLimits limits;
  const bool succeeded = d_->asyncResult->GetResult(limits);
  // Copied because the state is put back to idle before the callback is called, so a callback that
  // starts another run finds nothing left of this one.
  const bool showError = showError_;
  d_->asyncResult.reset();
  d_->ReleaseIdleCore();
  showError_ = true;
  // A run that succeeds but measures no limits counts as failed.
  if (succeeded && !limits.empty()) {
    Json::Value hwaccel(Json::objectValue);
    hwaccel["useHwAccel"] = true;
    CMainApp::FillHwAccelLimits(limits, hwaccel["capabilities"]);
    callback_->OnBenchmarkSucceeded(hwaccel);
  } else {
    callback_->OnBenchmarkFailed(showError);
  }
}

}  // namespace trovix
