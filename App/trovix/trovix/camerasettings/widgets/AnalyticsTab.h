// The "Analytics" tab of the camera settings dialog: the camera's analytics
// modules (the analytics area's own tab, in camera mode) as one of the
// dialog's settings pages. Only an IP camera or a webcam has analytics: for
// any other record the tab loads and gives back nothing.
#pragma once

#include "config/Settings.h"
#include "config/widgets/SettingsPageBase.h"

namespace trovix {

class AnalyticsGeneral;

class AnalyticsTab final : public RecordPage<Settings> {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(AnalyticsTab)

 public:
  // enableTampering: the configuration's switch for the tampering page.
  explicit AnalyticsTab(bool enableTampering, QWidget* parent = nullptr);
  ~AnalyticsTab() override;

  // The analytics settings object of a camera or webcam.
  void Load(const Settings& settings) override;
  void Save(Settings& settings) const override;

  AnalyticsGeneral* Analytics() const { return analytics_; }

 private:
  static bool HasAnalytics(const Settings& settings);

  AnalyticsGeneral* analytics_;
};

}  // namespace trovix
