// Video analytics of a camera in the media core: one processor per module of
// the camera's analytics object, and the software motion detector.
#pragma once

#include <json/value.h>

#include <string>

#include "video_server_lite/settings.h"

namespace video_server_lite {

// One processor per member of the object (none when it is not an object);
// "global" is refused, a processor the core refuses is logged and skipped.
void AddAnalyticsProcessors(utils::EntityId cameraId, const Json::Value& analytics);
// "faces" for the older names "tevian_faces" and "plugin_faces".
std::string ConvertLegacyAnalyticsKey(const std::string& key);
// The "motion_detector" processor of the camera, unless the camera's own
// motion detection is of another kind.
void AddSoftwareMotionDetector(const Settings::Camera& camera);

}  // namespace video_server_lite
