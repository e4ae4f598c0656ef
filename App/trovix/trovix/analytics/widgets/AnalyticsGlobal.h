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
  // Defined in the .cpp, where Ui::AnalyticsGlobal is complete; unique_ptr cannot delete a type
  // that is only declared, as it is here.
  ~AnalyticsGlobal() override;
  Q_DISABLE_COPY_MOVE(AnalyticsGlobal)

  QString GetTitle() const override;
  // There is one form for both modes, so nothing is stored.
  void SetGlobalMode(bool global) override;
  void Load(const Json::Value& value) override;
  void Save(Json::Value& value) const override;
  using AnalyticsPage::Save;

 private:
  std::unique_ptr<Ui::AnalyticsGlobal> ui_;
};

}  // namespace trovix
