// The devices a network search found, each paired with a device record ready
// to be added as an IP camera or a DVR/NVR, and marked as already added when
// it matches a configured device. Rebuilt whole from every search result.
// GUI thread only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/ApplicationSettings.h"
#include "config/Settings.h"
#include "discovery/DiscoveredDevice.h"

namespace trovix {

struct DiscoveredDeviceEntry {
  Settings settings;
  discovery::BasicDevice device;
};

class DiscoveredDeviceList {
 public:
  // One entry per distinct address as found (UTF-8), in byte order.
  using EntryMap = std::map<std::string, DiscoveredDeviceEntry>;

  // The configured vectors are only read, and must outlive the list; devices
  // the user adds to them show as added at the next Update.
  static std::unique_ptr<DiscoveredDeviceList> Create(const std::vector<ApplicationSettings::IpCamera>* ipCameras,
                                                      const std::vector<ApplicationSettings::Dvr>* dvrs,
                                                      const std::vector<discovery::BasicDevice>& devices);
  ~DiscoveredDeviceList();
  DiscoveredDeviceList(const DiscoveredDeviceList&) = delete;
  DiscoveredDeviceList& operator=(const DiscoveredDeviceList&) = delete;

  // Replaces every entry, and what StoreEntry wrote into them, by the
  // conversion of the devices; the first device of an address wins. The old
  // entries stay when it fails.
  void Update(const std::vector<discovery::BasicDevice>& devices);
  const EntryMap& Entries() const;
  // Writes an edited record back into the entry of its address (record.common.ip)
  // and gives the entry's device the record's identity and the device type
  // (0 camera, 1 DVR). False, and nothing changed, when no entry has that
  // address.
  bool StoreEntry(const Settings& record, int deviceType);

 private:
  class Private;
  explicit DiscoveredDeviceList(std::unique_ptr<Private> d);
  std::unique_ptr<Private> d_;
};

// Gives a found device the identity, log-in and stream details of a record
// the user edited (name, maker, model, user, password, RTSP transport, PTZ,
// channels); its address and kind stay.
void TakeRecordIdentity(const Settings& record, discovery::BasicDevice& device);

// The display order: webcams, DVRs, IP cameras, devices not identified, each
// kind by address in byte order.
bool DiscoveredDeviceLess(const DiscoveredDeviceEntry& a, const DiscoveredDeviceEntry& b);

}  // namespace trovix
