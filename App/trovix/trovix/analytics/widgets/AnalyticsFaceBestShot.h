// The page of the face best-shot module ("face_best_shot"): server-wide its
// output directory, the photomaker's data path and a file limit; per camera
// the thresholds by which face shots are chosen. Every member of the current
// mode is written on each save.
#pragma once

#include <memory>

#include "analytics/widgets/AnalyticsPage.h"

namespace Ui {
class AnalyticsFaceBestShot;
}

namespace trovix {

class AnalyticsFaceBestShot final : public AnalyticsPage {
 public:
  explicit AnalyticsFaceBestShot(QWidget* parent);
  ~AnalyticsFaceBestShot() override;
  Q_DISABLE_COPY_MOVE(AnalyticsFaceBestShot)

  QString GetTitle() const override;
  void SetGlobalMode(bool global) override;
  void Load(const Json::Value& value) override;
  void Save(Json::Value& value) const override;
  using AnalyticsPage::Save;

 private:
  std::unique_ptr<Ui::AnalyticsFaceBestShot> ui_;
  bool global_ = true;
};

}  // namespace trovix
