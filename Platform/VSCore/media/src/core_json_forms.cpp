// The JSON forms CMainApp's static parsers read and write: the OSD model and
// the hardware-acceleration limits. They need no core: the configuration is
// read before one exists.
#include <json/value.h>

#include <string>
#include <utility>

#include "platform/vscore/media/main_app.h"
#include "platform/vscore/utils/strings.h"

namespace {

// An absent key counts as success and leaves the target at its default; a present one must be an
// integer above zero, so 0, null or "12" fails. The type is tested first because asInt throws on a
// value it cannot convert.
bool ReadPositiveInt(const Json::Value& object, const char* key, int& target) {
  if (!object.isMember(key)) return true;
  const Json::Value& value = object[key];
  if (!value.isInt() || value.asInt() <= 0) return false;
  target = value.asInt();
  return true;
}

}  // namespace

// Reads into a fresh object and moves it out only at the end, so a failure leaves the caller's
// settings untouched. On success they are replaced whole: a key missing from the JSON returns to
// its default instead of keeping the earlier value.
bool CMainApp::ParseOsdModelSettings(const Json::Value& json, vs_osd::cfg::OsdModelSettings& osd) {
  if (!json.isObject()) return false;
  vs_osd::cfg::OsdModelSettings read;
  if (json.isMember("texts")) {
    const Json::Value& texts = json["texts"];
    if (!texts.isObject()) return false;
    for (const std::string& name : texts.getMemberNames()) {
      if (!texts[name].isString()) return false;
      read.texts[name] = texts[name].asString();
    }
  }
  if (!ReadPositiveInt(json, "fontSize", read.fontSize) ||
      !ReadPositiveInt(json, "refreshIntervalMs", read.refreshIntervalMs) ||
      !ReadPositiveInt(json, "frameRate", read.frameRate)) {
    return false;
  }
  osd = std::move(read);
  return true;
}

// JSON keys are text, so the number of each kind is written in decimal: {1: {"h264": 4}} becomes
// {"1": {"h264": 4}}. Empty limits give an empty object, not null, which ExtractHwAccelLimits
// accepts.
void CMainApp::FillHwAccelLimits(const HwAccelLimits& limits, Json::Value& json) {
  Json::Value result(Json::objectValue);
  for (const auto& kind : limits) {
    Json::Value codecs(Json::objectValue);
    for (const auto& codec : kind.second) codecs[codec.first] = codec.second;
    result[std::to_string(kind.first)] = std::move(codecs);
  }
  json.swap(result);
}

bool CMainApp::ExtractHwAccelLimits(const Json::Value& json, HwAccelLimits& limits) {
  if (!json.isObject()) return false;
  HwAccelLimits read;
  for (const std::string& kindText : json.getMemberNames()) {
    int kind = 0;
    const Json::Value& codecs = json[kindText];
    if (!utils::StringToInt(kindText, &kind) || !codecs.isObject()) return false;
    // Creates the entry even when the kind lists no codecs, so an empty kind survives a round
    // trip.
    auto& target = read[kind];
    for (const std::string& codec : codecs.getMemberNames()) {
      // Zero and negative limits pass here, unlike in ReadPositiveInt.
      if (!codecs[codec].isInt()) return false;
      target[codec] = codecs[codec].asInt();
    }
  }
  // Reached only when every entry was valid; one bad entry leaves the caller's limits as they
  // were.
  limits.swap(read);
  return true;
}
