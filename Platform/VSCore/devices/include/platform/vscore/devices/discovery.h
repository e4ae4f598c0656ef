// Network discovery of ONVIF devices: a WS-Discovery Probe over UDP and the
// ProbeMatches that come back within the listening time.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace discovery {

// One device found on the network.
struct BasicDevice {
  enum DeviceType_t : std::int32_t {
    kUnidentified = -1,
    kCamera = 0,
    kDvr = 1,
  };

  // How the device was found: "OnvifDiscovery".
  std::vector<std::string> methods;
  std::string address;
  std::string friendlyName;
  // The device's own name text.
  std::string deviceName;
  std::int32_t httpPort = 80;
  // 0 when the device does not tell.
  std::int32_t mediaPort = 0;
  bool https = false;
  std::string manufacturer;
  std::string modelName;
  std::string modelDescription;
  std::string serialNumber;
  // The device's configuration web page.
  std::string presentationUrl;
  std::string manufacturerUrl;
  std::int32_t channels = 0;
  std::int32_t deviceType = kUnidentified;
  std::string user;
  std::string password;
  std::string rtspTransport = "auto";
  bool ptz = false;
  // Set by the desktop when the device is configured already.
  bool alreadyAdded = false;
};

bool operator==(const BasicDevice& a, const BasicDevice& b);
inline bool operator!=(const BasicDevice& a, const BasicDevice& b) { return !(a == b); }

// Where a probe goes and how long answers are awaited.
struct ProbeSettings {
  static constexpr const char* kMulticastAddress = "239.255.255.250";
  static constexpr std::uint16_t kPort = 3702;

  // An IPv4 address: the WS-Discovery multicast group, or one host.
  std::string targetAddress = kMulticastAddress;
  std::uint16_t targetPort = kPort;
  std::int32_t listenTimeMs = 3000;
};

// Sends one Probe per ONVIF device type and collects the answers that relate
// to them until the listening time is over; one device per address, in the
// order the answers came. Throws std::runtime_error when the socket cannot be
// set up or the target address is not an IPv4 address.
std::vector<BasicDevice> ProbeOnvifDevices(const ProbeSettings& settings);

// The media core's discovery: one per process while anyone holds it (see
// CMainApp::GetDiscoveryManager). Thread-safe.
class DiscoveryManager {
 public:
  DiscoveryManager() = default;
  DiscoveryManager(const DiscoveryManager&) = delete;
  DiscoveryManager& operator=(const DiscoveryManager&) = delete;

  void SetProbeSettings(const ProbeSettings& settings);
  ProbeSettings GetProbeSettings() const;
  // Searches the network (blocks for the listening time). A failure to probe
  // gives no devices.
  std::vector<BasicDevice> Discover() const;

 private:
  mutable std::mutex mutex_;
  ProbeSettings settings_;
};

namespace impl {

// The Probe datagram for one device type ("dn:NetworkVideoTransmitter").
std::string MakeProbe(const std::string& messageId, const std::string& types);
// The devices of one ProbeMatches datagram, when it relates to one of the
// probes sent. sender is the datagram's source address, used when a match
// names no usable XAddr. Anything unreadable gives no devices.
std::vector<BasicDevice> ParseProbeMatches(const std::string& datagram, const std::vector<std::string>& messageIds,
                                           const std::string& sender);

}  // namespace impl
}  // namespace discovery
