// The faces module's expert settings, kept in the faces object itself (its
// key is empty): the track and points detection algorithms and the
// happiness-only emotions (server-wide), and the tracking detection period
// (per camera). The faces page embeds it and hands it its module object.
#pragma once

#include <memory>

#include "analytics/widgets/AnalyticsPage.h"

namespace Ui {
class AnalyticsTevianFacesAdvanced;
}

namespace trovix {

class AnalyticsTevianFacesAdvanced final : public AnalyticsPage {
  Q_OBJECT

 public:
  explicit AnalyticsTevianFacesAdvanced(QWidget* parent);
  ~AnalyticsTevianFacesAdvanced() override;
  Q_DISABLE_COPY_MOVE(AnalyticsTevianFacesAdvanced)

  QString GetTitle() const override;
  // Folds the section; it opens again, in the new mode's form, by its toggle.
  void SetGlobalMode(bool global) override;
  void Load(const Json::Value& value) override;
  // Writes a member of the current mode when present or changed.
  void Save(Json::Value& value) const override;
  using AnalyticsPage::Save;
  // The server-wide values back to their defaults.
  void ResetToDefaults();

 public slots:
  void UpdateSubstreamsFrame(bool toggled);

 private:
  std::unique_ptr<Ui::AnalyticsTevianFacesAdvanced> ui_;
  bool global_ = true;
};

}  // namespace trovix
