/*
 * Moves one module object between JSON and a form, driven by tables: kSections names each
 * detector's member, widgets and numbers, kOverlayStyles the two text styles. Widgets are found by
 * object name at run time, and Load and Save walk the same tables. Save leaves a number out when
 * it equals its default, and Load puts that default back, so the two must stay in step. The
 * constructor fills the combo boxes first, then folds the sections, then picks the default text
 * style.
 */
#include "analytics/widgets/AnalyticsTamperingAdvanced.h"

#include <QCoreApplication>

#include "analytics/AnalyticsJson.h"
#include "config/widgets/FormUtils.h"
#include "ui_AnalyticsTamperingAdvanced.h"

namespace trovix {

namespace {

// One number of a detector: its member and the spin box (a QSpinBox for an
// integer, a QDoubleSpinBox for a fraction) by object name.
struct Field {
  const char* key;
  const char* box;
  // Stands in for a missing member on load and decides on save whether the member is written.
  // Integers such as 60000 are exact in a double, so the cast back to int loses nothing.
  double defaultValue;
};

// One detector: its member of the module object and the object names of its widgets. The header
// check box only shows or hides the frame and the bottom line; the group box is the detector's own
// switch.
struct Section {
  const char* key;
  const char* header;
  const char* frame;
  const char* bottomLine;
  const char* group;  // the checkable group box: "enable"
  std::vector<Field> fields;
};

// The names must match the form letter for letter, odd spellings such as
// "dsbSensetivityThreshold_fl" included; the compiler cannot check them. Suffixes keep equal
// members apart: "detection_period" is sbDetectionPeriod_cs for camera_shift and
// sbDetectionPeriod_fl for focus_loss.
const Section kSections[] = {
    {"background_image",
     "headerBackgroundImage",
     "fBackgroundImage",
     "lineBottomBackgroundImage",
     "gbBackgroundImage",
     {{"image_capture_period", "sbImgCapturePeriod_bi", 25},
      {"image_width_maximum", "sbImgWidthMax_bi", 640},
      {"image_height_maximum", "sbImgHeightMax_bi", 640},
      {"learning_rate", "dsbLearningRate_bi", 0.1}}},
    {"camera_shift",
     "headerCameraShift",
     "fCameraShift",
     "lineBottomCameraShift",
     "gbCameraShift",
     {{"block_shift_threshold", "sbBlockShiftThreshold_cs", 4},
      {"changed_blocks_threshold", "dsbChangedBlocksThreshold_cs", 0.3},
      {"detection_period", "sbDetectionPeriod_cs", 5},
      {"update_period", "sbUpdatePeriod_cs", 60000}}},
    {"camera_obstruction",
     "headerCameraObstruction",
     "fCameraObstruction",
     "lineBottomCameraObstruction",
     "gbCameraObstruction",
     {{"block_size", "sbBlockSize_co", 32},
      {"block_sensitivity_threshold", "dsbBlockSensivityThreshold_co", 0.9},
      {"changed_blocks_threshold", "dsbChangedBlockThreshold_co", 0.6},
      {"detection_period", "sbDetectionPeriod_co", 2},
      {"update_period", "sbUpdatePeriod_co", 60000}}},
    {"focus_loss",
     "headerFocusLoss",
     "fFocusLoss",
     "lineBottomFocusLoss",
     "gbFocusLoss",
     {{"learning_rate", "dsbLearningRate_fl", 0.005},
      {"strong_edge_threshold", "sbStrongEdgeThreshold_fl", 25},
      {"sensitivity_threshold", "dsbSensetivityThreshold_fl", 0.9},
      {"detection_period", "sbDetectionPeriod_fl", 5},
      {"update_period", "sbUpdatePeriod_fl", 60000}}},
    {"camera_tampering_adaptation",
     "headerCameraTamperingAdaptation",
     "fCameraTamperingAdaptation",
     "lineBottomCameraTamperingAdaptation",
     "gbCameraTamperingAdaptation",
     {{"normal_learning_rate", "dsbNormalLearningRate_cta", 0.1},
      {"event_learning_rate", "dsbEventLearningRate_cta", 0.0}}},
};

const char* const kFontColors[] = {QT_TRANSLATE_NOOP("AnalyticsTamperingAdvanced", "aqua"),
                                   QT_TRANSLATE_NOOP("AnalyticsTamperingAdvanced", "black"),
                                   QT_TRANSLATE_NOOP("AnalyticsTamperingAdvanced", "fuchsia"),
                                   QT_TRANSLATE_NOOP("AnalyticsTamperingAdvanced", "malachite"),
                                   QT_TRANSLATE_NOOP("AnalyticsTamperingAdvanced", "white"),
                                   QT_TRANSLATE_NOOP("AnalyticsTamperingAdvanced", "yellow")};
const char* const kFontFaces[] = {QT_TRANSLATE_NOOP("AnalyticsTamperingAdvanced", "simplex"),
                                  QT_TRANSLATE_NOOP("AnalyticsTamperingAdvanced", "plain"),
                                  QT_TRANSLATE_NOOP("AnalyticsTamperingAdvanced", "duplex"),
                                  QT_TRANSLATE_NOOP("AnalyticsTamperingAdvanced", "complex"),
                                  QT_TRANSLATE_NOOP("AnalyticsTamperingAdvanced", "triplex"),
                                  QT_TRANSLATE_NOOP("AnalyticsTamperingAdvanced", "small"),
                                  QT_TRANSLATE_NOOP("AnalyticsTamperingAdvanced", "script_simplex"),
                                  QT_TRANSLATE_NOOP("AnalyticsTamperingAdvanced", "script_complex")};
// Has to be one of kFontColors, or SelectName would find no item and the box would stay on its
// first one.
const char kDefaultFontColor[] = "yellow";
const char kDefaultFontFace[] = "plain";

// The overlay's text style: "settings" in the boxes ending "_dos",
// "detectors" in those ending "_dod".
const struct {
  const char* key;
  const char* suffix;
} kOverlayStyles[] = {{"settings", "_dos"}, {"detectors", "_dod"}};

// Searches the whole widget tree below parent. Callers use the result without a null check, so the
// name must belong to a widget of type T; the assert tells of a miss in debug builds.
template <class T>
T* Child(const QObject* parent, const QString& name) {
  T* child = parent->findChild<T*>(name);
  Q_ASSERT(child != nullptr);
  return child;
}

QString Name(const char* prefix, const char* suffix) { return QLatin1String(prefix) + QLatin1String(suffix); }

// Shows the translated name but stores the plain one as item data. SelectName and SelectedName
// work on that data, so the saved name does not depend on the user's language.
void FillNames(QComboBox* combo, const char* const* names, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    combo->addItem(QCoreApplication::translate("AnalyticsTamperingAdvanced", names[i]), QString::fromLatin1(names[i]));
  }
}

// The item whose name is the text; no such item leaves the choice as it is.
void SelectName(QComboBox* combo, const std::string& name) {
  const int index = combo->findData(QString::fromStdString(name));
  if (index >= 0) combo->setCurrentIndex(index);
}

std::string SelectedName(const QComboBox* combo) { return combo->currentData().toString().toStdString(); }

}  // namespace

AnalyticsTamperingAdvanced::AnalyticsTamperingAdvanced(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::AnalyticsTamperingAdvanced>()) {
  ui_->setupUi(this);
  ui_->fCore->layout()->setContentsMargins(0, 0, 0, 0);
  for (const char* suffix : {"_dos", "_dod"}) {
    FillNames(Child<QComboBox>(this, Name("cbFontColor", suffix)), kFontColors, std::size(kFontColors));
    FillNames(Child<QComboBox>(this, Name("cbFontFace", suffix)), kFontFaces, std::size(kFontFaces));
  }

  struct Fold {
    const char* header;
    const char* frame;
    const char* bottomLine;
  };
  std::vector<Fold> folds;
  for (const Section& section : kSections) folds.push_back({section.header, section.frame, section.bottomLine});
  folds.push_back({"headerDebugOsd", "fDebugOsd", "lineBottomDebugOsd"});
  for (const Fold& fold : folds) {
    auto* header = Child<QCheckBox>(this, QLatin1String(fold.header));
    QWidget* frame = Child<QWidget>(this, QLatin1String(fold.frame));
    QWidget* bottomLine = Child<QWidget>(this, QLatin1String(fold.bottomLine));
    header->setStyleSheet(MakeTreeCheckBoxStyleSheet());
    connect(header, &QCheckBox::toggled, this, [frame, bottomLine](bool on) {
      frame->setVisible(on);
      bottomLine->setVisible(on);
    });
    // toggled fires only on a change, so this call hides the frame only when the form has the
    // header checked, and the connection has to be there first.
    header->setChecked(false);
  }

  for (const auto& style : kOverlayStyles) {
    // A freshly filled combo box stands on its first item, aqua or simplex. Without this step a
    // module with no "debug_osd" would show that and save it as a choice that differs from the
    // default.
    SelectName(Child<QComboBox>(this, Name("cbFontColor", style.suffix)), kDefaultFontColor);
    SelectName(Child<QComboBox>(this, Name("cbFontFace", style.suffix)), kDefaultFontFace);
  }
}

AnalyticsTamperingAdvanced::~AnalyticsTamperingAdvanced() = default;

void AnalyticsTamperingAdvanced::Load(const Json::Value& value) {
  if (!JsonMember(value, "core").isNull()) ui_->fCore->LoadFrom(value);
  for (const Section& section : kSections) {
    // A missing or null section leaves its widgets as they are and does not reset them to the
    // table's defaults.
    if (JsonMember(value, section.key).isNull()) continue;
    const Json::Value& detector = JsonMember(value, section.key);
    Child<QGroupBox>(this, QLatin1String(section.group))->setChecked(ReadJsonBool(detector, "enable", true));
    for (const Field& field : section.fields) {
      const QString box = QLatin1String(field.box);
      // The widget's type decides how the number is read: "sbBlockSize_co" is a QSpinBox and read
      // as an integer, while no QSpinBox is found under "dsbLearningRate_bi", so it is read as a
      // fraction.
      if (auto* integer = findChild<QSpinBox*>(box)) {
        integer->setValue(ReadJsonInt(detector, field.key, static_cast<int>(field.defaultValue)));
      } else {
        // Read at single precision, then rounded to the box's decimals.
        const auto fraction = static_cast<float>(ReadJsonDouble(detector, field.key, field.defaultValue));
        // 0.9 becomes about 0.89999998 as a float; a box with two decimals rounds it to 0.9 again,
        // so Save finds it equal to the default.
        Child<QDoubleSpinBox>(this, box)->setValue(static_cast<double>(fraction));
      }
    }
  }
  const Json::Value& overlay = JsonMember(value, "debug_osd");
  for (const auto& style : kOverlayStyles) {
    if (JsonMember(overlay, style.key).isNull()) continue;
    const Json::Value& text = JsonMember(overlay, style.key);
    SelectName(Child<QComboBox>(this, Name("cbFontColor", style.suffix)),
               ReadJsonString(text, "font_color", kDefaultFontColor));
    Child<QDoubleSpinBox>(this, Name("dsbFontScale", style.suffix))->setValue(ReadJsonDouble(text, "font_scale", 1.0));
    SelectName(Child<QComboBox>(this, Name("cbFontFace", style.suffix)),
               ReadJsonString(text, "font_face", kDefaultFontFace));
    Child<QSpinBox>(this, Name("sbShiftX", style.suffix))->setValue(ReadJsonInt(text, "x", 10));
    Child<QSpinBox>(this, Name("sbShiftY", style.suffix))->setValue(ReadJsonInt(text, "y", 10));
  }
}

void AnalyticsTamperingAdvanced::Save(Json::Value& value) const {
  MakeJsonObject(value);
  value["core"] = ui_->fCore->SavedValue();
  for (const Section& section : kSections) {
    Json::Value detector(Json::objectValue);
    // The old "enable" is read from value here, before the section is replaced below.
    detector["enable"] = JsonFlag(JsonMember(JsonMember(value, section.key), "enable"),
                                  Child<QGroupBox>(this, QLatin1String(section.group))->isChecked());
    for (const Field& field : section.fields) {
      const QString box = QLatin1String(field.box);
      if (const auto* integer = findChild<QSpinBox*>(box)) {
        // For camera_shift a detection_period of 5 is left out and 7 is written. Putting the box
        // back to 5 drops the member, since detector starts empty.
        if (integer->value() != static_cast<int>(field.defaultValue)) detector[field.key] = integer->value();
      } else {
        const double fraction = Child<QDoubleSpinBox>(this, box)->value();
        // The exact comparison relies on the box rounding to its decimals, which gives the same
        // double as the default in the table. The box needs enough of them: 0.005 takes three.
        if (fraction != field.defaultValue) detector[field.key] = fraction;
      }
    }
    value[section.key] = detector;
  }
  Json::Value overlay(Json::objectValue);
  for (const auto& style : kOverlayStyles) {
    Json::Value text(Json::objectValue);
    const std::string color = SelectedName(Child<QComboBox>(this, Name("cbFontColor", style.suffix)));
    if (color != kDefaultFontColor) text["font_color"] = color;
    const double scale = Child<QDoubleSpinBox>(this, Name("dsbFontScale", style.suffix))->value();
    if (scale != 1.0) text["font_scale"] = scale;
    const std::string face = SelectedName(Child<QComboBox>(this, Name("cbFontFace", style.suffix)));
    if (face != kDefaultFontFace) text["font_face"] = face;
    for (const auto& [key, box] : {std::pair{"x", "sbShiftX"}, std::pair{"y", "sbShiftY"}}) {
      const int shift = Child<QSpinBox>(this, Name(box, style.suffix))->value();
      // 10 is also what Load assumes for a missing x or y; changing one without the other would
      // move overlays that were saved at the default.
      if (shift != 10) text[key] = shift;
    }
    if (!text.empty()) overlay[style.key] = text;
  }
  // With both styles at their defaults the member goes altogether, so an overlay loaded earlier
  // does not outlive its reset.
  if (overlay.empty()) {
    value.removeMember("debug_osd");
  } else {
    value["debug_osd"] = overlay;
  }
}

}  // namespace trovix
