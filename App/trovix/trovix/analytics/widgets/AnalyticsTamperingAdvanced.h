// The tampering module's detector settings, behind the tampering page's
// "Settings": the module's core, five detectors (background image, camera
// shift, camera obstruction, focus loss, camera tampering adaptation) and the
// text style of its debug overlay, each section under a header that folds it.
// It edits the module object as a whole (its key is empty). A save writes a
// detector's "enable" and every value that differs from its default,
// replacing the detector's object, and the overlay only where it differs
// from the defaults; the module's other members stay.
#pragma once

#include <QDialog>

#include <memory>

#include "analytics/SettingsHolder.h"

namespace Ui {
class AnalyticsTamperingAdvanced;
}

namespace trovix {

class AnalyticsTamperingAdvanced final : public QDialog, public SettingsHolder {
  Q_OBJECT

 public:
  explicit AnalyticsTamperingAdvanced(QWidget* parent);
  ~AnalyticsTamperingAdvanced() override;
  Q_DISABLE_COPY_MOVE(AnalyticsTamperingAdvanced)

  std::string GetKey() const override { return std::string(); }
  void Load(const Json::Value& value) override;
  void Save(Json::Value& value) override;
  using SettingsHolder::Save;

 private:
  std::unique_ptr<Ui::AnalyticsTamperingAdvanced> ui_;
};

}  // namespace trovix
