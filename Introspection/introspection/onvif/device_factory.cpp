/*
 * Creates ONVIF camera and DVR updaters and answers the key queries with fixed lists. Manufacturer
 * and model are ignored, since the updaters learn both from the device. The hint given to the
 * constructor goes unchanged to each updater, together with the previous updater passed in by the
 * caller.
 */
#include "introspection/onvif/device_factory.h"

#include "introspection/onvif/camera_updater.h"
#include "introspection/onvif/dvr_updater.h"

namespace introspection {
namespace onvif {

class DeviceFactory::Private {
 public:
  explicit Private(bool hint) : fastUpdateHint_(hint) {}
  bool fastUpdateHint_;
};

DeviceFactory::DeviceFactory(bool fastUpdateHint) : d_(new Private(fastUpdateHint)) {}

DeviceFactory::~DeviceFactory() = default;

bool DeviceFactory::HasInstantUpdate() const { return false; }

std::shared_ptr<introspection::CameraUpdater> DeviceFactory::CreateCameraUpdater(
    const std::string& /*manufacturer*/, const std::string& /*model*/,
    const std::shared_ptr<introspection::CameraUpdater>& previous) const {
  return std::make_shared<CameraUpdater>(d_->fastUpdateHint_, previous);
}

std::shared_ptr<introspection::DvrUpdater> DeviceFactory::CreateDvrUpdater(
    const std::string& /*manufacturer*/, const std::string& /*model*/,
    const std::shared_ptr<introspection::DvrUpdater>& previous) const {
  return std::make_shared<DvrUpdater>(d_->fastUpdateHint_, previous);
}

namespace {

// Cameras and DVRs share this key, so a change here affects both lists.
std::vector<DeviceKey> OnvifKeys() { return {DeviceKey{"ONVIF", "<ONVIF>"}}; }

// A list with one empty string, not an empty list: there is one model to choose, and it has no
// name.
std::vector<std::string> OnvifModels() { return {std::string()}; }

}  // namespace

std::vector<DeviceKey> DeviceFactory::GetCameraKeys() const { return OnvifKeys(); }

std::vector<std::string> DeviceFactory::GetCameraSubKeys(const DeviceKey& /*key*/) const { return OnvifModels(); }

std::vector<DeviceKey> DeviceFactory::GetDvrKeys() const { return OnvifKeys(); }

std::vector<std::string> DeviceFactory::GetDvrSubKeys(const DeviceKey& /*key*/) const { return OnvifModels(); }

}  // namespace onvif
}  // namespace introspection
