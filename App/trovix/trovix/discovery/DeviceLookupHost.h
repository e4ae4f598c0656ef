// What the device search dialog needs of the device tree that opens it: the
// window it belongs to, the settings it searches against, the IP camera and
// DVR/NVR categories that it adds the chosen devices to, and the camera
// settings dialog for a device whose kind is not known yet. The device tree's
// controller implements it; the search dialog sits below the tree's library
// and reaches the tree and the settings dialog only through this interface.
#pragma once

#include <QString>

#include "config/ApplicationSettings.h"
#include "config/Settings.h"

class QWidget;

namespace trovix {

class DeviceLookupHost {
 public:
  // What the camera settings dialog gave back.
  struct DeviceSettingsResult {
    bool accepted = false;
    // The kind the dialog ended with (Settings::DeviceType_t).
    int deviceType = Settings::kDeviceUnidentified;
    // The record as the dialog's pages left it, accepted or not.
    Settings record;
    // Accepted as an IP camera: a default camera record filled by the dialog.
    ApplicationSettings::IpCamera camera;
    // Accepted as a DVR/NVR: a default DVR record filled by the dialog.
    ApplicationSettings::Dvr dvr;
  };

  virtual ~DeviceLookupHost() = default;

  // The window: parent of the search dialog and of the settings dialog.
  virtual QWidget* GetHostWindow() = 0;
  virtual ApplicationSettings& GetSettings() = 0;

  // Whether the tree holds its IP camera and its DVR/NVR category. The calls
  // below reach those categories.
  virtual bool HasIpcamCategory() const = 0;
  virtual bool HasDvrCategory() const = 0;

  // With selectExisting, a configured camera with the same host is selected
  // and its settings opened; otherwise the camera gets a new id, runs the
  // camera settings dialog and joins the tree when accepted.
  virtual void AddIpCamera(const ApplicationSettings::IpCamera& camera, bool selectExisting) = 0;
  // Adds an accepted camera record to the tree and saves the settings.
  virtual void InsertIpCamera(const ApplicationSettings::IpCamera& camera) = 0;
  // The same for a DVR/NVR, matched by its address.
  virtual void AddDvr(const ApplicationSettings::Dvr& dvr, bool selectExisting) = 0;
  virtual void InsertDvr(const ApplicationSettings::Dvr& dvr) = 0;

  // Runs the camera settings dialog modally on the record: over GetSettings(),
  // parented to the window, titled `title`.
  virtual DeviceSettingsResult RunDeviceSettings(const Settings& record, const QString& title) = 0;
};

}  // namespace trovix
