/*
 * Edits the frame saver's settings, with a mode flag choosing between the server's output
 * directory and one camera's switch, file prefix and core settings. Load and Save handle just the
 * half for the current mode, so SetGlobalMode has to come first. The embedded core editor loads
 * from the module object and hands back its part for saving.
 */
#include "analytics/widgets/AnalyticsFrameSaver.h"

#include <QDir>

#include "analytics/AnalyticsJson.h"
#include "analytics/widgets/AnalyticsCore.h"
#include "analytics/widgets/PageHelpers.h"
#include "common/AppPaths.h"
#include "ui_AnalyticsFrameSaver.h"

namespace trovix {

AnalyticsFrameSaver::AnalyticsFrameSaver(QWidget* parent)
    : AnalyticsPage(parent, "frame_saver"), ui_(std::make_unique<Ui::AnalyticsFrameSaver>()) {
  ui_->setupUi(this);
  connect(ui_->tbChoseDir, &QToolButton::clicked, this, &AnalyticsFrameSaver::ChooseDirectory);
  SetGlobalMode(true);
  ReportUserEdits();
}

AnalyticsFrameSaver::~AnalyticsFrameSaver() = default;

QString AnalyticsFrameSaver::GetTitle() const { return QStringLiteral("Frame Saver"); }

void AnalyticsFrameSaver::SetGlobalMode(bool global) {
  ui_->fGlobalSettings->setVisible(global);
  ui_->fIndividualSettings->setVisible(!global);
  global_ = global;
}

void AnalyticsFrameSaver::Load(const Json::Value& value) {
  if (global_) {
    ui_->leOutputDir->setText(ReadJsonQString(value, "output_directory", GetDataDir()));
  } else {
    // The fallback prefix appears in the form and is written out by the next per-camera save, even
    // if the user did not touch it.
    ui_->lePrefix->setText(ReadJsonQString(value, "file_prefix", QStringLiteral("frame")));
    ui_->cbEnabled->setChecked(ReadJsonBool(value, "enabled", false));
    ui_->fCore->LoadFrom(value);
  }
}

void AnalyticsFrameSaver::Save(Json::Value& value) const {
  if (global_) {
    MakeJsonObject(value)["output_directory"] = JsonText(ui_->leOutputDir->text());
    return;
  }
  // Tested before MakeJsonObject, which would already create the object this return avoids. A
  // camera that has settings is still saved when switched off, so its prefix is kept.
  if (HasNoMembers(value) && !ui_->cbEnabled->isChecked()) return;
  MakeJsonObject(value);
  value["file_prefix"] = JsonText(ui_->lePrefix->text());
  WriteJsonBool(value, "enabled", ui_->cbEnabled->isChecked());
  value[ui_->fCore->GetKey()] = ui_->fCore->SavedValue();
}

void AnalyticsFrameSaver::ChooseDirectory() {
  const QString directory = AskForDirectory(this, ui_->leOutputDir->text());
  // Cancelling leaves the field unchanged and reports no change.
  if (directory.isEmpty()) return;
  ui_->leOutputDir->setText(QDir::toNativeSeparators(directory));
  emit Changed();
}

}  // namespace trovix
