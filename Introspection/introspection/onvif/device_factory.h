// The ONVIF branch of the description factory: one pseudo manufacturer,
// "ONVIF" (listed as "<ONVIF>"), whose updaters learn everything from the
// device itself.
#pragma once

#include <memory>
#include <string>

#include "introspection/updater.h"

namespace introspection {
namespace onvif {

class DeviceFactory : public introspection::DeviceFactory {
 public:
  // fastUpdateHint: the updaters keep an inner template updater to serve
  // FastUpdate without contacting the device.
  explicit DeviceFactory(bool fastUpdateHint);
  ~DeviceFactory() override;

  // False: the updaters probe the device over the network.
  bool HasInstantUpdate() const override;
  std::shared_ptr<introspection::CameraUpdater> CreateCameraUpdater(
      const std::string& manufacturer, const std::string& model,
      const std::shared_ptr<introspection::CameraUpdater>& previous) const override;
  std::shared_ptr<introspection::DvrUpdater> CreateDvrUpdater(
      const std::string& manufacturer, const std::string& model,
      const std::shared_ptr<introspection::DvrUpdater>& previous) const override;
  // One key {"ONVIF", "<ONVIF>"}, for cameras and DVRs alike.
  std::vector<DeviceKey> GetCameraKeys() const override;
  // One nameless model, whatever the key.
  std::vector<std::string> GetCameraSubKeys(const DeviceKey& key) const override;
  std::vector<DeviceKey> GetDvrKeys() const override;
  std::vector<std::string> GetDvrSubKeys(const DeviceKey& key) const override;

 private:
  class Private;
  std::unique_ptr<Private> d_;
};

}  // namespace onvif
}  // namespace introspection
