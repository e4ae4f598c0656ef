/*
 * Loads a JSON file of manufacturers into two lists of descriptions, one for cameras and one for
 * DVRs, and serves them by name. The constructor parses the text, walks each manufacturer's
 * entries and stores the lists only when the whole file was read; after that the dictionary does
 * not change. An entry that lists models is expanded into one description per name during loading,
 * so a lookup is a plain scan. The cache lets all holders of a path share one dictionary as long
 * as somebody still holds it.
 */
#include "introspection/json_list/dictionary.h"

#include <json/json.h>

#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "platform/vscore/utils/file.h"
#include "ulxlog/log.h"
#include "utils/json_helpers.h"

namespace utils {
namespace details {

// "channels": an array of non-negative integers; null gives no counts. Any
// other kind is a wrong type and rejects the file like the library's own
// conversion errors do.
template <>
struct JsonConverter<std::vector<std::uint32_t>> {
  static std::vector<std::uint32_t> Convert(const Json::Value& value) {
    std::vector<std::uint32_t> result;
    if (value.isNull()) return result;
    if (!value.isArray()) Json::throwLogicError("Value is not an array of unsigned integers.");
    result.reserve(value.size());
    // asUInt throws for a negative number or a string, so one bad element rejects the whole file.
    for (const Json::Value& element : value) result.push_back(element.asUInt());
    return result;
  }
};

}  // namespace details
}  // namespace utils

namespace introspection {
namespace json_list {

namespace {

// The one entry name that holds a manufacturer's DVRs; entries under other names are read as
// cameras.
const char kDvrsMember[] = "@dvrs";

using CameraList = std::vector<std::pair<std::string, std::vector<CameraDescription>>>;
using DvrList = std::vector<std::pair<std::string, std::vector<DvrDescription>>>;

Json::Value ReadJsonFile(const std::string& path) {
  const std::string error = "cannot open configuration file: `" + path + "`";
  std::string text;
  if (!utils::ReadFile(path, &text)) throw std::runtime_error(error);

  Json::CharReaderBuilder builder;
  // Comments in the file are accepted but not kept in memory. With failIfExtra, text after the
  // root value is an error, so a file with a stray tail is refused instead of being read up to
  // that point.
  builder["allowComments"] = true;
  builder["collectComments"] = false;
  builder["failIfExtra"] = true;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string parseErrors;
  if (!reader->parse(text.data(), text.data() + text.size(), &root, &parseErrors)) {
    throw std::runtime_error(error);
  }
  // The dictionary is one object of manufacturers; anything else is not a
  // dictionary at all.
  if (!root.isObject()) throw std::runtime_error(error);
  return root;
}

// Appends one copy of the description per name of a non-empty "models" array.
template <class Description>
void AppendModels(const Json::Value& entry, std::vector<Description>& list) {
  // The caller must have appended the entry's own description already, because list.back() serves
  // as the pattern for the copies.
  const Json::Value& models = entry["models"];
  if (!models.isArray() || models.empty()) return;
  // Copied out of the list because push_back may reallocate it and would leave a reference
  // dangling. The pattern itself stays in the list: entry "A" with models "B" and "C" gives the
  // three descriptions A, B and C.
  const Description base = list.back();
  for (const Json::Value& model : models) {
    Description copy(base);
    copy.name = model.asString();
    list.push_back(std::move(copy));
  }
}

void ReadUrls(const Json::Value& entry, VideoStreamUrls& urls) {
  utils::ExtractSettings(entry, "video", urls.main);
  utils::ExtractSettings(entry, "video_medium", urls.medium);
  utils::ExtractSettings(entry, "video_low", urls.low);
  utils::ExtractSettings(entry, "video_preview", urls.preview);
}

void ReadCameraEntry(const std::string& name, const Json::Value& entry, std::vector<CameraDescription>& list) {
  CameraDescription description(name);
  if (!entry.isObject()) {
    // A bare string is the main stream template.
    description.urls.main = entry.asString();
    list.push_back(std::move(description));
    return;
  }
  // An object entry starts from kUnset, while a bare string keeps the transport that the
  // constructor gave.
  description.transport = kUnset;
  ReadUrls(entry, description.urls);
  utils::ExtractSettings(entry, "ptz", description.ptz);
  utils::ExtractSettings(entry, "audio", description.audio);
  utils::ExtractSettings(entry, "md", description.md);
  utils::ExtractSettings(entry, "archive", description.archive);
  utils::ExtractSettings(entry, "custom_device_info", description.custom_device_info);
  utils::ExtractSettingsF(entry, "transport", description.transport, ParseRtspTransport);
  list.push_back(std::move(description));
  AppendModels(entry, list);
}

void ReadDvrEntry(const std::string& name, const Json::Value& entry, std::vector<DvrDescription>& list) {
  DvrDescription description(name);
  if (!entry.isObject()) {
    // Unlike for a camera, a bare value is not read as a stream template; the DVR is listed by
    // name with the constructor's defaults.
    list.push_back(std::move(description));
    return;
  }
  description.transport = kUnset;
  ReadUrls(entry, description.urls);
  utils::ExtractSettings(entry, "archive", description.archive);
  utils::ExtractSettings(entry, "md", description.md);
  utils::ExtractSettings(entry, "first_channel", description.first_channel);
  utils::ExtractSettings(entry, "channels", description.channels);
  utils::ExtractSettings(entry, "custom_device_info", description.custom_device_info);
  utils::ExtractSettingsF(entry, "transport", description.transport, ParseRtspTransport);
  list.push_back(std::move(description));
  AppendModels(entry, list);
}

void ReadDictionary(const Json::Value& root, CameraList& cameras, DvrList& dvrs) {
  // The JSON library keeps object members sorted by key, so manufacturers and entries arrive in
  // name order, not file order. Names inside a "models" array keep the order of the file.
  for (auto manufacturer = root.begin(); manufacturer != root.end(); ++manufacturer) {
    const Json::Value& entries = *manufacturer;
    // A manufacturer that is not an object of entries contributes nothing.
    if (!entries.isObject()) continue;
    std::vector<CameraDescription> cameraDescriptions;
    std::vector<DvrDescription> dvrDescriptions;
    for (auto entry = entries.begin(); entry != entries.end(); ++entry) {
      const std::string entryName = entry.name();
      if (entryName == kDvrsMember) {
        // Skips just this member; the manufacturer's cameras are still read.
        if (!entry->isObject()) continue;
        for (auto dvr = entry->begin(); dvr != entry->end(); ++dvr) {
          ReadDvrEntry(dvr.name(), *dvr, dvrDescriptions);
        }
      } else {
        ReadCameraEntry(entryName, *entry, cameraDescriptions);
      }
    }
    const std::string manufacturerName = manufacturer.name();
    // Empty lists are not stored, so a manufacturer that is offered has at least one description.
    // One that has both cameras and DVRs appears in both lists.
    if (!cameraDescriptions.empty()) {
      cameras.emplace_back(manufacturerName, std::move(cameraDescriptions));
    }
    if (!dvrDescriptions.empty()) dvrs.emplace_back(manufacturerName, std::move(dvrDescriptions));
  }
}

template <class List>
std::vector<DeviceKey> Manufacturers(const List& list) {
  std::vector<DeviceKey> keys;
  keys.reserve(list.size());
  // The file gives a manufacturer a single name, which serves as list name and present name alike.
  for (const auto& manufacturer : list) keys.push_back({manufacturer.first, manufacturer.first});
  return keys;
}

template <class List>
std::vector<std::string> Models(const List& list, const std::string& manufacturer) {
  std::vector<std::string> names;
  for (const auto& entry : list) {
    if (entry.first != manufacturer) continue;
    for (const auto& description : entry.second) names.push_back(description.name);
    // Names are unique within a list, as they were members of one JSON object, so nothing can
    // follow the first match.
    break;
  }
  return names;
}

// Tries the exact model, then the manufacturer's unnamed description, then falls back to an empty
// one, so a caller is not told that a model is unknown. The two inner loops must stay separate:
// with descriptions "" and "A", a single loop testing both conditions would return "" for model
// "A", because the unnamed one comes first.
template <class Description, class List>
Description Lookup(const List& list, const std::string& manufacturer, const std::string& model) {
  for (const auto& entry : list) {
    if (entry.first != manufacturer) continue;
    for (const Description& description : entry.second) {
      if (description.name == model) return description;
    }
    for (const Description& description : entry.second) {
      if (description.name.empty()) return description;
    }
    break;
  }
  return Description(std::string());
}

}  // namespace

class Dictionary::Private {
 public:
  CameraList cameras_;
  DvrList dvrs_;
};

Dictionary::Dictionary(const std::string& path) : d_(new Private) {
  bool loaded = false;
  // Load errors of different kinds are logged with their cause here and leave the constructor as
  // one std::runtime_error, so that callers need not know the JSON library's exception types.
  try {
    const Json::Value root = ReadJsonFile(path);
    CameraList cameras;
    DvrList dvrs;
    ReadDictionary(root, cameras, dvrs);
    d_->cameras_ = std::move(cameras);
    d_->dvrs_ = std::move(dvrs);
    loaded = true;
  } catch (const std::runtime_error& e) {
    ULX_ERROR(introspection_jsonlist) << "Failed to parse json file: " << e.what();
  } catch (const Json::RuntimeError& e) {
    // Json::RuntimeError derives from std::exception and not from std::runtime_error, so the
    // handler above does not catch it. Wrong value kinds raise Json::LogicError, which ends in the
    // last handler.
    ULX_ERROR(introspection_jsonlist) << "Failed to parse json file: " << e.what();
  } catch (const std::exception& e) {
    ULX_ERROR(introspection_jsonlist) << "Failed to load camera/manufacturer description list from file: " << e.what();
  }
  if (!loaded) throw std::runtime_error("failed on parse file: " + path);
}

Dictionary::~Dictionary() = default;

std::vector<DeviceKey> Dictionary::GetCameraManufacturers() const { return Manufacturers(d_->cameras_); }

std::vector<DeviceKey> Dictionary::GetDvrManufacturers() const { return Manufacturers(d_->dvrs_); }

std::vector<std::string> Dictionary::GetCameraModels(const std::string& manufacturer) const {
  return Models(d_->cameras_, manufacturer);
}

std::vector<std::string> Dictionary::GetDvrModels(const std::string& manufacturer) const {
  return Models(d_->dvrs_, manufacturer);
}

CameraDescription Dictionary::GetCameraDescription(const std::string& manufacturer, const std::string& model) const {
  return Lookup<CameraDescription>(d_->cameras_, manufacturer, model);
}

DvrDescription Dictionary::GetDvrDescription(const std::string& manufacturer, const std::string& model) const {
  return Lookup<DvrDescription>(d_->dvrs_, manufacturer, model);
}

std::shared_ptr<const Dictionary> DictionaryCache::Acquire(const std::string& path) {
  // Held during the load as well, so two threads that ask for the same path parse it once. The
  // price is that a request for another path waits too.
  std::lock_guard<utils::ThreadMutex> lock(mutex_);
  std::shared_ptr<const Dictionary> dictionary;
  auto found = dictionaries_.find(path);
  // lock() gives null once the last holder has let go, and the file is then read again. An edited
  // file is therefore not noticed while somebody still holds the old dictionary.
  if (found != dictionaries_.end()) dictionary = found->second.lock();
  if (dictionary) return dictionary;

  // A failed load throws here, before the map is touched, so no entry is made and the next call
  // tries again.
  dictionary = std::make_shared<const Dictionary>(path);
  dictionaries_[path] = dictionary;
  // Removes entries whose dictionaries are gone, so the map does not grow with paths no longer in
  // use. The new entry survives because the local pointer still holds it.
  for (auto it = dictionaries_.begin(); it != dictionaries_.end();) {
    it = it->second.expired() ? dictionaries_.erase(it) : std::next(it);
  }
  return dictionary;
}

}  // namespace json_list
}  // namespace introspection
