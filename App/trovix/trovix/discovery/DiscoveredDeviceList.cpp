/*
 * Turns discovery results into a map from address to entry, where an entry pairs the device with
 * the settings record it would be added with. Update first lays a matching configured DVR or
 * camera over the device and then derives the record from the outcome, so configured names reach
 * the record too. The configured lists are borrowed through pointers and read during Update, so a
 * change to them shows after the next call. StoreEntry puts an edited record into an existing
 * entry, which lasts until Update rebuilds the map.
 */
#include "discovery/DiscoveredDeviceList.h"

#include <algorithm>

#include "introspection/factory.h"

namespace trovix {

namespace {

constexpr const char* kOnvifDiscovery = "OnvifDiscovery";
// The listed name of the ONVIF description source's one manufacturer.
constexpr const char* kOnvifManufacturer = "<ONVIF>";
constexpr const char* kOnvifDescription = "ONVIF device";
constexpr const char* kOnvifBackend = "ONVIF";

// A DVR's texts are Qt's; a camera's are UTF-8 already.
std::string Utf8(const QString& text) { return text.toUtf8().toStdString(); }
// Returns its argument itself, so the result must not outlive the string passed in.
const std::string& Utf8(const std::string& text) { return text; }

QString FromUtf8(const std::string& text) { return QString::fromStdString(text); }

// Byte for byte, no trimming, no case folding. A device without address
// matches nothing.
bool DeviceHostEquals(const std::string& address, const ApplicationSettings::Dvr& dvr) {
  return !address.empty() && Utf8(dvr.ip) == address;
}

// The URL's host, fully decoded, byte for byte; host names are not resolved.
bool UrlHostEquals(const std::string& address, const std::string& url) {
  return !address.empty() && Utf8(StreamHost(url)) == address;
}

// A found device that is configured already takes the configured kind and
// identity. DVRs go first: a device matching a DVR and a camera is the DVR.
discovery::BasicDevice MarkKnownDevice(const discovery::BasicDevice& found,
                                       const std::vector<ApplicationSettings::IpCamera>& ipCameras,
                                       const std::vector<ApplicationSettings::Dvr>& dvrs) {
  discovery::BasicDevice device = found;
  // Generic because DVR and camera records hold different string types; the Utf8 overloads even
  // them out. Address, ports, channels and discovery methods stay as found.
  const auto adopt = [&device](int deviceType, const auto& record) {
    device.deviceType = deviceType;
    device.user = Utf8(record.user);
    device.password = Utf8(record.password);
    device.friendlyName = Utf8(record.name);
    device.manufacturer = Utf8(record.manufacturer);
    device.modelName = Utf8(record.model);
    device.alreadyAdded = true;
  };
  for (const ApplicationSettings::Dvr& dvr : dvrs) {
    if (!DeviceHostEquals(device.address, dvr)) continue;
    adopt(discovery::BasicDevice::kDvr, dvr);
    return device;
  }
  for (const ApplicationSettings::IpCamera& camera : ipCameras) {
    // Only the high stream's URL is compared; a camera whose other streams alone point to this
    // address is not recognised.
    if (!UrlHostEquals(device.address, camera.streamHigh.url)) continue;
    adopt(discovery::BasicDevice::kCamera, camera);
    return device;
  }
  return device;
}

// The control port and protocol an ONVIF-discovered device is reached by.
void UseOnvifControl(const discovery::BasicDevice& device, Settings& record) {
  record.common.specificControlPort = device.httpPort;
  record.common.specificControlHttps = device.https;
}

// True when the dictionary's description of the device has none of the
// device-specific services: ONVIF then serves them.
bool DictionaryLeavesItToOnvif(const introspection::Factory& factory, const discovery::BasicDevice& device) {
  // A camera is left to ONVIF when ptz, md and custom_device_info are all empty; for a DVR,
  // archive takes the place of ptz. One filled field is enough to stay with the dictionary, and so
  // is a missing updater.
  if (device.deviceType == discovery::BasicDevice::kCamera) {
    const auto updater = factory.CameraUpdater(device.manufacturer, device.modelName);
    if (!updater) return false;
    updater->FastUpdate(utils::StringPairList());
    const introspection::CameraDescription description = updater->GetDeviceInfo().Value();
    return description.ptz.empty() && description.md.empty() && description.custom_device_info.empty();
  }
  // The caller gets here only with a manufacturer from the list for the device's kind. That list
  // is empty for an unidentified device, so what is not a camera here is a DVR.
  const auto updater = factory.DvrUpdater(device.manufacturer, device.modelName);
  if (!updater) return false;
  updater->FastUpdate(utils::StringPairList());
  const introspection::DvrDescription description = updater->GetDeviceInfo().Value();
  return description.archive.empty() && description.md.empty() && description.custom_device_info.empty();
}

// The record a found device would be added with. The ONVIF rules also give
// the device the model description "ONVIF device".
Settings MakeSettingsFromDevice(discovery::BasicDevice& device, const introspection::Factory& factory) {
  // Expects a device that MarkKnownDevice has already treated. The device is taken by reference
  // because the ONVIF branches below write its model description.
  Settings record;
  record.common.deviceType = Settings::kDeviceUnidentified;
  // Stays empty for a device that is neither camera nor DVR, so if ONVIF found it, it takes the
  // unknown-manufacturer branch below.
  std::vector<std::string> manufacturers;
  if (IsCameraDevice(device)) {
    record.common.deviceType = Settings::kDeviceIpCamera;
    manufacturers = factory.CameraManufacturers();
  } else if (IsDvrDevice(device)) {
    record.common.deviceType = Settings::kDeviceDvr;
    manufacturers = factory.DvrManufacturers();
  }
  record.common.name = FromUtf8(device.friendlyName);
  record.common.manufacturer = FromUtf8(device.manufacturer);
  record.common.model = FromUtf8(device.modelName);
  record.common.ip = FromUtf8(device.address);
  record.common.user = FromUtf8(device.user);
  record.common.password = FromUtf8(device.password);
  record.common.channels = device.channels;
  record.connection.rtspTransport = FromUtf8(device.rtspTransport);
  // Holds the host only; the port travels separately in the connection settings.
  record.streamUrls.urlHigh = QStringLiteral("rtsp://") + FromUtf8(device.address);
  record.connection.port = device.mediaPort;
  // Port 0 means none was reported: 8554 gives a custom port of 8554, while 0 leaves the custom
  // port off.
  record.connection.useCustomPort = device.mediaPort != 0;

  // Without ONVIF among the methods, the record keeps the reported manufacturer and model and gets
  // no control port.
  if (std::find(device.methods.begin(), device.methods.end(), kOnvifDiscovery) == device.methods.end()) {
    return record;
  }
  // The match is exact, including case. An unlisted manufacturer is replaced in the record and the
  // model emptied, while the device keeps the names it reported.
  if (std::find(manufacturers.begin(), manufacturers.end(), device.manufacturer) == manufacturers.end()) {
    UseOnvifControl(device, record);
    record.common.manufacturer = QString::fromLatin1(kOnvifManufacturer);
    record.common.model.clear();
    device.modelDescription = kOnvifDescription;
  } else if (DictionaryLeavesItToOnvif(factory, device)) {
    // The manufacturer is listed here, so it and the model stay in the record and only the backend
    // protocol turns to ONVIF.
    UseOnvifControl(device, record);
    record.connection.backendProtocol = QString::fromLatin1(kOnvifBackend);
    device.modelDescription = kOnvifDescription;
  }
  return record;
}

// Webcams, DVRs, IP cameras, then everything else.
int KindRank(int kind) {
  // Takes the kinds of Settings, not the device types of BasicDevice.
  switch (kind) {
    case Settings::kDeviceWebcam: return 0;
    case Settings::kDeviceDvr: return 1;
    case Settings::kDeviceIpCamera: return 2;
    default: return 3;
  }
}

}  // namespace

bool IsCameraDevice(const discovery::BasicDevice& device) {
  return device.deviceType == discovery::BasicDevice::kCamera;
}

bool IsDvrDevice(const discovery::BasicDevice& device) { return device.deviceType == discovery::BasicDevice::kDvr; }

class DiscoveredDeviceList::Private {
 public:
  // Stores the pointers without copying the lists, so both must outlive this object; either may be
  // null.
  Private(const std::vector<ApplicationSettings::IpCamera>* ipCameras,
          const std::vector<ApplicationSettings::Dvr>* dvrs)
      : ipCameras_(ipCameras), dvrs_(dvrs) {}

  const std::vector<ApplicationSettings::IpCamera>* ipCameras_;
  const std::vector<ApplicationSettings::Dvr>* dvrs_;
  // Keyed by the address as discovered, which is what StoreEntry looks up.
  EntryMap entries_;
  // The camera model dictionary only: marking and conversion never touch the
  // network.
  introspection::Factory factory_{{introspection::Factory::kJsonList, utils::StringPairList()}};
};

std::unique_ptr<DiscoveredDeviceList> DiscoveredDeviceList::Create(
    const std::vector<ApplicationSettings::IpCamera>* ipCameras, const std::vector<ApplicationSettings::Dvr>* dvrs,
    const std::vector<discovery::BasicDevice>& devices) {
  std::unique_ptr<DiscoveredDeviceList> list(new DiscoveredDeviceList(std::make_unique<Private>(ipCameras, dvrs)));
  list->Update(devices);
  return list;
}

DiscoveredDeviceList::DiscoveredDeviceList(std::unique_ptr<Private> d) : d_(std::move(d)) {}

DiscoveredDeviceList::~DiscoveredDeviceList() = default;

// Builds a fresh map and swaps it in at the end, so entries changed by StoreEntry are replaced,
// and references into the earlier entries are invalid after the call.
void DiscoveredDeviceList::Update(const std::vector<discovery::BasicDevice>& devices) {
  // Static empty lists stand in for null pointers, so the references below bind without copying
  // and stay valid.
  static const std::vector<ApplicationSettings::IpCamera> kNoCameras;
  static const std::vector<ApplicationSettings::Dvr> kNoDvrs;
  const auto& ipCameras = d_->ipCameras_ != nullptr ? *d_->ipCameras_ : kNoCameras;
  const auto& dvrs = d_->dvrs_ != nullptr ? *d_->dvrs_ : kNoDvrs;
  EntryMap entries;
  for (const discovery::BasicDevice& found : devices) {
    // The first device at an address wins, and a later one is dropped even if its ports or methods
    // differ. Devices without an address share the empty key: three of them give one entry.
    if (entries.count(found.address) != 0) continue;
    DiscoveredDeviceEntry entry;
    entry.device = MarkKnownDevice(found, ipCameras, dvrs);
    // Must follow the marking: it reads the adopted kind, names and login from entry.device, and
    // may set the model description there.
    entry.settings = MakeSettingsFromDevice(entry.device, d_->factory_);
    entries.emplace(found.address, std::move(entry));
  }
  d_->entries_.swap(entries);
}

const DiscoveredDeviceList::EntryMap& DiscoveredDeviceList::Entries() const { return d_->entries_; }

// Finds the entry by the record's own address. If that was edited to one not in the map, the
// result is false and nothing changes.
bool DiscoveredDeviceList::StoreEntry(const Settings& record, int deviceType) {
  const std::string address = Utf8(record.common.ip);
  const auto it = d_->entries_.find(address);
  if (it == d_->entries_.end()) return false;
  it->second.settings = record;
  discovery::BasicDevice& device = it->second.device;
  device.deviceType = deviceType;
  device.address = address;
  // Ports, discovery methods, model description and the already-added mark keep their values from
  // the last Update.
  TakeRecordIdentity(record, device);
  return true;
}

// Leaves device type and address alone; StoreEntry sets those itself.
void TakeRecordIdentity(const Settings& record, discovery::BasicDevice& device) {
  device.user = Utf8(record.common.user);
  device.password = Utf8(record.common.password);
  device.manufacturer = Utf8(record.common.manufacturer);
  device.modelName = Utf8(record.common.model);
  device.friendlyName = Utf8(record.common.name);
  device.rtspTransport = Utf8(record.connection.rtspTransport);
  device.ptz = record.ptz.usePtz;
  device.channels = record.common.channels;
}

// Ranks by the record's kind, not the device's type. Within a kind, addresses compare as text, so
// "host10" comes before "host9"; equal kind and address make neither less, as sorting requires.
bool DiscoveredDeviceLess(const DiscoveredDeviceEntry& a, const DiscoveredDeviceEntry& b) {
  const int rankA = KindRank(a.settings.common.deviceType);
  const int rankB = KindRank(b.settings.common.deviceType);
  if (rankA != rankB) return rankA < rankB;
  return a.device.address < b.device.address;
}

}  // namespace trovix
