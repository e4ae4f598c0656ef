#include "introspection/types.h"

#include <utility>

namespace introspection {

DeviceInfo::DeviceInfo(std::string manufacturerName, std::string modelName, std::string firmwareVersion,
                       std::string serialNumber, std::string hardwareId)
    : manufacturer(std::move(manufacturerName)),
      model(std::move(modelName)),
      firmware_version(std::move(firmwareVersion)),
      serial_number(std::move(serialNumber)),
      hardware_id(std::move(hardwareId)) {}

RtspTransport ParseRtspTransport(const std::string& text) {
  if (text == "tcp") return kTcp;
  if (text == "udp") return kUdp;
  if (text == "auto") return kAuto;
  return kUnset;
}

namespace {

void SwapInfo(DeviceInfo& a, DeviceInfo& b) noexcept {
  using std::swap;
  swap(a.manufacturer, b.manufacturer);
  swap(a.model, b.model);
  swap(a.firmware_version, b.firmware_version);
  swap(a.serial_number, b.serial_number);
  swap(a.hardware_id, b.hardware_id);
  swap(a.hardware_address, b.hardware_address);
}

void SwapUrls(VideoStreamUrls& a, VideoStreamUrls& b) noexcept {
  using std::swap;
  swap(a.main, b.main);
  swap(a.medium, b.medium);
  swap(a.low, b.low);
  swap(a.preview, b.preview);
}

}  // namespace

CameraDescription::CameraDescription(std::string descriptionName) : name(std::move(descriptionName)) {}

CameraDescription::CameraDescription(CameraDescription&& other) noexcept : CameraDescription() { Swap(other); }

CameraDescription& CameraDescription::operator=(CameraDescription&& other) noexcept {
  Swap(other);
  return *this;
}

void CameraDescription::Swap(CameraDescription& other) noexcept {
  using std::swap;
  SwapInfo(info, other.info);
  swap(name, other.name);
  SwapUrls(urls, other.urls);
  swap(transport, other.transport);
  swap(ptz, other.ptz);
  swap(audio, other.audio);
  swap(md, other.md);
  swap(archive, other.archive);
  swap(custom_device_info, other.custom_device_info);
  swap(video_source, other.video_source);
}

DvrDescription::DvrDescription(std::string descriptionName) : name(std::move(descriptionName)) {}

DvrDescription::DvrDescription(DvrDescription&& other) noexcept : DvrDescription() { Swap(other); }

DvrDescription& DvrDescription::operator=(DvrDescription&& other) noexcept {
  Swap(other);
  return *this;
}

void DvrDescription::Swap(DvrDescription& other) noexcept {
  using std::swap;
  SwapInfo(info, other.info);
  swap(name, other.name);
  SwapUrls(urls, other.urls);
  swap(transport, other.transport);
  swap(archive, other.archive);
  swap(md, other.md);
  swap(first_channel, other.first_channel);
  swap(custom_device_info, other.custom_device_info);
  swap(channels, other.channels);
}

}  // namespace introspection
