#include "devicetree/RosterWindowBase.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QPointer>
#include <QTreeWidget>

#include <array>

#include "camerasettings/DeviceSettingsDialog.h"
#include "devicetree/RosterTreeCategory.h"
#include "devicetree/RosterTreeDvrCategory.h"
#include "devicetree/RosterTreeIpcamCategory.h"
#include "devicetree/RosterTreeWebcamCategory.h"
#include "devicetree/TrayMenuLock.h"

class RosterWindowBase::Private {
 public:
  QTreeWidget* tree = nullptr;
  ApplicationSettings settings;
  std::array<CategoryPtr, kCategoryCount> categories;
  QPointer<QAction> addIpCameraAction;
  QPointer<QAction> addDvrAction;
  QPointer<QMenu> trayMenu;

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

RosterWindowBase::RosterWindowBase(QWidget* parent, Qt::WindowFlags flags)
    : QMainWindow(parent, flags), d_(std::make_unique<Private>()) {
  d_->tree = new QTreeWidget(this);
  d_->tree->setObjectName(QStringLiteral("deviceTree"));
  d_->tree->setAnimated(true);
  d_->tree->setHeaderHidden(true);
  d_->tree->setContextMenuPolicy(Qt::CustomContextMenu);
}

// The categories go before the tree and the settings they point into.
RosterWindowBase::~RosterWindowBase() { d_->categories = {}; }

QTreeWidget* RosterWindowBase::GetTree() const { return d_->tree; }

ApplicationSettings& RosterWindowBase::GetSettings() { return d_->settings; }

RosterWindowBase::CategoryPtr RosterWindowBase::GetCategory(int index) const {
  if (index < 0 || index >= kCategoryCount) return CategoryPtr();
  return d_->categories[static_cast<std::size_t>(index)];
}

QMenu* RosterWindowBase::GetTrayMenu() const { return d_->trayMenu; }

bool RosterWindowBase::SaveAll() {
  d_->ForEach([](RosterTreeObjectCategory& category) { category.SaveToSettings(); });
  d_->settings.geometry = geometry();
  return SaveSettings();
}

QWidget* RosterWindowBase::GetHostWindow() { return this; }

bool RosterWindowBase::HasIpcamCategory() const { return d_->Ipcams() != nullptr; }

bool RosterWindowBase::HasDvrCategory() const { return d_->Dvrs() != nullptr; }

void RosterWindowBase::AddIpCamera(const ApplicationSettings::IpCamera& camera, bool selectExisting) {
  ApplicationSettings::IpCamera copy = camera;
  if (const auto ipcams = d_->Ipcams()) ipcams->AddCamera(copy, selectExisting);
}

void RosterWindowBase::InsertIpCamera(const ApplicationSettings::IpCamera& camera) {
  if (const auto ipcams = d_->Ipcams()) ipcams->InsertCamera(camera);
}

void RosterWindowBase::AddDvr(const ApplicationSettings::Dvr& dvr, bool selectExisting) {
  if (const auto dvrs = d_->Dvrs()) dvrs->AddDvr(dvr, selectExisting);
}

void RosterWindowBase::InsertDvr(const ApplicationSettings::Dvr& dvr) {
  if (const auto dvrs = d_->Dvrs()) dvrs->InsertDvr(dvr);
}

DeviceLookupHost::DeviceSettingsResult RosterWindowBase::RunDeviceSettings(const Settings& record,
                                                                           const QString& title) {
  TrayMenuLock lock(GetTrayMenu());
  DeviceSettingsDialog dialog(d_->settings, this);
  dialog.setWindowTitle(title);
  dialog.SetSettings(record);
  DeviceSettingsResult result;
  result.accepted = dialog.exec() == QDialog::Accepted;
  result.deviceType = dialog.DeviceType();
  result.record = dialog.GetSettings();
  if (result.accepted && result.deviceType == Settings::kDeviceIpCamera) dialog.GetIpCamera(result.camera);
  if (result.accepted && result.deviceType == Settings::kDeviceDvr) dialog.GetDvr(result.dvr);
  return result;
}

void RosterWindowBase::SetAddDeviceActions(QAction* addIpCamera, QAction* addDvr) {
  d_->addIpCameraAction = addIpCamera;
  d_->addDvrAction = addDvr;
}

void RosterWindowBase::SetTrayMenu(QMenu* trayMenu) { d_->trayMenu = trayMenu; }

void RosterWindowBase::RebuildCategories() {
  d_->tree->clear();
  d_->categories = {};
  const auto ipcams = CreateIpcamCategory(this);
  const auto dvrs = CreateDvrCategory(this);
  d_->categories[kIpcamCategory] = ipcams;
  d_->categories[kDvrCategory] = dvrs;
  d_->categories[kWebcamCategory] = CreateWebcamCategory(this);
  if (d_->addIpCameraAction) {
    connect(d_->addIpCameraAction, &QAction::triggered, ipcams.get(), &RosterTreeIpcamCategory::OnIpcamAdd);
  }
  if (d_->addDvrAction) {
    connect(d_->addDvrAction, &QAction::triggered, dvrs.get(), &RosterTreeDvrCategory::OnAddDvr);
  }
  d_->tree->expandAll();
  d_->ForEach([this](RosterTreeObjectCategory& category) { category.LoadFromSettings(d_->settings); });
}

void RosterWindowBase::RefreshCategories() {
  d_->ForEach([](RosterTreeObjectCategory& category) { category.RefreshItems(); });
}

void RosterWindowBase::ActivateCategoryItem(QTreeWidgetItem* item) {
  // Restores the window's cursor also when a category's handling throws.
  struct CursorGuard {
    QWidget* window;
    QCursor kept;
    ~CursorGuard() { window->setCursor(kept); }
  } guard{this, cursor()};
  setCursor(Qt::WaitCursor);
  const auto categories = d_->categories;
  for (const CategoryPtr& category : categories) {
    if (category && category->OnItemActivated(item)) break;
  }
}

void RosterWindowBase::ShowCategoryContextMenu(const QPoint& pos) {
  QTreeWidgetItem* item = d_->tree->itemAt(pos);
  if (item == nullptr) return;
  const auto categories = d_->categories;
  for (const CategoryPtr& category : categories) {
    if (category && category->OnContextMenu(pos, item)) break;
  }
}

void RosterWindowBase::NotifyCategoriesServerStopped() {
  d_->ForEach([](RosterTreeObjectCategory& category) { category.OnServerStopped(); });
}

void RosterWindowBase::CloseCategories() {
  d_->ForEach([](RosterTreeObjectCategory& category) { category.OnClose(); });
}

void RosterWindowBase::RetranslateCategories() {
  d_->ForEach([](RosterTreeObjectCategory& category) { category.Retranslate(); });
}
