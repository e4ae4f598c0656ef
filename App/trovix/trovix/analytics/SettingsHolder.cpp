/*
 * Copies one member out of a settings object and later puts it back, leaving the parent's
 * unrelated members alone when a key is set.
 */
#include "analytics/SettingsHolder.h"

#include <utility>

namespace trovix {

SettingsHolder::SettingsHolder(std::string key, std::vector<std::string> aliasKeys)
    : key_(std::move(key)), aliasKeys_(std::move(aliasKeys)) {}

const Json::Value& SettingsHolder::LoadFrom(const Json::Value& parent) {
  // Cleared first, so that nothing of an earlier load remains when neither key nor alias is found.
  value_ = Json::Value();
  if (key_.empty()) {
    value_ = parent;
  } else if (parent.isObject()) {
    if (parent.isMember(key_)) {
      value_ = parent[key_];
    } else {
      for (const std::string& alias : aliasKeys_) {
        if (parent.isMember(alias)) {
          value_ = parent[alias];
          break;
        }
      }
    }
  }
  return value_;
}

void SettingsHolder::StoreInto(Json::Value& parent) const {
  if (key_.empty()) {
    parent = value_;
    return;
  }
  // True for null, {} and [], but not for false or 0, which are stored.
  if (value_.empty()) {
    parent.removeMember(key_);
  } else {
    parent[key_] = value_;
  }
  if (parent.isMember(key_)) {
    for (const std::string& alias : aliasKeys_) parent.removeMember(alias);
  }
}

}  // namespace trovix
