/*
 * Publishes the server's connection state and the cameras' recording states from a background
 * task, and reads the recording states back. PollThreadProc writes both state files, then waits on
 * the semaphore for one period: a timeout starts the next pass, a taken post ends the task. The
 * semaphore is thus the stop signal between the publisher's methods and the task. Stop posts,
 * waits for the task and clears leftover posts, in that order, so that a later Start begins with a
 * count of zero.
 */
#include "video_server_lite/online_state.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>

#include "platform/vscore/media/main_app.h"
#include "platform/vscore/utils/clock.h"
#include "platform/vscore/utils/error.h"
#include "platform/vscore/utils/strings.h"
#include "platform/vscore/utils/task_pool.h"
#include "ulxlog/log.h"

namespace video_server_lite {

namespace {

constexpr int kMaxPayload = 255;

}  // namespace

ThreadSemaphore::ThreadSemaphore(std::uint32_t initial) : count_(initial) {
  if (::pthread_mutex_init(&mutex_, nullptr) != 0) {
    throw utils::Error("ThreadSemaphore::ThreadSemaphore(): pthread_mutex_init() failed");
  }
  if (!InitCondVariable()) {
    const int code = errno;
    ::pthread_mutex_destroy(&mutex_);
    throw utils::Error("ThreadSemaphore::ThreadSemaphore(): InitCondVariable() failed", code);
  }
}

ThreadSemaphore::~ThreadSemaphore() {
  ::pthread_cond_destroy(&cond_);
  ::pthread_mutex_destroy(&mutex_);
}

bool ThreadSemaphore::InitCondVariable() {
  pthread_condattr_t attributes;
  if (::pthread_condattr_init(&attributes) != 0) return false;
  // Wait computes its deadline from the monotonic time, so the condition variable must measure by
  // that clock too. The clock has to be set in the attributes before the variable is made from
  // them.
  const bool ok =
      ::pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC) == 0 && ::pthread_cond_init(&cond_, &attributes) == 0;
  ::pthread_condattr_destroy(&attributes);
  return ok;
}

void ThreadSemaphore::Post() {
  ::pthread_mutex_lock(&mutex_);
  // Wrapping round to 0 would lose every pending post, so a full count is refused. The mutex is
  // released by hand before the throw, as no guard object does it.
  if (count_ == std::numeric_limits<std::uint32_t>::max()) {
    ::pthread_mutex_unlock(&mutex_);
    throw utils::Error("ThreadSemaphore::Post(): semapthore value overflow");
  }
  ++count_;
  ::pthread_cond_signal(&cond_);
  ::pthread_mutex_unlock(&mutex_);
}

bool ThreadSemaphore::Wait(long long milliseconds) {
  // The deadline is absolute, so waiting again after a spurious wakeup does not lengthen the total
  // time. A deadline of 12345 ms becomes 12 s and 345000001 ns; the largest remainder, 999 ms,
  // gives 999000001 ns, still below the one second that tv_nsec must not reach.
  const long long deadline = utils::GetMonotonicTimeInMs() + milliseconds;
  timespec until{};
  until.tv_sec = static_cast<time_t>(deadline / 1000);
  until.tv_nsec = static_cast<long>((deadline % 1000) * 1000000 + 1);
  ::pthread_mutex_lock(&mutex_);
  int error = 0;
  while (count_ == 0 && error == 0) error = ::pthread_cond_timedwait(&cond_, &mutex_, &until);
  // The count is looked at before the error, so a post that arrives just as the time runs out is
  // still taken.
  if (count_ > 0) {
    --count_;
    ::pthread_mutex_unlock(&mutex_);
    return true;
  }
  ::pthread_mutex_unlock(&mutex_);
  if (error == ETIMEDOUT) return false;
  throw utils::Error("ThreadSemaphore::Wait(ms): pthread_cond_timedwait() failed", error);
}

void ThreadSemaphore::Reset() {
  ::pthread_mutex_lock(&mutex_);
  count_ = 0;
  ::pthread_mutex_unlock(&mutex_);
}

class OnlineStatePublisher::Private {
 public:
  Private(std::string name, std::chrono::milliseconds period) : stateName(std::move(name)), period(period) {}

  void PollThreadProc() {
    utils::SharedStateFile file;
    if (!file.Open(stateName, kMaxPayload)) {
      // Saved at once, since the logging below may change errno.
      const int error = errno;
      ULX_ERROR(utils) << "<"
                       << "videoserver"
                       << "> "
                       << "Failed to create state server!";
      ULX_ERROR(utils) << "The state file " << stateName << " cannot be written: "
                       << (error == EBUSY ? std::string("another server with the same configuration file publishes "
                                                        "its state there")
                                          : std::string(std::strerror(error)));
      return;
    }
    // The cameras' recording beside it, in a file of its own, so that the
    // readers of the connection state read what they always read.
    utils::SharedStateFile recording;
    // A failure here is only logged: the connection state is still published, and the passes skip
    // the recording part.
    if (!recording.Open(RecordingStateName(stateName), kRecordingMaxPayload)) {
      ULX_ERROR(utils) << "<"
                       << "videoserver"
                       << "> "
                       << "Failed to create recording state!";
    }
    do {
      // Fetched again on each pass and held until its end, so the core cannot be destroyed while
      // it is being asked. Without a core the state is "offline" and the recording list is empty.
      const std::shared_ptr<CMainApp> core = VideoServer::MainApp();
      const char* state = core && core->IsConnectedToKorvane() == 1 ? "online" : "offline";
      file.Write(state, static_cast<int>(std::strlen(state)));
      if (recording.IsOpen()) {
        std::string lines;
        if (core) {
          for (const auto& [camera, cameraState] : core->RecordingStates()) {
            const std::string line = camera.ToString() + " " + cameraState + "\n";
            // Only whole lines are published. With 65530 bytes gathered, a line of 10 would make
            // 65540, above the limit of 65536, so the list ends there and the remaining cameras
            // are left out.
            if (lines.size() + line.size() > static_cast<std::size_t>(kRecordingMaxPayload)) break;
            lines += line;
          }
        }
        recording.Write(lines.data(), static_cast<int>(lines.size()));
      }
    } while (!semaphore.Wait(period.count()));
  }

  const std::string stateName;
  const std::chrono::milliseconds period;
  ThreadSemaphore semaphore;
  std::shared_ptr<utils::AsyncTaskResult> task;
};

std::unique_ptr<OnlineStatePublisher> OnlineStatePublisher::Create(const std::string& stateName,
                                                                   std::chrono::milliseconds period) {
  // The constructor is private, which std::make_unique could not call.
  return std::unique_ptr<OnlineStatePublisher>(new OnlineStatePublisher(std::make_unique<Private>(stateName, period)));
}

OnlineStatePublisher::OnlineStatePublisher(std::unique_ptr<Private> d) : d_(std::move(d)) {}

OnlineStatePublisher::~OnlineStatePublisher() { Stop(); }

void OnlineStatePublisher::Start() {
  // Waits for a running task first, so two tasks never write the same files or share the
  // semaphore.
  Stop();
  Private* d = d_.get();
  d_->task = utils::InvokeAsyncTask([d] { d->PollThreadProc(); });
}

void OnlineStatePublisher::RequestStop() {
  // A Stop that follows adds a second post, of which the task takes only one; the Reset in Stop
  // clears the other.
  if (d_->task) d_->semaphore.Post();
}

void OnlineStatePublisher::Stop() {
  if (!d_->task) return;
  d_->semaphore.Post();
  d_->task->Wait();
  d_->task.reset();
  // A task that could not open the file ended without taking the post; the
  // next task must not find it.
  d_->semaphore.Reset();
}

std::string RecordingStateName(const std::string& stateName) { return stateName + ".recording"; }

std::map<utils::EntityId, std::string> ReadRecordingStates(const std::string& stateName) {
  std::map<utils::EntityId, std::string> states;
  std::string payload;
  // Any result but 1 counts as nothing published and gives the empty map.
  if (utils::ReadSharedStateFile(RecordingStateName(stateName), kRecordingMaxPayload, payload) != 1) return states;
  std::istringstream in(payload);
  for (std::string line; std::getline(in, line);) {
    // Split at the first space, so "12 a b" gives camera 12 the state "a b". Lines without a space
    // or with no number before it are skipped; of two lines for one camera the later wins.
    const std::size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    int id = 0;
    if (!utils::StringToInt(line.substr(0, space), &id)) continue;
    states[utils::EntityId::FromInt(id)] = line.substr(space + 1);
  }
  return states;
}

}  // namespace video_server_lite
