// The "cameras" and "dvrs" sections of the configuration document, in both
// directions. Webcams are stored as camera objects whose main URL has the
// scheme "webcam"; DVR channels are ordinary camera objects named by the DVR.
#include <QString>

#include <algorithm>
#include <limits>
#include <string>
#include <unordered_map>
#include <utility>

#include "common/Webcam.h"
#include "config/ApplicationSettingsJson.h"
#include "config/JsonMerge.h"
#include "config_schema/camera_record.h"
#include "platform/vscore/utils/strings.h"
#include "platform/vscore/utils/url.h"
#include "utils/json_merge.h"
#include "utils/parallel_ranges.h"

namespace trovix {

using json_merge::Object;
using json_merge::StartFrom;

namespace {

// The port of the device's own control protocol when the file names none.

QString Utf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

// Channel numbers are counted in 128 bits: no stored number, however large,
// overflows when the model's first channel is added or taken away.
__extension__ typedef __int128 WideInt;
__extension__ typedef unsigned __int128 WideUInt;

std::string WideToDecimal(WideInt value) {
  WideUInt magnitude = value < 0 ? WideUInt(0) - static_cast<WideUInt>(value) : static_cast<WideUInt>(value);
  std::string digits;
  do {
    digits.push_back(static_cast<char>('0' + static_cast<int>(magnitude % 10)));
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) digits.push_back('-');
  return std::string(digits.rbegin(), digits.rend());
}

// The channel text of a number in the file.
QString ChannelText(const Json::Value& number, std::int32_t base) {
  const WideInt stored = number.type() == Json::uintValue ? WideInt(number.asUInt64()) : WideInt(number.asInt64());
  return QString::fromStdString(WideToDecimal(stored + base));
}

// A channel text goes into the file as a number only when reading that number
// gives the same text back (an optional "-", then "0" or digits without a
// leading zero) and the number fits a JSON integer; otherwise as the text.
Json::Value ChannelToJson(const QString& text, std::int32_t base) {
  const std::string utf8 = text.toStdString();
  const bool negative = !utf8.empty() && utf8[0] == '-';
  const std::string digits = utf8.substr(negative ? 1 : 0);
  const bool decimal = !digits.empty() && digits.size() <= 20 &&
                       digits.find_first_not_of("0123456789") == std::string::npos &&
                       (digits[0] != '0' || (digits.size() == 1 && !negative));
  if (!decimal) return QStringToJson(text);
  WideInt value = 0;
  for (const char digit : digits) value = value * 10 + (digit - '0');
  const WideInt stored = (negative ? -value : value) - base;
  if (stored >= std::numeric_limits<Json::Int64>::min() && stored <= std::numeric_limits<Json::Int64>::max()) {
    return Json::Int64(stored);
  }
  if (stored > 0 && stored <= std::numeric_limits<Json::UInt64>::max()) return Json::UInt64(stored);
  return QStringToJson(text);
}

// A webcam is stored as a camera whose main URL has the scheme "webcam".
bool ParseWebcamUrl(const std::string& text, utils::Url& url) {
  // Most URLs are a camera's: they are not parsed for a scheme they lack.
  if (text.find("webcam") == std::string::npos) return false;
  return url.Parse(text, true) && url.Scheme() == "webcam";
}

}  // namespace

// --- reading ---

bool ReadIpCamera(const Json::Value& element, ApplicationSettings::IpCamera& camera) {
  return video_server_lite::ReadCameraRecord(element, camera);
}

void SplitWebcamsFromCameras(ApplicationSettings& settings) {
  std::vector<std::shared_ptr<webcam::Webcam>> present;
  webcam::Webcam::Enumerate(present);

  for (auto& camera : settings.ipCameras) {
    utils::Url url;
    if (!ParseWebcamUrl(camera.streamHigh.url, url)) continue;
    utils::StringPairList query;
    url.DissectQuery(&query);
    std::string id;
    query.Value("id", &id, true);

    ApplicationSettings::WebCamera webcam;
    webcam.deviceLink = Utf8(id);
    if (!id.empty()) {
      for (const auto& device : present) {
        if (QString::fromStdWString(device->GetId()).toStdString() == id) {
          webcam.deviceLink = QString::fromStdWString(device->GetDeviceLink());
          break;
        }
      }
    }
    webcam.inUse = camera.useCamera;
    webcam.id = camera.id;
    webcam.archiveId = camera.archiveId;
    webcam.name = QString::fromStdString(camera.name);
    webcam.audioInputDeviceIndex = camera.audioInputDeviceIndex;
    webcam.audioInputDeviceName = QString::fromStdString(camera.audioInputDeviceName);
    webcam.mdSensitivity = camera.mdSensitivity;
    webcam.recordMode = camera.recordMode;
    webcam.schedule = camera.schedule;
    webcam.mdExcludedZoneList = camera.mdExcludedZoneList;
    webcam.useSoundDetector = camera.useSoundDetector;
    webcam.soundDetectorThreshold = camera.soundDetectorThreshold;
    webcam.mdType = camera.mdType;
    webcam.showAdvancedSettings = camera.showAdvancedSettings;
    webcam.analytics = camera.analytics;
    camera.id = utils::EntityId();
    settings.webCameras.push_back(std::move(webcam));
  }
  auto& cameras = settings.ipCameras;
  cameras.erase(std::remove_if(cameras.begin(), cameras.end(), IsInvalidCameraId), cameras.end());
}

namespace {

// Fewer cameras are read, and merged, on the caller's thread alone.
constexpr std::size_t kCamerasReadSerially = 64;

}  // namespace

void ReadCameras(const Json::Value& cameras, ApplicationSettings& settings) {
  if (!cameras.isArray()) return;
  utils::EntityId defaultArchive;
  for (const auto& entry : settings.archives) {
    if (entry.second.isDefault) {
      defaultArchive = entry.first;
      break;
    }
  }
  // The elements are read on several threads, each into its own place.
  std::vector<ApplicationSettings::IpCamera> read(cameras.size());
  std::vector<char> valid(cameras.size(), 0);
  // Values of the wrong type are collected for the caller on every thread.
  utils::JsonReadFaults* const faults = utils::JsonReadFaults::Current();
  utils::ForEachRange(cameras.size(), kCamerasReadSerially, [&](std::size_t begin, std::size_t end) {
    const utils::JsonReadFaults::Join join(faults);
    for (std::size_t i = begin; i < end; ++i) {
      const Json::Value& element = cameras[Json::ArrayIndex(i)];
      if (!element.isObject()) continue;
      ApplicationSettings::IpCamera& camera = read[i];
      camera.schedule.clear();
      valid[i] = ReadIpCamera(element, camera);
    }
  });
  auto ipCameras = settings.ipCameras;
  auto generator = settings.cameraIdGenerator;
  ipCameras.reserve(ipCameras.size() + cameras.size());
  for (std::size_t i = 0; i < read.size(); ++i) {
    if (!valid[i]) continue;
    ApplicationSettings::IpCamera& camera = read[i];
    if (!camera.archiveId.IsValid()) camera.archiveId = defaultArchive;
    generator.AddId(camera.id);
    ipCameras.push_back(std::move(camera));
  }
  settings.ipCameras = std::move(ipCameras);
  settings.cameraIdGenerator = std::move(generator);
  SplitWebcamsFromCameras(settings);
}

std::map<utils::EntityId, QString> ReadDvrStreams(const Json::Value& streams, const QString& manufacturer,
                                                  const QString& model, DvrChannelBaseLookup& channelBases) {
  std::map<utils::EntityId, QString> result;
  if (!streams.isArray()) return result;
  const std::int32_t base = channelBases.ChannelBase(manufacturer, model);
  for (const auto& pair : streams) {
    if (!pair.isArray() || pair.size() != 2) continue;
    const Json::Value& first = pair[0];
    if (first.type() != Json::intValue && first.type() != Json::uintValue) continue;
    const Json::Value& second = pair[1];
    QString channel;
    if (second.isString()) {
      channel = Utf8(second.asString());
    } else if (second.type() == Json::intValue || second.type() == Json::uintValue) {
      channel = ChannelText(second, base);
    }
    result[utils::EntityId(first)] = std::move(channel);
  }
  return result;
}

bool ReadDvr(const Json::Value& element, ApplicationSettings::Dvr& dvr, DvrChannelBaseLookup& channelBases) {
  if (!element.isObject()) return false;
  ApplicationSettings::Dvr d = dvr;
  utils::ExtractSettings(element, "id", d.id);
  if (!d.id.IsValid()) return false;
  utils::ExtractSettings(element, "useDvr", d.useDvr);
  utils::ExtractSettings(element, "name", d.name);
  utils::ExtractSettings(element, "archiveId", d.archiveId);

  const Json::Value& gui = element["gui"];
  utils::ExtractSettings(gui, "channels", d.channels);
  utils::ExtractSettings(gui, "manufacturer", d.manufacturer);
  utils::ExtractSettings(gui, "model", d.model);
  utils::ExtractSettings(gui, "ip", d.ip);
  utils::ExtractSettings(gui, "user", d.user);
  utils::ExtractSettings(gui, "password", d.password);
  utils::ExtractSettings(gui, "rtspTransport", d.rtspTransport);
  utils::ExtractSettings(gui, "mdType", d.mdType);
  utils::ExtractSettings(gui, "useArchive", d.useArchive);
  utils::ExtractSettings(gui, "port", d.port);
  utils::ExtractSettings(gui, "specificControlHttps", d.specificControlHttps);
  if (!utils::ExtractSettings(gui, "specificControlPort", d.specificControlPort)) {
    d.specificControlPort = video_server_lite::DefaultControlPort(d.specificControlHttps);
  }
  utils::ExtractSettings(gui, "backendProtocol", d.backendProtocol);
  utils::ExtractSettings(gui, "showBackendSettings", d.showBackendSettings);

  d.streams = ReadDvrStreams(element["streams"], d.manufacturer, d.model, channelBases);
  d.disabledStreams = ReadDvrStreams(element["disabledStreams"], d.manufacturer, d.model, channelBases);
  dvr = std::move(d);
  return true;
}

void ReadDvrs(const Json::Value& dvrs, ApplicationSettings& settings) {
  DictionaryDvrChannelBaseLookup channelBases;
  ReadDvrs(dvrs, settings, channelBases);
}

void ReadDvrs(const Json::Value& dvrs, ApplicationSettings& settings, DvrChannelBaseLookup& channelBases) {
  auto list = settings.dvrs;
  auto generator = settings.dvrIdGenerator;
  for (Json::ArrayIndex i = 0; i < dvrs.size(); ++i) {
    ApplicationSettings::Dvr dvr;
    if (!ReadDvr(dvrs[i], dvr, channelBases)) continue;
    generator.AddId(dvr.id);
    list.push_back(std::move(dvr));
  }

  // Link the channel cameras; a later DVR wins.
  std::unordered_multimap<utils::EntityId, std::size_t> camerasById;
  camerasById.reserve(settings.ipCameras.size());
  for (std::size_t i = 0; i < settings.ipCameras.size(); ++i) {
    camerasById.emplace(settings.ipCameras[i].id, i);
  }
  std::vector<utils::EntityId> owner(settings.ipCameras.size());
  for (const auto& dvr : list) {
    for (const auto* channels : {&dvr.streams, &dvr.disabledStreams}) {
      for (const auto& channel : *channels) {
        const auto range = camerasById.equal_range(channel.first);
        for (auto it = range.first; it != range.second; ++it) owner[it->second] = dvr.id;
      }
    }
  }
  for (std::size_t i = 0; i < owner.size(); ++i) {
    if (owner[i].IsValid()) settings.ipCameras[i].dvrId = owner[i];
  }
  settings.dvrs = std::move(list);
  settings.dvrIdGenerator = std::move(generator);
}

// --- writing ---

bool MergeIpCamera(const ApplicationSettings::IpCamera& camera, Json::Value& element) {
  return video_server_lite::MergeCameraRecord(camera, element);
}

Json::Value WriteIpCamera(Json::Value previous, const ApplicationSettings::IpCamera& camera) {
  MergeIpCamera(camera, previous);
  return previous;
}

namespace {

// True when the element of "cameras" is a webcam's object.
bool IsWebcamObject(const Json::Value& element) {
  std::string mainUrl;
  try {
    video_server_lite::ReadCameraMainUrl(element, mainUrl);
  } catch (const Json::Exception&) {
    return false;  // not a text: the reader refuses the object; it is nobody's webcam
  }
  utils::Url url;
  return ParseWebcamUrl(mainUrl, url);
}

// Walks the elements of the document's array `key`: each one with a valid
// "id" goes to use(index, id, element); those of nobody are answered, in
// order, to be kept as they are.
template <class Use>
std::vector<std::size_t> SortStoredElements(const Json::Value& document, const char* key, Use use) {
  std::vector<std::size_t> kept;
  const Json::Value& stored = document[key];
  if (!stored.isArray()) return kept;
  for (Json::ArrayIndex i = 0; i < stored.size(); ++i) {
    const Json::Value& element = stored[i];
    const utils::EntityId id = element.isObject() ? utils::EntityId(element["id"]) : utils::EntityId();
    if (id.IsValid()) {
      use(i, id, element);
    } else {
      kept.push_back(i);
    }
  }
  return kept;
}

// Stored elements of one kind by identifier, each claimed once, in the
// order they are stored: one sorted list rather than a queue per camera.
class StoredByIdentifier {
 public:
  void Add(utils::EntityId id, std::size_t index) { entries_.push_back({id, index, false}); }

  // The next unclaimed stored element of the identifier, now claimed;
  // kNewJsonElement when there is none. The first call sorts the list.
  std::size_t ClaimNext(utils::EntityId id) {
    if (!sorted_) {
      std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.id < b.id; });
      sorted_ = true;
    }
    auto it = std::lower_bound(entries_.begin(), entries_.end(), id,
                               [](const Entry& entry, utils::EntityId wanted) { return entry.id < wanted; });
    for (; it != entries_.end() && it->id == id; ++it) {
      if (it->claimed) continue;
      it->claimed = true;
      return it->index;
    }
    return utils::kNewJsonElement;
  }

 private:
  struct Entry {
    utils::EntityId id;
    std::size_t index;
    bool claimed;
  };
  std::vector<Entry> entries_;
  bool sorted_ = false;
};

}  // namespace

bool WriteCameras(const ApplicationSettings& settings, Json::Value& document) {
  bool changed = false;
  const Object root(document, changed);
  // Where each camera, webcam and kept element of the new list comes from.
  StoredByIdentifier cameras;
  StoredByIdentifier webcams;
  const std::vector<std::size_t> kept =
      SortStoredElements(document, "cameras", [&](std::size_t i, utils::EntityId id, const Json::Value& element) {
        (IsWebcamObject(element) ? webcams : cameras).Add(id, i);
      });
  std::vector<std::size_t> sources;
  sources.reserve(settings.ipCameras.size() + settings.webCameras.size() + kept.size());
  for (const auto& camera : settings.ipCameras) sources.push_back(cameras.ClaimNext(camera.id));
  for (const auto& webcam : settings.webCameras) sources.push_back(webcams.ClaimNext(webcam.id));
  sources.insert(sources.end(), kept.begin(), kept.end());
  if (sources.empty()) {
    root.Set("cameras", Json::Value());
    return changed;
  }

  std::int32_t resolution = 0;
  for (const auto& entry : settings.archives) {
    if (entry.second.isDefault) {
      resolution = entry.second.webcamResolution;
      break;
    }
  }
  const std::size_t ipCameras = settings.ipCameras.size();
  const std::size_t written = ipCameras + settings.webCameras.size();
  const auto write = [&](std::size_t k, Json::Value& element, bool& elementChanged) {
    if (k < ipCameras) {
      elementChanged = MergeIpCamera(settings.ipCameras[k], element) || elementChanged;
    } else if (k < written) {
      const ApplicationSettings::WebCamera& webcam = settings.webCameras[k - ipCameras];
      // What the webcam record does not hold keeps the value of the object.
      ApplicationSettings::IpCamera held;
      held.schedule.clear();
      try {
        ReadIpCamera(element, held);
      } catch (const Json::Exception&) {
        // A value of the wrong type: the record stays at its defaults.
      }
      ApplicationSettings::IpCamera camera = MakeIpCameraFromWebcam(webcam, resolution, true, std::move(held));
      // Not carried over into the dialog's record, but the webcam's own.
      camera.showAdvancedSettings = webcam.showAdvancedSettings;
      elementChanged = MergeIpCamera(camera, element) || elementChanged;
    }
    // The elements kept stay as they are.
  };
  utils::RebuildJsonArray(root.Member("cameras"), sources, write, changed, kCamerasReadSerially);
  return changed;
}

namespace {

Json::Value WriteDvrChannels(const std::map<utils::EntityId, QString>& channels, std::int32_t base) {
  Json::Value list(Json::arrayValue);
  for (const auto& channel : channels) {
    Json::Value pair(Json::arrayValue);
    pair.append(channel.first.AsInt());
    pair.append(ChannelToJson(channel.second, base));
    list.append(std::move(pair));
  }
  return list;
}

}  // namespace

bool MergeDvr(const ApplicationSettings::Dvr& dvr, Json::Value& element, DvrChannelBaseLookup& channelBases) {
  bool changed = false;
  const Object object(element, changed);
  object.Set("id", dvr.id.AsInt());
  object.Set("useDvr", dvr.useDvr);
  object.Set("name", dvr.name);
  object.Set("archiveId", dvr.archiveId.AsInt());

  const Object gui = object.Child("gui");
  gui.Remove("useArchive");  // read, never written
  gui.Set("channels", dvr.channels);
  gui.SetIf("manufacturer", !dvr.manufacturer.isEmpty(), dvr.manufacturer);
  gui.SetIf("model", !dvr.model.isEmpty(), dvr.model);
  gui.SetIf("ip", !dvr.ip.isEmpty(), dvr.ip);
  gui.SetIf("user", !dvr.user.isEmpty(), dvr.user);
  gui.SetIf("password", !dvr.password.isEmpty(), dvr.password);
  gui.SetIf("rtspTransport", !dvr.rtspTransport.isEmpty(), dvr.rtspTransport);
  gui.SetIf("mdType", !dvr.mdType.isEmpty(), dvr.mdType);
  gui.SetIf("port", dvr.port != 0, Json::Int64(dvr.port));
  gui.SetIf("specificControlHttps", dvr.specificControlHttps, true);
  gui.SetIf("specificControlPort",
            dvr.specificControlPort != video_server_lite::DefaultControlPort(dvr.specificControlHttps),
            Json::Int64(dvr.specificControlPort));
  const bool backend = !dvr.backendProtocol.isEmpty();
  gui.SetIf("backendProtocol", backend, dvr.backendProtocol);
  gui.SetIf("showBackendSettings", backend, dvr.showBackendSettings);

  // Enabled and disabled channels are stored alike.
  const std::int32_t base =
      dvr.streams.empty() && dvr.disabledStreams.empty() ? 0 : channelBases.ChannelBase(dvr.manufacturer, dvr.model);
  object.Set("streams", dvr.streams.empty() ? Json::Value() : WriteDvrChannels(dvr.streams, base));
  if (dvr.disabledStreams.empty()) {
    object.Remove("disabledStreams");
  } else {
    object.Set("disabledStreams", WriteDvrChannels(dvr.disabledStreams, base));
  }

  // The desktop owns only "useCamera" of the channel settings: false turns
  // the channels of a switched-off DVR off when the server starts.
  if (!dvr.useDvr) {
    object.Child("channelsSettings").Set("useCamera", false);
  } else if (static_cast<const Json::Value&>(element)["channelsSettings"].isObject()) {
    const Object settings = object.Child("channelsSettings");
    settings.Remove("useCamera");
    if (settings.Value().empty()) object.Remove("channelsSettings");
  } else {
    object.Remove("channelsSettings");
  }
  return changed;
}

Json::Value WriteDvr(const ApplicationSettings::Dvr& dvr, const Json::Value& previous,
                     DvrChannelBaseLookup& channelBases) {
  Json::Value object = StartFrom(previous);
  MergeDvr(dvr, object, channelBases);
  return object;
}

bool WriteDvrs(const std::vector<ApplicationSettings::Dvr>& dvrs, Json::Value& document) {
  DictionaryDvrChannelBaseLookup channelBases;
  return WriteDvrs(dvrs, document, channelBases);
}

bool WriteDvrs(const std::vector<ApplicationSettings::Dvr>& dvrs, Json::Value& document,
               DvrChannelBaseLookup& channelBases) {
  bool changed = false;
  const Object root(document, changed);
  // The stored element of each identifier (the last one that has it) and
  // those of nobody, kept as they are after the DVRs.
  std::map<utils::EntityId, std::size_t> previous;
  const std::vector<std::size_t> kept = SortStoredElements(
      document, "dvrs", [&](std::size_t i, utils::EntityId id, const Json::Value&) { previous[id] = i; });
  std::vector<std::size_t> sources;
  sources.reserve(dvrs.size() + kept.size());
  for (const auto& dvr : dvrs) {
    const auto found = previous.find(dvr.id);
    sources.push_back(found != previous.end() ? found->second : utils::kNewJsonElement);
  }
  sources.insert(sources.end(), kept.begin(), kept.end());
  if (sources.empty()) {
    root.Remove("dvrs");
    return changed;
  }
  const auto write = [&](std::size_t k, Json::Value& element, bool& elementChanged) {
    if (k < dvrs.size()) elementChanged = MergeDvr(dvrs[k], element, channelBases) || elementChanged;
  };
  utils::RebuildJsonArray(root.Member("dvrs"), sources, write, changed);
  return changed;
}

}  // namespace trovix
