// Video analytics of a camera in the media core: one processor per module of
// the camera's analytics object, and the software motion detector.
#pragma once

#include <json/value.h>

#include <string>

#include "ulxlog/channels.h"
#include "video_server_lite/settings.h"

namespace video_server_lite {

// One processor per member of the object (none when it is not an object);
// "global" is refused, a processor the core refuses is logged and skipped.
// The lines go to the channel of the logger getter (the desktop preview logs
// them as its own).
void AddAnalyticsProcessors(utils::EntityId cameraId, const Json::Value& analytics,
                            ulxlog::Logger& (*channel)() = &ulx_log_logger__vslite);
// "faces" for the older names "tevian_faces" and "plugin_faces".
std::string ConvertLegacyAnalyticsKey(const std::string& key);
// The "motion_detector" processor of the camera, unless the camera's own
// motion detection is of another kind.
void AddSoftwareMotionDetector(const Settings::Camera& camera);

}  // namespace video_server_lite
