// The analytics settings a configuration gets when it has none: for every
// module the media core offers, the member its page saves server-wide from
// an empty object, as the settings dialog would save it untouched.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <string>

namespace trovix {

// The server-wide defaults of one module: its member of the analytics
// object and that member's value; a null value when its page writes
// nothing. The module's status matters: a faces module that cannot be used
// writes nothing.
struct AnalyticsModuleDefaults {
  std::string member;
  Json::Value value;
};
// Nothing (an empty member) for a key without a page.
AnalyticsModuleDefaults DefaultAnalyticsModuleSettings(const std::string& moduleKey, std::int32_t status);

// Null while no analytics module is available.
Json::Value DefaultAnalyticsSettings();

}  // namespace trovix
