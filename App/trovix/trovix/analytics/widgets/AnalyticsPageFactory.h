// The page of an analytics module by its key (exact, case-sensitive): a new
// page with the parent, or null for a key without one. The faces page takes
// the module's status, the tampering page the way to ask for the camera
// record its preview shows.
#pragma once

#include <QString>

#include "analytics/widgets/AnalyticsTamperingWithViewport.h"

#include <cstdint>

namespace trovix {

AnalyticsPage* MakeAnalyticsPage(const QString& key, QWidget* parent, std::int32_t status,
                                 const CameraRecordRequest& requestCamera = {});

}  // namespace trovix
