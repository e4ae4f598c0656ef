/*
 * A bare widget for the Analytics tab: the mode and the preview manager are only stored, and Load
 * and Save ignore their argument. HasPages answers from the flag of the test seam alone, so it is
 * false until that sets it.
 */
#include "analytics/AnalyticsGeneral.h"

AnalyticsGeneral::AnalyticsGeneral(QWidget* parent, bool global) : QWidget(parent), global_(global) {
  setObjectName(QStringLiteral("AnalyticsGeneral"));
}

AnalyticsGeneral::~AnalyticsGeneral() = default;

void AnalyticsGeneral::SetGlobalMode(bool global) { global_ = global; }

void AnalyticsGeneral::EnableTamperingPage(const bool& enable) { (void)enable; }

void AnalyticsGeneral::AdjustSize() { adjustSize(); }

void AnalyticsGeneral::SetPreviewManager(CameraPreviewManager* manager) { previewManager_ = manager; }

bool AnalyticsGeneral::HasPages() const { return hasPagesForTesting_; }

// No module page yet: the kept value is the whole of the settings.
void AnalyticsGeneral::Load(const Json::Value& value) { (void)value; }

void AnalyticsGeneral::Save(Json::Value& value) { (void)value; }
