/*
 * Chooses the settings page for a module key by exact, case-sensitive comparison and creates it
 * under the given parent. The three faces keys share one page, the only one that is handed the
 * module's status. A key without a page gives a null pointer, which the caller must expect.
 */
#include "analytics/AnalyticsPageFactory.h"

#include "analytics/AnalyticsFaceBestShot.h"
#include "analytics/AnalyticsFaceSdkTracker.h"
#include "analytics/AnalyticsFrameSaver.h"
#include "analytics/AnalyticsGlobal.h"
#include "analytics/AnalyticsTampering.h"
#include "analytics/AnalyticsTamperingWithViewport.h"

namespace trovix {

AnalyticsPage* MakeAnalyticsPage(const QString& key, QWidget* parent, std::int32_t status) {
  if (key == QLatin1String("global")) return new AnalyticsGlobal(parent);
  if (key == QLatin1String("face_best_shot")) return new AnalyticsFaceBestShot(parent);
  if (key == QLatin1String("tampering_detector")) return new AnalyticsTampering(parent);
  if (key == QLatin1String("faces") || key == QLatin1String("tevian_faces") || key == QLatin1String("plugin_faces")) {
    return new AnalyticsFaceSdkTracker(parent, status);
  }
  if (key == QLatin1String("frame_saver")) return new AnalyticsFrameSaver(parent);
  if (key == QLatin1String("tampering")) return new AnalyticsTamperingWithViewport(parent);
  return nullptr;
}

}  // namespace trovix
