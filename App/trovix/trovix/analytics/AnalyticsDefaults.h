// The analytics settings a configuration gets when it has none: the server's
// analytics page's values for every available module, as the settings dialog
// would save them untouched.
#pragma once

#include <json/value.h>

namespace trovix {

// Null while no analytics module is available. GUI thread: the values live
// in the modules' pages, which are built (never shown) to give them.
Json::Value DefaultAnalyticsSettings();

}  // namespace trovix
