// The mailbox between the owner of an event loop (the GUI) and the loop: the
// owner hands over new event lists and asks for a stop; the loop waits for
// either. Shared by both through std::shared_ptr; every call is thread-safe.
#pragma once

#include <memory>
#include <vector>

#include "onvif_events/custom_event.h"

namespace onvif_utils {
namespace events {

class SessionControl {
 public:
  // Not stopped, no new events, an empty pending list.
  SessionControl();
  ~SessionControl();
  SessionControl(const SessionControl&) = delete;
  SessionControl& operator=(const SessionControl&) = delete;

  // Asks the loop to stop and wakes every waiter. Does not wait for the loop.
  void Stop();
  bool IsRunning() const;
  // Swaps the list with the pending one (the caller gets the previous pending
  // list back), marks new events and wakes every waiter.
  void SetNewEvents(std::vector<OnvifCustomEvent>& events);
  // Empties the list; with wait, blocks until a stop or new events; then
  // takes the pending list (leaving it empty) and clears the new-events mark.
  void GetNewEvents(std::vector<OnvifCustomEvent>& events, bool wait);
  // True at once when stopped or new events are marked; otherwise waits until
  // one of them (true) or until the milliseconds have passed (false). 0 or
  // less does not block.
  bool WaitNewState(int milliseconds);
  // Clears both marks and the pending list, waking nobody.
  void Reset();

 private:
  class Private;
  std::unique_ptr<Private> d_;
};

}  // namespace events
}  // namespace onvif_utils
