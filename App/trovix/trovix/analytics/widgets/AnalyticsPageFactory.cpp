/*
 * Picks the page class by comparing the key with each known one; a page made here belongs to its
 * parent widget.
 */
#include "analytics/widgets/AnalyticsPageFactory.h"

#include "analytics/widgets/AnalyticsFaceBestShot.h"
#include "analytics/widgets/AnalyticsFaceSdkTracker.h"
#include "analytics/widgets/AnalyticsFrameSaver.h"
#include "analytics/widgets/AnalyticsGlobal.h"
#include "analytics/widgets/AnalyticsTampering.h"

namespace trovix {

AnalyticsPage* MakeAnalyticsPage(const QString& key, QWidget* parent, std::int32_t status,
                                 const CameraRecordRequest& requestCamera) {
  if (key == QLatin1String("global")) return new AnalyticsGlobal(parent);
  if (key == QLatin1String("face_best_shot")) return new AnalyticsFaceBestShot(parent);
  if (key == QLatin1String("tampering_detector")) return new AnalyticsTampering(parent);
  // Three module keys share one page class, which is given the status but not the key.
  if (key == QLatin1String("faces") || key == QLatin1String("tevian_faces") || key == QLatin1String("plugin_faces")) {
    return new AnalyticsFaceSdkTracker(parent, status);
  }
  if (key == QLatin1String("frame_saver")) return new AnalyticsFrameSaver(parent);
  // Not the "tampering_detector" page above: this one has the live preview, so it alone gets the
  // camera request.
  if (key == QLatin1String("tampering")) return new AnalyticsTamperingWithViewport(parent, requestCamera);
  return nullptr;
}

}  // namespace trovix
