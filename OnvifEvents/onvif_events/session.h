// What the owner of an event loop hands to it: the session parameters, the
// callbacks that receive the events, and the loop's timing.
#pragma once

#include <boost/optional.hpp>

#include <cstdint>
#include <functional>
#include <string>

#include "onvif_events/custom_event.h"

namespace onvif_utils {
namespace events {

// Passed by value into a session; the desktop passes all fields zero.
struct SessionParameters {
  bool useTopicFilter = false;     // subscribe with one topic filter per chosen event
  std::int32_t topicCount = 0;     // filled in the session's copy: topics the device describes
  std::int32_t eventCount = 0;     // filled in the session's copy: events chosen
  bool collectStatistics = false;  // log the distinct messages pulled
};

// Receives what a loop learns, always on the loop's thread, and synchronously:
// a slow processor delays the next pull round.
class EventProcessor {
 public:
  virtual ~EventProcessor() = default;
  // Every pulled notification, with the configured event it matched or none.
  virtual void SourceMessage(const EventMessage& message, const boost::optional<OnvifCustomEvent>& event);
  // A configured event is active on a channel: the device said so
  // (autorepeated false) or the session repeats an active state.
  virtual void FilteredMessage(const OnvifCustomEvent& event, const std::string& channelId, bool autorepeated) = 0;
  // A subscription was created.
  virtual void OnSessionStarted();
  // A session attempt ended, also one whose creation failed.
  virtual void OnSessionEnded();
};

// The loop's clock and periods (milliseconds). Tests shorten the periods or
// drive the clock.
struct Timing {
  // Monotonic milliseconds.
  std::function<std::int64_t()> now;
  // A new session attempt starts no earlier than this after the previous one started.
  int retryMs = 5000;
  // A renewal is due this long after the attempt started, then after each renewal.
  int renewMs = 30000;
  // Two pull rounds start at least this far apart.
  int pullStepMs = 250;
  // An active state is reported again this often.
  int autoRepeatMs = 4000;
  // Every request.
  int requestTimeoutMs = 5000;

  // The monotonic clock of the platform and the periods above.
  Timing();
};

}  // namespace events
}  // namespace onvif_utils
