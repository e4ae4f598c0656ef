// The setup wizard, run by the start-up when the configuration is incomplete
// and by the main window: a new configuration (link the server to a cloud
// account or create one, choose the cameras, set the archive), a
// configuration restored from the cloud, or one copied from another server
// of a cloud account. Sixteen pages share one state (the working settings and
// the e-mails); RunSetupWizard runs it and hands back its result.
#pragma once

#include <QString>
#include <QWizard>

#include <json/value.h>

#include <memory>

#include "appsettings/ArchiveRules.h"
#include "config/ApplicationSettings.h"

namespace Ui {
class SetupWizard;
}

namespace trovix {

class SetupWizard final : public QWizard {
  Q_OBJECT

 public:
  // The page ids.
  enum PageId_t {
    kWelcomePage = 0,
    kMasterPage = 1,
    kPersonalizeServerPage = 2,
    kCreateNewAccountPage = 3,
    kCheckCamerasPage = 4,
    kCameraListPage = 5,
    kArchivePage = 6,
    kFinishPage = 7,
    kConfigStartPage = 8,
    kConfigListPage = 9,
    kConfigFinishPage = 10,
    kCopyConfigStartPage = 11,
    kCopyConfigListPage = 12,
    kCopyConfigToServerPage = 13,
    kCopyCreateNewAccountPage = 14,
    kCopyConfigFinishPage = 15,
  };

  // Works on a copy of the settings. The pages that link the server write
  // its account into the document, which must outlive the wizard.
  SetupWizard(const ApplicationSettings& settings, Json::Value& document, QWidget* parent = nullptr);
  ~SetupWizard() override;
  Q_DISABLE_COPY_MOVE(SetupWizard)

  // The wizard's result, after an accepted run; call it once.
  void GetSettings(ApplicationSettings& settings);
  // True unless the run ended with the copy flow's Finish: the main window
  // then starts the server.
  bool NeedStartServer() const;
  // The folders to delete once the result is saved (the archive page's).
  const RemovedArchiveFolders& RemovedFolders() const;

 public slots:
  // Asks before the wizard closes without a result (Cancel, Escape, the
  // window's close button).
  void reject() override;
  void onCurrentIdChanged(int newId);

 private:
  class Private;
  std::unique_ptr<Ui::SetupWizard> ui_;
  std::unique_ptr<Private> d_;
};

// What one run of the setup wizard hands back.
struct SetupWizardOutcome {
  bool accepted = false;
  // Accepted: the wizard's result. Otherwise the settings it was given, with
  // the account an account page linked during the run, as the document holds
  // it.
  ApplicationSettings settings;
  // Accepted, unless the run ended with the copy flow's Finish (the copied
  // configuration's server is running already).
  bool startServer = false;
  // Whether the run's account pages changed the document.
  bool documentChanged = false;
  // Accepted: the folders the user asked to delete with removed archives;
  // the caller deletes them (DeleteRemovedArchiveFolders) once it has saved
  // the settings.
  RemovedArchiveFolders removedArchiveFolders;
};

// Runs the wizard over the settings and the configuration document (the
// account pages write a linked account into it, even in a run that is then
// cancelled).
SetupWizardOutcome RunSetupWizard(const ApplicationSettings& settings, Json::Value& document,
                                  QWidget* parent = nullptr);

}  // namespace trovix
