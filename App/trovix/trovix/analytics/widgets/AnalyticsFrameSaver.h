// The page of the frame saver module ("frame_saver"), which writes camera
// frames to files: server-wide its output directory; per camera whether it
// runs, the prefix of its file names and its core settings. A camera that
// never had the module and is not switched on gets no object.
#pragma once

#include <memory>

#include "analytics/widgets/AnalyticsPage.h"

namespace Ui {
class AnalyticsFrameSaver;
}

namespace trovix {

class AnalyticsFrameSaver final : public AnalyticsPage {
  Q_OBJECT

 public:
  explicit AnalyticsFrameSaver(QWidget* parent);
  ~AnalyticsFrameSaver() override;
  Q_DISABLE_COPY_MOVE(AnalyticsFrameSaver)

  QString GetTitle() const override;
  void SetGlobalMode(bool global) override;
  void Load(const Json::Value& value) override;
  void Save(Json::Value& value) const override;
  using AnalyticsPage::Save;

 public slots:
  void ChooseDirectory();

 private:
  std::unique_ptr<Ui::AnalyticsFrameSaver> ui_;
  bool global_ = true;
};

}  // namespace trovix
