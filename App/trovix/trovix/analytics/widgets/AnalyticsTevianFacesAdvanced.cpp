/*
 * Shows and edits one JSON object in two modes: server-wide, with two algorithm names and one
 * flag, or otherwise a single detection period. The global_ flag decides which members Load and
 * Save touch and which of the two frames the cbTile check box unfolds, so SetGlobalMode has to be
 * called before Load. Load and Save name the same default for each member, and these pairs must be
 * changed together.
 */
#include "analytics/widgets/AnalyticsTevianFacesAdvanced.h"

#include "analytics/AnalyticsJson.h"
#include "analytics/widgets/PageHelpers.h"
#include "config/widgets/FormUtils.h"
#include "ui_AnalyticsTevianFacesAdvanced.h"

namespace trovix {

namespace {

const char kDefaultAlgorithm[] = "alg2";

// The item of the text (exact, case-sensitive); the first item when none.
void SelectText(QComboBox* combo, const QString& text) {
  // findText gives -1 for a text the list lacks, and max turns that into row 0. An algorithm name
  // unknown to the list is therefore shown as the first item, and Save then takes that item's
  // text.
  combo->setCurrentIndex(std::max(0, combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive)));
}

}  // namespace

AnalyticsTevianFacesAdvanced::AnalyticsTevianFacesAdvanced(QWidget* parent)
    : AnalyticsPage(parent, std::string()), ui_(std::make_unique<Ui::AnalyticsTevianFacesAdvanced>()) {
  ui_->setupUi(this);
  ui_->cbTile->setStyleSheet(MakeTreeCheckBoxStyleSheet());
  connect(ui_->cbTile, &QCheckBox::toggled, this, &AnalyticsTevianFacesAdvanced::UpdateSubstreamsFrame);
  // The toggled signal comes only with a change, so the folded state is set here by hand. As
  // global_ is still true, this reaches the global frame alone; SetGlobalMode hides both.
  UpdateSubstreamsFrame(false);
  ReportUserEdits();
}

AnalyticsTevianFacesAdvanced::~AnalyticsTevianFacesAdvanced() = default;

QString AnalyticsTevianFacesAdvanced::GetTitle() const { return QStringLiteral("TevianFacesAdvance"); }

void AnalyticsTevianFacesAdvanced::SetGlobalMode(bool global) {
  // Both frames are hidden because the one of the previous mode may be open, and
  // UpdateSubstreamsFrame reaches only the frame of the current mode.
  ui_->frameGlobal->hide();
  ui_->frameLocal->hide();
  global_ = global;
}

void AnalyticsTevianFacesAdvanced::Load(const Json::Value& value) {
  if (global_) {
    SelectText(ui_->cbTrackDetectionAlg,
               QString::fromStdString(ReadJsonString(value, "track_detection_alg", kDefaultAlgorithm)));
    SelectText(ui_->cbPointsDetectionAlg,
               QString::fromStdString(ReadJsonString(value, "points_detection_alg", kDefaultAlgorithm)));
    ui_->cbEmotionsAlgHappinesOnly->setChecked(ReadJsonBool(value, "emotions_alg_happiness_only", false));
  } else {
    ui_->sbTrackDetectionPeriodMs->setValue(ReadJsonInt(value, "track_detection_period_ms", 250));
  }
}

void AnalyticsTevianFacesAdvanced::Save(Json::Value& value) const {
  if (global_) {
    // The default goes along so that an untouched value need not be stored: an object without this
    // member loads as "alg2" and stays without it.
    SetJsonStringIfChanged(value, "track_detection_alg", ui_->cbTrackDetectionAlg->currentText().toStdString(),
                           kDefaultAlgorithm);
    SetJsonStringIfChanged(value, "points_detection_alg", ui_->cbPointsDetectionAlg->currentText().toStdString(),
                           kDefaultAlgorithm);
    SetJsonBoolIfChanged(value, "emotions_alg_happiness_only", ui_->cbEmotionsAlgHappinesOnly->isChecked(), false);
  } else {
    SetJsonIntIfChanged(value, "track_detection_period_ms", ui_->sbTrackDetectionPeriodMs->value(), 250);
  }
}

// Sets the three server-wide widgets in either mode and leaves the detection period alone. The
// JSON object changes only with the next Save.
void AnalyticsTevianFacesAdvanced::ResetToDefaults() {
  SelectText(ui_->cbTrackDetectionAlg, QLatin1String(kDefaultAlgorithm));
  SelectText(ui_->cbPointsDetectionAlg, QLatin1String(kDefaultAlgorithm));
  ui_->cbEmotionsAlgHappinesOnly->setChecked(false);
}

void AnalyticsTevianFacesAdvanced::UpdateSubstreamsFrame(bool toggled) {
  (global_ ? ui_->frameGlobal : ui_->frameLocal)->setVisible(toggled);
  // Comes after the frame is shown or hidden, because the new height is computed from the contents
  // visible by then.
  AdjustHeightInPlace(this);
}

}  // namespace trovix
