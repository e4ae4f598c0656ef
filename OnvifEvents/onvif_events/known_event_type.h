// A custom event as a running session holds it (with the states of the
// sources that reported it), and the process-wide table of the built-in
// motion and sound events a session watches when no events are configured.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "onvif_events/custom_event.h"
#include "platform/vscore/utils/mutex.h"

namespace onvif_utils {
namespace events {

// What one source of an event last reported.
struct SourceState {
  bool active = false;
  std::string channelId;
  std::int64_t nextRepeatMs = -1;  // monotonic time of the next repetition; -1 when new
  std::int32_t remainingMs = 0;    // time left until then at the last check
};

// The values of the source items, then of the key items, that tell one source
// of an event from another.
using StateKey = std::vector<std::string>;

struct KnownEventType : OnvifCustomEvent {
  KnownEventType() = default;
  explicit KnownEventType(const OnvifCustomEvent& event) : OnvifCustomEvent(event) {}

  bool autoRepeat = false;        // the session repeats active states
  bool operationSupport = false;  // the device describes the topic as a property
  std::vector<std::string> sourceItemNames;
  std::vector<std::string> keyItemNames;
  std::map<StateKey, SourceState> states;  // ordered by key
};

// Active values "true" and "1"; source item names holding the channel source
// item when there is one; no key item names, no states.
KnownEventType MakeKnownEventType(OnvifCustomEvent::EventKind kind, const std::string& topic,
                                  const std::string& dataName, const std::string& channelSource,
                                  OnvifCustomEvent::SourceTokenType sourceType,
                                  OnvifCustomEvent::AutoRepeatType repeat);

// The built-in table: filled once, on first use, while holding the mutex, and
// never changed afterwards.
extern std::vector<KnownEventType> KnownEventTypes;
extern utils::ThreadMutex KnownEventTypesMutex;

// Appends a row; the caller holds KnownEventTypesMutex.
void RegisterKnownEventType(KnownEventType&& type);
// Registers the five built-in rows when the table is empty; the caller holds
// KnownEventTypesMutex.
void RegisterBuiltInEventTypes();

}  // namespace events
}  // namespace onvif_utils
