#include "analytics/widgets/AnalyticsPage.h"

namespace trovix {

AnalyticsPage::AnalyticsPage(QWidget* parent) : QFrame(parent) {}

AnalyticsPage::~AnalyticsPage() = default;

void AnalyticsPage::SetPreviewManager(CameraPreviewManager* manager) { static_cast<void>(manager); }

}  // namespace trovix
