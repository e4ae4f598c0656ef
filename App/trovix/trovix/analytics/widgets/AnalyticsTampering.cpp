/*
 * Copies one camera's detector switches, sensitivities and report period between JSON and widgets.
 * Two tables pair a member with its widget, and Load and Save both loop over them, so they cover
 * the same members. In global mode both return at once, which makes the order matter:
 * SetGlobalMode(false) has to come before Load.
 */
#include "analytics/widgets/AnalyticsTampering.h"

#include "analytics/AnalyticsJson.h"
#include "ui_AnalyticsTampering.h"

namespace trovix {

namespace {

// The box is a pointer to a member of the form class, applied to ui_ with ->*, so a wrong widget
// name fails to compile.
const struct {
  const char* key;
  QCheckBox* Ui::AnalyticsTampering::*box;
} kDetectors[] = {
    {"use_detector_full_blindness", &Ui::AnalyticsTampering::cbUseDetectorFullBlindness},
    {"use_detector_partial_blindness", &Ui::AnalyticsTampering::cbUseDetectorPartialBlindness},
    {"use_detector_defocus", &Ui::AnalyticsTampering::cbUseDetectorDefocus},
};

const struct {
  const char* key;
  QDoubleSpinBox* Ui::AnalyticsTampering::*box;
} kSensitivities[] = {
    {"sensitivity_detector_full_blindness", &Ui::AnalyticsTampering::dsbSensitivityFullBlindness},
    {"sensitivity_detector_partial_blindness", &Ui::AnalyticsTampering::dsbSensitivityPartialBlindness},
    {"sensitivity_detector_defocus", &Ui::AnalyticsTampering::dsbSensitivityDefocus},
};

const char kReportPeriod[] = "event_report_period_ms";

}  // namespace

AnalyticsTampering::AnalyticsTampering(QWidget* parent)
    : AnalyticsPage(parent, "tampering_detector"), ui_(std::make_unique<Ui::AnalyticsTampering>()) {
  ui_->setupUi(this);
  SetGlobalMode(true);
  ReportUserEdits();
}

AnalyticsTampering::~AnalyticsTampering() = default;

QString AnalyticsTampering::GetTitle() const { return QStringLiteral("Tampering"); }

void AnalyticsTampering::SetGlobalMode(bool global) {
  ui_->fGlobalSettings->setVisible(global);
  ui_->fIndividualSettings->setVisible(!global);
  global_ = global;
}

void AnalyticsTampering::Load(const Json::Value& value) {
  if (global_) return;
  for (const auto& detector : kDetectors)
    (ui_.get()->*detector.box)->setChecked(ReadJsonBool(value, detector.key, false));
  for (const auto& sensitivity : kSensitivities) {
    (ui_.get()->*sensitivity.box)->setValue(ReadJsonDouble(value, sensitivity.key, 0.0));
  }
  // A missing period reads as 0; setValue then clamps to the range set in the form, and the
  // clamped number is what Save writes.
  ui_->sbEventReportPeriod->setValue(ReadJsonInt(value, kReportPeriod, 0));
}

void AnalyticsTampering::Save(Json::Value& value) const {
  // Leaves value as the caller passed it, so settings already in the member survive a global save.
  if (global_) return;
  MakeJsonObject(value);
  for (const auto& detector : kDetectors) WriteJsonBool(value, detector.key, (ui_.get()->*detector.box)->isChecked());
  for (const auto& sensitivity : kSensitivities) value[sensitivity.key] = (ui_.get()->*sensitivity.box)->value();
  value[kReportPeriod] = ui_->sbEventReportPeriod->value();
}

}  // namespace trovix
