// The "Global" page: a title and nothing to set.
#pragma once

#include <memory>

#include "analytics/widgets/AnalyticsPage.h"

namespace Ui {
class AnalyticsGlobal;
}

namespace trovix {

class AnalyticsGlobal final : public AnalyticsPage {
  Q_OBJECT

 public:
  explicit AnalyticsGlobal(QWidget* parent);
  ~AnalyticsGlobal() override;
  Q_DISABLE_COPY_MOVE(AnalyticsGlobal)

  QString GetTitle() const override;
  void SetGlobalMode(bool global) override;
  std::string GetKey() const override;
  void Load(const Json::Value& value) override;
  void Save(Json::Value& value) override;
  using SettingsHolder::Save;

 private:
  std::unique_ptr<Ui::AnalyticsGlobal> ui_;
};

}  // namespace trovix
