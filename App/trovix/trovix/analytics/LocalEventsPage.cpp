#include "analytics/LocalEventsPage.h"

namespace trovix {

LocalEventsPage::LocalEventsPage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("LocalEventsPage"));
}

LocalEventsPage::~LocalEventsPage() = default;

// No control yet: the kept value is the whole of the settings.
void LocalEventsPage::Load(const Json::Value& value) { (void)value; }

void LocalEventsPage::Save(Json::Value& value) { (void)value; }

}  // namespace trovix
