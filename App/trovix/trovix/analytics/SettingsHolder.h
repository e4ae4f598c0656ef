// A settings page over one member of a JSON settings object: it loads its
// widgets from its own copy of that member and saves them back into the copy,
// so members the page does not know survive a save. The owner loads a page
// with LoadFrom, then saves it with Save() and takes a copy of Value().
#pragma once

#include <json/value.h>

#include <string>
#include <vector>

namespace trovix {

class SettingsHolder {
 public:
  virtual ~SettingsHolder() = default;

  // The member the page edits; empty: the whole object.
  virtual std::string GetKey() const = 0;
  // Older names of that member, tried in order when the key is missing.
  virtual std::vector<std::string> GetAliasKeys() const { return {}; }
  // Fills the widgets; a null value shows the page's defaults.
  virtual void Load(const Json::Value& value) = 0;
  // Writes the widgets into the value, leaving the members the page does not
  // edit alone.
  virtual void Save(Json::Value& value) = 0;

  // Keeps the page's member of parent (the whole parent for an empty key, a
  // null value when neither key nor alias is present) and loads the widgets
  // from it.
  void LoadFrom(const Json::Value& parent);
  // Saves the widgets into the kept value.
  void Save() { Save(value_); }
  const Json::Value& Value() const { return value_; }

 private:
  Json::Value value_;
};

}  // namespace trovix
