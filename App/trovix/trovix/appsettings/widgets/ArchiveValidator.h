// Keeps an archive folder's status line up to date while the user edits the
// folder and the size limit, asks before invalid archive settings are used
// and runs the folder chooser. It works on fields its owner made; the parent
// widget owns it and is the parent of its boxes.
//
// The archive already in a folder is read on the validator's own reader
// thread: until its size arrives the line counts the disk's free space
// alone and says that the archive is being read, and a size that arrives for
// a path the field no longer shows is dropped.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>

#include "appsettings/ArchiveFolderCheck.h"
#include "appsettings/ArchiveSizeReader.h"

class QLabel;
class QLineEdit;
class QSpinBox;
class QWidget;

namespace trovix {

class ArchiveValidator final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(ArchiveValidator)

 public:
  // The browse button may be any object with a clicked() signal.
  ArchiveValidator(QLineEdit* path, QObject* browseButton, QSpinBox* size, QLabel* label, QWidget* parent,
                   DiskSpaceQuery diskSpace = QueryDiskSpace,
                   ArchiveSizeReader::ReadFunction readArchive = ReadArchiveSize);

  const DiskSpaceQuery& DiskSpace() const { return diskSpace_; }
  // The archive's free-space floor in MiB ("criticalAvailDiskSpace"); the
  // settings' default until set.
  void SetFloorMiB(int floorMiB);
  int FloorMiB() const { return floorMiB_; }

 public slots:
  // Checks the fields and rewrites the status line; true only for a good
  // folder whose archive size is known.
  bool Update();
  // True when the folder is good or the user chose to use it anyway. An
  // archive size still being read is read here, within the read's bound.
  bool Check();
  // Runs the folder chooser; its dialog result.
  int OnChangeArchivePath();

 private:
  void OnArchiveSizeRead(const QString& folder, int gigabytes, bool unreadable);
  // The archive size of the folder when it needs no read now.
  bool KnownArchiveSize(const QString& folder, ArchiveSize* size) const;
  // Shows the status of the folder with its archive and answers it; the
  // space the archive can use is written where the pointer is given.
  ArchiveFolderStatus_t Show(const FolderSpace& space, const ArchiveSize& archive, int* availableGb = nullptr);

  QLineEdit* path_;
  QSpinBox* size_;
  QLabel* label_;
  QWidget* parent_;
  DiskSpaceQuery diskSpace_;
  ArchiveSizeReader::ReadFunction readArchive_;
  ArchiveSizeReader* reader_;
  QString waiting_;  // the folder whose archive size is being read; null when none is
  int floorMiB_;
};

// The status line of a folder check, as the validator shows it; it says so
// when the archive in the folder could not be read.
QString ArchiveStatusText(ArchiveFolderStatus_t status, int totalGb, int availableGb, bool archiveUnreadable = false);
// The status line while the archive in a good folder is being read: the
// free space alone, saying that the read goes on.
QString ArchiveReadingText(int totalGb, int availableGb);
// The question asked before invalid archive settings are used.
QString InvalidArchiveSettingsQuestion();
// What is wrong with the folder of that status (empty for a good one): for a
// folder too small, the size limit and the space the archive can use there;
// below the floor, the disk's free space and the floor, both in MiB.
QString ArchiveProblemText(ArchiveFolderStatus_t status, int sizeLimitGb, int availableGb, std::int64_t freeMiB,
                           int floorMiB);
// Asks InvalidArchiveSettingsQuestion() with the problem under it (No by
// default); true when the user answers Yes.
bool AskToUseInvalidArchiveSettings(QWidget* parent, const QString& problem);
// Runs the folder chooser over the parent, starting at the path; its dialog
// result. When accepted, *chosen is the chosen folder's absolute path with
// native separators.
int ChooseArchiveFolder(QWidget* parent, const QString& start, QString* chosen);

}  // namespace trovix
