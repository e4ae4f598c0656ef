/*
 * Merges what the configured device factories offer into one table of camera manufacturers and one
 * of DVR manufacturers, then answers queries from those tables. The constructor creates the
 * dictionary factory before the ONVIF one and asks them for keys and models in that order, which
 * decides who serves a name that both list. A query finds the table entry by name and either reads
 * its stored model list or passes the request on to the factory stored with it.
 */
#include "introspection/factory.h"

#include <exception>
#include <utility>

#include "introspection/json_list/device_factory.h"
#include "introspection/onvif/device_factory.h"
#include "platform/vscore/utils/file.h"
#include "ulxlog/log.h"

namespace introspection {

bool DeviceKeyLess::operator()(const DeviceKey& a, const DeviceKey& b) const {
  const std::string& left = a.list_name;
  const std::string& right = b.list_name;
  // Plain comparison already puts an empty name first, and returning here keeps the [0] reads
  // below away from empty strings. Two empty names compare as equivalent, so they share one map
  // entry.
  if (left.empty() || right.empty()) return left < right;
  const bool leftMeta = left[0] == '<';
  const bool rightMeta = right[0] == '<';
  // Byte order alone would not group the names, since digits sort before '<': "<a>" has to come
  // before "1b".
  if (leftMeta != rightMeta) return leftMeta;
  return left < right;
}

std::string ParseMetaManufacturerName(const std::string& name) {
  // The size test keeps front() and back() off an empty string; "<>" gives an empty name.
  if (name.size() >= 2 && name.front() == '<' && name.back() == '>') {
    return name.substr(1, name.size() - 2);
  }
  return name;
}

namespace {

using Models = std::vector<std::string>;
using Source = std::pair<Models, std::shared_ptr<DeviceFactory>>;
using ManufacturerMap = std::map<DeviceKey, Source, DeviceKeyLess>;

// A later factory serving a listed name takes the entry over; the first key
// stays.
void Store(ManufacturerMap& map, const DeviceKey& key, Models models, const std::shared_ptr<DeviceFactory>& factory) {
  auto found = map.find(key);
  if (found == map.end()) {
    map.emplace(key, Source(std::move(models), factory));
  } else {
    // Only the value is replaced, so the present name remains the first factory's while models and
    // updaters now come from the later one.
    found->second = Source(std::move(models), factory);
  }
}

const ManufacturerMap::value_type* Find(const ManufacturerMap& map, const std::string& name) {
  // A scan instead of map.find, because the map is ordered by list_name alone and the name may
  // also be a present name. When several entries match, the first in map order wins.
  for (const auto& entry : map) {
    if (entry.first.list_name == name || entry.first.present_name == name) return &entry;
  }
  return nullptr;
}

}  // namespace

class Factory::Private {
 public:
  ManufacturerMap cameras_;
  ManufacturerMap dvrs_;
  std::vector<std::shared_ptr<DeviceFactory>> factories_;
};

std::string Factory::DefaultDictionaryPath() {
  return utils::JoinPath(utils::JoinPath(utils::GetProgramExeDir(), "Resources"), "camera_list.json");
}

Factory::Factory(const Params& params) : d_(new Private) {
  const auto jsonList = params.find(kJsonList);
  if (jsonList != params.end()) {
    std::string path;
    jsonList->second.Value("source", &path);
    if (path.empty()) path = DefaultDictionaryPath();
    ULX_INFO(introspection) << "Factory try to add JsonList for file: " << path;
    try {
      d_->factories_.push_back(std::make_shared<json_list::DeviceFactory>(path));
    } catch (const std::exception& e) {
      ULX_ERROR(introspection) << "Factory failed to add JsonList with exception: " << e.what();
    }
  }

  const auto onvif = params.find(kOnvif);
  if (onvif != params.end()) {
    std::string hint;
    onvif->second.Value("fastUpdateHint", &hint);
    ULX_INFO(introspection) << "Factory: add Onvif with hint: " << hint;
    // Only the exact text "true" turns the hint on; "True" or "1" leaves it off.
    d_->factories_.push_back(std::make_shared<onvif::DeviceFactory>(hint == "true"));
  }

  for (const auto& factory : d_->factories_) {
    for (const DeviceKey& key : factory->GetCameraKeys()) {
      Store(d_->cameras_, key, factory->GetCameraSubKeys(key), factory);
    }
    for (const DeviceKey& key : factory->GetDvrKeys()) {
      Store(d_->dvrs_, key, factory->GetDvrSubKeys(key), factory);
    }
  }
}

// The list becomes a map first, so a type given twice still creates one factory.
Factory::Factory(std::initializer_list<Params::value_type> params) : Factory(Params(params)) {}

Factory::~Factory() = default;

namespace {

std::vector<std::string> ListNames(const ManufacturerMap& map) {
  std::vector<std::string> names;
  names.reserve(map.size());
  for (const auto& entry : map) names.push_back(entry.first.list_name);
  return names;
}

std::vector<std::string> ModelsOf(const ManufacturerMap& map, const std::string& manufacturer) {
  const auto* found = Find(map, manufacturer);
  return found ? found->second.first : std::vector<std::string>();
}

bool NeedsNetwork(const ManufacturerMap& map, const std::string& manufacturer) {
  const auto* found = Find(map, manufacturer);
  // False also covers a name that is not found, so it does not prove that the manufacturer exists.
  return found && !found->second.second->HasInstantUpdate();
}

}  // namespace

std::vector<std::string> Factory::CameraManufacturers() const { return ListNames(d_->cameras_); }

std::vector<std::string> Factory::DvrManufacturers() const { return ListNames(d_->dvrs_); }

std::vector<std::string> Factory::CameraModels(const std::string& manufacturer) const {
  return ModelsOf(d_->cameras_, manufacturer);
}

std::vector<std::string> Factory::DvrModels(const std::string& manufacturer) const {
  return ModelsOf(d_->dvrs_, manufacturer);
}

std::string Factory::PresentName(const std::string& name) const {
  if (const auto* found = Find(d_->cameras_, name)) return found->first.present_name;
  if (const auto* found = Find(d_->dvrs_, name)) return found->first.present_name;
  return std::string();
}

bool Factory::HasNoInstantUpdateCamera(const std::string& manufacturer) const {
  return NeedsNetwork(d_->cameras_, manufacturer);
}

bool Factory::HasNoInstantUpdateDvr(const std::string& manufacturer) const {
  return NeedsNetwork(d_->dvrs_, manufacturer);
}

std::shared_ptr<::introspection::CameraUpdater> Factory::CameraUpdater(
    const std::string& manufacturer, const std::string& model,
    const std::shared_ptr<::introspection::CameraUpdater>& previous) const {
  const auto* found = Find(d_->cameras_, manufacturer);
  if (!found) return nullptr;
  // The lookup takes the name as given, brackets included, but the factory receives it without
  // them: "<a>" is passed on as "a". It is the caller's text that is passed, not the found key, so
  // a match by present name hands over the present name.
  return found->second.second->CreateCameraUpdater(ParseMetaManufacturerName(manufacturer), model, previous);
}

std::shared_ptr<::introspection::DvrUpdater> Factory::DvrUpdater(
    const std::string& manufacturer, const std::string& model,
    const std::shared_ptr<::introspection::DvrUpdater>& previous) const {
  const auto* found = Find(d_->dvrs_, manufacturer);
  if (!found) return nullptr;
  return found->second.second->CreateDvrUpdater(ParseMetaManufacturerName(manufacturer), model, previous);
}

}  // namespace introspection
