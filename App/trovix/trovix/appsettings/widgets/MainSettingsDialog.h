// The application settings dialog, run modally by the main window. This build
// has no pages yet: it keeps the settings it is given and hands them back;
// nothing links an account and no analytics page exists.
#pragma once

#include <QDialog>

#include <json/value.h>

#include "config/ApplicationSettings.h"

class MainSettingsDialog : public QDialog {
  Q_OBJECT

 public:
  explicit MainSettingsDialog(QWidget* parent = nullptr);
  ~MainSettingsDialog() override;

  void SetSettings(const ApplicationSettings& settings);
  // Stores the dialog's values into the settings.
  void GetSettings(ApplicationSettings& settings) const;
  // Copies the dialog's account; true when the account was linked inside the
  // dialog (never in this build).
  bool GetAccount(ApplicationSettings::Account& account) const;
  // The analytics page's settings; null while no analytics module is known.
  Json::Value GetAnalyticsSettings() const;

 private:
  ApplicationSettings settings_;
};
