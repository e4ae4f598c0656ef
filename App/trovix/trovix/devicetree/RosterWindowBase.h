// The part of the main window that the device tree works with: the tree
// widget, the settings it edits, the save that writes them, the tray menu that
// modal dialogs lock, the server state and its signal, and the three device
// categories. The main window (shell) derives from it and adds the server
// control, menus, tray and status bar; the categories and the device search
// dialog only ever see this class.
#pragma once

#include <QMainWindow>

#include <memory>

#include "config/ApplicationSettings.h"
#include "discovery/DeviceLookupHost.h"

class QAction;
class QMenu;
class QPoint;
class QTreeWidget;
class QTreeWidgetItem;
class RosterTreeObjectCategory;

class RosterWindowBase : public QMainWindow, public DeviceLookupHost {
  Q_OBJECT

 public:
  enum ServerState_t {
    kStopped = 0,  // the service does not run; the tree is editable
    kStarting = 1,
    kStarted = 2,
    kStopping = 3,
    kStoppingForExit = 4,  // the program quits when the stop succeeds
  };
  Q_ENUM(ServerState_t)

  enum ServerOnlineStatus_t {
    kOnline = 0,
    kOffline = 1,
    kUnknown = 2,  // the shared state file cannot be read; also before the first poll
  };
  Q_ENUM(ServerOnlineStatus_t)

  using CategoryPtr = std::shared_ptr<RosterTreeObjectCategory>;
  // Category indexes; every loop over the categories runs in this order.
  enum CategoryIndex_t { kIpcamCategory = 0, kDvrCategory = 1, kWebcamCategory = 2, kCategoryCount = 3 };

  // Creates the device tree (animated, header hidden, custom context menu) as
  // a child of the window; the derived window places it.
  explicit RosterWindowBase(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
  ~RosterWindowBase() override;

  QTreeWidget* GetTree() const;
  ApplicationSettings& GetSettings() override;
  // The category at the index (kIpcamCategory, kDvrCategory, kWebcamCategory);
  // empty before the first RebuildCategories.
  CategoryPtr GetCategory(int index) const;
  // The tray icon's context menu, or null when there is none.
  QMenu* GetTrayMenu() const;

  // Every category writes its devices into the settings, the settings take the
  // window's geometry, then SaveSettings writes the file. Returns its result.
  bool SaveAll();

  // The device search dialog's host: the IP camera and DVR/NVR categories'
  // add and insert commands and the camera settings dialog.
  QWidget* GetHostWindow() override;
  bool HasIpcamCategory() const override;
  bool HasDvrCategory() const override;
  void AddIpCamera(const ApplicationSettings::IpCamera& camera, bool selectExisting) override;
  void InsertIpCamera(const ApplicationSettings::IpCamera& camera) override;
  void AddDvr(const ApplicationSettings::Dvr& dvr, bool selectExisting) override;
  void InsertDvr(const ApplicationSettings::Dvr& dvr) override;
  DeviceSettingsResult RunDeviceSettings(const Settings& record, const QString& title) override;

 signals:
  // Emitted by the derived window on every change of the server state.
  void ServerStateChanged(RosterWindowBase::ServerState_t state);

 protected:
  // Merges the settings into the configuration document and writes the file;
  // false when the file could not be written.
  virtual bool SaveSettings() = 0;

  // The actions whose triggering adds an IP camera or a DVR/NVR; connected to
  // the categories at every rebuild. Either may be null.
  void SetAddDeviceActions(QAction* addIpCamera, QAction* addDvr);
  void SetTrayMenu(QMenu* trayMenu);

  // Clears the tree, replaces the categories by fresh ones (IP cameras,
  // DVR/NVRs, webcams), connects the add actions, expands the tree and loads
  // every category from the settings.
  void RebuildCategories();
  // Every category's RefreshItems.
  void RefreshCategories();
  // Offers an activated item to the categories in order until one handles it,
  // under the wait cursor.
  void ActivateCategoryItem(QTreeWidgetItem* item);
  // Offers the item at the tree position to the categories in order until one
  // shows its menu; nothing without an item there.
  void ShowCategoryContextMenu(const QPoint& pos);
  // Every category's OnServerStopped, OnClose and Retranslate.
  void NotifyCategoriesServerStopped();
  void CloseCategories();
  void RetranslateCategories();

 private:
  class Private;
  std::unique_ptr<Private> d_;
};
