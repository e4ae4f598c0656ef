// The modal camera settings dialog, run on one device record at a time. This
// build has no pages yet: the dialog keeps the record it is given and hands it
// back unchanged; OK accepts, Cancel rejects.
#pragma once

#include <QDialog>

#include "config/ApplicationSettings.h"
#include "config/Settings.h"

class DeviceSettingsDialog : public QDialog {
  Q_OBJECT

 public:
  // Reads the settings (archives, the default archive, the device lists) for
  // as long as it lives.
  DeviceSettingsDialog(ApplicationSettings& settings, QWidget* parent = nullptr);
  ~DeviceSettingsDialog() override;

  // A record of any kind, a found device not identified yet included.
  void SetSettings(const Settings& record);
  Settings GetSettings() const;
  // The record's kind (Settings::DeviceType_t).
  int DeviceType() const;

  void SetIpCamera(const ApplicationSettings::IpCamera& camera);
  void GetIpCamera(ApplicationSettings::IpCamera& camera) const;
  void SetDvr(const ApplicationSettings::Dvr& dvr);
  void GetDvr(ApplicationSettings::Dvr& dvr) const;
  void SetWebCamera(const ApplicationSettings::WebCamera& webcam);
  void GetWebCamera(ApplicationSettings::WebCamera& webcam) const;

 private:
  ApplicationSettings& settings_;
  Settings record_;
  ApplicationSettings::IpCamera camera_;
  ApplicationSettings::Dvr dvr_;
  ApplicationSettings::WebCamera webcam_;
};
