// The application settings window ("Settings"): everything in the settings
// that is not a camera: the account link, the default archive, the language
// and start-up options, local viewing, the HTTP proxy, the webcam recording
// defaults, the GPU transcoding test, encryption and remote assistance, the
// analytics modules and the local event storage. It edits its own copy of
// the settings and hands it back when its caller asks. Building it runs no
// service script and asks no cloud; loading settings asks the service scripts
// for the autostart and remote-assistance states.
//
// Each tab of the form is a page of its own (GeneralSettingsTab and the
// like) that loads and saves the parts of the settings it edits; the dialog
// keeps the settings, loads and saves the tabs in order, and does what
// reaches across tabs: the account link, the archive manager, accepting.
#pragma once

#include <QDialog>

#include <json/value.h>

#include <memory>
#include <vector>

#include "appsettings/ArchiveFolderCheck.h"
#include "appsettings/ArchiveRules.h"
#include "appsettings/widgets/HwaccelWidget.h"
#include "config/ApplicationSettings.h"
#include "config/ServiceScripts.h"
#include "config/widgets/SettingsPageBase.h"

namespace Ui {
class MainSettingsDialog;
}

namespace trovix {

class AnalyticsGeneral;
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
  // The folders asked to be deleted with archives removed in the archive
  // manager: the caller deletes them (DeleteRemovedArchiveFolders) once it
  // has saved the settings this dialog gives; after a Cancel, never.
  const RemovedArchiveFolders& RemovedFolders() const { return removedFolders_; }
  // The defaults of every available analytics module; null when none is
  // available. Needs no settings loaded.
  Json::Value GetAnalyticsSettings();

 public slots:
  void OnAccept();
  bool OnRejectImpl();
  // Shows the tab a link names ("tab.General", "tab.LocalView",
  // "tab.Advanced"), when the window has it.
  void GoToPage(const QString& link);
  // While a GPU test runs, only an accepted result closes the dialog.
  void done(int result) override;

 protected:
  void showEvent(QShowEvent* event) override;

 private slots:
  void OnAttach();
  void OpenArchiveManager();
  void OnArchiveSwitched(bool on);
  void HwaccelStateChanged(trovix::HwaccelWidget::State state);
  void OnPageChanged(int index);

 private:
  void AdjustAnalyticsPage();

  std::unique_ptr<Ui::MainSettingsDialog> ui_;
  // The tabs of the form, loaded and saved in this order.
  std::vector<RecordPage<ApplicationSettings>*> tabs_;
  ApplicationSettings settings_;
  bool accountShown_ = false;
  LocalEventsPage* localEventsPage_;
  AnalyticsGeneral* analyticsPage_;
  DiskSpaceQuery diskSpace_;
  RemovedArchiveFolders removedFolders_;
};

}  // namespace trovix
