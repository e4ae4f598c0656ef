// The member of a JSON settings object that a page edits, picked by its key
// or, in older configurations, by one of its former names. The holder keeps
// its own copy of the member: a page shows it, writes its widgets into it,
// and the owner stores it back, so members the page does not know survive a
// save.
#pragma once

#include <json/value.h>

#include <string>
#include <vector>

namespace trovix {

class SettingsHolder {
 public:
  // An empty key: the whole object.
  explicit SettingsHolder(std::string key = std::string(), std::vector<std::string> aliasKeys = {});

  const std::string& Key() const { return key_; }
  // Older names of the member, tried in order when the key is missing.

  // Keeps the member of parent (the whole parent for an empty key, a null
  // value when neither key nor alias is present) and gives it.
  const Json::Value& LoadFrom(const Json::Value& parent);
  // The kept member.
  const Json::Value& Value() const { return value_; }
  Json::Value& Value() { return value_; }
  // Writes the kept member into parent (an object, or null): an empty member
  // removes the key, and the older names go once the key is there. With an
  // empty key the member becomes the parent.
  void StoreInto(Json::Value& parent) const;

 private:
  std::string key_;
  std::vector<std::string> aliasKeys_;
  Json::Value value_;
};

}  // namespace trovix
