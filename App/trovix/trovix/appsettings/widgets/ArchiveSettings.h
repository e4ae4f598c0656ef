// The modal dialog that edits one local archive: its name, whether it is used,
// its folder and size limit, and whether it becomes the default archive. It
// edits a copy and reads, without changing it, the archive map it was opened
// against, to refuse a folder that another archive already uses.
#pragma once

#include <QDialog>

#include <memory>

#include "appsettings/ArchiveFolderCheck.h"
#include "appsettings/ArchiveRules.h"

namespace Ui {
class ArchiveSettings;
}

namespace trovix {

class ArchiveValidator;

class ArchiveSettings final : public QDialog {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(ArchiveSettings)

 public:
  // The map must outlive the dialog.
  ArchiveSettings(const ArchiveMap& archives, const ApplicationSettings::Archive& archive, QWidget* parent,
                  DiskSpaceQuery diskSpace = QueryDiskSpace);
  ~ArchiveSettings() override;

  // The archive with the form's values (always a local one).
  ApplicationSettings::Archive GetArchive();

 public slots:
  // Makes the archive the default one; only Cancel takes that back.
  void MakeArchiveDefault();
  void UpdateTitle();
  // "Use archive ... as default" with the name in the form.
  void UpdateDefaultButton();
  // Accepting is refused, with a message, for an empty name or one another
  // archive has (both as ArchiveName takes them), a folder another archive
  // uses, a folder that cannot hold the archive, and (unless the user says
  // so) a size limit the disk cannot take.
  void done(int result) override;

 private:
  // The folder's status; the space the archive can use there is written
  // where the pointer is given.
  ArchiveFolderStatus_t CheckFolder(int* availableGb = nullptr) const;

  std::unique_ptr<Ui::ArchiveSettings> ui_;
  const ArchiveMap& archives_;
  ApplicationSettings::Archive archive_;
  ArchiveValidator* validator_;
};

// Two archives never share a folder: when an archive of the map other than
// the one under `self` uses the folder (FindArchiveUsingFolder), says so over
// the parent, naming that archive, and answers true. Every form that edits an
// archive's folder asks it with these words.
bool RefuseFolderInUse(QWidget* parent, const ArchiveMap& archives, utils::EntityId self, const QString& folder);

// Runs the archive dialog over the parent, when asked letting the user
// choose the folder first; its result (1 accepted), with the edited archive
// in *edited. A cancelled folder chooser gives 0 without opening the dialog.
int RunArchiveSettingsDialog(const ArchiveMap& archives, const ApplicationSettings::Archive& archive,
                             bool chooseFolderFirst, QWidget* parent, ApplicationSettings::Archive* edited,
                             const DiskSpaceQuery& diskSpace = QueryDiskSpace);

}  // namespace trovix
