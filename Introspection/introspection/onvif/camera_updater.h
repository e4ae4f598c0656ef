// The ONVIF camera updater: learns the identity, services, profiles and stream
// addresses from the device and describes one of its video sources.
#pragma once

#include <memory>
#include <set>
#include <string>

#include "introspection/updater.h"
#include "platform/vscore/devices/onvif_device.h"

namespace introspection {
namespace onvif {

class CameraUpdater : public introspection::CameraUpdater {
 public:
  // With fastUpdateHint, previous serves FastUpdate until a probe succeeds
  // and is then replaced by a template updater made from the probe.
  CameraUpdater(bool fastUpdateHint, std::shared_ptr<introspection::CameraUpdater> previous);
  ~CameraUpdater() override;

  // Probes the device (seconds; every request waits up to 5000 ms). Reads
  // "host", "http_port", "specific_use_https", "username", "password",
  // "channel" (the video source's position) and "device_id".
  UpdateResult Update(const utils::StringPairList& params) override;
  // No network; answers kOk and changes nothing without an inner updater.
  UpdateResult FastUpdate(const utils::StringPairList& params) override;
  utils::maybe::Maybe<CameraDescription> GetDeviceInfo() const override;
  std::set<std::string> AvailableParameters() const override;
  // From any thread, at any time; final for this updater.
  void Cancel() override;

  utils::maybe::Maybe<onvif_utils::DeviceData> GetDeviceData() const;
  void Clean();
  void SpecifyServiceUrl(const std::string& url);

  class Private;

 private:
  std::unique_ptr<Private> d_;
};

}  // namespace onvif
}  // namespace introspection
