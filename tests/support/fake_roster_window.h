// A main window for device-tree tests and screens: a window that hosts the
// device tree (DeviceTreeHost) with a save that merges the settings into a
// document and writes it to a file of the test's own, and the tree's commands
// callable under the names the main window had for them. It has no server
// control, menus or tray icon (a tray menu can be given to see the lock work).
#pragma once

#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QString>

#include <json/value.h>

#include <memory>

#include "devicetree/widgets/DeviceTreeController.h"
#include "devicetree/widgets/DeviceTreeHost.h"

class QTreeWidget;

namespace test_support {

class FakeRosterWindow final : public QMainWindow, public trovix::DeviceTreeHost {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(FakeRosterWindow)

 public:
  using CategoryPtr = trovix::DeviceTreeController::CategoryPtr;

  // Saves go to `configPath` (nowhere when empty).
  explicit FakeRosterWindow(const QString& configPath = QString());
  ~FakeRosterWindow() override;

  trovix::DeviceTreeController& DeviceTree() { return *tree_; }
  QTreeWidget* GetTree() const { return treeWidget_; }
  trovix::ApplicationSettings& GetSettings() { return settings_; }
  CategoryPtr GetCategory(int index) const { return tree_->GetCategory(index); }

  void ActivateCategoryItem(QTreeWidgetItem* item) { tree_->ActivateItem(item); }
  void CloseCategories() { tree_->Close(); }
  void NotifyCategoriesServerStopped() { tree_->NotifyServerStopped(); }
  void RebuildCategories() { tree_->Rebuild(); }
  void RefreshCategories() { tree_->Refresh(); }
  void RetranslateCategories() { tree_->Retranslate(); }
  void SetAddDeviceActions(QAction* addIpCamera, QAction* addDvr) { tree_->SetAddDeviceActions(addIpCamera, addDvr); }
  void SetTrayMenu(QMenu* trayMenu) { trayMenu_ = trayMenu; }
  void ShowCategoryContextMenu(const QPoint& pos) { tree_->ShowContextMenu(pos); }
  bool SaveAll() { return tree_->Save(); }
  // What the device search asks of the tree.
  void AddIpCamera(const trovix::ApplicationSettings::IpCamera& camera, bool selectExisting) {
    tree_->AddIpCamera(camera, selectExisting);
  }
  void InsertIpCamera(const trovix::ApplicationSettings::IpCamera& camera) { tree_->InsertIpCamera(camera); }
  void AddDvr(const trovix::ApplicationSettings::Dvr& dvr, bool selectExisting) { tree_->AddDvr(dvr, selectExisting); }
  void InsertDvr(const trovix::ApplicationSettings::Dvr& dvr) { tree_->InsertDvr(dvr); }
  trovix::DeviceLookupHost::DeviceSettingsResult RunDeviceSettings(const trovix::Settings& record,
                                                                   const QString& title) {
    return tree_->RunDeviceSettings(record, title);
  }

  // The settings read from a configuration document, as the main window reads them.
  void ReadSettings(const Json::Value& document);
  // RebuildCategories and RefreshCategories, as the main window does at start.
  void BuildTree();

  // The server state the tree follows.
  void ChangeServerState(trovix::ServerState::State_t state) { tree_->SetServerState(state); }

  const Json::Value& Document() const { return document_; }
  int SaveCount() const { return saves_; }
  // The answer WriteSettings gives (the file is still written when true).
  void SetSaveResult(bool result) { saveResult_ = result; }

  // DeviceTreeHost
  QTreeWidget* Tree() override { return treeWidget_; }
  QWidget* DialogParent() override { return this; }
  QMenu* TrayMenu() override { return trayMenu_; }
  bool AskYesNo(const QString& text) override;
  bool WriteSettings(trovix::ApplicationSettings& settings) override;

 private:
  QTreeWidget* treeWidget_;
  trovix::ApplicationSettings settings_;  // the tree edits them
  std::unique_ptr<trovix::DeviceTreeController> tree_;
  QPointer<QMenu> trayMenu_;
  QString configPath_;
  Json::Value document_;
  int saves_ = 0;
  bool saveResult_ = true;
};

}  // namespace test_support
