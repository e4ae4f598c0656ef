#include "analytics/AnalyticsDefaults.h"

#include "analytics/AnalyticsGeneral.h"
#include "analytics/AnalyticsModules.h"

namespace trovix {

Json::Value DefaultAnalyticsSettings() {
  if (!HasAnalyticsModules()) return Json::Value();
  AnalyticsGeneral page(nullptr, true);
  page.SetGlobalMode(true);
  page.LoadFrom(Json::Value());
  page.Save();
  return page.Value();
}

}  // namespace trovix
