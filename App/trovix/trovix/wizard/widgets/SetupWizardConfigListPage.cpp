/*
 * Lists stored configurations, lets the user tick exactly one and restores it into the wizard's
 * working settings. setConfigs fills the table, with row i standing for configs_[i]; onChecked and
 * onSelected keep the ticks to one, and isComplete opens Next once there is one. validatePage then
 * asks about a connected server, and ApplyConfiguration parses the content, repairs the archives
 * and replaces the settings. That work is done on copies, so a failure or a No at any step leaves
 * the working settings as they were.
 */
#include "wizard/widgets/SetupWizardConfigListPage.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QWizard>

#include <json/reader.h>

#include <algorithm>
#include <climits>
#include <cstdint>

#include "analytics/FacesModulePaths.h"
#include "appsettings/ArchiveFolderCheck.h"
#include "common/AppPaths.h"
#include "common/ProductInfo.h"
#include "config/ApplicationSettingsJson.h"
#include "ui_SetupWizardConfigListPage.h"

namespace trovix {

namespace {

const char kConfigIcon[] = ":/trovix/wizard/app_resources/wizard/config_black_14x14px.png";
const char kListPicture[] = ":/customization/wizard/server-with-cameras-connection-to-cloud-config-list-success.png";
const char kNoListPicture[] =
    ":/customization/wizard/server-with-cameras-connection-to-cloud-config-list-not-success.png";
const QColor kShadedRow(246, 246, 246);

// Texts set here are translated in the context of the class's plain name, as
// the form's are; the class's own tr() would add the namespace.
class Texts {
  Q_DECLARE_TR_FUNCTIONS(SetupWizardConfigListPage)
};

QString FromUtf8(const std::string& text) { return QString::fromStdString(text); }

// The face module object of an "analytics" object, under the first of its
// names present; "tevian_faces" (made null) when none is.
Json::Value& FacesModule(Json::Value& analytics) {
  // The order of the names decides when both are present. On a null value the last line creates an
  // object with that member; a value of another wrong type throws, which ParseConfiguration
  // catches.
  for (const char* name : {"faces", "plugin_faces"}) {
    if (analytics.isMember(name)) return analytics[name];
  }
  return analytics["tevian_faces"];
}

}  // namespace

// Leaves an object or array empty but of its type, and turns anything else into null. The two
// cases are needed because JsonCpp's clear accepts only null, arrays and objects.
void EmptyHwaccel(ApplicationSettings& settings) {
  if (settings.hwaccel.isObject() || settings.hwaccel.isArray()) {
    settings.hwaccel.clear();
  } else {
    settings.hwaccel = Json::Value();
  }
}

SetupWizardConfigListPage::SetupWizardConfigListPage(SetupWizardState& state, QWizard* wizard,
                                                     const WizardPageHeader& header, int nextId)
    : QWizardPage(wizard),
      ui_(std::make_unique<Ui::SetupWizardConfigListPage>()),
      settings_(&state.Settings()),
      model_(new QStandardItemModel(this)),
      nextId_(nextId) {
  RegisterConfigurationListMetaType();
  ui_->setupUi(this);
  // The view does not delete its old selection model when it gets a new one, so that is done here.
  QItemSelectionModel* previous = ui_->configsList->selectionModel();
  ui_->configsList->setModel(model_);
  delete previous;
  ui_->configsList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  connect(model_, &QStandardItemModel::itemChanged, this, &SetupWizardConfigListPage::onChecked);
  connect(ui_->configsList, &QTableView::clicked, this, &SetupWizardConfigListPage::onSelected);
  ui_->headerWidget->Setup(header);
  ui_->infoPicLabel->setPixmap(QPixmap(QString::fromLatin1(kListPicture)));
  ui_->noConfigsPicLabel->setPixmap(QPixmap(QString::fromLatin1(kNoListPicture)));
}

SetupWizardConfigListPage::~SetupWizardConfigListPage() = default;

// Replaces the whole list and drops an earlier tick. The rows must keep the order of configs_,
// because GetSelectedConfiguration uses the row number as the index.
void SetupWizardConfigListPage::setConfigs(korvane_rest::version3::Client::ConfigurationInfoList configs) {
  // Read before the move below, which takes the contents out of configs.
  const bool empty = configs.empty();
  ui_->infoStackedWidget->setCurrentWidget(empty ? ui_->noConfigsLabel : ui_->infoLabel);
  ui_->picStackedWidget->setCurrentWidget(empty ? ui_->noConfigsPicLabel : ui_->infoPicLabel);
  ui_->configsList->setVisible(!empty);

  configs_ = std::move(configs);
  model_->removeRows(0, model_->rowCount());
  const QIcon icon(QString::fromLatin1(kConfigIcon));
  for (std::size_t i = 0; i < configs_.size(); ++i) {
    const korvane_rest::version3::ConfigurationInfo& config = configs_[i];
    auto* name = new QStandardItem(icon, FromUtf8(config.name));
    name->setToolTip(FromUtf8(config.name));
    name->setFlags((name->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsEditable);
    // Sets the check state before the item joins the model, so onChecked is not called for it.
    name->setCheckState(Qt::Unchecked);
    auto* state = new QStandardItem(config.connected ? Texts::tr("online") : Texts::tr("offline"));
    state->setFlags(state->flags() & ~Qt::ItemIsEditable);
    // The low 32 bits, as seconds since the epoch.
    const QDateTime modified =
        QDateTime::fromSecsSinceEpoch(static_cast<qint64>(static_cast<quint32>(config.last_modified))).toLocalTime();
    auto* date = new QStandardItem(modified.toString(QStringLiteral("HH:mm:ss dd/MM/yyyy")));
    date->setFlags(date->flags() & ~Qt::ItemIsEditable);
    QList<QStandardItem*> row{name, state, date};
    // Shades every second row: indexes 1, 3, 5 and so on.
    if (i % 2 == 1) {
      for (QStandardItem* item : row) item->setData(kShadedRow, Qt::BackgroundRole);
    }
    model_->appendRow(row);
  }
  AdjustColumnWidths();
  // The new rows are all unticked, so the wizard has to ask isComplete again and turn Next off.
  emit completeChanged();
}

// Gives the name column what the other two leave. With a view 600 wide, contents of 60 and 120,
// margins of 1 on each side and no scroll bar, the columns get 363, 110 and 125, together 598. The
// 55 taken off is the 50 and 5 added to the other columns, so these numbers must change together.
void SetupWizardConfigListPage::AdjustColumnWidths() {
  QTableView* view = ui_->configsList;
  // Measuring from the contents first keeps the extra 50 and 5 from adding up over repeated calls.
  view->resizeColumnsToContents();
  const int scrollBar = view->verticalScrollBar()->isVisible() ? view->verticalScrollBar()->width() : 0;
  const int stateWidth = view->columnWidth(1);
  const int dateWidth = view->columnWidth(2);
  const QMargins margins = view->contentsMargins();
  view->setColumnWidth(2, dateWidth + 5);
  view->setColumnWidth(1, stateWidth + 50);
  view->setColumnWidth(0, view->width() - stateWidth - dateWidth - margins.left() - margins.right() - 55 - scrollBar);
}

// Fits the columns again on showing, as the view may not have had its final width when setConfigs
// ran.
bool SetupWizardConfigListPage::event(QEvent* event) {
  if (event->type() == QEvent::Show) AdjustColumnWidths();
  return QWizardPage::event(event);
}

// Makes the check boxes act like radio buttons. If row 0 is ticked and the user ticks row 2, the
// loop finds row 0, clears it and stops, since at most one other row can be ticked. Clearing it
// calls this handler again, which returns early because that item is no longer checked.
void SetupWizardConfigListPage::onChecked(QStandardItem* item) {
  emit completeChanged();
  if (item->column() != 0 || item->checkState() != Qt::Checked) return;
  ui_->configsList->selectRow(item->row());
  for (int row = 0; row < model_->rowCount(); ++row) {
    QStandardItem* other = model_->item(row, 0);
    if (row != item->row() && other->checkState() == Qt::Checked) {
      other->setCheckState(Qt::Unchecked);
      break;
    }
  }
}

// A click anywhere in a row ticks its box; the change then reaches onChecked, which clears the
// previous one.
void SetupWizardConfigListPage::onSelected(QModelIndex index) {
  QStandardItem* item = model_->item(index.row(), 0);
  if (item != nullptr && item->checkState() != Qt::Checked) item->setCheckState(Qt::Checked);
}

bool SetupWizardConfigListPage::isComplete() const {
  for (int row = 0; row < model_->rowCount(); ++row) {
    if (model_->item(row, 0)->checkState() == Qt::Checked) return true;
  }
  return false;
}

int SetupWizardConfigListPage::nextId() const { return nextId_; }

// Returns the configuration of the ticked row, or an empty one when none is ticked. Next needs a
// tick through isComplete, so validatePage normally gets a real one.
korvane_rest::version3::ConfigurationInfo SetupWizardConfigListPage::GetSelectedConfiguration() const {
  for (int row = 0; row < model_->rowCount() && static_cast<std::size_t>(row) < configs_.size(); ++row) {
    if (model_->item(row, 0)->checkState() == Qt::Checked) return configs_[static_cast<std::size_t>(row)];
  }
  return korvane_rest::version3::ConfigurationInfo();
}

// A false from either step keeps the user on the page. restored_ is set only once the settings
// have really been replaced.
bool SetupWizardConfigListPage::validatePage() {
  const korvane_rest::version3::ConfigurationInfo config = GetSelectedConfiguration();
  if (!ConfirmConnectedServer(this, config)) return false;
  if (!ApplyConfiguration(config)) return false;
  restored_ = true;
  return true;
}

// Asks only when the configuration's server is online. No is the default button, so pressing Enter
// does not restore.
bool SetupWizardConfigListPage::ConfirmConnectedServer(QWidget* parent,
                                                       const korvane_rest::version3::ConfigurationInfo& config) {
  if (!config.connected) return true;
  return QMessageBox::warning(
             parent, QString::fromUtf8(kProductName),
             Texts::tr("The server with the selected configuration is connected to the cloud. Restoring "
                       "that configuration may cause errors. Are you sure you want to continue?"),
             QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

// Reads the content into fresh settings and moves them to out only at the end, so out is untouched
// when parsing fails.
bool SetupWizardConfigListPage::ParseConfiguration(ApplicationSettings& out, const ApplicationSettings& current,
                                                   const korvane_rest::version3::ConfigurationInfo& config) {
  Json::Value document;
  Json::Reader reader;
  if (!reader.parse(config.content, document, true)) return false;
  ApplicationSettings restored;
  try {
    ApplicationSettingsFromJson(document, restored);
    EmptyHwaccel(restored);
    // Set after the JSON has been read, so that this machine's window, language and module values
    // win over the stored ones.
    restored.geometry = current.geometry;
    restored.isMaximized = current.isMaximized;
    restored.language = current.language;
    restored.externalModules = current.externalModules;
    restored.account.serverName = FromUtf8(config.name);
    FixFacesModulePaths(FacesModule(restored.analytics));
  } catch (const Json::Exception&) {
    // A value of the wrong type (the reader's or "analytics" itself).
    return false;
  }
  out = std::move(restored);
  return true;
}

// Brings the archives into a usable state and returns whether a local one had to be switched off.
// The first pass works out isLocal anew from each path, because the second pass checks local
// archives only.
bool SetupWizardConfigListPage::RepairArchives(ApplicationSettings& settings, bool moveWhenTooSmall) {
  bool localDefault = false;
  for (auto& entry : settings.archives) {
    ApplicationSettings::Archive& archive = entry.second;
    archive.isLocal = IsLocalPath(archive.path);
    localDefault = localDefault || (archive.isLocal && archive.isDefault);
  }
  // Without a local default the first entry becomes the default, whether it is local or not.
  if (!localDefault && !settings.archives.empty()) settings.archives.begin()->second.isDefault = true;

  bool faulty = false;
  for (auto& entry : settings.archives) {
    ApplicationSettings::Archive& archive = entry.second;
    if (!archive.isLocal) continue;
    // The limit is unsigned and the check takes an int, so 4294967295 is passed as 2147483647 and
    // not as a negative number.
    const int sizeLimit = static_cast<int>(std::min<std::uint32_t>(archive.sizeLimit, INT_MAX));
    // Folders that cannot hold the archive are looked for, not a full disk:
    // that moves no archive (the archive page and the settings warn of it).
    const ArchiveFolderStatus_t status = CheckArchiveFolder(archive.path, sizeLimit, 0, nullptr, nullptr);
    if (status == kArchiveFolderGood) continue;
    // A faulty archive is switched off in any case, but only a default one gets a new folder. With
    // moveWhenTooSmall false, a default archive in a folder that is too small keeps its path,
    // while one with another fault is moved to the data folder.
    archive.useArchive = false;
    if (archive.isDefault && (moveWhenTooSmall || status != kArchiveFolderTooSmall)) {
      archive.path = GetDataFilePath(QStringLiteral("archive"));
    }
    faulty = true;
  }
  return faulty;
}

// Returns true only for Yes; No is the default button.
bool SetupWizardConfigListPage::ConfirmDisabledArchives(QWidget* parent, const QString& question) {
  return QMessageBox::warning(parent, QString::fromUtf8(kProductName), question, QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::No) == QMessageBox::Yes;
}

bool SetupWizardConfigListPage::ApplyConfiguration(const korvane_rest::version3::ConfigurationInfo& config) {
  // Restored into a copy: the working settings change only when the user
  // goes on, so a declined restore leaves nothing behind.
  ApplicationSettings restored = *settings_;
  // Content that cannot be read ends the restore here, without a message.
  if (!ParseConfiguration(restored, *settings_, config)) return false;
  // The repair runs first and the question follows only when it reports a fault, so sound archives
  // bring no dialog. A No drops the repaired copy.
  if (RepairArchives(restored, false) &&
      !ConfirmDisabledArchives(this,
                               Texts::tr("The archive settings in the selected configuration are incorrect. Using "
                                         "them could destabilize your system. Would you like to continue with a "
                                         "disabled archive?"))) {
    return false;
  }
  *settings_ = std::move(restored);
  return true;
}

}  // namespace trovix
