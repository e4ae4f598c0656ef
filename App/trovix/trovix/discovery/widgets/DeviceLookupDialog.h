// "Device discovery": searches the network, lists the devices found (already
// configured ones marked) and adds the one the user chooses through the host
// window: as an IP camera or a DVR/NVR when the device told its kind,
// otherwise through the camera settings dialog, where the user identifies it.
// A search starts when the dialog opens.
#pragma once

#include <QDialog>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "config/Settings.h"
#include "discovery/AsyncDiscoveryDeviceList.h"

class QPoint;

namespace Ui {
class DeviceLookupDialog;
}

namespace trovix {

class DeviceLookupHost;
struct DiscoveredDeviceEntry;

class DeviceLookupDialog : public QDialog {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(DeviceLookupDialog)

 public:
  // Which devices the list shows.
  enum Filter_t : unsigned { kIpCameras = 0, kDvrs = 1, kAllDevices = 2 };

  // Parented to the host's window; the host must outlive the dialog.
  // Filters other than kIpCameras and kDvrs show every device.
  DeviceLookupDialog(DeviceLookupHost* owner, unsigned filter);
  ~DeviceLookupDialog() override;

 private slots:
  void OnUpdateButton();
  AsyncDiscoveryDeviceList::UpdateRun OnUpdate();
  void OnDeviceListUpdated();
  void OnContextMenu(const QPoint& pos);
  void OnChooseDevice();
  void OnGoToDeviceConfigurationPage();
  void OnDeviceInformation();

 private:
  void SetUpdating(bool idle);
  void FillDeviceTree();
  void AddDeviceItem(const DiscoveredDeviceEntry& entry);
  void UpdateDeviceList(const std::vector<discovery::BasicDevice>& devices);
  bool GetCurrentDevice(discovery::BasicDevice& device) const;
  bool GetCurrentSettings(Settings& record) const;
  // The unidentified device's way: the camera settings dialog, where the user
  // settles its kind. When they cancel after choosing a camera or a DVR, the
  // edited record and that device type (0 camera, 1 DVR), to keep in the list.
  std::optional<std::pair<Settings, int>> IdentifyAndAdd(Settings record);

  std::unique_ptr<Ui::DeviceLookupDialog> ui_;
  class Private;
  std::unique_ptr<Private> d_;
};

}  // namespace trovix
