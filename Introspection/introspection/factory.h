// The one object the GUI asks about device descriptions: which camera and DVR
// manufacturers and models exist, and which updater serves one of them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "introspection/types.h"
#include "introspection/updater.h"
#include "platform/vscore/utils/noncopyable.h"
#include "platform/vscore/utils/string_pair_list.h"

namespace introspection {

// Orders keys by list_name: an empty name first, then names in angle brackets,
// then the rest; byte order within each group.
struct DeviceKeyLess {
  bool operator()(const DeviceKey& a, const DeviceKey& b) const;
};

// "<name>" gives "name"; any other text is returned unchanged.
std::string ParseMetaManufacturerName(const std::string& name);

// Built and used on the GUI thread. The model lists are snapshots taken at
// construction. Updaters it hands out outlive it.
class Factory : public utils::Noncopyable {
 public:
  enum Type : std::int32_t {
    // The camera model dictionary. Parameter "source": the file; empty or
    // absent: "Resources/camera_list.json" next to the executable.
    kJsonList = 1,
    // ONVIF probing. Parameter "fastUpdateHint": "true" turns the hint on.
    kOnvif = 2,
  };
  using Params = std::map<Type, utils::StringPairList>;

  // Types other than kJsonList and kOnvif are ignored. A dictionary that
  // cannot be loaded is logged and left out.
  explicit Factory(const Params& params);
  // Lets a braced map be passed directly: Factory({{Factory::kJsonList, {}}}).
  Factory(std::initializer_list<Params::value_type> params);
  ~Factory();

  std::vector<std::string> CameraManufacturers() const;
  std::vector<std::string> DvrManufacturers() const;
  // Empty for a manufacturer that is not found (by list or present name).
  std::vector<std::string> CameraModels(const std::string& manufacturer) const;
  std::vector<std::string> DvrModels(const std::string& manufacturer) const;
  // The present name of a camera (else DVR) manufacturer; empty when unknown.
  std::string PresentName(const std::string& name) const;
  // True when the manufacturer is found and its updaters need the network.
  bool HasNoInstantUpdateCamera(const std::string& manufacturer) const;
  bool HasNoInstantUpdateDvr(const std::string& manufacturer) const;
  // Empty when the manufacturer is not found.
  std::shared_ptr<::introspection::CameraUpdater> CameraUpdater(
      const std::string& manufacturer, const std::string& model,
      const std::shared_ptr<::introspection::CameraUpdater>& previous = nullptr) const;
  std::shared_ptr<::introspection::DvrUpdater> DvrUpdater(
      const std::string& manufacturer, const std::string& model,
      const std::shared_ptr<::introspection::DvrUpdater>& previous = nullptr) const;

  // "Resources/camera_list.json" in the directory of the running executable.
  static std::string DefaultDictionaryPath();

 private:
  class Private;
  std::unique_ptr<Private> d_;
};

}  // namespace introspection
