#include "analytics/SettingsHolder.h"

namespace trovix {

void SettingsHolder::LoadFrom(const Json::Value& parent) {
  const std::string key = GetKey();
  value_ = Json::Value();
  if (key.empty()) {
    value_ = parent;
  } else if (parent.isObject()) {
    if (parent.isMember(key)) {
      value_ = parent[key];
    } else {
      for (const std::string& alias : GetAliasKeys()) {
        if (parent.isMember(alias)) {
          value_ = parent[alias];
          break;
        }
      }
    }
  }
  Load(value_);
}

}  // namespace trovix
