// The events a camera offers, as the custom events dialog uses them: the
// device's event description turned into a JSON list, split per video source
// when the camera's events are, with the default events merged in.
#pragma once

#include <json/value.h>

#include <cstddef>

#include "platform/vscore/devices/onvif_events.h"

namespace trovix {

// What one answer of a device may make the dialog hold. Cameras describe a
// few dozen topics with a few items each, recorders some hundred topics; an
// answer beyond these limits is broken or hostile, and what goes beyond
// them is left out, with a warning in the log, so that the dialog's memory
// and work stay within bounds.
constexpr std::size_t kMaxDeviceTopics = 1024;  // topics taken
constexpr std::size_t kMaxTopicItems = 64;      // source items, and data items, taken of one topic
constexpr std::size_t kMaxDeviceEvents = 4096;  // elements of the per-source split

// One object per topic of the description that has at least one data item,
// in the description's order: "topic", "data" {"name": the first data item},
// "availableData" (item name to type name) and "sources" (source item name
// to type name). Null when no topic has a data item. At most
// kMaxDeviceTopics topics with kMaxTopicItems items of each kind.
Json::Value MakeDeviceEventList(const onvif_utils::events::EventTypeSet& description);

// One copy of each element per video source item in its "sources" (a name
// holding "source" and either "video" or nothing else, in any case), with
// "channelId" {"type": "VideoSourceConfiguration" for a configuration token,
// else "VideoSource"; "source": the item's name}; the copy's "sources" holds
// that item alone. An element without a video source item is dropped. At
// most kMaxDeviceEvents copies.
Json::Value SplitEventsPerSource(const Json::Value& events);

// Each default event the list offers is merged into the first element of its
// topic, with "use" "true".
void MergeDefaultEvents(Json::Value& events);

// The list the dialog keeps: split when perSource, then the defaults merged.
Json::Value PrepareDeviceEvents(const Json::Value& events, bool perSource);

// The configuration a reset gives: the prepared device elements of the
// default topics the device offers, in the default list's order. Empty for
// an empty device list.
Json::Value DefaultEventsOnDevice(const Json::Value& deviceEvents);

}  // namespace trovix
