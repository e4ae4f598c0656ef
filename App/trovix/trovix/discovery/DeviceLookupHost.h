// What the device search dialog needs of the window that opens it: the
// settings it searches against and the device tree it adds the chosen devices
// to. The main window implements it; the dialog lives below the window's
// library and reaches the tree only through this interface.
#pragma once

#include "config/ApplicationSettings.h"

class QWidget;

class DeviceLookupHost {
 public:
  virtual ~DeviceLookupHost() = default;

  // The window that parents the dialog.
  virtual QWidget* GetHostWindow() = 0;
  virtual ApplicationSettings& GetSettings() = 0;

  // Adds an IP camera through the camera settings dialog; with selectExisting
  // a configured camera with the same host is opened for editing instead.
  virtual void AddIpCamera(ApplicationSettings::IpCamera& camera, bool selectExisting) = 0;
  // Appends an accepted camera that already carries its id, without a dialog.
  virtual void InsertIpCamera(const ApplicationSettings::IpCamera& camera) = 0;
  // Runs the camera settings dialog on the camera; true when accepted.
  virtual bool RunIpCameraSettings(ApplicationSettings::IpCamera& camera) = 0;

  // The same for a DVR/NVR; with selectExisting a configured one with the same
  // address is opened instead.
  virtual void AddDvr(const ApplicationSettings::Dvr& dvr, bool selectExisting) = 0;
  virtual void InsertDvr(const ApplicationSettings::Dvr& dvr) = 0;
  virtual bool RunDvrSettings(ApplicationSettings::Dvr& dvr) = 0;
};
