// Requests to the ONVIF device service and the parsers of their answers.
// Parsers find elements by their local names, whatever prefixes the device
// uses, and never throw: an unreadable answer gives the documented empty
// result.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/vscore/devices/onvif_utils.h"

namespace onvif_utils {

// The identity a device reports in GetDeviceInformation.
struct DeviceData {
  std::string firmwareVersion;
  std::string hardwareId;
  std::string manufacturer;
  std::string model;
  std::string serialNumber;
};

// One network interface of GetNetworkInterfaces.
struct NetworkInterfaceConfig {
  // The IPv4 link-local address.
  std::string address;
  std::vector<std::string> ipv4Manual;
  std::vector<std::string> ipv4FromDhcp;
  std::vector<std::string> ipv6Manual;
  // IPv6 addresses from DHCP, router advertisements and the link-local one.
  std::vector<std::string> ipv6Automatic;
  std::string hwAddress;
};

namespace request {

// Without login: devices answer it before a client knows their clock.
OnvifRequest GetSystemDateAndTime();
OnvifRequest GetSystemDateAndTime(const UserData& login);
OnvifRequest GetDeviceInformation(const UserData& login);
// Category "All".
OnvifRequest GetCapabilities(const UserData& login);
OnvifRequest GetNetworkInterfaces(const UserData& login);

}  // namespace request

namespace parser {

// The device's UTC time in seconds since 1970; -1 when unreadable.
std::int64_t GetSystemDateAndTimeResponse(const std::string& answer);
// False when the answer holds no GetDeviceInformationResponse; missing fields
// are left empty.
bool GetDeviceInformationResponse(const std::string& answer, DeviceData& data);
// Service name ("Media", "PTZ", "Events", and the extension services such as
// "Recording", "Replay", "Search") to its XAddr; empty when unreadable.
// Extensions nested deeper than 32 levels are not read.
std::map<std::string, std::string> GetCapabilitiesResponseServices(const std::string& answer);
// False when the answer holds no GetNetworkInterfacesResponse.
bool GetNetworkInterfacesResponse(const std::string& answer, std::vector<NetworkInterfaceConfig>& interfaces);

}  // namespace parser
}  // namespace onvif_utils
