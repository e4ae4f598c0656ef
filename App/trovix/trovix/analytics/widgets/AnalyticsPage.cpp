/*
 * Connects the holder, which picks and keeps one JSON member, with the virtual Load and Save that
 * a page writes for its widgets.
 */
#include "analytics/widgets/AnalyticsPage.h"

#include <utility>

namespace trovix {

AnalyticsPage::AnalyticsPage(QWidget* parent, std::string key, std::vector<std::string> aliasKeys)
    : RecordPage<Json::Value>(parent), holder_(std::move(key), std::move(aliasKeys)) {}

AnalyticsPage::~AnalyticsPage() = default;

QString AnalyticsPage::GetTitle() const { return QString(); }

void AnalyticsPage::SetGlobalMode(bool global) { static_cast<void>(global); }

void AnalyticsPage::SetPreviewManager(CameraPreviewManager* manager) { static_cast<void>(manager); }

void AnalyticsPage::LoadFrom(const Json::Value& parent) { Load(holder_.LoadFrom(parent)); }

Json::Value AnalyticsPage::SavedValue() const {
  Json::Value value = holder_.Value();
  Save(value);
  return value;
}

void AnalyticsPage::StoreInto(Json::Value& parent) const {
  // Saving through a copy of the holder leaves the loaded member as it was, so each save starts
  // from the same state.
  SettingsHolder saved = holder_;
  saved.Value() = SavedValue();
  saved.StoreInto(parent);
}

}  // namespace trovix
