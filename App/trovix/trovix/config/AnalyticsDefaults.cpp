/*
 * Returns a default-constructed Json::Value, which is JSON null.
 */
#include "config/AnalyticsDefaults.h"

Json::Value DefaultAnalyticsSettings() { return Json::Value(); }
