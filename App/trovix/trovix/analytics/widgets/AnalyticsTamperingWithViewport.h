// The page of the tampering module ("tampering"), made for one camera: a
// group box that switches the module on, "Settings" for its detectors, and a
// live preview in which the module shows its debug overlay while the user
// tunes it. The preview runs through the camera dialog's preview manager:
// before it starts, the page asks the dialog (through the request it is made
// with, which the Analytics tab passes on as RequestIndividualSettings) for the
// camera as the dialog's pages now stand.
// Server-wide the page only says where the module is set (per camera), and
// still loads and saves its object.
#pragma once

#include <QByteArray>
#include <QPointer>

#include <functional>
#include <memory>

#include "analytics/widgets/AnalyticsPage.h"
#include "config/ApplicationSettings.h"

namespace Ui {
class AnalyticsTamperingWithViewport;
}

namespace trovix {

// Asks for the camera record: the receiver's method is to be invoked with it
// as an "ApplicationSettings::IpCamera" argument.
using CameraRecordRequest = std::function<void(QPointer<QObject> receiver, QByteArray method)>;

class AnalyticsTamperingWithViewport final : public AnalyticsPage {
  Q_OBJECT

 public:
  // Without a request the preview never starts.
  explicit AnalyticsTamperingWithViewport(QWidget* parent, CameraRecordRequest requestCamera = {});
  ~AnalyticsTamperingWithViewport() override;
  Q_DISABLE_COPY_MOVE(AnalyticsTamperingWithViewport)

  QString GetTitle() const override;
  void SetGlobalMode(bool global) override;
  void SetPreviewManager(CameraPreviewManager* manager) override;
  // Keeps the module object; the group box shows "enabled". Starts nothing.
  void Load(const Json::Value& value) override;
  // The module object as last loaded or set in "Settings", with "enabled".
  void Save(Json::Value& value) const override;
  using AnalyticsPage::Save;

 public slots:
  // The dialog's answer to RunPreview: previews the module's overlay of it.
  void IndividualSettingsReady(ApplicationSettings::IpCamera device);
  void OpenAdvancedSettings();
  void RunPreview();
  void StopPreview();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  std::unique_ptr<Ui::AnalyticsTamperingWithViewport> ui_;
  Json::Value module_;
  const CameraRecordRequest requestCamera_;
  // The dialog's; it may go first when the dialog closes.
  QPointer<CameraPreviewManager> previewManager_;
};

}  // namespace trovix
