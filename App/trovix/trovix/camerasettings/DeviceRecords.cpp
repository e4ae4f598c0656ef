/*
 * Makes a camera or DVR record from a device found by discovery, field by field. The camera record
 * takes the texts as they are, while the DVR record gets them converted from UTF-8 to QString.
 */
#include "camerasettings/DeviceRecords.h"

#include "platform/vscore/devices/discovery.h"

namespace trovix {

namespace {

QString Text(const std::string& utf8) { return QString::fromUtf8(utf8.c_str()); }

}  // namespace

ApplicationSettings::IpCamera MakeIpCamera(const discovery::BasicDevice& device) {
  ApplicationSettings::IpCamera camera;
  camera.name = device.friendlyName;
  // The URL holds just scheme and address, without a path; user and password go into their own
  // fields.
  camera.streamHigh.url = "rtsp://" + device.address;
  camera.manufacturer = device.manufacturer;
  camera.model = device.modelName;
  camera.user = device.user;
  camera.password = device.password;
  camera.rtspTransport = device.rtspTransport;
  camera.usePtz = device.ptz;
  return camera;
}

ApplicationSettings::Dvr MakeDvr(const discovery::BasicDevice& device) {
  ApplicationSettings::Dvr dvr;
  dvr.name = Text(device.friendlyName);
  dvr.ip = Text(device.address);
  dvr.manufacturer = Text(device.manufacturer);
  dvr.model = Text(device.modelName);
  dvr.user = Text(device.user);
  dvr.password = Text(device.password);
  dvr.rtspTransport = Text(device.rtspTransport);
  // An even count is kept and an odd one becomes 1: 16 stays 16, 9 gives 1. With 0 the record
  // keeps its default.
  if (device.channels > 0) dvr.channels = device.channels % 2 == 0 ? device.channels : 1;
  return dvr;
}

}  // namespace trovix
