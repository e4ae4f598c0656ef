// The camera model dictionary: camera and DVR URL templates by manufacturer
// and model, read from a JSON file ("camera_list.json"), and the cache through
// which every user of one file shares one parsed copy.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "introspection/types.h"
#include "platform/vscore/utils/mutex.h"

namespace introspection {
namespace json_list {

// Immutable after construction; may be read from any thread.
class Dictionary {
 public:
  // Loads and parses the file. Throws std::runtime_error
  // "failed on parse file: <path>" when it cannot be read or is not a valid
  // dictionary (the reason is logged on "introspection_jsonlist").
  explicit Dictionary(const std::string& path);
  ~Dictionary();
  Dictionary(const Dictionary&) = delete;
  Dictionary& operator=(const Dictionary&) = delete;

  // One key per manufacturer with at least one camera (or DVR) description,
  // present_name = list_name = the manufacturer name, in stored order.
  std::vector<DeviceKey> GetCameraManufacturers() const;
  std::vector<DeviceKey> GetDvrManufacturers() const;
  // The name of every description of the manufacturer, in stored order
  // (duplicates and the empty default name kept); empty when unknown.
  std::vector<std::string> GetCameraModels(const std::string& manufacturer) const;
  std::vector<std::string> GetDvrModels(const std::string& manufacturer) const;
  // The model's description, else the manufacturer's unnamed default, else a
  // description of the empty name.
  CameraDescription GetCameraDescription(const std::string& manufacturer, const std::string& model) const;
  DvrDescription GetDvrDescription(const std::string& manufacturer, const std::string& model) const;

 private:
  class Private;
  std::unique_ptr<Private> d_;
};

// Hands out the dictionary of a path, parsing a file only when no user holds
// it any more. Guarded by its own mutex for the whole acquire, the parse of a
// new file included.
class DictionaryCache {
 public:
  DictionaryCache() = default;
  DictionaryCache(const DictionaryCache&) = delete;
  DictionaryCache& operator=(const DictionaryCache&) = delete;

  // The dictionary of the path (compared exactly). Passes the dictionary's
  // exception on when a new one cannot be loaded.
  std::shared_ptr<const Dictionary> Acquire(const std::string& path);

 private:
  utils::ThreadMutex mutex_;
  std::map<std::string, std::weak_ptr<const Dictionary>> dictionaries_;
};

}  // namespace json_list
}  // namespace introspection
