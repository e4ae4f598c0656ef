#include "analytics/AnalyticsDefaults.h"

#include <json/reader.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "analytics/AnalyticsJson.h"
#include "analytics/AnalyticsModules.h"
#include "common/AppPaths.h"

namespace trovix {

namespace {

// The module pages' values when they load an empty object in server-wide
// mode. A text "<data>" stands for the per-user data directory.
struct Defaults {
  const char* module;
  const char* member;
  bool needsModule;  // written only while the module can be used
  const char* json;  // "null": the page writes nothing
};

const char kFacesDefaults[] = R"({"output_directory": "<data>",
  "local_face_matching": {"auto_matching": {"enabled": false}}})";

const Defaults kDefaults[] = {
    {"global", "global", false, "null"},
    {"face_best_shot", "face_best_shot", false,
     R"({"output_directory": "<data>", "photomaker_data_path": "", "max_files": 0})"},
    {"tampering_detector", "tampering_detector", false, "null"},
    {"faces", "faces", true, kFacesDefaults},
    {"tevian_faces", "faces", true, kFacesDefaults},
    {"plugin_faces", "faces", true, kFacesDefaults},
    {"frame_saver", "frame_saver", false, R"({"output_directory": "<data>"})"},
    {"tampering", "tampering", false, R"({"enabled": false})"},
};

void PutDataDirectory(Json::Value& value, const Json::Value& directory) {
  if (value.isString() && value.asString() == "<data>") {
    value = directory;
  } else if (value.isObject()) {
    for (const std::string& name : value.getMemberNames()) PutDataDirectory(value[name], directory);
  }
}

Json::Value ParseDefaults(const char* json) {
  Json::Value value;
  const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
  const char* end = json + std::char_traits<char>::length(json);
  // The table is ours: a text it cannot read is a fault in this file.
  if (!reader->parse(json, end, &value, nullptr)) throw std::logic_error("analytics defaults: bad JSON");
  PutDataDirectory(value, JsonText(GetDataDir()));
  return value;
}

}  // namespace

AnalyticsModuleDefaults DefaultAnalyticsModuleSettings(const std::string& moduleKey, std::int32_t status) {
  for (const Defaults& entry : kDefaults) {
    if (moduleKey != entry.module) continue;
    if (entry.needsModule && status != vs_vca::kAnalyticsModuleAvailable) return {entry.member, Json::Value()};
    return {entry.member, ParseDefaults(entry.json)};
  }
  return {};
}

Json::Value DefaultAnalyticsSettings() {
  if (!HasAnalyticsModules()) return Json::Value();
  Json::Value settings;
  for (const AnalyticsModuleEntry& entry : GetAnalyticsModules()) {
    const AnalyticsModuleDefaults defaults = DefaultAnalyticsModuleSettings(entry.key.toStdString(), entry.status);
    if (defaults.member.empty()) continue;
    if (defaults.value.isNull()) {
      settings.removeMember(defaults.member);
    } else {
      settings[defaults.member] = defaults.value;
    }
  }
  return settings;
}

}  // namespace trovix
