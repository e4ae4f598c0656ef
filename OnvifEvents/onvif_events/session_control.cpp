/*
 * Keeps the mailbox as two marks and one pending list behind a mutex, with a condition variable to
 * wake waiters. Stop and SetNewEvents set a mark and notify; GetNewEvents takes the list and
 * clears its mark, while WaitNewState only looks. The stop mark stays until Reset.
 */
#include "onvif_events/session_control.h"

#include <chrono>

#include "platform/vscore/utils/mutex.h"

namespace onvif_utils {
namespace events {

class SessionControl::Private {
 public:
  // The caller must hold mutex_.
  bool HasNewState() const { return stopped_ || hasNewEvents_; }

  utils::Mutex mutex_;
  utils::ConditionVariable changed_;
  bool stopped_ = false;
  bool hasNewEvents_ = false;
  std::vector<OnvifCustomEvent> pendingEvents_;
};

SessionControl::SessionControl() : d_(new Private) {}

SessionControl::~SessionControl() = default;

void SessionControl::Stop() {
  utils::ScopedLock<utils::Mutex> lock(d_->mutex_);
  d_->stopped_ = true;
  d_->changed_.NotifyAll();
}

bool SessionControl::IsRunning() const {
  utils::ScopedLock<utils::Mutex> lock(d_->mutex_);
  return !d_->stopped_;
}

void SessionControl::SetNewEvents(std::vector<OnvifCustomEvent>& events) {
  utils::ScopedLock<utils::Mutex> lock(d_->mutex_);
  // A second call before the loop collects replaces the first list; the two are not merged.
  events.swap(d_->pendingEvents_);
  d_->hasNewEvents_ = true;
  d_->changed_.NotifyAll();
}

void SessionControl::GetNewEvents(std::vector<OnvifCustomEvent>& events, bool wait) {
  events.clear();
  utils::ScopedLock<utils::Mutex> lock(d_->mutex_);
  while (wait && !d_->HasNewState()) d_->changed_.Wait(d_->mutex_);
  events.swap(d_->pendingEvents_);
  d_->hasNewEvents_ = false;
}

bool SessionControl::WaitNewState(int milliseconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  utils::ScopedLock<utils::Mutex> lock(d_->mutex_);
  while (!d_->HasNewState()) {
    // Worked out again after each wake, so a spurious one does not lengthen the wait. Rounding up
    // makes a remaining 0.4 ms count as 1, not as an early timeout.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    d_->changed_.WaitFor(d_->mutex_, left);
  }
  return true;
}

void SessionControl::Reset() {
  utils::ScopedLock<utils::Mutex> lock(d_->mutex_);
  d_->stopped_ = false;
  d_->hasNewEvents_ = false;
  d_->pendingEvents_.clear();
}

}  // namespace events
}  // namespace onvif_utils
