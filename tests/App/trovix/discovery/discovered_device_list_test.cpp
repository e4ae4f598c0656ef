// The discovered-device list: the conversion of found devices into records,
// the ONVIF rules against the model dictionary, the marking of configured
// devices, the display order and the records stored back.
#include <gtest/gtest.h>

#include <algorithm>

#include "discovery/DiscoveredDeviceList.h"

namespace {

using discovery::BasicDevice;

// The test dictionary (tests/data/introspection/dictionary.json) is the
// default one next to the test program: "Acme" has cameras "Cam100" (nothing
// device-specific) and "Cam200" (PTZ, events, device information) and DVRs
// "Dvr0" (nothing device-specific) and "Dvr4" (archive, events).
BasicDevice Found(const std::string& address, int deviceType, bool onvif = true) {
  // Manufacturer, model, credentials, ports and the rest keep their defaults, so a test sets only
  // the fields it is about. The "OnvifDiscovery" entry in the methods is what makes the list apply
  // its ONVIF rules to a device.
  BasicDevice device;
  if (onvif) device.methods.push_back("OnvifDiscovery");
  device.address = address;
  device.deviceType = deviceType;
  device.friendlyName = "Device " + address;
  device.presentationUrl = "http://" + address + "/";
  return device;
}

// Returns a reference into the list, not a copy. Update() replaces the entries, so fetch the entry
// again after each Update() instead of keeping the reference. An address without an entry makes
// at() throw, which fails the test.
const trovix::DiscoveredDeviceEntry& EntryOf(const trovix::DiscoveredDeviceList& list, const std::string& address) {
  return list.Entries().at(address);
}

// Collects the addresses in the iteration order of the entries; callers compare whole vectors, so
// order and count are checked along with the names.
std::vector<std::string> Keys(const trovix::DiscoveredDeviceList& list) {
  std::vector<std::string> keys;
  for (const auto& entry : list.Entries()) keys.push_back(entry.first);
  return keys;
}

class DiscoveredDeviceListTest : public ::testing::Test {
 protected:
  // Create() already takes in the first set of devices, so the entries can be read without calling
  // Update() first.
  std::unique_ptr<trovix::DiscoveredDeviceList> Make(const std::vector<BasicDevice>& devices) {
    return trovix::DiscoveredDeviceList::Create(&cameras_, &dvrs_, devices);
  }

  // The list gets pointers to these two vectors and reads them again at each update. They must
  // outlive it, which holds here because each test keeps its list in a local variable. A test
  // fills them before Make() so that the first conversion sees them.
  std::vector<trovix::ApplicationSettings::IpCamera> cameras_;
  std::vector<trovix::ApplicationSettings::Dvr> dvrs_;
};

TEST_F(DiscoveredDeviceListTest, ConvertsAFoundDeviceIntoARecord) {
  // Passing false leaves out the ONVIF marker, so this test sees the plain conversion, field by
  // field, with no rule changing the manufacturer, model or description.
  BasicDevice device = Found("192.168.1.10", BasicDevice::kCamera, false);
  device.friendlyName = "Hof-Kamera \xc3\xa4";  // UTF-8
  device.manufacturer = "Foo";
  device.modelName = "F1";
  device.user = "admin";
  // The characters @, : and % would need escaping inside a URL. The record must carry the password
  // unchanged in its own field, and the stream URL checked below holds no credentials.
  device.password = "p@ss:w%rd";
  device.channels = 4;
  device.rtspTransport = "tcp";
  device.mediaPort = 8554;
  const auto list = Make({device});
  const trovix::Settings& record = EntryOf(*list, "192.168.1.10").settings;
  EXPECT_EQ(record.common.deviceType, trovix::Settings::kDeviceIpCamera);
  EXPECT_EQ(record.common.name, QString::fromUtf8("Hof-Kamera \xc3\xa4"));
  EXPECT_EQ(record.common.manufacturer, QStringLiteral("Foo"));
  EXPECT_EQ(record.common.model, QStringLiteral("F1"));
  EXPECT_EQ(record.common.ip, QStringLiteral("192.168.1.10"));
  EXPECT_EQ(record.common.user, QStringLiteral("admin"));
  EXPECT_EQ(record.common.password, QStringLiteral("p@ss:w%rd"));
  EXPECT_EQ(record.common.channels, 4);
  EXPECT_EQ(record.connection.rtspTransport, QStringLiteral("tcp"));
  // The URL is built from the address alone: the media port 8554 does not appear in it but goes to
  // the connection's port field, with the custom port flag set.
  EXPECT_EQ(record.streamUrls.urlHigh, QStringLiteral("rtsp://192.168.1.10"));
  EXPECT_EQ(record.connection.port, 8554);
  EXPECT_TRUE(record.connection.useCustomPort);
  // Not found by ONVIF: the defaults stay.
  EXPECT_EQ(record.common.specificControlPort, 80);
  EXPECT_FALSE(record.common.specificControlHttps);
  EXPECT_TRUE(record.connection.backendProtocol.isEmpty());
  EXPECT_EQ(EntryOf(*list, "192.168.1.10").device, device);

  // Port 0 means that no media port was reported: the record gets port 0 and the custom port flag
  // is off, while 8554 above switched it on.
  device.mediaPort = 0;
  list->Update({device});
  EXPECT_EQ(EntryOf(*list, "192.168.1.10").settings.connection.port, 0);
  EXPECT_FALSE(EntryOf(*list, "192.168.1.10").settings.connection.useCustomPort);
}

// A device found by ONVIF can end in three ways. Without a dictionary match it becomes a generic
// "<ONVIF>" device; with a match but no services of its own it keeps its identity and is
// controlled by ONVIF; with services of its own it keeps its identity and the default control
// settings.
TEST_F(DiscoveredDeviceListTest, OnvifRules) {
  const struct Case {
    const char* what;
    // The device numbers its kinds differently from the record: 0 becomes 0, but a DVR is 1 here
    // and 2 in the record. Both -1 and the undefined 2 become -1, and then even a manufacturer and
    // model from the dictionary are not used.
    int deviceType;
    const char* manufacturer;
    const char* model;
    bool onvif;
    // expected
    int kind;
    const char* recordManufacturer;
    const char* recordModel;
    bool onvifControl;  // control port and HTTPS from the device
    // "ONVIF" is expected only for dictionary devices without services of their own; the generic
    // "<ONVIF>" devices leave it empty.
    const char* backend;
    // Checked on the device, not on the record. "Box" is what the loop reports, so it shows that
    // the rules left the description alone.
    const char* description;
  } cases[] = {
      {"camera not in the dictionary", 0, "Foo", "F1", true, 0, "<ONVIF>", "", true, "", "ONVIF device"},
      {"device type not identified", -1, "Acme", "Cam100", true, -1, "<ONVIF>", "", true, "", "ONVIF device"},
      {"device type 2 is no kind", 2, "Acme", "Cam100", true, -1, "<ONVIF>", "", true, "", "ONVIF device"},
      {"dictionary camera without own services", 0, "Acme", "Cam100", true, 0, "Acme", "Cam100", true, "ONVIF",
       "ONVIF device"},
      {"dictionary camera with own services", 0, "Acme", "Cam200", true, 0, "Acme", "Cam200", false, "", "Box"},
      {"manufacturer match is case-sensitive", 0, "acme", "Cam100", true, 0, "<ONVIF>", "", true, "", "ONVIF device"},
      {"dictionary DVR without own services", 1, "Acme", "Dvr0", true, 2, "Acme", "Dvr0", true, "ONVIF",
       "ONVIF device"},
      {"dictionary DVR with own services", 1, "Acme", "Dvr4", true, 2, "Acme", "Dvr4", false, "", "Box"},
      {"DVR of a camera-only name", 1, "Foo", "F1", true, 2, "<ONVIF>", "", true, "", "ONVIF device"},
      {"not found by ONVIF", 0, "Foo", "F1", false, 0, "Foo", "F1", false, "", "Box"},
  };
  for (const Case& c : cases) {
    BasicDevice device = Found("10.0.0.5", c.deviceType, c.onvif);
    device.manufacturer = c.manufacturer;
    device.modelName = c.model;
    device.modelDescription = "Box";
    // Port 8443 and HTTPS both differ from the record's defaults, 80 and no HTTPS, so the checks
    // can tell a copied value from an untouched one.
    device.httpPort = 8443;
    device.https = true;
    const auto list = Make({device});
    const trovix::DiscoveredDeviceEntry& entry = EntryOf(*list, "10.0.0.5");
    EXPECT_EQ(entry.settings.common.deviceType, c.kind) << c.what;
    EXPECT_EQ(entry.settings.common.manufacturer, QLatin1String(c.recordManufacturer)) << c.what;
    EXPECT_EQ(entry.settings.common.model, QLatin1String(c.recordModel)) << c.what;
    EXPECT_EQ(entry.settings.common.specificControlPort, c.onvifControl ? 8443 : 80) << c.what;
    EXPECT_EQ(entry.settings.common.specificControlHttps, c.onvifControl) << c.what;
    EXPECT_EQ(entry.settings.connection.backendProtocol, QLatin1String(c.backend)) << c.what;
    EXPECT_EQ(entry.device.modelDescription, c.description) << c.what;
    // The device keeps what it reported.
    EXPECT_EQ(entry.device.manufacturer, c.manufacturer) << c.what;
  }
}

TEST_F(DiscoveredDeviceListTest, EachUpdateReplacesAllEntries) {
  // Same address, but another kind and name, so the checks below can tell which of the two devices
  // the entry was made from.
  BasicDevice first = Found("10.0.0.1", BasicDevice::kCamera);
  BasicDevice twin = Found("10.0.0.1", BasicDevice::kDvr);
  twin.friendlyName = "Twin";
  const auto list = Make({first, twin, Found("10.0.0.2", BasicDevice::kDvr)});
  EXPECT_EQ(Keys(*list), std::vector<std::string>({"10.0.0.1", "10.0.0.2"}));
  // The first device of an address wins.
  EXPECT_EQ(EntryOf(*list, "10.0.0.1").settings.common.name, QStringLiteral("Device 10.0.0.1"));
  EXPECT_EQ(EntryOf(*list, "10.0.0.1").settings.common.deviceType, trovix::Settings::kDeviceIpCamera);

  // A device missing from a result goes; a changed report shows its new data.
  first.friendlyName = "Renamed";
  list->Update({first});
  EXPECT_EQ(Keys(*list), std::vector<std::string>({"10.0.0.1"}));
  EXPECT_EQ(EntryOf(*list, "10.0.0.1").settings.common.name, QStringLiteral("Renamed"));

  // An empty result is valid input and clears the list; creating a list from no devices works too.
  list->Update({});
  EXPECT_TRUE(list->Entries().empty());
  EXPECT_TRUE(Make({})->Entries().empty());
}

TEST_F(DiscoveredDeviceListTest, MarksConfiguredDevices) {
  trovix::ApplicationSettings::Dvr hall;
  hall.ip = QStringLiteral("192.168.1.20");
  hall.name = QStringLiteral("Hall");
  hall.manufacturer = QStringLiteral("Acme");
  hall.model = QStringLiteral("Dvr4");
  hall.user = QStringLiteral("dvr-user");
  hall.password = QStringLiteral("dvr-pass");
  // The trailing space is deliberate: this DVR must not match the device at 192.168.1.30. It also
  // stands first in the vector, so the search has to go on past it to reach "Hall".
  trovix::ApplicationSettings::Dvr spaced;
  spaced.ip = QStringLiteral("192.168.1.30 ");
  dvrs_ = {spaced, hall};
  trovix::ApplicationSettings::IpCamera gate;
  gate.name = "Gate";
  gate.manufacturer = "Acme";
  gate.model = "Cam200";
  gate.user = "cam-user";
  gate.password = "cam-pass";
  gate.streamHigh.url = "rtsp://192.168.1.10:554/stream1";
  trovix::ApplicationSettings::IpCamera channel = gate;  // a channel of the DVR: also its host
  channel.name = "Hall 1";
  channel.streamHigh.url = "rtsp://192.168.1.20/ch1";
  trovix::ApplicationSettings::IpCamera named = gate;
  named.name = "Named";
  named.streamHigh.url = "rtsp://camera.local/live";
  trovix::ApplicationSettings::IpCamera hostless;
  hostless.name = "No URL";
  // "Gate" has to stay last, because the end of this test removes it with pop_back().
  cameras_ = {hostless, named, channel, gate};

  BasicDevice unnamed = Found("", BasicDevice::kUnidentified);
  const auto list =
      Make({Found("192.168.1.10", BasicDevice::kUnidentified), Found("192.168.1.20", BasicDevice::kCamera),
            Found("192.168.1.30", BasicDevice::kCamera), Found("192.168.1.40", BasicDevice::kCamera), unnamed});

  // A DVR's address that is also a camera's host: the DVR, with its identity.
  const trovix::DiscoveredDeviceEntry& dvr = EntryOf(*list, "192.168.1.20");
  EXPECT_TRUE(dvr.device.alreadyAdded);
  EXPECT_EQ(dvr.device.deviceType, BasicDevice::kDvr);
  EXPECT_EQ(dvr.device.friendlyName, "Hall");
  EXPECT_EQ(dvr.device.user, "dvr-user");
  EXPECT_EQ(dvr.device.password, "dvr-pass");
  EXPECT_EQ(dvr.device.manufacturer, "Acme");
  EXPECT_EQ(dvr.device.modelName, "Dvr4");
  EXPECT_EQ(dvr.settings.common.deviceType, trovix::Settings::kDeviceDvr);
  EXPECT_EQ(dvr.settings.common.name, QStringLiteral("Hall"));

  // The camera's URL host matches; the configured kind replaces the reported one.
  const trovix::DiscoveredDeviceEntry& camera = EntryOf(*list, "192.168.1.10");
  EXPECT_TRUE(camera.device.alreadyAdded);
  EXPECT_EQ(camera.device.deviceType, BasicDevice::kCamera);
  EXPECT_EQ(camera.device.address, "192.168.1.10");
  EXPECT_EQ(camera.device.friendlyName, "Gate");
  EXPECT_EQ(camera.device.user, "cam-user");
  EXPECT_EQ(camera.settings.common.deviceType, trovix::Settings::kDeviceIpCamera);
  EXPECT_EQ(camera.settings.common.user, QStringLiteral("cam-user"));

  // No trimming, no name resolution; a device without address matches no
  // camera without host.
  for (const char* address : {"192.168.1.30", "192.168.1.40", ""}) {
    EXPECT_FALSE(EntryOf(*list, address).device.alreadyAdded) << address;
  }
  // Without a match the reported kind stays as it was.
  EXPECT_EQ(EntryOf(*list, "").device.deviceType, BasicDevice::kUnidentified);

  // The list reads the configured vectors, not copies.
  cameras_.pop_back();
  list->Update({Found("192.168.1.10", BasicDevice::kUnidentified)});
  EXPECT_FALSE(EntryOf(*list, "192.168.1.10").device.alreadyAdded);
}

TEST_F(DiscoveredDeviceListTest, WizardListsNothingAsAdded) {
  trovix::ApplicationSettings::Dvr dvr;
  dvr.ip = QStringLiteral("10.0.0.1");
  dvrs_ = {dvr};
  // The list is given these empty vectors instead of the fixture's. The DVR in dvrs_ has the
  // address of the found device, so a mark would mean that the list looked somewhere other than in
  // the vectors passed to it.
  const std::vector<trovix::ApplicationSettings::IpCamera> noCameras;
  const std::vector<trovix::ApplicationSettings::Dvr> noDvrs;
  const auto list =
      trovix::DiscoveredDeviceList::Create(&noCameras, &noDvrs, {Found("10.0.0.1", BasicDevice::kCamera)});
  EXPECT_FALSE(EntryOf(*list, "10.0.0.1").device.alreadyAdded);
}

TEST_F(DiscoveredDeviceListTest, StoreEntryKeepsAnIdentificationUntilTheNextUpdate) {
  const std::vector<BasicDevice> found = {Found("10.0.0.7", BasicDevice::kUnidentified)};
  const auto list = Make(found);
  // A copy, so the edits below reach the list only through StoreEntry().
  trovix::Settings record = EntryOf(*list, "10.0.0.7").settings;
  record.common.deviceType = trovix::Settings::kDeviceDvr;
  record.common.name = QStringLiteral("Recorder");
  record.common.manufacturer = QStringLiteral("Acme");
  record.common.model = QStringLiteral("Dvr4");
  record.common.user = QStringLiteral("u");
  record.common.password = QStringLiteral("p");
  record.common.channels = 8;
  record.connection.rtspTransport = QStringLiteral("udp");
  record.ptz.usePtz = true;
  ASSERT_TRUE(list->StoreEntry(record, BasicDevice::kDvr));
  const trovix::DiscoveredDeviceEntry& stored = EntryOf(*list, "10.0.0.7");
  EXPECT_EQ(stored.settings.common.name, QStringLiteral("Recorder"));
  EXPECT_EQ(stored.settings.common.deviceType, trovix::Settings::kDeviceDvr);
  EXPECT_EQ(stored.device.deviceType, BasicDevice::kDvr);
  EXPECT_EQ(stored.device.friendlyName, "Recorder");
  EXPECT_EQ(stored.device.manufacturer, "Acme");
  EXPECT_EQ(stored.device.modelName, "Dvr4");
  EXPECT_EQ(stored.device.user, "u");
  EXPECT_EQ(stored.device.password, "p");
  EXPECT_EQ(stored.device.channels, 8);
  EXPECT_EQ(stored.device.rtspTransport, "udp");
  EXPECT_TRUE(stored.device.ptz);
  // What the list does not take from the record stays.
  EXPECT_EQ(stored.device.presentationUrl, "http://10.0.0.7/");
  // This text came from the ONVIF rules when the list was created, since the device was not
  // identified then. Storing an identification does not run those rules again.
  EXPECT_EQ(stored.device.modelDescription, "ONVIF device");
  EXPECT_FALSE(stored.device.alreadyAdded);

  // An address the list does not hold (the user changed it) stores nothing.
  record.common.ip = QStringLiteral("10.0.0.8");
  EXPECT_FALSE(list->StoreEntry(record, BasicDevice::kCamera));
  EXPECT_EQ(Keys(*list), std::vector<std::string>({"10.0.0.7"}));

  // The same report is converted afresh, so the stored identification is lost and the device is
  // unidentified again. Whoever needs it longer has to store it again after each update.
  list->Update(found);
  EXPECT_EQ(EntryOf(*list, "10.0.0.7").settings.common.deviceType, trovix::Settings::kDeviceUnidentified);
  EXPECT_EQ(EntryOf(*list, "10.0.0.7").device.deviceType, BasicDevice::kUnidentified);
}

TEST(DiscoveredDeviceOrder, WebcamsDvrsCamerasThenTheRestEachByAddress) {
  // Fills only the two fields that the order is expected to depend on: the kind from the record
  // and the address from the device.
  const auto entry = [](int kind, const std::string& address) {
    trovix::DiscoveredDeviceEntry e;
    e.settings.common.deviceType = kind;
    e.device.address = address;
    return e;
  };
  std::vector<trovix::DiscoveredDeviceEntry> entries = {
      entry(-1, "10.0.0.1"), entry(0, "10.0.0.2"),  entry(2, "10.0.0.3"),  entry(0, "10.0.0.10"),
      entry(1, "10.0.0.9"),  entry(-1, "10.0.0.0"), entry(2, "10.0.0.30"), entry(0, "10.0.0.1"),
  };
  std::sort(entries.begin(), entries.end(), trovix::DiscoveredDeviceLess);
  std::vector<std::pair<int, std::string>> order;
  for (const auto& e : entries) order.emplace_back(e.settings.common.deviceType, e.device.address);
  const std::vector<std::pair<int, std::string>> expected = {
      {1, "10.0.0.9"},  {2, "10.0.0.3"}, {2, "10.0.0.30"}, {0, "10.0.0.1"},
      {0, "10.0.0.10"}, {0, "10.0.0.2"}, {-1, "10.0.0.0"}, {-1, "10.0.0.1"},
  };
  EXPECT_EQ(order, expected);
  // std::sort needs a strict order, in which no element is less than itself; a comparison that
  // returned true for equal entries would make the sort's behaviour undefined.
  EXPECT_FALSE(trovix::DiscoveredDeviceLess(entries[0], entries[0]));
}

TEST(DiscoveredDeviceKind, CameraAndDvrTests) {
  // These are the device's own numbers, where a DVR is 1, not the record's, where it is 2. For -1
  // and 2 both tests must say no, so a device that is not a camera is not automatically a DVR.
  for (int type : {-1, 0, 1, 2}) {
    BasicDevice device;
    device.deviceType = type;
    EXPECT_EQ(trovix::IsCameraDevice(device), type == 0) << type;
    EXPECT_EQ(trovix::IsDvrDevice(device), type == 1) << type;
  }
}

}  // namespace
