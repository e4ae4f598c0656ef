// The new-configuration flow's archive page: whether recording to the
// default local archive is on, its folder and its size limit, checked live;
// the local archive manager edits every archive from here. The page writes
// its values into the working settings when the user presses Next.
#pragma once

#include <QWizardPage>

#include <memory>

#include "appsettings/ArchiveFolderCheck.h"
#include "appsettings/ArchiveRules.h"
#include "config/ApplicationSettings.h"
#include "wizard/SetupWizardState.h"
#include "wizard/widgets/SetupWizardHeaderWidget.h"

class QWizard;

namespace Ui {
class SetupWizardArchivePage;
}

namespace trovix {

class ArchiveValidator;

class SetupWizardArchivePage final : public QWizardPage {
  Q_OBJECT

 public:
  // The state must outlive the page. diskSpace answers the folder checks.
  SetupWizardArchivePage(SetupWizardState& state, QWizard* wizard, const WizardPageHeader& header,
                         DiskSpaceQuery diskSpace = QueryDiskSpace);
  ~SetupWizardArchivePage() override;
  Q_DISABLE_COPY_MOVE(SetupWizardArchivePage)

  // With the archive on, Next is refused for a folder another archive uses
  // and asks before a folder that will not do is used.
  bool validatePage() override;
  int nextId() const override;
  // The folders the user asked to delete with archives removed in the
  // archive manager: deleted only once the wizard's result is saved.
  const RemovedArchiveFolders& RemovedFolders() const { return removedFolders_; }

 public slots:
  void OpenArchiveManager();
  // Switches every local archive on or off with the group's check.
  void DisableAllArchives(bool isChecked);

 private:
  // The page's values into the default archive of the working settings.
  void StoreValues();

  std::unique_ptr<Ui::SetupWizardArchivePage> ui_;
  ApplicationSettings* settings_;
  DiskSpaceQuery diskSpace_;
  ArchiveValidator* validator_;
  RemovedArchiveFolders removedFolders_;
};

}  // namespace trovix
