/*
 * Shows the faces module's configuration in a form and writes it back, for the server or for one
 * camera depending on the mode flag. The constructor fills the lists, connects the slots and then
 * greys the form out if the module's status is not "available"; Load and Save return at once in
 * that case. The slots that keep the face size limits in order and enable the report timing boxes
 * react to value changes made by Load as well as by the user. The SDK configuration path has no
 * field, so a member carries it from Load to Save.
 */
#include "analytics/widgets/AnalyticsFaceSdkTracker.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStyle>

#include <algorithm>
#include <cmath>

#include "analytics/AnalyticsJson.h"
#include "analytics/FacesModulePaths.h"
#include "analytics/widgets/AnalyticsCore.h"
#include "analytics/widgets/AnalyticsTevianFacesAdvanced.h"
#include "analytics/widgets/PageHelpers.h"
#include "common/AppPaths.h"
#include "platform/vscore/media/vca.h"
#include "ui_AnalyticsFaceSdkTracker.h"

namespace trovix {

// The extern declaration in the header gives this constant external linkage; a namespace-scope
// const is otherwise private to its file. It is built during static initialisation, so static
// initialisers in other files must not read it.
const QString kFacesModulePackage = QStringLiteral("korvane-server") + QStringLiteral("-faces-tv-module");

namespace {

const char kContext[] = "AnalyticsFaceSdkTracker";
// The location value that stands for a database in memory. Save writes it as it is, and
// LoadFaceDatabase compares with it to tick the box.
const char kMemoryDatabase[] = ":memory:";

// Texts set here are translated in the context of the class's plain name, as
// the form's are; the class's own tr() would add the namespace.
class Texts {
  Q_DECLARE_TR_FUNCTIONS(AnalyticsFaceSdkTracker)
};

// The rows must stay in the order of the enum values: Save uses the policy as an index into this
// table, and Load uses the row number as the list's index. The first row is also the default and
// the fallback for unknown text. QT_TRANSLATE_NOOP just marks the texts for extraction; the
// constructor translates them when it fills the list.
const struct {
  TrackReportPolicy policy;
  const char* text;
  const char* json;
  const char* toolTip;
} kPolicies[] = {
    {kTrackReportWaitForTrackEnd, QT_TRANSLATE_NOOP("AnalyticsFaceSdkTracker", "Wait for track end"),
     "wait_for_track_end",
     QT_TRANSLATE_NOOP("AnalyticsFaceSdkTracker",
                       "Generate one face detection event per detected face when the face has left the frame. "
                       "Choose best shot from all face shots for duration of tracking.")},
    {kTrackReportQuickStart, QT_TRANSLATE_NOOP("AnalyticsFaceSdkTracker", "Quick start report"), "quick_start_report",
     QT_TRANSLATE_NOOP("AnalyticsFaceSdkTracker",
                       "Generate two face events per face, one at the start of tracking (no later than max. track "
                       "start report delay), and one after the detected face has left the frame.")},
    {kTrackReportPeriodic, QT_TRANSLATE_NOOP("AnalyticsFaceSdkTracker", "Periodic report"), "periodical_report",
     QT_TRANSLATE_NOOP("AnalyticsFaceSdkTracker",
                       "Generate multiple face events per face. The first is generated at the start of tracking, "
                       "and subsequent events are generated if a new best shot is found, no sooner than the track "
                       "report period.")},
};

std::string Utf8(const QString& text) { return text.toStdString(); }

}  // namespace

// The base class gets the current key and the two older ones. The lists are filled before the
// slots are connected, so filling them runs none of the slots here.
AnalyticsFaceSdkTracker::AnalyticsFaceSdkTracker(QWidget* parent, std::int32_t status)
    : AnalyticsPage(parent, "faces", {"plugin_faces", "tevian_faces"}),
      ui_(std::make_unique<Ui::AnalyticsFaceSdkTracker>()),
      status_(status),
      sdkConfigPath_(DefaultFacesdkConfigPath()) {
  // Q_DECLARE_METATYPE in the header is what lets QVariant carry the policy; this call adds the
  // name without its namespace to the run-time type system.
  qRegisterMetaType<TrackReportPolicy>("TrackReportPolicy");
  ui_->setupUi(this);
  for (const auto& policy : kPolicies) {
    ui_->cbTrackReportPolicy->addItem(Texts::tr(policy.text), QVariant::fromValue(policy.policy));
    // The HTML wrapper makes the tool tip rich text, which Qt breaks into lines; a long plain text
    // would stay on one line.
    ui_->cbTrackReportPolicy->setItemData(
        ui_->cbTrackReportPolicy->count() - 1,
        QStringLiteral("<html><div style=\"width: 50;\">%1</div></html>").arg(Texts::tr(policy.toolTip)),
        Qt::ToolTipRole);
  }
  FillTimeUnits(ui_->cbDbTimeLimitSuffix, kContext);

  connect(ui_->tbChoseDir, &QToolButton::clicked, this, &AnalyticsFaceSdkTracker::ChooseOutputDirectory);
  connect(ui_->tbDbLocation, &QToolButton::clicked, this, &AnalyticsFaceSdkTracker::ChooseFaceDatabase);
  connect(ui_->cbDbUseMemoryDb, &QCheckBox::toggled, this, &AnalyticsFaceSdkTracker::UpdateChooseFaceDatabase);
  connect(ui_->cbTrackReportPolicy, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          &AnalyticsFaceSdkTracker::UpdateTrackReportPolicy);
  // ResetToDefaults does not emit Changed itself, so a caller that runs it from code decides
  // whether to report the reset.
  connect(ui_->pbResetToDefaults, &QPushButton::clicked, this, [this] {
    ResetToDefaults();
    emit Changed();
  });
  // Each of the four size boxes checks itself against its partner on every value change, including
  // those made by setValue. Code that sets a pair therefore has to mind the order, as
  // SetFaceWidthRange does.
  connect(ui_->sbMinFaceWidthPercent, QOverload<int>::of(&QSpinBox::valueChanged), this,
          &AnalyticsFaceSdkTracker::ValidateMinFaceWidth);
  connect(ui_->sbMinFaceHeightPercent, QOverload<int>::of(&QSpinBox::valueChanged), this,
          &AnalyticsFaceSdkTracker::ValidateMinFaceHeight);
  connect(ui_->sbMaxFaceWidthPercent, QOverload<int>::of(&QSpinBox::valueChanged), this,
          &AnalyticsFaceSdkTracker::ValidateMaxFaceWidth);
  connect(ui_->sbMaxFaceHeightPercent, QOverload<int>::of(&QSpinBox::valueChanged), this,
          &AnalyticsFaceSdkTracker::ValidateMaxFaceHeight);

  SetGlobalMode(true);
  UpdateChooseFaceDatabase(false);
  ui_->cbTrackReportPolicy->setCurrentIndex(0);
  // Called directly because setCurrentIndex emits nothing when the index does not change, and the
  // first row may already be current after filling. The delay and period boxes would then keep the
  // state the form gave them.
  UpdateTrackReportPolicy(0);

  // Not offered in this build; they still load, save and reset.
  ui_->gbLocalFaceMatching->setChecked(false);
  for (QWidget* hidden : std::initializer_list<QWidget*>{ui_->gbLocalFaceMatching, ui_->cbDetectFaceAttributes,
                                                         ui_->fAdvanced, ui_->fCore}) {
    hidden->hide();
  }

  ui_->lWarningIcon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(16, 16));
  // The children are disabled one by one and the page itself stays enabled, because a Qt widget
  // cannot be enabled inside a disabled parent. For the same reason the three warning widgets must
  // not be placed inside one of the disabled containers.
  if (status_ != vs_vca::kAnalyticsModuleAvailable) {
    for (QWidget* widget : findChildren<QWidget*>()) widget->setEnabled(false);
    for (QWidget* warning :
         std::initializer_list<QWidget*>{ui_->lWarningLine, ui_->lWarningIcon, ui_->lWarningMessage}) {
      warning->setEnabled(true);
    }
    ui_->lWarningMessage->setText(FaceModuleStatusText(status_));
  } else {
    ui_->lWarningLine->hide();
    ui_->lWarningIcon->hide();
    ui_->lWarningMessage->hide();
  }
  ReportUserEdits();
}

AnalyticsFaceSdkTracker::~AnalyticsFaceSdkTracker() = default;

// Static, so the reason can be shown without building a page. A status that has no case of its own
// gets the general text.
QString AnalyticsFaceSdkTracker::FaceModuleStatusText(std::int32_t status) {
  switch (status) {
    case vs_vca::kAnalyticsModuleNotInstalled:
      return Texts::tr("<i>%1</i> package is not installed").arg(kFacesModulePackage);
    case vs_vca::kAnalyticsModuleOnly64Bit: return Texts::tr("This module is available only for the 64-bit version");
    default: return Texts::tr("Module is unavailable");
  }
}

QString AnalyticsFaceSdkTracker::GetTitle() const { return Texts::tr("Faces"); }

// The advanced editor follows the mode, while the core editor is the same in both. Switching loads
// nothing: the half that appears shows its earlier values until the next Load, so set the mode
// first.
void AnalyticsFaceSdkTracker::SetGlobalMode(bool global) {
  ui_->fGlobalSettings->setVisible(global);
  ui_->fIndividualSettings->setVisible(!global);
  Advanced()->SetGlobalMode(global);
  global_ = global;
}

// setupUi creates the embedded editors, so neither this accessor nor the next may be used before
// it. That is why the constructor calls SetGlobalMode, which reaches the advanced editor, after
// setupUi.
AnalyticsCore* AnalyticsFaceSdkTracker::Core() const { return ui_->fCore; }

AnalyticsTevianFacesAdvanced* AnalyticsFaceSdkTracker::Advanced() const { return ui_->fAdvanced; }

void AnalyticsFaceSdkTracker::Load(const Json::Value& value) {
  // The form of an unusable module stays at its initial values, and Save has the matching check,
  // so those values cannot overwrite the stored settings.
  if (status_ != vs_vca::kAnalyticsModuleAvailable) return;
  if (global_) {
    sdkConfigPath_ = ReadJsonPath(value, "tevian_facesdk_config", ResolveFacesdkConfigPath);
    ui_->leOutputDir->setText(ReadJsonPath(value, "output_directory", ResolveOutputDirectory));
    LoadFaceDatabase(JsonMember(value, "local_face_matching"), DefaultFaceDatabasePath());
  } else {
    // Each default in this branch must match the one given in Save and, where the field is reset,
    // in ResetToDefaults. The report period, for example, is 2000 in all three places, so a
    // missing member means the same as the value shown.
    ui_->cbSaveBestShots->setChecked(ReadJsonBool(value, "save_best_shots", true));
    ui_->cbClearBestShots->setChecked(ReadJsonBool(value, "clear_best_shots", false));
    ui_->cbDetectFaceAttributes->setChecked(ReadJsonBool(value, "detect_face_attributes", false));
    ui_->cbDetectDemographics->setChecked(ReadJsonBool(value, "detect_demographics", true));
    ui_->cbDetectEmotions->setChecked(ReadJsonBool(value, "detect_emotions", true));
    const QSize min = GetJsonSize(value, "min_face_size_percent", QSize(0, 0));
    const QSize max = GetJsonSize(value, "max_face_size_percent", QSize(100, 100));
    SetFaceWidthRange(min.width(), max.width());
    SetFaceHeightRange(min.height(), max.height());
    const std::string policy = ReadJsonString(value, "track_report_policy", "wait_for_track_end");
    // Unknown text falls back to row 0, waiting for the track end; "periodical_report" matches row
    // 2. The names are compared exactly, including case.
    int index = 0;
    for (int i = 0; i < static_cast<int>(std::size(kPolicies)); ++i) {
      if (policy == kPolicies[i].json) {
        index = i;
        break;
      }
    }
    ui_->cbTrackReportPolicy->setCurrentIndex(index);
    // The delay and period are loaded whatever the policy is. A disabled box still takes a value,
    // so a number that the current policy does not use is kept for a later switch.
    ui_->sbMaxTrackStartReportDelay->setValue(ReadJsonInt(value, "max_track_start_report_delay_ms", 0));
    ui_->sbTrackReportPeriod->setValue(ReadJsonInt(value, "track_report_period_ms", 2000));
    ui_->sbDetFilterThreshold->setValue(ReadJsonInt(value, "track_detection_filter_threshold_percent", 50));
    ui_->gbDetectionFiltering->setChecked(ReadJsonBool(value, "track_use_detection_filter", true));
    // The frame of the per-camera settings is itself checkable, and its check mark is the camera's
    // "enabled".
    ui_->fIndividualSettings->setChecked(ReadJsonBool(value, "enabled", false));
    Core()->LoadFrom(value);
  }
  // The advanced editor reads from the module object itself in both modes, unlike the core editor,
  // whose values sit under a key of their own.
  Advanced()->Load(value);
}

// Puts the fields at their defaults first and then lays the stored values over them. An early
// return or an unreadable member therefore leaves a default and not a value from the object loaded
// before.
void AnalyticsFaceSdkTracker::LoadFaceDatabase(const Json::Value& localFaceMatching, const QString& defaultLocation) {
  ui_->gbLocalFaceMatching->setChecked(false);
  ui_->cbDbUseMemoryDb->setChecked(false);
  ui_->leDbLocation->setText(defaultLocation);
  ui_->sbDbMatchLimit->setValue(10);
  ui_->sbDbHardThreshold->setValue(80);
  ui_->sbDbTimeLimit->setValue(1);
  ui_->cbDbTimeLimitSuffix->setCurrentIndex(0);

  // The older place of the object is read while the newer one is missing.
  const Json::Value* automatic = &JsonObjectMember(localFaceMatching, "auto_matching");
  if (automatic->isNull()) automatic = &JsonObjectMember(JsonObjectMember(localFaceMatching, "face_databases"), "auto");
  const Json::Value& am = *automatic;
  // Neither place holds the object, so the defaults set above stand.
  if (am.isNull()) return;

  // Comes before the memory box, because UpdateChooseFaceDatabase does nothing while this group is
  // unchecked.
  ui_->gbLocalFaceMatching->setChecked(ReadJsonBool(am, "enabled", false));
  const QString location = ReadJsonQString(am, "location", defaultLocation);
  const bool memory = location == QLatin1String(kMemoryDatabase);
  ui_->cbDbUseMemoryDb->setChecked(memory);
  // The field gets the default path instead of ":memory:", so that unticking the memory box leaves
  // a real file path to save.
  ui_->leDbLocation->setText(memory ? defaultLocation : location);
  ui_->sbDbMatchLimit->setValue(ReadJsonInt(am, "match_limit", 10));
  // A numeric fraction wins over the percent member. It is rounded because binary fractions fall
  // short: 0.29 * 100 is slightly below 29, and a plain cast would give 28. A value of 5 becomes
  // 500, which is clamped to 101 before the cast to int.
  const Json::Value& fraction = JsonMember(am, "hard_threshold");
  if (fraction.isNumeric()) {
    // Clamped before rounding, as the percent box would clamp it after.
    ui_->sbDbHardThreshold->setValue(static_cast<int>(std::lround(std::clamp(fraction.asDouble() * 100, -1.0, 101.0))));
  } else {
    ui_->sbDbHardThreshold->setValue(ReadJsonInt(am, "hard_threshold_percent", 80));
  }
  if (const std::optional<TimeLimit> limit = ParseTimeLimit(ReadJsonString(am, "time_limit", "1d"))) {
    const int unit = ui_->cbDbTimeLimitSuffix->findData(limit->unit);
    // Number and unit are taken together or not at all. With a unit that is not in the list, the
    // number alone would be paired with the wrong unit, so both stay at 1 and the first entry.
    if (unit >= 0) {
      ui_->sbDbTimeLimit->setValue(limit->number);
      ui_->cbDbTimeLimitSuffix->setCurrentIndex(unit);
    }
  }
}

// Edits the given object in place, so members the page does not mention stay in it. The fields are
// read as shown, whether or not they are visible or enabled.
void AnalyticsFaceSdkTracker::Save(Json::Value& value) const {
  if (status_ != vs_vca::kAnalyticsModuleAvailable) return;
  if (global_) {
    MakeJsonObject(value);
    value["output_directory"] = JsonText(ui_->leOutputDir->text());
    SetJsonStringIfChanged(value, "tevian_facesdk_config", Utf8(sdkConfigPath_), Utf8(DefaultFacesdkConfigPath()));
    Json::Value& lfm = JsonObjectMemberRef(value, "local_face_matching");
    // Asked before the next line, which takes a writable reference to the member and may thereby
    // create it; afterwards an old configuration could look as if it had already been moved.
    const bool hadAutoMatching = JsonObjectMember(lfm, "auto_matching").isObject();
    Json::Value& am = JsonObjectMemberRef(lfm, "auto_matching");
    if (!hadAutoMatching) {
      // The object moves from its older place.
      const Json::Value older = JsonObjectMember(JsonObjectMember(lfm, "face_databases"), "auto");
      // The older object is a copy, so it survives the removal of its source. It moves as a whole,
      // including members this page does not know, and the values from the form are then written
      // over it. Other members of "face_databases" stay where they are.
      if (older.isObject()) {
        am = older;
        lfm["face_databases"].removeMember("auto");
      }
    }
    WriteJsonBool(am, "enabled", ui_->gbLocalFaceMatching->isChecked());
    // The in-memory choice is written outright, while a file path goes through the comparison with
    // the default path.
    if (ui_->cbDbUseMemoryDb->isChecked()) {
      am["location"] = kMemoryDatabase;
    } else {
      SetJsonStringIfChanged(am, "location", Utf8(ui_->leDbLocation->text()), Utf8(DefaultFaceDatabasePath()));
    }
    SetJsonIntIfChanged(am, "match_limit", ui_->sbDbMatchLimit->value(), 10);
    // LoadFaceDatabase prefers this fraction to the percent, so if it stayed, the next load would
    // show the old threshold instead of the one saved here.
    am.removeMember("hard_threshold");
    SetJsonIntIfChanged(am, "hard_threshold_percent", ui_->sbDbHardThreshold->value(), 80);
    const Json::Value time = JsonTimeLimit(JsonMember(am, "time_limit"), ui_->sbDbTimeLimit->value(),
                                           ui_->cbDbTimeLimitSuffix->currentData().toString());
    // A missing limit that would come out as "1d" is left missing, since Load assumes the same. A
    // member that exists is rewritten even when the result is "1d".
    if (am.isMember("time_limit") || time.asString() != "1d") am["time_limit"] = time;
  } else {
    // Must come before MakeJsonObject, which would give the camera an object. The return also
    // skips the advanced editor's save at the end.
    if (HasNoMembers(value) && !ui_->fIndividualSettings->isChecked()) return;
    MakeJsonObject(value);
    SetJsonBoolIfChanged(value, "track_use_detection_filter", ui_->gbDetectionFiltering->isChecked(), true);
    SetJsonIntIfChanged(value, "track_detection_filter_threshold_percent", ui_->sbDetFilterThreshold->value(), 50);
    SetJsonBoolIfChanged(value, "save_best_shots", ui_->cbSaveBestShots->isChecked(), true);
    SetJsonBoolIfChanged(value, "clear_best_shots", ui_->cbClearBestShots->isChecked(), false);
    SetJsonBoolIfChanged(value, "detect_face_attributes", ui_->cbDetectFaceAttributes->isChecked(), false);
    SetJsonBoolIfChanged(value, "detect_demographics", ui_->cbDetectDemographics->isChecked(), true);
    SetJsonBoolIfChanged(value, "detect_emotions", ui_->cbDetectEmotions->isChecked(), true);
    SetJsonSizeIfChanged(value, "min_face_size_percent",
                         QSize(ui_->sbMinFaceWidthPercent->value(), ui_->sbMinFaceHeightPercent->value()), QSize(0, 0));
    SetJsonSizeIfChanged(value, "max_face_size_percent",
                         QSize(ui_->sbMaxFaceWidthPercent->value(), ui_->sbMaxFaceHeightPercent->value()),
                         QSize(100, 100));
    // The policy comes from the item data and then serves as a table index: kTrackReportPeriodic
    // is 2 and gives "periodical_report". If no item is current, the data does not convert and the
    // first row's name is used; the range check keeps a stray value from indexing outside the
    // table.
    const QVariant data = ui_->cbTrackReportPolicy->currentData();
    const char* policy = kPolicies[0].json;
    if (data.canConvert<TrackReportPolicy>()) {
      const int chosen = data.value<TrackReportPolicy>();
      if (chosen >= 0 && chosen < static_cast<int>(std::size(kPolicies))) policy = kPolicies[chosen].json;
    }
    SetJsonStringIfChanged(value, "track_report_policy", policy, kPolicies[0].json);
    SetJsonIntIfChanged(value, "max_track_start_report_delay_ms", ui_->sbMaxTrackStartReportDelay->value(), 0);
    SetJsonIntIfChanged(value, "track_report_period_ms", ui_->sbTrackReportPeriod->value(), 2000);
    WriteJsonBool(value, "enabled", ui_->fIndividualSettings->isChecked());
    // The key comes from the editor itself, so the object is written where LoadFrom looks for it.
    value[Core()->GetKey()] = Core()->SavedValue();
  }
  Advanced()->Save(value);
}

// Resets the fields of the current mode and leaves the camera's "enabled" check and core settings
// as they are. Nothing reaches the JSON object until the next Save.
void AnalyticsFaceSdkTracker::ResetToDefaults() {
  if (global_) {
    ui_->leOutputDir->setText(GetDataDir());
    sdkConfigPath_ = ResolveFacesdkConfigPath(sdkConfigPath_);
  } else {
    ui_->cbSaveBestShots->setChecked(true);
    ui_->cbClearBestShots->setChecked(false);
    ui_->cbDetectFaceAttributes->setChecked(false);
    ui_->cbDetectDemographics->setChecked(true);
    ui_->cbDetectEmotions->setChecked(true);
    ui_->cbTrackReportPolicy->setCurrentIndex(0);
    ui_->sbMaxTrackStartReportDelay->setValue(0);
    ui_->sbTrackReportPeriod->setValue(2000);
    ui_->gbDetectionFiltering->setChecked(true);
    ui_->sbDetFilterThreshold->setValue(50);
    ResetFaceWidthRange();
    ResetFaceHeightRange();
  }
  Advanced()->ResetToDefaults();
}

// With the minimum at 0 first, the maximum of 100 cannot fall below it, so the checks do not
// interfere.
void AnalyticsFaceSdkTracker::ResetFaceWidthRange() {
  ui_->sbMinFaceWidthPercent->setValue(0);
  ui_->sbMaxFaceWidthPercent->setValue(100);
}

void AnalyticsFaceSdkTracker::ResetFaceHeightRange() {
  ui_->sbMinFaceHeightPercent->setValue(0);
  ui_->sbMaxFaceHeightPercent->setValue(100);
}

// The maximum opens fully first, so that the minimum box's own check, which
// compares with the maximum shown, cannot pull a valid new minimum down to an
// old maximum.
void AnalyticsFaceSdkTracker::SetFaceWidthRange(int min, int max) {
  // A range that is reversed or outside 0 to 100 is dropped as a whole and not clamped: 60 to 40
  // becomes 0 to 100. Equal limits, such as 30 to 30, are accepted.
  if (max < min || min < 0 || max > 100) {
    ResetFaceWidthRange();
    return;
  }
  // Going from 10-30 to 40-60, the boxes pass through 10-100 and 40-100. With the maximum still at
  // 30, the new minimum of 40 would be cut to 30.
  ui_->sbMaxFaceWidthPercent->setValue(100);
  ui_->sbMinFaceWidthPercent->setValue(min);
  ui_->sbMaxFaceWidthPercent->setValue(max);
}

void AnalyticsFaceSdkTracker::SetFaceHeightRange(int min, int max) {
  if (max < min || min < 0 || max > 100) {
    ResetFaceHeightRange();
    return;
  }
  // The same order as for the width, for the same reason.
  ui_->sbMaxFaceHeightPercent->setValue(100);
  ui_->sbMinFaceHeightPercent->setValue(min);
  ui_->sbMaxFaceHeightPercent->setValue(max);
}

// Pulls a minimum above the maximum down to it. With a maximum of 60, an entry of 75 becomes 60;
// that setValue calls this slot again, where 60 < 60 is false, so the recursion ends.
void AnalyticsFaceSdkTracker::ValidateMinFaceWidth(int width) {
  if (ui_->sbMaxFaceWidthPercent->value() < width)
    ui_->sbMinFaceWidthPercent->setValue(ui_->sbMaxFaceWidthPercent->value());
}

void AnalyticsFaceSdkTracker::ValidateMinFaceHeight(int height) {
  if (ui_->sbMaxFaceHeightPercent->value() < height) {
    ui_->sbMinFaceHeightPercent->setValue(ui_->sbMaxFaceHeightPercent->value());
  }
}

// The mirror case: the box being changed gives way and its partner stays. With a minimum of 20, a
// maximum of 10 becomes 20, and the repeated call finds nothing to correct.
void AnalyticsFaceSdkTracker::ValidateMaxFaceWidth(int width) {
  if (width < ui_->sbMinFaceWidthPercent->value())
    ui_->sbMaxFaceWidthPercent->setValue(ui_->sbMinFaceWidthPercent->value());
}

void AnalyticsFaceSdkTracker::ValidateMaxFaceHeight(int height) {
  if (height < ui_->sbMinFaceHeightPercent->value()) {
    ui_->sbMaxFaceHeightPercent->setValue(ui_->sbMinFaceHeightPercent->value());
  }
}

void AnalyticsFaceSdkTracker::UpdateChooseFaceDatabase(bool useMemory) {
  // An unchecked QGroupBox keeps its contents disabled, so the slot must not enable the path field
  // and its button then.
  if (!ui_->gbLocalFaceMatching->isChecked()) return;
  ui_->leDbLocation->setEnabled(!useMemory);
  ui_->tbDbLocation->setEnabled(!useMemory);
}

// Ignores the index and reads the current item's data, so the result depends on the policy and not
// on the row. Disabling a box keeps its number, and Save still writes it.
void AnalyticsFaceSdkTracker::UpdateTrackReportPolicy(int index) {
  static_cast<void>(index);
  const QVariant data = ui_->cbTrackReportPolicy->currentData();
  const int policy =
      data.canConvert<TrackReportPolicy>() ? data.value<TrackReportPolicy>() : kTrackReportWaitForTrackEnd;
  switch (policy) {
    case kTrackReportWaitForTrackEnd:
      ui_->sbMaxTrackStartReportDelay->setEnabled(false);
      ui_->sbTrackReportPeriod->setEnabled(false);
      break;
    case kTrackReportQuickStart:
      ui_->sbMaxTrackStartReportDelay->setEnabled(true);
      ui_->sbTrackReportPeriod->setEnabled(false);
      break;
    case kTrackReportPeriodic:
      ui_->sbMaxTrackStartReportDelay->setEnabled(true);
      ui_->sbTrackReportPeriod->setEnabled(true);
      break;
    default: break;
  }
}

void AnalyticsFaceSdkTracker::ChooseOutputDirectory() {
  const QString directory = AskForDirectory(this, ui_->leOutputDir->text());
  // An empty answer means that no directory was chosen; the old path stays and no change is
  // reported.
  if (directory.isEmpty()) return;
  ui_->leOutputDir->setText(QDir::toNativeSeparators(directory));
  emit Changed();
}

void AnalyticsFaceSdkTracker::ChooseFaceDatabase() {
  const QFileInfo current(ui_->leDbLocation->text());
  // The user moves the database file's place, not its name; a location
  // without a file name takes the default one rather than naming a directory.
  const QString name =
      current.fileName().isEmpty() ? QFileInfo(DefaultFaceDatabasePath()).fileName() : current.fileName();
  const QString directory = AskForDirectory(this, current.absolutePath());
  if (directory.isEmpty()) return;
  // With "/data/faces.db" in the field and "/mnt" chosen, the result is "/mnt/faces.db", shown
  // with the platform's own separators.
  ui_->leDbLocation->setText(QDir::toNativeSeparators(directory + QLatin1Char('/') + name));
  emit Changed();
}

void AnalyticsFaceSdkTracker::ChooseFacesdkConfig() {
  QFileDialog dialog(this);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.selectFile(sdkConfigPath_);
  dialog.setNameFilter(QStringLiteral("ini (*.ini)"));
  // Removes the question mark button that Windows puts in a dialog's title bar.
  dialog.setWindowFlags(dialog.windowFlags() & ~Qt::WindowContextHelpButtonHint);
  // The check for an empty list protects the call to first() below, which needs at least one
  // entry.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  // No field displays the path, so this member is the sole record of the choice until Save writes
  // it.
  sdkConfigPath_ = QDir::toNativeSeparators(dialog.selectedFiles().first());
  emit Changed();
}

}  // namespace trovix
