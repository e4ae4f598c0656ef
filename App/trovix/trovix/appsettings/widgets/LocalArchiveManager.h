// The modal "Local archive manager": lists the local archives of a copy of
// the settings and lets the user add, edit, switch on and off, make default
// and remove archives; the cameras of a removed archive move to another one.
// Every edit stays in the copy until the caller takes it after OK. A folder
// the user asked to delete with its archive is not deleted here: the caller
// deletes it once the settings without the archive are saved (the OK of the
// dialog that saves them), so that a Cancel there keeps folder and archive.
#pragma once

#include <QDialog>
#include <QStandardItemModel>
#include <QStringList>

#include <memory>

#include "appsettings/ArchiveFolderCheck.h"
#include "appsettings/ArchiveRules.h"
#include "config/ApplicationSettings.h"

class QModelIndex;
class QStandardItem;

namespace Ui {
class LocalArchiveManager;
}

namespace trovix {

class LocalArchiveManager final : public QDialog {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(LocalArchiveManager)

 public:
  LocalArchiveManager(const ApplicationSettings& settings, QWidget* parent, DiskSpaceQuery diskSpace = QueryDiskSpace);
  ~LocalArchiveManager() override;

  // The edited settings: archives, archive ids and the cameras' archives.
  ApplicationSettings GetSettings() const;
  // The folders the user asked to delete with the archives removed.
  const RemovedArchiveFolders& RemovedFolders() const { return removedFolders_; }

  // Item data roles of the table.
  static constexpr int kArchiveIdRole = Qt::UserRole + 1;  // column 0
  static constexpr int kTextBrushRole = Qt::UserRole + 2;  // columns 2 and 3

 public slots:
  void OpenSettings(utils::EntityId id);
  void OpenSettings(int id);
  void AddArchive();
  void RemoveArchive();

 private slots:
  void OnItemChanged(QStandardItem* item);
  void OnSelectionChanged(const QModelIndex& current, const QModelIndex& previous);
  void OnDoubleClicked(const QModelIndex& index);

 private:
  void FillArchiveTable();
  void AddArchiveRow(int row, const ApplicationSettings::Archive& archive);
  void UpdateArchiveRow(const ApplicationSettings::Archive& archive);
  void ShowFolderStatus(int row, const ApplicationSettings::Archive& archive);
  void MarkDefaultArchiveRow(int row);
  // Makes the archive the only default one.
  void RefreshArchiveRow(utils::EntityId id);
  int FindRow(utils::EntityId id) const;
  utils::EntityId RowArchiveId(int row) const;

  std::unique_ptr<Ui::LocalArchiveManager> ui_;
  ApplicationSettings settings_;
  QStandardItemModel model_;
  DiskSpaceQuery diskSpace_;
  RemovedArchiveFolders removedFolders_;
};

// Deletes the folders of `removed` that the saved settings `kept` no longer
// use (FoldersToDelete), never one that holds the data directory or another
// archive's folder; each failure is reported in a message box over `parent`.
void DeleteRemovedArchiveFolders(const RemovedArchiveFolders& removed, const ApplicationSettings& kept,
                                 QWidget* parent);

}  // namespace trovix
