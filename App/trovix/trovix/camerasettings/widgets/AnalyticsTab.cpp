/*
 * Fits the analytics area's widget into the settings dialog's load and save of a whole record.
 * Load hands the widget the record's analytics part, and Save puts the widget's value back in its
 * place.
 */
#include "camerasettings/widgets/AnalyticsTab.h"

#include <QVBoxLayout>

#include "analytics/widgets/AnalyticsGeneral.h"

namespace trovix {

AnalyticsTab::AnalyticsTab(bool enableTampering, QWidget* parent)
    : RecordPage(parent), analytics_(new AnalyticsGeneral(this, false)) {
  setObjectName(QStringLiteral("AnalyticsTab"));
  analytics_->SetGlobalMode(false);
  analytics_->EnableTamperingPage(enableTampering);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(analytics_);
}

AnalyticsTab::~AnalyticsTab() = default;

bool AnalyticsTab::HasAnalytics(const Settings& settings) {
  return settings.common.deviceType == Settings::kDeviceIpCamera ||
         settings.common.deviceType == Settings::kDeviceWebcam;
}

void AnalyticsTab::Load(const Settings& settings) {
  if (!HasAnalytics(settings)) return;
  analytics_->LoadFrom(settings.analytics);
  // The module pages are built as the modules are loaded.
  ReportUserEdits();
}

void AnalyticsTab::Save(Settings& settings) const {
  // The record's analytics part stays as the caller passed it, not cleared.
  if (!HasAnalytics(settings)) return;
  // Replaces the part whole; nothing is merged with its old value.
  settings.analytics = analytics_->SavedValue();
}

}  // namespace trovix
