/*
 * Keeps an edited copy of the settings and a table with one row per local archive in step. The
 * first cell of a row carries the archive's id; the slots go from row to id to the entry in
 * settings_.archives, so rows may shift without harm. An edit is stored in settings_ first and
 * shown in the row after that, since changing a cell calls back into OnItemChanged.
 * MarkDefaultArchiveRow and OnSelectionChanged then bring the bold row and the delete button into
 * line with the stored flags.
 */
#include "appsettings/widgets/LocalArchiveManager.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>

#include "appsettings/ArchiveRules.h"
#include "appsettings/widgets/ArchiveSettings.h"
#include "appsettings/widgets/RemoveArchiveDialog.h"
#include "common/ProductInfo.h"
#include "platform/vscore/utils/file.h"
#include "ui_LocalArchiveManager.h"

namespace trovix {

namespace {

// Texts set here are translated in the context of the class's plain name, as
// the form's are; the class's own tr() would add the namespace.
class Texts {
  Q_DECLARE_TR_FUNCTIONS(LocalArchiveManager)
};

// The order matters: MarkDefaultArchiveRow loops from kNameColumn to kSizeColumn, so a column put
// between them also turns bold, and kColumnCount must stay last.
enum Column_t : int { kUseColumn = 0, kNameColumn, kPathColumn, kSizeColumn, kButtonColumn, kColumnCount };

constexpr int kRowHeight = 24;

// The size column: the size limit, or what is wrong with the folder.
QString ArchiveSizeText(ArchiveFolderStatus_t status, std::uint32_t sizeLimit) {
  // A status without a text of its own still shows the limit, for example "50 GB" for 50;
  // ShowFolderStatus colours it red unless the status is kArchiveFolderGood.
  switch (status) {
    case kArchiveFolderNotDirectory: return Texts::tr("Incorrect archive path");
    case kArchiveFolderUnreadable: return Texts::tr("Unreadable archive folder");
    case kArchiveFolderUnwritable: return Texts::tr("Unwritable archive folder");
    default: return Texts::tr("%1 GB").arg(sizeLimit);
  }
}

QString DefaultNotDeletableText() {
  return Texts::tr("The default archive cannot be deleted: make another archive the default first.");
}

}  // namespace

LocalArchiveManager::LocalArchiveManager(const ApplicationSettings& settings, QWidget* parent, DiskSpaceQuery diskSpace)
    : QDialog(parent),
      ui_(std::make_unique<Ui::LocalArchiveManager>()),
      settings_(settings),
      diskSpace_(std::move(diskSpace)) {
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  ui_->setupUi(this);
  // The view makes its selection model when it is given a model, so this must come before the
  // connection to selectionModel() below.
  ui_->tableView->setModel(&model_);
  ui_->tableView->verticalHeader()->hide();
  ui_->tableView->verticalHeader()->setMinimumSectionSize(kRowHeight);
  ui_->tableView->horizontalHeader()->setHighlightSections(false);
  connect(ui_->tableView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          &LocalArchiveManager::OnSelectionChanged);
  connect(ui_->tableView, &QTableView::doubleClicked, this, &LocalArchiveManager::OnDoubleClicked);
  connect(ui_->pbAdd, &QPushButton::clicked, this, &LocalArchiveManager::AddArchive);
  connect(ui_->pbDelete, &QPushButton::clicked, this, &LocalArchiveManager::RemoveArchive);
  // Connected before the table is filled, so the slot also runs for changes made by code, such as
  // the texts and fonts set on inserted rows.
  connect(&model_, &QStandardItemModel::itemChanged, this, &LocalArchiveManager::OnItemChanged);
  setWindowTitle(Texts::tr("Local archive manager"));
  // The line keeps its room while hidden: the buttons above it stay put as
  // the user moves between rows.
  ui_->deleteHintLabel->setText(DefaultNotDeletableText());
  QSizePolicy hintPolicy = ui_->deleteHintLabel->sizePolicy();
  hintPolicy.setRetainSizeWhenHidden(true);
  ui_->deleteHintLabel->setSizePolicy(hintPolicy);
  ui_->deleteHintLabel->hide();
  FillArchiveTable();
}

LocalArchiveManager::~LocalArchiveManager() {
  // The table's buttons, its selection and the model must not reach a half-destroyed manager.
  disconnect(&model_, nullptr, this, nullptr);
  // The search covers the whole tree below the dialog, row buttons and selection model included.
  // The model is a member without a parent, so it needs the disconnect of its own above.
  for (QObject* child : findChildren<QObject*>()) disconnect(child, nullptr, this, nullptr);
}

ApplicationSettings LocalArchiveManager::GetSettings() const { return settings_; }

void LocalArchiveManager::FillArchiveTable() {
  // Clearing drops the columns and their labels too. The count must be set again before the header
  // calls below, which need existing sections.
  model_.clear();
  model_.setColumnCount(kColumnCount);
  model_.setHorizontalHeaderLabels({QString(), Texts::tr("Name"), Texts::tr("Path"), Texts::tr("Size"), QString()});
  QHeaderView* header = ui_->tableView->horizontalHeader();
  header->setSectionResizeMode(kUseColumn, QHeaderView::Fixed);
  header->resizeSection(kUseColumn, 26);
  header->setSectionResizeMode(kNameColumn, QHeaderView::Interactive);
  header->resizeSection(kNameColumn, 140);
  header->setSectionResizeMode(kPathColumn, QHeaderView::Stretch);
  header->setSectionResizeMode(kSizeColumn, QHeaderView::ResizeToContents);
  header->setSectionResizeMode(kButtonColumn, QHeaderView::Fixed);
  header->resizeSection(kButtonColumn, 30);
  // With no local default archive the first row is marked. The row count is read before the row is
  // added, so it is the index the row will get: a default archive that comes second gets 1.
  // Archives that are not local are skipped and take no index.
  int defaultRow = 0;
  for (const auto& entry : settings_.archives) {
    if (!entry.second.isLocal) continue;
    if (entry.second.isDefault) defaultRow = model_.rowCount();
    AddArchiveRow(model_.rowCount(), entry.second);
  }
  MarkDefaultArchiveRow(defaultRow);
}

void LocalArchiveManager::AddArchiveRow(int row, const ApplicationSettings::Archive& archive) {
  auto* use = new QStandardItem;
  use->setCheckable(true);
  use->setCheckState(archive.useArchive ? Qt::Checked : Qt::Unchecked);
  use->setData(QVariant::fromValue(archive.id), kArchiveIdRole);
  auto* name = new QStandardItem(archive.name);
  auto* path = new QStandardItem(archive.path);
  auto* size = new QStandardItem;
  const QBrush textBrush = ui_->tableView->palette().windowText();
  // The normal colour is kept with the item, so that ShowFolderStatus can restore it after a red
  // state.
  path->setData(textBrush, kTextBrushRole);
  size->setData(textBrush, kTextBrushRole);
  // The row must be in the model before ShowFolderStatus, which looks its items up by row and
  // column.
  model_.insertRow(row, {use, name, path, size, new QStandardItem});
  ShowFolderStatus(row, archive);

  auto* button = new QPushButton(QStringLiteral("..."), this);
  button->setMaximumWidth(30);
  ui_->tableView->setIndexWidget(model_.index(row, kButtonColumn), button);
  ui_->tableView->setRowHeight(row, kRowHeight);
  // The button remembers the id, not the row. After row 1 is removed, the button of the old row 2
  // sits in row 1 and still opens its own archive.
  const int id = archive.id.AsInt();
  connect(button, &QPushButton::clicked, this, [this, id] { OpenSettings(id); });
}

void LocalArchiveManager::ShowFolderStatus(int row, const ApplicationSettings::Archive& archive) {
  const ArchiveFolderStatus_t status = CheckArchiveFolder(archive.path, static_cast<int>(archive.sizeLimit),
                                                          archive.criticalAvailDiskSpace, nullptr, nullptr, diskSpace_);
  QStandardItem* path = model_.item(row, kPathColumn);
  QStandardItem* size = model_.item(row, kSizeColumn);
  size->setText(ArchiveSizeText(status, archive.sizeLimit));
  const bool faulty = status != kArchiveFolderGood;
  for (QStandardItem* item : {path, size}) {
    // Both branches set the colour, so a row that was red returns to normal once its folder passes
    // the check.
    item->setForeground(faulty ? QBrush(Qt::red) : item->data(kTextBrushRole).value<QBrush>());
  }
  path->setIcon(faulty ? style()->standardIcon(QStyle::SP_MessageBoxWarning) : QIcon());
}

void LocalArchiveManager::UpdateArchiveRow(const ApplicationSettings::Archive& archive) {
  const int row = FindRow(archive.id);
  if (row < 0) return;
  // This calls OnItemChanged, which writes the check state back into settings_; the caller has
  // stored the same archive there first, so nothing changes.
  model_.item(row, kUseColumn)->setCheckState(archive.useArchive ? Qt::Checked : Qt::Unchecked);
  model_.item(row, kNameColumn)->setText(archive.name);
  model_.item(row, kPathColumn)->setText(archive.path);
  ShowFolderStatus(row, archive);
}

void LocalArchiveManager::MarkDefaultArchiveRow(int row) {
  for (int r = 0; r < model_.rowCount(); ++r) {
    for (int column = kNameColumn; column <= kSizeColumn; ++column) {
      QStandardItem* item = model_.item(r, column);
      QFont font = item->font();
      // On this weight scale 75 is bold and 50 normal. Every row is set, so the former default
      // loses its bold type.
      font.setWeight(r == row ? 75 : 50);
      item->setFont(font);
    }
    // The default archive's box is disabled, so it cannot be unticked in the table.
    model_.item(r, kUseColumn)->setEnabled(r != row);
  }
  // The delete button follows the row the user is on, else the default row.
  const QModelIndex current = ui_->tableView->selectionModel()->currentIndex();
  // In an empty table the fallback index is invalid, and OnSelectionChanged returns at once.
  OnSelectionChanged(current.isValid() ? current : model_.index(row, kUseColumn), QModelIndex());
}

// Clears the flag on every other archive, local or not, but does not set it on this one: call it
// only once the entry is stored as default.
void LocalArchiveManager::RefreshArchiveRow(utils::EntityId id) {
  for (auto& entry : settings_.archives) {
    if (entry.first != id) entry.second.isDefault = false;
  }
  const int row = FindRow(id);
  if (row >= 0) MarkDefaultArchiveRow(row);
}

int LocalArchiveManager::FindRow(utils::EntityId id) const {
  for (int row = 0; row < model_.rowCount(); ++row) {
    if (RowArchiveId(row) == id) return row;
  }
  return -1;
}

utils::EntityId LocalArchiveManager::RowArchiveId(int row) const {
  const QStandardItem* item = model_.item(row, kUseColumn);
  // A missing item gives a default-constructed id instead of a crash.
  return item != nullptr ? item->data(kArchiveIdRole).value<utils::EntityId>() : utils::EntityId();
}

void LocalArchiveManager::OnSelectionChanged(const QModelIndex& current, const QModelIndex& /*previous*/) {
  // The row is -1 when the selection is lost, for instance when the model is cleared.
  if (current.row() < 0) return;
  const auto found = settings_.archives.find(RowArchiveId(current.row()));
  const bool isDefault = found != settings_.archives.end() && found->second.isDefault;
  ui_->pbDelete->setEnabled(!isDefault);
  // A button greyed without a reason looks broken.
  ui_->pbDelete->setToolTip(isDefault ? DefaultNotDeletableText() : QString());
  ui_->deleteHintLabel->setVisible(isDefault);
}

void LocalArchiveManager::OnItemChanged(QStandardItem* item) {
  // The signal comes for text, font and icon changes as well; only the first column holds a value
  // to store.
  if (item->column() != kUseColumn) return;
  const auto found = settings_.archives.find(item->data(kArchiveIdRole).value<utils::EntityId>());
  if (found != settings_.archives.end()) found->second.useArchive = item->checkState() == Qt::Checked;
}

void LocalArchiveManager::OnDoubleClicked(const QModelIndex& index) { OpenSettings(RowArchiveId(index.row())); }

void LocalArchiveManager::OpenSettings(int id) { OpenSettings(utils::EntityId::FromInt(id)); }

void LocalArchiveManager::OpenSettings(utils::EntityId id) {
  const auto found = settings_.archives.find(id);
  if (found == settings_.archives.end()) return;
  // The dialog fills a separate record, so a cancel leaves both the stored archive and its row as
  // they were.
  ApplicationSettings::Archive edited;
  if (RunArchiveSettingsDialog(settings_.archives, found->second, false, this, &edited, diskSpace_) !=
      QDialog::Accepted) {
    return;
  }
  settings_.archives[id] = edited;
  UpdateArchiveRow(edited);
  if (edited.isDefault) RefreshArchiveRow(id);
}

void LocalArchiveManager::AddArchive() {
  // The number passed is the position the new archive would take: 3 when two rows exist.
  const ApplicationSettings::Archive proposed = NewLocalArchive(settings_, model_.rowCount() + 1);
  ApplicationSettings::Archive edited;
  if (RunArchiveSettingsDialog(settings_.archives, proposed, true, this, &edited, diskSpace_) != QDialog::Accepted) {
    // The proposed archive took an id from the generator; on cancel it is given back.
    settings_.archiveIdGenerator.EraseId(proposed.id);
    return;
  }
  // Both the entry and the row must exist before RefreshArchiveRow, which changes the flags in the
  // first and looks for the second.
  settings_.archives[edited.id] = edited;
  AddArchiveRow(model_.rowCount(), edited);
  if (edited.isDefault) RefreshArchiveRow(edited.id);
}

void LocalArchiveManager::RemoveArchive() {
  const QModelIndex current = ui_->tableView->selectionModel()->currentIndex();
  if (!current.isValid()) return;
  const utils::EntityId id = RowArchiveId(current.row());
  const auto found = settings_.archives.find(id);
  if (!id.IsValid() || found == settings_.archives.end()) return;
  RemoveArchiveDialog dialog(found->second, settings_, this);
  if (dialog.exec() != QDialog::Accepted) return;
  // The path is copied before RemoveLocalArchive changes the archives, after which the iterator
  // must not be used.
  if (dialog.IsRemoveFolderChecked()) removedFolders_.push_back({id, found->second.path});
  RemoveLocalArchive(settings_, id, dialog.GetTargetArchive());
  // The row is looked up by id in the model, which still has it although the settings have
  // changed.
  model_.removeRow(FindRow(id));
}

void DeleteRemovedArchiveFolders(const RemovedArchiveFolders& removed, const ApplicationSettings& kept,
                                 QWidget* parent) {
  for (const QString& folder : FoldersToDelete(removed, kept.archives)) {
    // The folder may hold what other archives or the program keep.
    if (FolderHoldsOtherData(folder, kept.archives) || !utils::RemoveAll(folder.toStdString())) {
      // Reached in both cases: the folder holds other data and was not touched, as the second test
      // is then skipped, or deleting it failed. The loop goes on with the next folder.
      QMessageBox::critical(parent, QString::fromUtf8(kProductName),
                            Texts::tr("An error occurred while deleting \"%1\"").arg(folder), QMessageBox::Ok);
    }
  }
}

}  // namespace trovix
