#include "devicetree/widgets/DeviceTreeController.h"

#include <QAction>
#include <QCursor>
#include <QPointer>
#include <QTreeWidget>

#include <array>
#include <exception>

#include "camerasettings/widgets/DeviceSettingsDialog.h"
#include "devicetree/widgets/DeviceTreeHost.h"
#include "devicetree/widgets/RosterTreeCategory.h"
#include "devicetree/widgets/RosterTreeDvrCategory.h"
#include "devicetree/widgets/RosterTreeIpcamCategory.h"
#include "devicetree/widgets/RosterTreeWebcamCategory.h"
#include "devicetree/widgets/StartWebcamsErrorDialog.h"
#include "devicetree/widgets/TrayMenuLock.h"
#include "ulxlog/log.h"

namespace trovix {

class DeviceTreeController::Private {
 public:
  explicit Private(trovix::ApplicationSettings& settings) : settings(settings) {}

  trovix::ApplicationSettings& settings;  // the configuration owner's
  std::array<CategoryPtr, kCategoryCount> categories;
  QPointer<QAction> addIpCameraAction;
  QPointer<QAction> addDvrAction;
  // The results of the webcams' starts while the service starts; none once it stopped.
  std::unique_ptr<StartWebcamsErrorCollector> failedStarts;

  std::shared_ptr<RosterTreeIpcamCategory> Ipcams() const {
    return std::dynamic_pointer_cast<RosterTreeIpcamCategory>(categories[kIpcamCategory]);
  }
  std::shared_ptr<RosterTreeDvrCategory> Dvrs() const {
    return std::dynamic_pointer_cast<RosterTreeDvrCategory>(categories[kDvrCategory]);
  }
  // Over a copy, so a category stays alive while it is called.
  template <class F>
  void ForEach(F f) const {
    const auto all = categories;
    for (const CategoryPtr& category : all) {
      if (category) f(*category);
    }
  }
};

DeviceTreeController::DeviceTreeController(DeviceTreeHost& host, trovix::ApplicationSettings& settings, QObject* parent)
    : QObject(parent), host_(host), d_(std::make_unique<Private>(settings)) {
  // For queued connections and signal spies of the state signal.
  qRegisterMetaType<ServerState::State_t>();
  QTreeWidget* tree = host_.Tree();
  tree->setObjectName(QStringLiteral("deviceTree"));
  tree->setAnimated(true);
  tree->setHeaderHidden(true);
  tree->setContextMenuPolicy(Qt::CustomContextMenu);
}

// The categories go before the settings they point into.
DeviceTreeController::~DeviceTreeController() { d_->categories = {}; }

trovix::ApplicationSettings& DeviceTreeController::GetSettings() { return d_->settings; }

const trovix::ApplicationSettings& DeviceTreeController::GetSettings() const { return d_->settings; }

DeviceTreeController::CategoryPtr DeviceTreeController::GetCategory(int index) const {
  if (index < 0 || index >= kCategoryCount) return CategoryPtr();
  return d_->categories[static_cast<std::size_t>(index)];
}

bool DeviceTreeController::Save() {
  d_->ForEach([](RosterTreeObjectCategory& category) { category.SaveToSettings(); });
  return host_.WriteSettings(d_->settings);
}

void DeviceTreeController::CommitChange() {
  d_->ForEach([](RosterTreeObjectCategory& category) { category.SaveToSettings(); });
  emit Changed();
}

void DeviceTreeController::SetAddDeviceActions(QAction* addIpCamera, QAction* addDvr) {
  d_->addIpCameraAction = addIpCamera;
  d_->addDvrAction = addDvr;
}

void DeviceTreeController::Rebuild() {
  host_.Tree()->clear();
  d_->categories = {};
  CategoryHost& host = *this;
  const auto ipcams = CreateIpcamCategory(d_->settings, host);
  const auto dvrs = CreateDvrCategory(d_->settings, host);
  d_->categories[kIpcamCategory] = ipcams;
  d_->categories[kDvrCategory] = dvrs;
  d_->categories[kWebcamCategory] = CreateWebcamCategory(d_->settings, host);
  if (d_->addIpCameraAction) {
    connect(d_->addIpCameraAction, &QAction::triggered, ipcams.get(), &RosterTreeIpcamCategory::OnIpcamAdd);
  }
  if (d_->addDvrAction) {
    connect(d_->addDvrAction, &QAction::triggered, dvrs.get(), &RosterTreeDvrCategory::OnAddDvr);
  }
  host_.Tree()->expandAll();
  d_->ForEach([](RosterTreeObjectCategory& category) { category.LoadFromSettings(); });
}

void DeviceTreeController::Refresh() {
  d_->ForEach([](RosterTreeObjectCategory& category) { category.RefreshItems(); });
}

void DeviceTreeController::ActivateItem(QTreeWidgetItem* item) {
  // Restores the dialog parent's cursor also when a category's handling throws.
  QWidget* window = host_.DialogParent();
  struct CursorGuard {
    QWidget* window;
    QCursor kept;
    ~CursorGuard() { window->setCursor(kept); }
  } guard{window, window->cursor()};
  window->setCursor(Qt::WaitCursor);
  const auto categories = d_->categories;
  for (const CategoryPtr& category : categories) {
    if (category && category->OnItemActivated(item)) break;
  }
}

void DeviceTreeController::ShowContextMenu(const QPoint& pos) {
  QTreeWidgetItem* item = host_.Tree()->itemAt(pos);
  if (item == nullptr) return;
  const auto categories = d_->categories;
  for (const CategoryPtr& category : categories) {
    if (category && category->OnContextMenu(pos, item)) break;
  }
}

void DeviceTreeController::NotifyServerStopped() {
  d_->failedStarts.reset();
  d_->ForEach([](RosterTreeObjectCategory& category) { category.OnServerStopped(); });
}

void DeviceTreeController::Close() {
  d_->ForEach([](RosterTreeObjectCategory& category) { category.OnClose(); });
}

void DeviceTreeController::Retranslate() {
  d_->ForEach([](RosterTreeObjectCategory& category) { category.Retranslate(); });
}

void DeviceTreeController::SetServerState(ServerState::State_t state) {
  d_->ForEach([state](RosterTreeObjectCategory& category) { category.OnServerStateChanged(state); });
  emit ServerStateChanged(state);
}

TreeWindow& DeviceTreeController::Window() { return host_; }

DeviceLookupHost& DeviceTreeController::DeviceLookup() { return *this; }

QWidget* DeviceTreeController::GetHostWindow() { return host_.DialogParent(); }

bool DeviceTreeController::HasIpcamCategory() const { return d_->Ipcams() != nullptr; }

bool DeviceTreeController::HasDvrCategory() const { return d_->Dvrs() != nullptr; }

void DeviceTreeController::AddIpCamera(const trovix::ApplicationSettings::IpCamera& camera, bool selectExisting) {
  trovix::ApplicationSettings::IpCamera copy = camera;
  if (const auto ipcams = d_->Ipcams()) ipcams->AddCamera(copy, selectExisting);
}

void DeviceTreeController::InsertIpCamera(const trovix::ApplicationSettings::IpCamera& camera) {
  if (const auto ipcams = d_->Ipcams()) ipcams->InsertCamera(camera);
}

void DeviceTreeController::AddDvr(const trovix::ApplicationSettings::Dvr& dvr, bool selectExisting) {
  if (const auto dvrs = d_->Dvrs()) dvrs->AddDvr(dvr, selectExisting);
}

void DeviceTreeController::InsertDvr(const trovix::ApplicationSettings::Dvr& dvr) {
  if (const auto dvrs = d_->Dvrs()) dvrs->InsertDvr(dvr);
}

DeviceLookupHost::DeviceSettingsResult DeviceTreeController::RunDeviceSettings(const trovix::Settings& record,
                                                                               const QString& title) {
  TrayMenuLock lock(host_.TrayMenu());
  trovix::DeviceSettingsDialog dialog(d_->settings, host_.DialogParent());
  dialog.setWindowTitle(title);
  dialog.SetSettings(record);
  DeviceSettingsResult result;
  result.accepted = dialog.exec() == QDialog::Accepted;
  result.deviceType = dialog.DeviceType();
  result.record = dialog.GetSettings();
  if (result.accepted && result.deviceType == trovix::Settings::kDeviceIpCamera) dialog.GetIpCamera(result.camera);
  if (result.accepted && result.deviceType == trovix::Settings::kDeviceDvr) dialog.GetDvr(result.dvr);
  return result;
}

}  // namespace trovix
