// The live preview of one camera, run modally by the device tree and the
// camera settings dialog. This build shows no picture yet: the window carries
// the camera's name, "Settings..." (when the opener allows it) and "&Close".
#pragma once

#include <QDialog>

#include "config/ApplicationSettings.h"

class QPushButton;

class CameraPreviewDialog : public QDialog {
  Q_OBJECT

 public:
  CameraPreviewDialog(const ApplicationSettings::IpCamera& camera, bool showSettingsButton,
                      QWidget* parent = nullptr);
  ~CameraPreviewDialog() override;

  // True when the dialog was closed through "Settings...": the opener then
  // opens the camera's settings.
  bool IsSettingsRequested() const { return settingsRequested_; }

 private slots:
  void OnSettings();

 private:
  QPushButton* settingsButton_;
  QPushButton* closeButton_;
  bool settingsRequested_ = false;
};
