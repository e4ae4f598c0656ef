/*
 * Holds the whole module object in module_ and shows only its "enabled" flag; the other settings
 * change in a modal dialog that works on a copy. A preview starts in two steps: RunPreview asks
 * for the camera record, and the answer arrives at IndividualSettingsReady, which starts the
 * session. Showing the page while the box is checked, checking the box and accepting the dialog
 * each ask for one; hiding the page or clearing the box stops it.
 */
#include "analytics/widgets/AnalyticsTamperingWithViewport.h"

#include <QCoreApplication>

#include <utility>

#include "analytics/AnalyticsJson.h"
#include "analytics/OverlayPreview.h"
#include "analytics/widgets/AnalyticsTamperingAdvanced.h"
#include "preview/CameraPreviewManager.h"
#include "ui_AnalyticsTamperingWithViewport.h"

namespace trovix {

AnalyticsTamperingWithViewport::AnalyticsTamperingWithViewport(QWidget* parent, CameraRecordRequest requestCamera)
    : AnalyticsPage(parent, "tampering"),
      ui_(std::make_unique<Ui::AnalyticsTamperingWithViewport>()),
      requestCamera_(std::move(requestCamera)) {
  qRegisterMetaType<ApplicationSettings::IpCamera>("ApplicationSettings::IpCamera");
  ui_->setupUi(this);
  connect(ui_->pbSettings, &QPushButton::clicked, this, &AnalyticsTamperingWithViewport::OpenAdvancedSettings);
  // A click only: loading the check state starts nothing.
  connect(ui_->individualSettings, &QGroupBox::clicked, this, [this](bool checked) {
    if (checked) {
      RunPreview();
    } else {
      StopPreview();
    }
  });
  ReportUserEdits();
}

AnalyticsTamperingWithViewport::~AnalyticsTamperingWithViewport() = default;

QString AnalyticsTamperingWithViewport::GetTitle() const {
  return QCoreApplication::translate("AnalyticsTamperingWithViewport", "Tampering");
}

void AnalyticsTamperingWithViewport::SetGlobalMode(bool global) {
  ui_->fGlobalSettings->setVisible(global);
  ui_->individualSettings->setVisible(!global);
}

void AnalyticsTamperingWithViewport::SetPreviewManager(CameraPreviewManager* manager) { previewManager_ = manager; }

void AnalyticsTamperingWithViewport::Load(const Json::Value& value) {
  module_ = value;
  ui_->individualSettings->setChecked(ReadJsonBool(value, "enabled", false));
}

void AnalyticsTamperingWithViewport::Save(Json::Value& value) const {
  // module_, not the copy passed in, has the changes accepted in the dialog.
  value = module_;
  WriteJsonBool(value, "enabled", ui_->individualSettings->isChecked());
}

void AnalyticsTamperingWithViewport::IndividualSettingsReady(ApplicationSettings::IpCamera device) {
  // The answer may come after the manager is gone.
  if (previewManager_.isNull()) return;
  const OverlayPreview preview = MakeOverlayPreview(device, GetKey());
  previewManager_->StartPreviewSession(preview.stream, preview.cameras);
}

void AnalyticsTamperingWithViewport::OpenAdvancedSettings() {
  AnalyticsTamperingAdvanced dialog(this);
  dialog.LoadFrom(module_);
  if (dialog.exec() != QDialog::Accepted) return;
  module_ = dialog.SavedValue();
  // The edits were made in another window, so this page reports them itself.
  emit Changed();
  // Comes after module_ is set, as the record asked for reflects what the pages now hold.
  RunPreview();
}

void AnalyticsTamperingWithViewport::RunPreview() {
  // The slot is named by text, so renaming IndividualSettingsReady needs the same change here;
  // otherwise the record does not arrive.
  if (requestCamera_) requestCamera_(QPointer<QObject>(this), QByteArrayLiteral("IndividualSettingsReady"));
}

void AnalyticsTamperingWithViewport::StopPreview() {
  if (!previewManager_.isNull()) previewManager_->StopPreview();
}

void AnalyticsTamperingWithViewport::showEvent(QShowEvent* event) {
  AnalyticsPage::showEvent(event);
  if (previewManager_.isNull()) return;
  // Set before a preview may start, so that the session has a widget to draw in.
  previewManager_->SetVideoOutput(ui_->wVideo);
  if (ui_->individualSettings->isChecked()) RunPreview();
}

void AnalyticsTamperingWithViewport::hideEvent(QHideEvent* event) {
  AnalyticsPage::hideEvent(event);
  if (!previewManager_.isNull()) previewManager_->StopPreview();
}

}  // namespace trovix
