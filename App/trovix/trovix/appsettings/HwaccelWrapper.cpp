#include "appsettings/HwaccelWrapper.h"

#include <QTimerEvent>

#include "platform/vscore/main_app.h"

namespace trovix {

class HwaccelWrapper::Private {
 public:
  std::shared_ptr<CMainApp::HwAccelBenchmark> asyncResult;  // empty when no benchmark is active
};

HwaccelWrapper::HwaccelWrapper(HwaccelWrapperCallback* callback, QObject* parent)
    : QObject(parent), callback_(callback), d_(std::make_unique<Private>()) {}

HwaccelWrapper::~HwaccelWrapper() { pollTimer_.stop(); }

void HwaccelWrapper::GetHwaccelAvailability() {
  const std::shared_ptr<CMainApp> core = VideoServer::MainApp();
  if (!core) {
    callback_->OnHwaccelUnknown();
  } else if (core->HwAccelIsSupported(true)) {
    callback_->OnHwaccelSupported();
  } else {
    callback_->OnHwaccelNotSupported();
  }
}

void HwaccelWrapper::RunHwaccelBenchmark() {
  restartPending_ = true;
  // The run asked for starts when the cancelled one has ended.
  if (StopAsyncHwaccelBenchmark()) return;
  restartPending_ = false;
  const std::shared_ptr<CMainApp> core = VideoServer::MainApp();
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
  const bool showError = showError_;
  d_->asyncResult.reset();
  showError_ = true;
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
