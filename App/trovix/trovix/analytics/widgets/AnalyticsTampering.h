// The page of the tampering detector module ("tampering_detector"): three
// detectors (full blindness, partial blindness, defocus), each switched on or
// off with its sensitivity, and the period of its event reports. The
// settings are per camera; server-wide the page shows its title only and
// neither loads nor saves.
#pragma once

#include <memory>

#include "analytics/widgets/AnalyticsPage.h"

namespace Ui {
class AnalyticsTampering;
}

namespace trovix {

class AnalyticsTampering final : public AnalyticsPage {
 public:
  explicit AnalyticsTampering(QWidget* parent);
  ~AnalyticsTampering() override;
  Q_DISABLE_COPY_MOVE(AnalyticsTampering)

  QString GetTitle() const override;
  void SetGlobalMode(bool global) override;
  void Load(const Json::Value& value) override;
  // Per camera writes all seven members, whatever their values.
  void Save(Json::Value& value) const override;
  using AnalyticsPage::Save;

 private:
  std::unique_ptr<Ui::AnalyticsTampering> ui_;
  bool global_ = true;
};

}  // namespace trovix
