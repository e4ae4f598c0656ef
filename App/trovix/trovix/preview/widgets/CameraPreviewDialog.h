// The live picture of one IP camera, or of the channel cameras of a DVR with
// a camera selector, in a resizable window titled after the device. The user
// steps through a DVR's cameras, chooses the stream quality, closes the
// window or asks for the device's settings ("Settings...", when the opener
// allows it). Every switch of camera or quality, and every close, stops the
// running preview first and goes on only once the stop is confirmed, so at
// most one media core exists at any time; meanwhile the dialog is disabled.
//
// Run modally: Accepted after "Settings...", Rejected otherwise.
#pragma once

#include <QDialog>

#include <memory>

#include "config/ApplicationSettings.h"
#include "preview/StreamSettings.h"

namespace Ui {
class CameraPreviewDialog;
}

namespace trovix {

class CameraPreviewManager;

class CameraPreviewDialog final : public QDialog {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(CameraPreviewDialog)

 public:
  CameraPreviewDialog(const ApplicationSettings::IpCamera& camera, bool showSettingsButton, QWidget* parent = nullptr);
  CameraPreviewDialog(const ApplicationSettings::Dvr& dvr, const ApplicationSettings& settings, bool showSettingsButton,
                      QWidget* parent = nullptr);
  ~CameraPreviewDialog() override;

  // True when the dialog was closed through "Settings...": the opener then
  // opens the device's settings.
  bool IsSettingsRequested() const;
  // Stops the preview and closes with the result once the stop is
  // confirmed.
  void done(int result) override;

  CameraPreviewManager* Manager() const;

 private slots:
  void OnSettings();
  void OnPreviewStarted(int result);
  void OnPreviewStopped();
  void ChangeCameraRight();
  void ChangeCameraLeft();
  void ChangeCameraByCombox(int pos);
  void ChangeQualityByCombox(int pos);

 private:
  struct Private;

  void SetupPreview(const QString& title, bool showSettingsButton);
  void FillCameraList();
  void FillQualityCombo(const ApplicationSettings::IpCamera& camera);
  ApplicationSettings::IpCamera CurrentCamera() const;
  StreamSettings CurrentStreams() const;
  void RefreshQualities();
  void SwitchPreview();
  void RestartPreview();

  std::unique_ptr<Private> d_;
  std::unique_ptr<Ui::CameraPreviewDialog> ui_;
};

}  // namespace trovix
