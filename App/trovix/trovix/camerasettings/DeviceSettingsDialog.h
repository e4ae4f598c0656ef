// The modal camera settings dialog, run on one device record at a time. This
// build has no pages yet: the dialog keeps the record it is given and hands it
// back unchanged; OK accepts, Cancel rejects.
#pragma once

#include <QDialog>

#include "config/ApplicationSettings.h"

class DeviceSettingsDialog : public QDialog {
  Q_OBJECT

 public:
  // Reads the settings (archives, the default archive, the device lists) for
  // as long as it lives.
  DeviceSettingsDialog(ApplicationSettings& settings, QWidget* parent = nullptr);
  ~DeviceSettingsDialog() override;

  void SetIpCamera(const ApplicationSettings::IpCamera& camera);
  void GetIpCamera(ApplicationSettings::IpCamera& camera) const;
  void SetDvr(const ApplicationSettings::Dvr& dvr);
  void GetDvr(ApplicationSettings::Dvr& dvr) const;
  void SetWebCamera(const ApplicationSettings::WebCamera& webcam);
  void GetWebCamera(ApplicationSettings::WebCamera& webcam) const;

 private:
  ApplicationSettings& settings_;
  ApplicationSettings::IpCamera camera_;
  ApplicationSettings::Dvr dvr_;
  ApplicationSettings::WebCamera webcam_;
};
