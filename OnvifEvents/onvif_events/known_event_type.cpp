/*
 * Builds the rows of the process-wide table of built-in motion and sound events.
 * RegisterBuiltInEventTypes makes each row with MakeKnownEventType and appends it, all under a
 * mutex the caller holds. SelectTopics then reads the table without the lock and copies rows into
 * its session, which works only because the filled table stays unchanged.
 */
#include "onvif_events/known_event_type.h"

#include <utility>

namespace onvif_utils {
namespace events {

std::vector<KnownEventType> KnownEventTypes;
utils::ThreadMutex KnownEventTypesMutex;

KnownEventType MakeKnownEventType(OnvifCustomEvent::EventKind kind, const std::string& topic,
                                  const std::string& dataName, const std::string& channelSource,
                                  OnvifCustomEvent::SourceTokenType sourceType,
                                  OnvifCustomEvent::AutoRepeatType repeat) {
  // The empty active value selects the pair "true" and "1" in Data.
  OnvifCustomEvent event(topic, OnvifCustomEvent::Data(dataName, std::string()), repeat,
                         OnvifCustomEvent::Channel(channelSource, sourceType));
  event.kind = kind;
  KnownEventType type(event);
  // repeat keeps the configured mode, while autoRepeat is the switch a session may turn off.
  type.autoRepeat = repeat != OnvifCustomEvent::Off;
  // Without a source item the state key has no parts, so all messages of that event share one
  // state.
  if (!channelSource.empty()) type.sourceItemNames.push_back(channelSource);
  return type;
}

// push_back may move the rows, which would invalidate the references of anyone reading without the
// lock.
void RegisterKnownEventType(KnownEventType&& type) { KnownEventTypes.push_back(std::move(type)); }

void RegisterBuiltInEventTypes() {
  // This makes repeated calls harmless; a row registered earlier would also keep the built-in ones
  // out.
  if (!KnownEventTypes.empty()) return;
  using E = OnvifCustomEvent;
  RegisterKnownEventType(
      MakeKnownEventType(E::Motion, "VideoSource/MotionAlarm", "State", "Source", E::VideoSource, E::Auto));
  RegisterKnownEventType(
      MakeKnownEventType(E::Motion, "VideoAnalytics/MotionDetection", "motion", "", E::VideoSource, E::On));
  RegisterKnownEventType(MakeKnownEventType(E::Motion, "RuleEngine/CellMotionDetector/Motion", "IsMotion",
                                            "VideoSourceConfigurationToken", E::VideoSourceConfiguration, E::Off));
  RegisterKnownEventType(MakeKnownEventType(E::Motion, "RuleEngine/MotionRegionDetector/Motion", "State", "VideoSource",
                                            E::VideoSource, E::Off));
  RegisterKnownEventType(MakeKnownEventType(E::Sound, "AudioAnalytics/Audio/DetectedSound", "isSoundDetected",
                                            "AudioSourceConfigurationToken", E::AudioSourceConfiguration, E::Off));
}

}  // namespace events
}  // namespace onvif_utils
