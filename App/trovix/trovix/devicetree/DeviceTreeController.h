// The device tree of the main window as a component: the settings it edits,
// its three categories (IP cameras, DVRs/NVRs, webcams), the webcams' failed
// starts and the save. The window owns one and is its host (DeviceTreeHost):
// the categories reach the window only through that interface. When the user
// changes a device, the controller gathers every category's devices into the
// settings and emits Changed; the window then saves (Save, which writes the
// file through the host).
#pragma once

#include <QObject>

#include <json/value.h>

#include <memory>

#include "config/ApplicationSettings.h"
#include "config/Settings.h"
#include "devicetree/ServerState.h"
#include "discovery/DeviceLookupHost.h"

class QAction;
class QPoint;
class QTreeWidget;
class QTreeWidgetItem;

namespace trovix {

class DeviceTreeHost;
class RosterTreeObjectCategory;

class DeviceTreeController final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(DeviceTreeController)

 public:
  using CategoryPtr = std::shared_ptr<RosterTreeObjectCategory>;
  // Category indexes; every loop over the categories runs in this order.
  enum CategoryIndex_t { kIpcamCategory = 0, kDvrCategory = 1, kWebcamCategory = 2, kCategoryCount = 3 };

  // Sets the host's tree up (animated, header hidden, custom context menu);
  // the categories come with the first Rebuild.
  explicit DeviceTreeController(DeviceTreeHost& host, QObject* parent = nullptr);
  ~DeviceTreeController() override;

  DeviceTreeHost& GetHost() const { return host_; }
  QTreeWidget* GetTree() const;

  trovix::ApplicationSettings& GetSettings();
  const trovix::ApplicationSettings& GetSettings() const;
  // Takes settings already read from the configuration.
  void SetSettings(trovix::ApplicationSettings settings);
  // Reads the settings from a configuration document; a document that
  // cannot be read is logged and leaves the settings as they were.
  void ReadSettings(const Json::Value& document);

  // The category at the index (kIpcamCategory, kDvrCategory, kWebcamCategory);
  // empty before the first Rebuild.
  CategoryPtr GetCategory(int index) const;

  // Every category writes its devices into the settings, then the host writes
  // the file. Returns the host's result.
  bool Save();
  // After a category changed devices: every category writes its devices into
  // the settings, then Changed is emitted.
  void CommitChange();

  // The actions whose triggering adds an IP camera or a DVR/NVR; connected to
  // the categories at every rebuild. Either may be null.
  void SetAddDeviceActions(QAction* addIpCamera, QAction* addDvr);
  // Clears the tree, replaces the categories by fresh ones, connects the add
  // actions, expands the tree and loads every category from the settings.
  void Rebuild();
  // Every category's RefreshItems.
  void Refresh();
  // Offers an activated item to the categories in order until one handles it,
  // under the wait cursor.
  void ActivateItem(QTreeWidgetItem* item);
  // Offers the item at the tree position to the categories in order until one
  // shows its menu; nothing without an item there.
  void ShowContextMenu(const QPoint& pos);
  // The service has stopped: the categories and the failed-start state learn it.
  void NotifyServerStopped();
  void Close();
  void Retranslate();
  // The server state the categories follow; emits ServerStateChanged.
  void SetServerState(ServerState::State_t state);

  // What the device search dialog asks of the tree (see DeviceLookupHost);
  // the window's own DeviceLookupHost hands these on.
  bool HasIpcamCategory() const;
  bool HasDvrCategory() const;
  void AddIpCamera(const trovix::ApplicationSettings::IpCamera& camera, bool selectExisting);
  void InsertIpCamera(const trovix::ApplicationSettings::IpCamera& camera);
  void AddDvr(const trovix::ApplicationSettings::Dvr& dvr, bool selectExisting);
  void InsertDvr(const trovix::ApplicationSettings::Dvr& dvr);
  trovix::DeviceLookupHost::DeviceSettingsResult RunDeviceSettings(const trovix::Settings& record,
                                                                   const QString& title);

 signals:
  // A category changed devices; the settings hold them now.
  void Changed();
  void ServerStateChanged(trovix::ServerState::State_t state);

 private:
  class Private;
  DeviceTreeHost& host_;
  std::unique_ptr<Private> d_;
};

}  // namespace trovix
