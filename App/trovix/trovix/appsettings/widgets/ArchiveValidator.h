// Keeps an archive folder's status line up to date while the user edits the
// folder and the size limit, asks before invalid archive settings are used
// and runs the folder chooser. It works on fields its owner made; the parent
// widget owns it and is the parent of its boxes.
#pragma once

#include <QObject>

#include "appsettings/ArchiveFolderCheck.h"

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
                   DiskSpaceQuery diskSpace = QueryDiskSpace);

  const DiskSpaceQuery& DiskSpace() const { return diskSpace_; }

 public slots:
  // Checks the fields and rewrites the status line; true only for a good folder.
  bool Update();
  // True when the folder is good or the user chose to use it anyway.
  bool Check();
  // Runs the folder chooser; its dialog result.
  int OnChangeArchivePath();

 private:
  QLineEdit* path_;
  QSpinBox* size_;
  QLabel* label_;
  QWidget* parent_;
  DiskSpaceQuery diskSpace_;
};

// The status line of a folder check, as the validator shows it.
QString ArchiveStatusText(ArchiveFolderStatus_t status, int totalGb, int availableGb);
// The question asked before invalid archive settings are used.
QString InvalidArchiveSettingsQuestion();
// Runs the folder chooser over the parent, starting at the path; its dialog
// result. When accepted, *chosen is the chosen folder's absolute path with
// native separators.
int ChooseArchiveFolder(QWidget* parent, const QString& start, QString* chosen);

}  // namespace trovix
