/*
 * Runs a network search, shows its result as a tree and hands the chosen device to the host.
 * OnUpdate locks the controls and starts the search; the Updated signal leads to
 * OnDeviceListUpdated, which rebuilds the device list, fills the tree from it and unlocks the
 * controls. Each tree item carries copies of its record and its device, and the slots that act on
 * a device read them from the current item. After a choice the list is rebuilt from the last
 * search result, so the added marks follow the host's settings without a new search.
 */
#include "discovery/widgets/DeviceLookupDialog.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QMenu>
#include <QMovie>
#include <QTreeWidget>

#include <algorithm>
#include <optional>

#include "common/AppPaths.h"
#include "config/Settings.h"
#include "discovery/DeviceLookupHost.h"
#include "discovery/DiscoveredDeviceList.h"
#include "discovery/widgets/DeviceInfoDialog.h"
#include "ui_DeviceLookupDialog.h"

namespace trovix {

namespace {

// Texts set here are translated in the context of the class's plain name, as
// the form's are; the class's own tr() would add the namespace.
class Texts {
  Q_DECLARE_TR_FUNCTIONS(DeviceLookupDialog)
};

}  // namespace

namespace {

// Item data of column 0.
constexpr int kAddressRole = Qt::UserRole;
// The record and the device are stored whole in the item, so a slot needs no lookup in the device
// list.
constexpr int kSettingsRole = Qt::UserRole + 1;
constexpr int kDeviceRole = Qt::UserRole + 2;

enum Column_t { kKindColumn = 0, kAddedColumn = 1, kNameColumn = 2, kUrlColumn = 3, kDescriptionColumn = 4 };

QString KindIconPath(int kind) {
  switch (kind) {
    case Settings::kDeviceIpCamera:
      return QStringLiteral(":/trovix/wizard/app_resources/wizard/ip_camera_black_14x14px.png");
    case Settings::kDeviceDvr: return QStringLiteral(":/trovix/wizard/app_resources/wizard/dvr_black_16x14px.png");
    default: return QStringLiteral(":/trovix/wizard/app_resources/wizard/question.png");
  }
}

// The default branch takes in kAllDevices and every value outside the enumeration, so an unknown
// filter hides nothing.
bool PassesFilter(const discovery::BasicDevice& device, unsigned filter) {
  switch (filter) {
    case DeviceLookupDialog::kIpCameras: return IsCameraDevice(device);
    case DeviceLookupDialog::kDvrs: return IsDvrDevice(device);
    default: return true;
  }
}

// The first archive flagged as default; else archive 0 when there is one;
// else none. Adds nothing to the settings.
utils::EntityId DefaultArchiveOf(const ApplicationSettings& settings) {
  for (const auto& entry : settings.archives) {
    if (entry.second.isDefault) return entry.first;
  }
  const utils::EntityId zero = utils::EntityId::FromInt(0);
  return settings.archives.count(zero) != 0 ? zero : utils::EntityId();
}

// The item's value of the role: copied when it has the type, else converted,
// else a default value.
template <class T>
T ItemValue(const QTreeWidgetItem& item, int role) {
  QVariant value = item.data(kKindColumn, role);
  if (value.userType() == qMetaTypeId<T>()) return value.value<T>();
  // convert changes the local copy in place; the item keeps its own value.
  if (value.convert(qMetaTypeId<T>())) return value.value<T>();
  return T();
}

}  // namespace

class DeviceLookupDialog::Private {
 public:
  // The categories are asked for once, here, so a later change in the host does not reach an open
  // dialog. The device list starts empty but already holds the pointers to the host's configured
  // vectors, which each Update compares with.
  Private(DeviceLookupHost* owner, unsigned filter)
      : owner_(owner),
        hasIpcamCategory_(owner->HasIpcamCategory()),
        hasDvrCategory_(owner->HasDvrCategory()),
        filter_(filter),
        devices_(DiscoveredDeviceList::Create(&owner->GetSettings().ipCameras, &owner->GetSettings().dvrs, {})) {}

  // Owned by the dialog as its QObject parent, not by this class.
  QMovie* movie_ = nullptr;
  AsyncDiscoveryDeviceList discovery_;
  DeviceLookupHost* owner_;
  bool hasIpcamCategory_;
  bool hasDvrCategory_;
  unsigned filter_;
  std::unique_ptr<DiscoveredDeviceList> devices_;
};

DeviceLookupDialog::DeviceLookupDialog(DeviceLookupHost* owner, unsigned filter)
    : QDialog(owner->GetHostWindow(), Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint),
      ui_(std::make_unique<Ui::DeviceLookupDialog>()),
      d_(std::make_unique<Private>(owner, filter)) {
  ui_->setupUi(this);
  d_->movie_ = new QMovie(GetResourcePath(QStringLiteral("animated_progress.gif")), QByteArray(), this);

  connect(d_->movie_, &QMovie::frameChanged, this, &DeviceLookupDialog::OnUpdateButton);
  connect(ui_->updateButton, &QPushButton::clicked, this, &DeviceLookupDialog::OnUpdate);
  // Connected before the first OnUpdate below, so that the result of the opening search finds its
  // slot.
  connect(&d_->discovery_, &AsyncDiscoveryDeviceList::Updated, this, &DeviceLookupDialog::OnDeviceListUpdated);
  connect(ui_->deviceTree, &QTreeWidget::customContextMenuRequested, this, &DeviceLookupDialog::OnContextMenu);
  // Activating an item goes through the same action as the menu entry, so both end in
  // OnChooseDevice.
  connect(ui_->deviceTree, &QTreeWidget::activated, ui_->addCameraAction, &QAction::trigger);
  connect(ui_->addCameraAction, &QAction::triggered, this, &DeviceLookupDialog::OnChooseDevice);
  connect(ui_->gotoConfigPageAction, &QAction::triggered, this, &DeviceLookupDialog::OnGoToDeviceConfigurationPage);
  connect(ui_->deviceInfoAction, &QAction::triggered, this, &DeviceLookupDialog::OnDeviceInformation);

  // The empty start-up result may still be on its way; then wait for it.
  if (OnUpdate() == AsyncDiscoveryDeviceList::kRefused) {
    d_->discovery_.WaitForFinished();
    OnUpdate();
  }

  ui_->deviceTree->setColumnWidth(kKindColumn, 20);
  ui_->deviceTree->setColumnWidth(kAddedColumn, 20);
  ui_->deviceTree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
}

// The resets fix the order: ui_ goes before d_, whereas implicit destruction would take d_ first,
// being declared last. The widgets are children of the dialog and outlast the form object, which
// only points to them.
DeviceLookupDialog::~DeviceLookupDialog() {
  ui_.reset();
  d_.reset();
}

// Runs on every frame of the movie, which animates the button's icon while a search is under way.
void DeviceLookupDialog::OnUpdateButton() { ui_->updateButton->setIcon(QIcon(d_->movie_->currentPixmap())); }

// Locks the controls before the search starts; OnDeviceListUpdated unlocks them. The constructor
// uses the returned outcome to try again, while the button's click ignores it.
AsyncDiscoveryDeviceList::UpdateRun DeviceLookupDialog::OnUpdate() {
  SetUpdating(false);
  d_->movie_->start();
  return d_->discovery_.Update();
}

void DeviceLookupDialog::OnDeviceListUpdated() {
  UpdateDeviceList(d_->discovery_.GetDevices());
  // The movie has to stop, or its next frame would replace the reload icon that SetUpdating sets.
  d_->movie_->stop();
  SetUpdating(true);
}

// The tree is locked along with the button, so no device can be chosen from a list about to be
// replaced. The icon is set only when idle, because the movie supplies it during a search.
void DeviceLookupDialog::SetUpdating(bool idle) {
  ui_->updateButton->setEnabled(idle);
  ui_->deviceTree->setEnabled(idle);
  if (idle) {
    ui_->updateButton->setIcon(QIcon(GetResourcePath(QStringLiteral("reload.png"))));
    ui_->updateButton->setText(Texts::tr("Update device list"));
  } else {
    ui_->updateButton->setText(Texts::tr("Device list is updating..."));
  }
}

void DeviceLookupDialog::UpdateDeviceList(const std::vector<discovery::BasicDevice>& devices) {
  d_->devices_->Update(devices);
  FillDeviceTree();
}

// Rebuilds the tree from nothing, so the current item is lost and the user has to select again.
// The entries are copied into a vector because the map is ordered by address alone, while the
// display order puts the kind first.
void DeviceLookupDialog::FillDeviceTree() {
  ui_->deviceTree->clear();
  std::vector<DiscoveredDeviceEntry> shown;
  for (const auto& entry : d_->devices_->Entries()) {
    if (PassesFilter(entry.second.device, d_->filter_)) shown.push_back(entry.second);
  }
  std::sort(shown.begin(), shown.end(), DiscoveredDeviceLess);
  for (const DiscoveredDeviceEntry& entry : shown) AddDeviceItem(entry);
}

void DeviceLookupDialog::AddDeviceItem(const DiscoveredDeviceEntry& entry) {
  const discovery::BasicDevice& device = entry.device;
  auto* item = new QTreeWidgetItem();
  item->setText(kNameColumn, device.friendlyName.empty() ? Texts::tr("Unknown device")
                                                         : QString::fromStdString(device.friendlyName));
  item->setText(kUrlColumn, QString::fromStdString(device.presentationUrl));
  item->setText(kDescriptionColumn, QString::fromStdString(device.modelDescription));
  // The icon follows the record's device type, while the filter and the sort order look at the
  // device.
  item->setIcon(kKindColumn, QIcon(KindIconPath(entry.settings.common.deviceType)));
  item->setIcon(kAddedColumn,
                device.alreadyAdded ? QIcon(GetResourcePath(QStringLiteral("added-device.png"))) : QIcon());
  item->setData(kKindColumn, kAddressRole, QString::fromStdString(device.address));
  item->setData(kKindColumn, kSettingsRole, QVariant::fromValue(entry.settings));
  item->setData(kKindColumn, kDeviceRole, QVariant::fromValue(device));
  // The tree takes ownership of the item here.
  ui_->deviceTree->addTopLevelItem(item);
}

// Without a current item the result is false and the argument stays as it was; otherwise the
// caller gets a copy it may change freely.
bool DeviceLookupDialog::GetCurrentDevice(discovery::BasicDevice& device) const {
  const QTreeWidgetItem* item = ui_->deviceTree->currentItem();
  if (item == nullptr) return false;
  device = ItemValue<discovery::BasicDevice>(*item, kDeviceRole);
  return true;
}

bool DeviceLookupDialog::GetCurrentSettings(Settings& record) const {
  const QTreeWidgetItem* item = ui_->deviceTree->currentItem();
  if (item == nullptr) return false;
  record = ItemValue<Settings>(*item, kSettingsRole);
  return true;
}

// The menu acts on the tree's current item; pos only decides where it opens. Without a current
// item no menu appears.
void DeviceLookupDialog::OnContextMenu(const QPoint& pos) {
  discovery::BasicDevice device;
  if (!GetCurrentDevice(device)) return;
  ui_->addCameraAction->setEnabled(!device.presentationUrl.empty());
  // Only a web page is offered to open.
  ui_->gotoConfigPageAction->setEnabled(IsWebPageUrl(QString::fromStdString(device.presentationUrl)));
  ui_->addCameraAction->setText(device.alreadyAdded ? Texts::tr("Settings...") : Texts::tr("Add..."));
  // The menu lives only for this call, but its actions belong to the form and keep their
  // connections, so the chosen one runs its slot from here.
  QMenu menu(ui_->deviceTree);
  menu.addAction(ui_->addCameraAction);
  menu.addSeparator();
  menu.addAction(ui_->gotoConfigPageAction);
  menu.addAction(ui_->deviceInfoAction);
  // The position comes in viewport coordinates, which differ from the tree's own by the header and
  // frame.
  menu.exec(ui_->deviceTree->viewport()->mapToGlobal(pos));
}

void DeviceLookupDialog::OnGoToDeviceConfigurationPage() {
  discovery::BasicDevice device;
  if (GetCurrentDevice(device)) OpenWebPage(QString::fromStdString(device.presentationUrl));
}

void DeviceLookupDialog::OnDeviceInformation() {
  discovery::BasicDevice device;
  if (!GetCurrentDevice(device)) return;
  DeviceInfoDialog dialog(this, device);
  dialog.exec();
}

// Takes one of three ways by the record's device type: a camera or DVR goes straight to the host,
// anything else to IdentifyAndAdd. All of them end in a rebuild of the list and tree, even when a
// missing category meant that nothing was added.
void DeviceLookupDialog::OnChooseDevice() {
  Settings record;
  if (!GetCurrentSettings(record)) return;
  DeviceLookupHost& owner = *d_->owner_;
  // The identification the user made in a cancelled settings dialog.
  std::optional<std::pair<Settings, int>> identified;
  switch (record.common.deviceType) {
    case Settings::kDeviceIpCamera:
      if (d_->hasIpcamCategory_) {
        ApplicationSettings::IpCamera camera;
        Settings::ToIpCamera(record, camera);
        camera.useCamera = true;
        owner.AddIpCamera(camera, true);
      }
      break;
    case Settings::kDeviceDvr:
      if (d_->hasDvrCategory_) {
        ApplicationSettings::Dvr dvr;
        Settings::ToDvr(record, dvr);
        dvr.useDvr = true;
        dvr.dvrFieldLock = 1;
        owner.AddDvr(dvr, true);
      }
      break;
    default: identified = IdentifyAndAdd(record); break;
  }
  // A device just added shows as added.
  d_->devices_->Update(d_->discovery_.GetDevices());
  // Has to follow Update, which replaces every entry and would wipe out the stored identification.
  if (identified) d_->devices_->StoreEntry(identified->first, identified->second);
  FillDeviceTree();
}

// Works on its own copy of the record. A pair comes back only after a cancel with the kind
// settled; after an accepted dialog there is nothing to store, since the caller's Update matches
// the device against the settings again.
std::optional<std::pair<Settings, int>> DeviceLookupDialog::IdentifyAndAdd(Settings record) {
  DeviceLookupHost& owner = *d_->owner_;
  ApplicationSettings& settings = owner.GetSettings();
  // The id stays taken when the user cancels: the record keeps it in the list.
  if (!record.common.id.IsValid()) record.common.id = settings.cameraIdGenerator.GenerateId();
  // An archive already set in the record is kept; the default only fills a gap.
  if (!record.common.archiveId.IsValid()) record.common.archiveId = DefaultArchiveOf(settings);
  const DeviceLookupHost::DeviceSettingsResult result = owner.RunDeviceSettings(record, Texts::tr("Settings"));
  if (!result.accepted) {
    switch (result.deviceType) {
      // Translates the settings' device type into the device's own numbering, which StoreEntry
      // expects: a cancelled DVR, for example, returns the edited record with 1.
      case Settings::kDeviceIpCamera: return std::make_pair(result.record, int{discovery::BasicDevice::kCamera});
      case Settings::kDeviceDvr: return std::make_pair(result.record, int{discovery::BasicDevice::kDvr});
      default: return std::nullopt;
    }
  }
  // Without its category the device has nowhere to go.
  if (result.deviceType == Settings::kDeviceIpCamera && d_->hasIpcamCategory_) {
    // The result is const, so the flags are set on a copy before it goes to the host.
    ApplicationSettings::IpCamera camera = result.camera;
    camera.useCamera = true;
    owner.InsertIpCamera(camera);
  } else if (result.deviceType == Settings::kDeviceDvr && d_->hasDvrCategory_) {
    ApplicationSettings::Dvr dvr = result.dvr;
    dvr.dvrFieldLock = 1;
    dvr.useDvr = true;
    owner.InsertDvr(dvr);
  }
  return std::nullopt;
}

}  // namespace trovix
