// Helpers of the configuration model tests.
#pragma once

#include <json/value.h>

#include <map>
#include <string>
#include <utility>

#include "config/ApplicationSettingsJson.h"
#include "config/DvrChannelBase.h"
#include "json_text.h"

namespace trovix_test {

// Channel bases from a table; every other model has base 0. Counts questions.
class FakeChannelBases : public trovix::DvrChannelBaseLookup {
 public:
  FakeChannelBases() = default;
  FakeChannelBases(std::initializer_list<std::pair<const std::pair<QString, QString>, std::int32_t>> bases)
      : bases_(bases) {}
  std::int32_t ChannelBase(const QString& manufacturer, const QString& model) override {
    ++questions;
    const auto found = bases_.find({manufacturer, model});
    return found == bases_.end() ? 0 : found->second;
  }
  int questions = 0;

 private:
  std::map<std::pair<QString, QString>, std::int32_t> bases_;
};

inline trovix::ApplicationSettings Read(const Json::Value& document, trovix::DvrChannelBaseLookup& bases) {
  trovix::ApplicationSettings settings;
  trovix::ApplicationSettingsFromJson(document, settings, bases);
  return settings;
}

inline trovix::ApplicationSettings Read(const Json::Value& document) {
  FakeChannelBases bases;
  return Read(document, bases);
}

// The document after merging the settings into it.
inline Json::Value Merge(const trovix::ApplicationSettings& settings, Json::Value document = Json::Value()) {
  FakeChannelBases bases;
  trovix::ApplicationSettingsToJson(settings, document, bases);
  return document;
}

// The camera object with the identifier, or null.
inline Json::Value CameraObject(const Json::Value& document, int id) {
  for (const auto& element : document["cameras"]) {
    if (element.isObject() && element["id"] == id) return element;
  }
  return Json::Value();
}

}  // namespace trovix_test
