// The tampering module's detector settings, behind the tampering page's
// "Settings": the module's core, five detectors (background image, camera
// shift, camera obstruction, focus loss, camera tampering adaptation) and the
// text style of its debug overlay, each section under a header that folds it.
// It edits the module object as a whole, through the same holder as the
// pages: LoadFrom(module object) keeps a copy and shows it, SavedValue() gives
// the copy with the dialog written in. A save writes a detector's "enable"
// and every value that differs from its default, replacing the detector's
// object, and the overlay only where it differs from the defaults; the
// module's other members stay. A dialog, not a page: it is opened modally
// from the tampering page, which takes its result.
#pragma once

#include <QDialog>

#include <memory>

#include "analytics/SettingsHolder.h"

namespace Ui {
class AnalyticsTamperingAdvanced;
}

namespace trovix {

class AnalyticsTamperingAdvanced final : public QDialog {
  Q_OBJECT

 public:
  explicit AnalyticsTamperingAdvanced(QWidget* parent);
  ~AnalyticsTamperingAdvanced() override;
  Q_DISABLE_COPY_MOVE(AnalyticsTamperingAdvanced)

  void Load(const Json::Value& value);
  void Save(Json::Value& value) const;

  void LoadFrom(const Json::Value& module) { Load(holder_.LoadFrom(module)); }
  // The kept module object with the dialog written into a copy of it.
  Json::Value SavedValue() const {
    Json::Value value = holder_.Value();
    Save(value);
    return value;
  }

 private:
  std::unique_ptr<Ui::AnalyticsTamperingAdvanced> ui_;
  SettingsHolder holder_;
};

}  // namespace trovix
