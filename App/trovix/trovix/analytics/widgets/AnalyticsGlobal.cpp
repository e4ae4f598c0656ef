/*
 * A page that shows its form and edits nothing, so the mode and both JSON calls have no effect.
 */
#include "analytics/widgets/AnalyticsGlobal.h"

#include "ui_AnalyticsGlobal.h"

namespace trovix {

AnalyticsGlobal::AnalyticsGlobal(QWidget* parent)
    : AnalyticsPage(parent, "global"), ui_(std::make_unique<Ui::AnalyticsGlobal>()) {
  ui_->setupUi(this);
}

AnalyticsGlobal::~AnalyticsGlobal() = default;

QString AnalyticsGlobal::GetTitle() const { return QStringLiteral("Global"); }

void AnalyticsGlobal::SetGlobalMode(bool global) { static_cast<void>(global); }

void AnalyticsGlobal::Load(const Json::Value& value) { static_cast<void>(value); }

// Leaving value alone keeps whatever the loaded "global" member held.
void AnalyticsGlobal::Save(Json::Value& value) const { static_cast<void>(value); }

}  // namespace trovix
