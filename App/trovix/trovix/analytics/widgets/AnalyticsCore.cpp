/*
 * Edits a module's "core" object: frame rate and size limits, the stream to analyse and frame rate
 * reporting. Load fills the widgets, whose change signals run the Update methods that enable or
 * hide dependent fields, and Save reads the widgets back. The stream table ties together the combo
 * box entries, their stream types and the JSON names.
 */
#include "analytics/widgets/AnalyticsCore.h"

#include <QCoreApplication>

#include "analytics/AnalyticsJson.h"
#include "analytics/widgets/PageHelpers.h"
#include "config/widgets/FormUtils.h"
#include "ui_AnalyticsCore.h"

namespace trovix {

namespace {

// Row order matters twice: Load uses a row's position as the combo box index, and Save uses the
// stream type's number as the row. The rows must therefore follow the numeric order of the types,
// starting at 0.
const struct {
  StreamType type;
  const char* text;
  const char* json;
} kStreams[] = {
    {kStreamTypeHigh, QT_TRANSLATE_NOOP("AnalyticsCore", "High"), "high"},
    {kStreamTypeMedium, QT_TRANSLATE_NOOP("AnalyticsCore", "Medium"), "medium"},
    {kStreamTypeLow, QT_TRANSLATE_NOOP("AnalyticsCore", "Low"), "low"},
    {kStreamTypeAuto, QT_TRANSLATE_NOOP("AnalyticsCore", "Auto"), "auto"},
};

}  // namespace

AnalyticsCore::AnalyticsCore(QWidget* parent)
    : AnalyticsPage(parent, "core"), ui_(std::make_unique<Ui::AnalyticsCore>()) {
  qRegisterMetaType<StreamType>("StreamType");
  ui_->setupUi(this);
  ui_->cbTile->setStyleSheet(MakeTreeCheckBoxStyleSheet());
  SetGlobalMode(false);
  for (const auto& stream : kStreams) {
    ui_->cbUseStream->addItem(QCoreApplication::translate("AnalyticsCore", stream.text),
                              QVariant::fromValue(stream.type));
  }
  connect(ui_->cbTile, &QCheckBox::toggled, this, &AnalyticsCore::UpdateSubstreamsFrame);
  connect(ui_->cbUseStream, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &AnalyticsCore::UpdateUseStream);
  connect(ui_->cbCountFps, &QCheckBox::toggled, this, &AnalyticsCore::UpdateCountFps);
  // The slots are called by hand because the signals fire only on a change: the combo box already
  // stands at entry 0 once it has been filled, so selecting that entry again would leave the
  // dependent fields unset.
  UpdateSubstreamsFrame(false);
  ui_->cbUseStream->setCurrentIndex(0);
  UpdateUseStream(0);
  UpdateCountFps(ui_->cbCountFps->isChecked());
  ReportUserEdits();
}

AnalyticsCore::~AnalyticsCore() = default;

QString AnalyticsCore::GetTitle() const { return QStringLiteral("core"); }

void AnalyticsCore::SetGlobalMode(bool global) { static_cast<void>(global); }

void AnalyticsCore::Load(const Json::Value& value) {
  // A spin box clamps what it is given to its own range, so a number outside it is shown, and
  // later saved, as the nearest limit.
  ui_->sbFps->setValue(ReadJsonInt(value, "fps_limit", 0));
  ui_->sbMinInputFrameWidth->setValue(ReadJsonInt(value, "min_input_frame_width", 0));
  ui_->sbMinInputFrameHeight->setValue(ReadJsonInt(value, "min_input_frame_height", 0));
  ui_->sbDownscaleWidthLimit->setValue(ReadJsonInt(value, "downscale_width_limit", 0));
  ui_->sbFpsReportPeriod->setValue(ReadJsonInt(value, "fps_report_period_ms", 5000));
  ui_->cbCountFps->setChecked(ReadJsonBool(value, "count_fps", true));
  const std::string stream = ReadJsonString(value, "use_stream", "high");
  // An unknown stream name keeps index 0, which is "high", the same as a missing member.
  int index = 0;
  for (int i = 0; i < static_cast<int>(std::size(kStreams)); ++i) {
    if (stream == kStreams[i].json) {
      index = i;
      break;
    }
  }
  ui_->cbUseStream->setCurrentIndex(index);
}

// Writes all seven members whatever their defaults, so saving into null yields a full object;
// members this page does not know stay. Fields that are disabled at the time are saved too.
void AnalyticsCore::Save(Json::Value& value) const {
  MakeJsonObject(value);
  value["fps_limit"] = ui_->sbFps->value();
  value["min_input_frame_width"] = ui_->sbMinInputFrameWidth->value();
  value["min_input_frame_height"] = ui_->sbMinInputFrameHeight->value();
  value["downscale_width_limit"] = ui_->sbDownscaleWidthLimit->value();
  value["fps_report_period_ms"] = ui_->sbFpsReportPeriod->value();
  WriteJsonBool(value, "count_fps", ui_->cbCountFps->isChecked());
  const QVariant data = ui_->cbUseStream->currentData();
  const char* stream = "high";
  if (data.canConvert<StreamType>()) {
    const int type = data.value<StreamType>();
    // Guards the table lookup; an entry without a usable type is saved as "high".
    if (type >= 0 && type < static_cast<int>(std::size(kStreams))) stream = kStreams[type].json;
  }
  value["use_stream"] = stream;
}

void AnalyticsCore::UpdateSubstreamsFrame(bool toggled) {
  ui_->frame->setVisible(toggled);
  ui_->lnCoreBottom->setVisible(toggled);
  // Follows both visibility changes, since the height depends on what is shown.
  AdjustHeightInPlace(this);
}

// Reads the type from the current entry and not from the index, so the constructor can call it
// directly. The minimum frame size can be edited only with the automatic stream.
void AnalyticsCore::UpdateUseStream(int index) {
  static_cast<void>(index);
  const QVariant data = ui_->cbUseStream->currentData();
  const bool automatic = data.canConvert<StreamType>() && data.value<StreamType>() == kStreamTypeAuto;
  ui_->sbMinInputFrameWidth->setEnabled(automatic);
  ui_->sbMinInputFrameHeight->setEnabled(automatic);
}

// The report period can be edited only while frames are counted; its value is kept meanwhile.
void AnalyticsCore::UpdateCountFps(bool use) { ui_->sbFpsReportPeriod->setEnabled(use); }

}  // namespace trovix
