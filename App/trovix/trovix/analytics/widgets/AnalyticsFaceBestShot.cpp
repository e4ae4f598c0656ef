/*
 * Moves the values of the best-shot form into and out of the module's JSON object. A mode flag
 * picks the half of the form that is shown, read and written, so SetGlobalMode must come before
 * Load, and the mode must stay the same until Save. One table pairs the per-camera decimal numbers
 * with their boxes and drives both directions.
 */
#include "analytics/widgets/AnalyticsFaceBestShot.h"

#include "analytics/AnalyticsJson.h"
#include "common/AppPaths.h"
#include "ui_AnalyticsFaceBestShot.h"

namespace trovix {

namespace {

// The per-camera numbers and their boxes.
struct Threshold {
  const char* key;
  // A pointer to member, because each page owns its own form: the shared table names the box, and
  // ui_ supplies the object when a loop reaches the row.
  QDoubleSpinBox* Ui::AnalyticsFaceBestShot::*box;
};
// Load and Save both walk this table, so a new decimal threshold needs one row here and its box in
// the form. The keys are the stored member names; renaming one would make existing configurations
// load as 0.
const Threshold kThresholds[] = {
    {"photomaker_min_face_scale_factor", &Ui::AnalyticsFaceBestShot::dsbMinFaceScaleFactor},
    {"photomaker_max_face_scale_factor", &Ui::AnalyticsFaceBestShot::dsbMaxFaceScaleFactor},
    {"photomaker_min_detector_confidence", &Ui::AnalyticsFaceBestShot::dsbMinDetectorConfidence},
    {"photomaker_max_rotation_threshold", &Ui::AnalyticsFaceBestShot::dsbMaxRotationThreshold},
    {"photomaker_min_best_shot_score_threshold", &Ui::AnalyticsFaceBestShot::dsbMinBestShotScoreThreshold},
};

}  // namespace

AnalyticsFaceBestShot::AnalyticsFaceBestShot(QWidget* parent)
    : AnalyticsPage(parent, "face_best_shot"), ui_(std::make_unique<Ui::AnalyticsFaceBestShot>()) {
  ui_->setupUi(this);
  // Agrees with the initial value of global_ and hides the per-camera frame until a caller
  // switches the mode.
  SetGlobalMode(true);
  ReportUserEdits();
}

AnalyticsFaceBestShot::~AnalyticsFaceBestShot() = default;

QString AnalyticsFaceBestShot::GetTitle() const { return QStringLiteral("Face best shot"); }

void AnalyticsFaceBestShot::SetGlobalMode(bool global) {
  ui_->fGlobalSettings->setVisible(global);
  ui_->fIndividualSettings->setVisible(!global);
  global_ = global;
}

void AnalyticsFaceBestShot::Load(const Json::Value& value) {
  if (global_) {
    ui_->leOutputDir->setText(ReadJsonQString(value, "output_directory", GetDataDir()));
    ui_->lePhotomakerPath->setText(ReadJsonQString(value, "photomaker_data_path", QString()));
    ui_->sbMaxFiles->setValue(ReadJsonInt(value, "max_files", 0));
  } else {
    ui_->sbMaxFramesWithoutDetection->setValue(ReadJsonInt(value, "photomaker_max_frames_without_detection", 0));
    for (const Threshold& threshold : kThresholds)
      (ui_.get()->*threshold.box)->setValue(ReadJsonDouble(value, threshold.key, 0.0));
  }
}

void AnalyticsFaceBestShot::Save(Json::Value& value) const {
  MakeJsonObject(value);
  if (global_) {
    value["output_directory"] = JsonText(ui_->leOutputDir->text());
    value["photomaker_data_path"] = JsonText(ui_->lePhotomakerPath->text());
    value["max_files"] = ui_->sbMaxFiles->value();
  } else {
    value["photomaker_max_frames_without_detection"] = ui_->sbMaxFramesWithoutDetection->value();
    for (const Threshold& threshold : kThresholds) value[threshold.key] = (ui_.get()->*threshold.box)->value();
  }
}

}  // namespace trovix
