#include "introspection/onvif/device_factory.h"

namespace introspection {
namespace onvif {

class DeviceFactory::Private {
 public:
  explicit Private(bool hint) : fastUpdateHint_(hint) {}
  // Kept for the probing updaters, which serve FastUpdate from it.
  bool fastUpdateHint_;
};

DeviceFactory::DeviceFactory(bool fastUpdateHint) : d_(new Private(fastUpdateHint)) {}

DeviceFactory::~DeviceFactory() = default;

bool DeviceFactory::HasInstantUpdate() const { return false; }

// The probing updaters are not available yet: no updater is handed out, and
// callers treat the empty pointer as "no updater for this device".
std::shared_ptr<introspection::CameraUpdater> DeviceFactory::CreateCameraUpdater(
    const std::string& /*manufacturer*/, const std::string& /*model*/,
    const std::shared_ptr<introspection::CameraUpdater>& /*previous*/) const {
  return nullptr;
}

std::shared_ptr<introspection::DvrUpdater> DeviceFactory::CreateDvrUpdater(
    const std::string& /*manufacturer*/, const std::string& /*model*/,
    const std::shared_ptr<introspection::DvrUpdater>& /*previous*/) const {
  return nullptr;
}

namespace {

std::vector<DeviceKey> OnvifKeys() { return {DeviceKey{"ONVIF", "<ONVIF>"}}; }

std::vector<std::string> OnvifModels() { return {std::string()}; }

}  // namespace

std::vector<DeviceKey> DeviceFactory::GetCameraKeys() const { return OnvifKeys(); }

std::vector<std::string> DeviceFactory::GetCameraSubKeys(const DeviceKey& /*key*/) const {
  return OnvifModels();
}

std::vector<DeviceKey> DeviceFactory::GetDvrKeys() const { return OnvifKeys(); }

std::vector<std::string> DeviceFactory::GetDvrSubKeys(const DeviceKey& /*key*/) const {
  return OnvifModels();
}

}  // namespace onvif
}  // namespace introspection
