/*
 * Holds two background tasks that repeat a request until it succeeds or is stopped. The attach
 * task runs a thread of its own that makes attach attempts through a Personalizer, with pauses
 * between them, and leaves one final Result. The QR task has no thread of its own: the HTTP client
 * fetches a snapshot, hands it to the handler and repeats the request for as long as the callback
 * asks for it. Both tasks can be canceled while they run, and their destructors wait for the work
 * to end.
 */
#include "attach/http_tasks.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "attach/personalizer.h"
#include "korvane_rest/clock.h"
#include "platform/vscore/utils/mutex.h"
#include "platform/vscore/utils/task_pool.h"
#include "ulxlog/log.h"
#include "utils/http_client.h"

namespace vs_attach_utils {

// ---------------------------------------------------------------- attach task

namespace {

constexpr int kNetworkRetryMs = 1000;
// The longest pause, reached from kNetworkRetryMs by eight doublings: 1000 * 256 = 256000.
constexpr int kMaxDelayMs = 256000;
constexpr char kDoRun[] = "DoRun: AttachTask: ";

// The state of one attach task, shared by the task and its thread.
struct Worker {
  Worker(const korvane_rest::attach::Settings& settings, const korvane_rest::attach::ServerSettings& server,
         int timeoutMs)
      : settings(settings),
        server(server),
        timeoutMs(timeoutMs),
        deadline(timeoutMs > 0 ? korvane_rest::GetClock().NowMs() + timeoutMs : -1),
        remaining(timeoutMs) {}

  void DoRun();
  // False when the task ends here (timed out or canceled).
  bool Pause();

  const korvane_rest::attach::Settings settings;
  const korvane_rest::attach::ServerSettings server;
  const int timeoutMs;
  // The moment when the time limit ends, on the clock of GetClock, or -1 when timeoutMs is 0 or
  // less and there is no limit.
  const std::int64_t deadline;
  int remaining;
  Personalizer personalizer;
  utils::Mutex mutex;
  utils::ConditionVariable wakeUp;
  bool canceled = false;
  int delay = kNetworkRetryMs;
  // Code 2 is what Wait returns if nothing replaces it: the task was never started, an exception
  // ended DoRun, or an attempt could not start although the personalizer was not stopped.
  Result result{2, std::nullopt};
};

// Makes attempts one after another until one gives a final result or Pause says to end. The codes
// of an attempt are not those of the task: 1 and 2 both become 1, and unknown ones become 2. Codes
// 3 and 4 lead to another attempt.
void Worker::DoRun() {
  try {
    for (;;) {
      if (!personalizer.StartAttach(settings, server, {})) {
        // A stopped personalizer means that the task was canceled, which is reported as 3, the
        // same code as a timeout.
        if (personalizer.IsStopped()) result = Result{3, std::nullopt};
        return;
      }
      const Result r = personalizer.WaitAttach();
      ULX_INFO(attach) << "Attach: AttachTask: result: " << r.code << ", updated: " << r.account.has_value();
      switch (r.code) {
        case 0: result = r; return;
        case 1:
        case 2: result = Result{1, std::nullopt}; return;
        // Goes back to the short pause, so a later code 4 starts doubling from 1000 again.
        case 3: delay = kNetworkRetryMs; break;
        // Doubled before it is used: successive codes 4 wait 2000, 4000, 8000 ms and so on up to
        // the cap.
        case 4: delay = std::min(delay * 2, kMaxDelayMs); break;
        default: result = Result{2, std::nullopt}; return;
      }
      if (!Pause()) return;
    }
  } catch (const std::exception& e) {
    ULX_ERROR(attach) << kDoRun << "Unexpected exception: " << e.what();
  }
}

// Waits for the current delay between two attempts. The time limit is checked only here, so it
// does not interrupt an attempt that is running.
bool Worker::Pause() {
  korvane_rest::Clock& clock = korvane_rest::GetClock();
  if (timeoutMs > 0) {
    if (remaining > 0) {
      remaining = std::max(static_cast<std::int32_t>(deadline - clock.NowMs()), 0);
    }
    // Ends at once when the pause would not fit into the time left. With a limit of 5000 ms and
    // replies that take no time, the first code 4 waits 2000 ms; the second asks for 4000 with
    // 3000 left, so the task ends without waiting.
    if (remaining <= 0 || delay > remaining) {
      result = Result{3, std::nullopt};
      ULX_DEBUG(attach) << kDoRun << "attach task timeoutMs: " << timeoutMs;
      return false;
    }
  }
  utils::ScopedLock<utils::Mutex> lock(mutex);
  // The canceled flag is read under the mutex that Cancel holds when it sets the flag. A true
  // result means canceled; otherwise the delay has passed and the next attempt may start.
  if (clock.WaitFor(mutex, wakeUp, delay, [this] { return canceled; })) {
    result = Result{3, std::nullopt};
    ULX_DEBUG(attach) << kDoRun << "attach task canceled";
    return false;
  }
  return true;
}

}  // namespace

class HttpAttachTask::Private {
 public:
  // Shared with the thread's function, which holds its own reference for as long as it runs.
  std::shared_ptr<Worker> worker;
  std::unique_ptr<utils::Thread> thread;
  bool started = false;
};

HttpAttachTask::HttpAttachTask(const korvane_rest::attach::Settings& settings,
                               const korvane_rest::attach::ServerSettings& server, int timeoutMs)
    : d_(new Private) {
  d_->worker = std::make_shared<Worker>(settings, server, timeoutMs);
}

HttpAttachTask::~HttpAttachTask() {
  if (d_->thread) {
    // Must come before Join, which would otherwise last until the attempts end by themselves;
    // without a time limit that may never happen.
    Cancel();
    d_->thread->Join();
    d_->thread.reset();
  }
}

// Works once: a second call does nothing, even after Wait has joined the thread. The callback runs
// on the task's thread, so it must not call Wait or destroy the task, as both join that thread.
void HttpAttachTask::Start(OnFinished onFinished) {
  if (d_->started) return;
  d_->started = true;
  std::shared_ptr<Worker> worker = d_->worker;
  d_->thread = std::make_unique<utils::Thread>([worker, onFinished = std::move(onFinished)] {
    worker->DoRun();
    if (onFinished) onFinished(worker->result);
  });
}

// The thread may be inside an attempt or in a pause, so both are ended: the personalizer stops the
// attempt, and the flag with the notification ends the pause.
void HttpAttachTask::Cancel() {
  Worker& worker = *d_->worker;
  worker.personalizer.Cancel();
  utils::ScopedLock<utils::Mutex> lock(worker.mutex);
  worker.canceled = true;
  worker.wakeUp.NotifyAll();
}

Result HttpAttachTask::Wait() {
  if (d_->thread) {
    d_->thread->Join();
    d_->thread.reset();
  }
  // Read without a lock, because the thread that writes it has been joined above or was never
  // started.
  return d_->worker->result;
}

// ---------------------------------------------------------------- QR task

namespace {
constexpr int kSnapshotTimeoutMs = 10000;
constexpr int kSnapshotRepeatMs = 1000;
}  // namespace

class HttpQrTask::Private : public utils::AbstractSingleShotHttpRequestCallback {
 public:
  Private(std::size_t limit, Handler handler)
      : AbstractSingleShotHttpRequestCallback(false), limit_(limit), handler_(std::move(handler)) {
    // Starts with a quarter of the limit, for example 250000 bytes for a limit of 1000000, to save
    // some of the reallocations while the picture arrives.
    if (limit_ > 3) buffer_.reserve(limit_ / 4);
  }

  ~Private() override {
    // The HTTP request cancels and waits for its worker when it goes; only
    // then may what the worker writes into go.
    request_.reset();
  }

  bool OnData(const char* data, std::size_t size) override {
    // A snapshot of exactly the limit is accepted. One byte more sets the flag and refuses the
    // rest, and the flag keeps the partial picture from the handler.
    if (buffer_.size() + size > limit_) {
      overflow_ = true;
      return false;
    }
    buffer_.insert(buffer_.end(), data, data + size);
    return true;
  }

  MessageCompleteResult OnMessageComplete(Error_t code) override {
    // Cancellation ends the repetition: the first member of the result says whether the request is
    // made again.
    if (code == kCanceled) return MessageCompleteResult{false, kSnapshotRepeatMs};
    AbstractSingleShotHttpRequestCallback::OnMessageComplete(code);
    // The handler is called last, so it sees only complete, non-empty pictures from a 200 reply.
    // Its true ends the task. The data points into buffer_, which is cleared after a false, so the
    // handler must not keep the pointer.
    if (status_ == 200 && code == kNoError && !buffer_.empty() && !overflow_ &&
        handler_(QrData{buffer_.data(), buffer_.size(), QrData::kJpeg})) {
      return MessageCompleteResult{false, kSnapshotRepeatMs};
    }
    // Puts the callback back into its starting state for the next round; otherwise the new picture
    // would be appended to the old bytes.
    buffer_.clear();
    overflow_ = false;
    status_ = -1;
    completed_ = false;
    error_ = kOtherError;
    return MessageCompleteResult{true, korvane_rest::GetClock().EngineDelay(kSnapshotRepeatMs)};
  }

  const std::size_t limit_;
  Handler handler_;
  std::vector<unsigned char> buffer_;
  bool overflow_ = false;
  std::shared_ptr<utils::AsyncHttpRequest> request_;
};

HttpQrTask::HttpQrTask(const Params& params, Handler handler)
    : d_(new Private(params.maxSnapshotSize, std::move(handler))) {
  utils::HttpRequestParams request;
  request.timeout = kSnapshotTimeoutMs;
  // The client gets a plain pointer to Private, whose destructor drops the request first and so
  // waits for the worker before the buffer goes.
  d_->request_ = utils::AsyncHttpRequest::Invoke("GET", params.snapshotUrl, d_.get(), request);
  if (!d_->request_) throw std::runtime_error("failed Invoke http");
}

HttpQrTask::~HttpQrTask() = default;

void HttpQrTask::Cancel() { d_->request_->Cancel(); }

// Returns once the handler has accepted a picture or the task has been canceled, since other
// outcomes repeat the request.
void HttpQrTask::Wait() { d_->request_->Wait(); }

}  // namespace vs_attach_utils
