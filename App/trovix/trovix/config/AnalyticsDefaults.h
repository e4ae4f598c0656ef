// The analytics settings a configuration gets when it has none: each known
// analytics module with its default values.
#pragma once

#include <json/value.h>

// Null while no analytics module is known.
Json::Value DefaultAnalyticsSettings();
