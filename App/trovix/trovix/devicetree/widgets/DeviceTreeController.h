// The device tree of the main window as a component: it edits the settings of
// the configuration's owner, through its three categories (IP cameras, DVRs/NVRs, webcams), the webcams' failed
// starts and the save. The window owns one and is its host (DeviceTreeHost).
// The controller is the host of its categories (each gets the settings and
// the small CategoryHost) and of the device search (DeviceLookupHost). When
// the user changes a device, the controller gathers every category's devices
// into the settings once and emits Changed; the window then writes the
// settings as they stand. Save gathers and writes through the host.
#pragma once

#include <QObject>

#include <json/value.h>

#include <memory>

#include "config/ApplicationSettings.h"
#include "config/Settings.h"
#include "devicetree/ServerState.h"
#include "devicetree/widgets/CategoryHost.h"
#include "discovery/DeviceLookupHost.h"

class QAction;
class QMenu;
class QPoint;
class QTreeWidget;
class QTreeWidgetItem;

namespace trovix {

class DeviceTreeHost;
class RosterTreeObjectCategory;

class DeviceTreeController final : public QObject, public DeviceLookupHost, private CategoryHost {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(DeviceTreeController)

 public:
  using CategoryPtr = std::shared_ptr<RosterTreeObjectCategory>;
  // Category indexes; every loop over the categories runs in this order.
  enum CategoryIndex_t { kIpcamCategory = 0, kDvrCategory = 1, kWebcamCategory = 2, kCategoryCount = 3 };

  // Sets the host's tree up (animated, header hidden, custom context menu);
  // the categories come with the first Rebuild. The settings are the
  // configuration owner's and outlive the controller.
  DeviceTreeController(DeviceTreeHost& host, trovix::ApplicationSettings& settings, QObject* parent = nullptr);
  ~DeviceTreeController() override;

  trovix::ApplicationSettings& GetSettings() override;
  const trovix::ApplicationSettings& GetSettings() const;

  // The category at the index (kIpcamCategory, kDvrCategory, kWebcamCategory);
  // empty before the first Rebuild.
  CategoryPtr GetCategory(int index) const;

  // Every category writes its devices into the settings, then the host writes
  // the file. Returns the host's result.
  bool Save();
  // After a category changed devices: every category writes its devices into
  // the settings, then Changed is emitted.
  void CommitChange() override;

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

  // DeviceLookupHost: what the device search dialog asks of the tree. Its
  // window is the host's dialog parent.
  QWidget* GetHostWindow() override;
  bool HasIpcamCategory() const override;
  bool HasDvrCategory() const override;
  void AddIpCamera(const trovix::ApplicationSettings::IpCamera& camera, bool selectExisting) override;
  void InsertIpCamera(const trovix::ApplicationSettings::IpCamera& camera) override;
  void AddDvr(const trovix::ApplicationSettings::Dvr& dvr, bool selectExisting) override;
  void InsertDvr(const trovix::ApplicationSettings::Dvr& dvr) override;
  DeviceSettingsResult RunDeviceSettings(const trovix::Settings& record, const QString& title) override;

 signals:
  // A category changed devices; the settings hold them now.
  void Changed();
  void ServerStateChanged(trovix::ServerState::State_t state);

 private:
  // CategoryHost: the host's window, and the device search, which is the
  // controller's own.
  TreeWindow& Window() override;
  DeviceLookupHost& DeviceLookup() override;

  class Private;
  DeviceTreeHost& host_;
  std::unique_ptr<Private> d_;
};

}  // namespace trovix
