/*
 * Turns a camera's analytics settings into processors of the media core. Both public entry points,
 * one for the configured analytics object and one for the software motion detector, end in the
 * same helper, which fixes legacy names and hands the module to the registered core. Failures are
 * logged and not reported to the caller, so one bad processor does not hold up the next.
 */
#include "video_server_lite/analytics.h"

#include "platform/vscore/media/main_app.h"
#include "ulxlog/log.h"

namespace video_server_lite {

namespace {

Json::Value MotionDetectorCore() {
  Json::Value core(Json::objectValue);
  core["use_stream"] = "auto";
  core["ondemand"] = true;
  core["min_input_frame_width"] = 320;
  core["min_input_frame_height"] = 240;
  core["fps_limit"] = 4;
  core["downscale_width_limit"] = 720;
  core["count_fps"] = true;
  core["fps_report_period_ms"] = 5000;
  return core;
}

}  // namespace

std::string ConvertLegacyAnalyticsKey(const std::string& key) {
  return key == "tevian_faces" || key == "plugin_faces" ? "faces" : key;
}

namespace {

// One processor of a camera's analytics, its settings handed over.
void AddAnalyticsProcessor(utils::EntityId cameraId, const std::string& name, Json::Value settings,
                           ulxlog::Logger& (*channel)()) {
  const utils::StreamId stream(cameraId);
  ULX_LOG_TO(ulxlog::kInfo, channel) << "AddAnalyticsProcessor: streamId: " << stream << ", check name: " << name;
  // Tested before the core is looked up, so this name never reaches it.
  if (name == "global") {
    ULX_LOG_TO(ulxlog::kWarn, channel) << "AddAnalyticsProcessor: processor named 'global' is not allowed, skipping...";
    return;
  }
  vs_vca::ModuleSettings module;
  module.name = ConvertLegacyAnalyticsKey(name);
  if (module.name != name) {
    ULX_LOG_TO(ulxlog::kWarn, channel) << "AddAnalyticsProcessor: legacy processor '" << name << "'"
                                       << " was converted to '" << module.name << "' for streamId: " << stream;
  }
  module.streamId = stream;
  module.settings = std::move(settings);
  // Looked up on each call; with no core registered, the outcome is logged just like a refusal by
  // the core.
  const std::shared_ptr<CMainApp> core = VideoServer::MainApp();
  if (!core || !core->AddAnalyticsProcessor(module)) {
    ULX_LOG_TO(ulxlog::kError, channel) << "AddAnalyticsProcessor: failed for camera " << cameraId
                                        << ", processorName: " << name;
  }
}

}  // namespace

void AddAnalyticsProcessors(utils::EntityId cameraId, const Json::Value& analytics, ulxlog::Logger& (*channel)()) {
  // getMemberNames accepts only an object or null, so other JSON types must be turned away here.
  if (!analytics.isObject()) return;
  for (const std::string& name : analytics.getMemberNames()) {
    AddAnalyticsProcessor(cameraId, name, analytics[name], channel);
  }
}

void AddSoftwareMotionDetector(const Settings::Camera& camera) {
  std::string algorithm = "default";
  // The camera's type counts only while its own motion detector is in use. With that on,
  // "standart" is passed on as the algorithm and a type such as "other" adds no processor; with it
  // off, "other" still gives "default".
  if (!camera.mdType.empty() && camera.useCameraMotionDetector) {
    if (camera.mdType != "default" && camera.mdType != "standart") return;
    algorithm = camera.mdType;
  }
  Json::Value detector(Json::objectValue);
  detector["enabled"] = true;
  detector["alg"] = algorithm;
  detector["sensitivity"] = Json::Value(static_cast<Json::UInt>(camera.mdSensitivity));
  detector["core"] = MotionDetectorCore();
  // The key is present even without zones, as an empty array.
  detector["exluded_zones"] = Json::Value(Json::arrayValue);
  if (!camera.mdExcludedZoneList.empty()) {
    detector["exluded_zones"] = vid_db::motion_detector::RectangleListToJson(camera.mdExcludedZoneList);
  }
  AddAnalyticsProcessor(camera.id, "motion_detector", std::move(detector), &ulx_log_logger__vslite);
}

}  // namespace video_server_lite
