// Descriptions of how a camera or DVR is reached, and the keys and result
// codes that go with them. Plain values: copyable, movable, no locking.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace introspection {

// What is known about the device itself. Only probing fills it.
struct DeviceInfo {
  DeviceInfo() = default;
  DeviceInfo(std::string manufacturerName, std::string modelName, std::string firmwareVersion, std::string serialNumber,
             std::string hardwareId);

  std::string manufacturer;
  std::string model;
  std::string firmware_version;
  std::string serial_number;
  std::string hardware_id;
  // MAC address of the interface that carries the probed host.
  std::string hardware_address;
};

// Stream URLs (or URL templates) by quality; an empty text means no such stream.
struct VideoStreamUrls {
  std::string main;
  std::string medium;
  std::string low;
  std::string preview;
};

// How the media core pulls an RTSP stream. kUnset leaves the choice to the user.
enum RtspTransport : std::int32_t {
  kUnset = -1,
  kAuto = 0,
  kUdp = 1,
  kTcp = 2,
};

// "tcp", "udp" and "auto" (exactly, case-sensitive); any other text is kUnset.
RtspTransport ParseRtspTransport(const std::string& text);

// How to reach one IP camera. Text fields hold templates while they come from
// the dictionary or the user, finished URLs once an updater filled them.
class CameraDescription {
 public:
  // Every text empty, transport kAuto.
  explicit CameraDescription(std::string descriptionName = std::string());
  CameraDescription(const CameraDescription&) = default;
  CameraDescription(CameraDescription&& other) noexcept;
  CameraDescription& operator=(const CameraDescription&) = default;
  // Exchanges every field with the source.
  CameraDescription& operator=(CameraDescription&& other) noexcept;
  ~CameraDescription() = default;

  void Swap(CameraDescription& other) noexcept;

  DeviceInfo info;
  // The model or entry name it was made for; empty for a manufacturer's default.
  std::string name;
  VideoStreamUrls urls;
  RtspTransport transport = kAuto;
  std::string ptz;
  std::string audio;
  std::string md;
  std::string archive;
  std::string custom_device_info;
  // ONVIF video source token of the chosen profile; empty unless probed.
  std::string video_source;
};

// How to reach a DVR/NVR and its channels. The stream and motion templates are
// per channel and refer to the parameter "channel".
class DvrDescription {
 public:
  // Every text empty, transport kAuto, first channel 0, no channel counts.
  explicit DvrDescription(std::string descriptionName = std::string());
  DvrDescription(const DvrDescription&) = default;
  DvrDescription(DvrDescription&& other) noexcept;
  DvrDescription& operator=(const DvrDescription&) = default;
  // Exchanges every field with the source.
  DvrDescription& operator=(DvrDescription&& other) noexcept;
  ~DvrDescription() = default;

  void Swap(DvrDescription& other) noexcept;

  DeviceInfo info;
  std::string name;
  VideoStreamUrls urls;
  RtspTransport transport = kAuto;
  std::string archive;
  std::string md;
  // The number the device gives its first channel; identifiers count up from it.
  std::int32_t first_channel = 0;
  std::string custom_device_info;
  // The channel counts the model is made with.
  std::vector<std::uint32_t> channels;
};

// One manufacturer served by a device factory. list_name is what is listed,
// sorted and stored; a name in angle brackets marks a protocol or catch-all.
struct DeviceKey {
  std::string present_name;
  std::string list_name;
};

inline bool operator==(const DeviceKey& a, const DeviceKey& b) {
  return a.present_name == b.present_name && a.list_name == b.list_name;
}
inline bool operator!=(const DeviceKey& a, const DeviceKey& b) { return !(a == b); }

// Result of Update and FastUpdate. The numbers are fixed.
enum UpdateResult : std::int32_t {
  kOk = 0,
  kAuthorizationFailed = 1,
  kServiceUnavailable = 2,
  kNotSupported = 3,
  // The caller stopped waiting; set by the caller, never by an updater.
  kNotFinished = 4,
  kCancelled = 5,
};

}  // namespace introspection
