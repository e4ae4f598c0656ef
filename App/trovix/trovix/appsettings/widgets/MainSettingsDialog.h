// The application settings window ("Settings"): everything in the settings
// that is not a camera: the account link, the default archive, the language
// and start-up options, local viewing, the HTTP proxy, the webcam recording
// defaults, the GPU transcoding test, encryption and remote assistance, the
// analytics modules and the local event storage. It edits its own copy of
// the settings and hands it back when its caller asks. Building it runs no
// service script and asks no cloud; loading settings asks the service scripts
// for the autostart and remote-assistance states.
#pragma once

#include <QDialog>

#include <json/value.h>

#include <memory>

#include "appsettings/ArchiveFolderCheck.h"
#include "appsettings/widgets/HwaccelWidget.h"
#include "config/ApplicationSettings.h"
#include "config/ServiceScripts.h"

class QComboBox;

namespace Ui {
class MainSettingsDialog;
}

namespace trovix {

class AnalyticsGeneral;
class ArchiveValidator;
class LocalEventsPage;

class MainSettingsDialog final : public QDialog {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(MainSettingsDialog)

 public:
  // The service scripts (start with the system, remote assistance) run by
  // the policy.
  explicit MainSettingsDialog(QWidget* parent = nullptr, DiskSpaceQuery diskSpace = QueryDiskSpace,
                              const ServiceScriptPolicy& scripts = {});
  ~MainSettingsDialog() override;

  // Loads the controls from the settings.
  void SetSettings(const ApplicationSettings& settings);
  // Stores the controls into the dialog's settings and copies them out.
  void GetSettings(ApplicationSettings& settings);
  // The dialog's account (a link made in the dialog included); true once
  // settings were loaded.
  bool GetAccount(ApplicationSettings::Account& account) const;
  // The defaults of every available analytics module; null when none is
  // available. Needs no settings loaded.
  Json::Value GetAnalyticsSettings();

 public slots:
  void OnHiddenModeClicked(bool isChecked);
  void OnAttach();
  void OnAccept();
  bool OnRejectImpl();
  void OnResetLocalStreamerPort();
  void OnResetPassword();
  void OnLocalViewNetworkCheck(bool checked);
  void OnWebcamResolutionChanged(int index);
  void UpdateAnalyticsPage();
  void GoToPage(const QString& link);
  void HwaccelStateChanged(trovix::HwaccelWidget::State state);
  void OpenArchiveManager();
  void DisableAllArchives(bool on);
  void OnPageChanged(int index);
  void AdjustAnalytcisPage();
  void OnLocalViewEnabled();
  // While a GPU test runs, only an accepted result closes the dialog.
  void done(int result) override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FillWebcamCombos();
  void UpdateAccountInfo();
  void UpdatePasswordButton();
  void SetLanguageCombo();
  QString GetLanguageFromCombo() const;
  void ShowDefaultArchive(const ApplicationSettings::Archive& archive, bool blockSignals);

  std::unique_ptr<Ui::MainSettingsDialog> ui_;
  ApplicationSettings settings_;
  bool accountShown_ = false;
  int webcamResolutionIndex_ = -1;
  ArchiveValidator* archiveValidator_;
  LocalEventsPage* localEventsPage_;
  AnalyticsGeneral* analyticsPage_;
  DiskSpaceQuery diskSpace_;
  ServiceScriptPolicy scripts_;
};

// The index of the first entry whose item data, as an unsigned number, is
// the value; -1 when none is.
int FindComboIndexByData(const QComboBox* combo, int value);

}  // namespace trovix
