// The device search dialog. This build does not search yet: it shows an
// empty "Device discovery" window that adds nothing.
#pragma once

#include <QDialog>

class DeviceLookupHost;

class DeviceLookupDialog : public QDialog {
  Q_OBJECT

 public:
  // Filters of the found-device list.
  enum Filter_t { kIpCameras = 0, kDvrs = 1, kAllDevices = 2 };

  // Searches for the host's settings and adds the chosen devices through it;
  // parented to the host's window.
  DeviceLookupDialog(DeviceLookupHost* owner, int filter);
  ~DeviceLookupDialog() override;

  int GetFilter() const { return filter_; }

 private:
  DeviceLookupHost* owner_;
  int filter_;
};
