// The camera list's devices without widgets: loading the working settings,
// the webcams plugged in or not, the pairing of webcams with audio inputs,
// the merge of a search result with what is listed, the rows and the commit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wizard/WizardDeviceList.h"

namespace {

using trovix::WizardDeviceList;
using IpCamera = trovix::ApplicationSettings::IpCamera;
using Dvr = trovix::ApplicationSettings::Dvr;

utils::EntityId Id(int n) { return utils::EntityId::FromInt(n); }

// Leaves useCamera at its default. The "+" rows of Gate and Odd rest on that default being in use.
IpCamera Camera(const char* name, int id, const char* url) {
  IpCamera camera;
  camera.name = name;
  camera.id = Id(id);
  camera.streamHigh.url = url;
  return camera;
}

Dvr Recorder(const char* name, int id, const char* ip) {
  Dvr dvr;
  dvr.name = QString::fromUtf8(name);
  dvr.id = Id(id);
  dvr.ip = QString::fromUtf8(ip);
  return dvr;
}

trovix::ApplicationSettings::WebCamera Webcam(const char* name, const char* link) {
  trovix::ApplicationSettings::WebCamera webcam;
  webcam.name = QString::fromUtf8(name);
  webcam.deviceLink = QString::fromUtf8(link);
  return webcam;
}

// A device as the network search reports it (found over WS-Discovery).
discovery::BasicDevice Found(const char* address, int type, const char* name) {
  discovery::BasicDevice device;
  device.methods = {"OnvifDiscovery"};
  device.address = address;
  device.deviceType = type;
  device.friendlyName = name;
  return device;
}

constexpr int kCam = discovery::BasicDevice::kCamera;
constexpr int kRec = discovery::BasicDevice::kDvr;
constexpr int kUnknown = discovery::BasicDevice::kUnidentified;

// Every row's text, "+" when checked, "-" when not, "~" for a webcam not
// plugged in.
std::vector<std::string> Rows(const WizardDeviceList& list) {
  std::vector<std::string> rows;
  for (int row = 0; row < list.RowCount(); ++row) {
    const WizardDeviceList::RowContent content = list.ContentOf(row);
    // The marks come in a fixed order, so a webcam that is switched off and not plugged in reads
    // "-~Old cam". Text and state are compared in one go.
    rows.push_back(std::string(content.checked ? "+" : "-") + (content.dimmed ? "~" : "") + content.text.toStdString());
  }
  return rows;
}

// Configured: a webcam, a DVR at 10.0.0.7, a camera at 10.0.0.5 and one
// whose URL has no host.
WizardDeviceList Configured() {
  trovix::ApplicationSettings settings;
  settings.webCameras = {Webcam("Desk cam", "/dev/v4l/desk")};
  settings.dvrs = {Recorder("Hall", 0, "10.0.0.7")};
  settings.ipCameras = {Camera("Gate", 1, "rtsp://user:pw@10.0.0.5:554/main"), Camera("Odd", 2, "")};
  WizardDeviceList list;
  list.Load(settings);
  return list;
}

// Load changes the settings passed to it as well as filling the list. Hall 1 has id 3, which the
// DVR's streams map to channel "1", so it leaves ipCameras for channelCameras under that key. Hall
// 2 goes the same way through disabledStreams.
TEST(WizardDeviceList, LoadingMovesChannelCamerasIntoTheirDvrs) {
  trovix::ApplicationSettings settings;
  settings.ipCameras = {Camera("Gate", 1, "rtsp://10.0.0.5"), Camera("Hall 1", 3, ""), Camera("Hall 2", 4, ""),
                        Camera("Yard", 2, "rtsp://10.0.0.6")};
  Dvr hall = Recorder("Hall", 0, "10.0.0.7");
  // Id 9 has no camera in ipCameras. Load must not create an empty entry for channel "9", which
  // the count further down checks.
  hall.streams = {{Id(3), QStringLiteral("1")}, {Id(9), QStringLiteral("9")}};  // no camera 9
  hall.disabledStreams = {{Id(4), QStringLiteral("2")}};
  settings.dvrs = {hall};
  WizardDeviceList list;
  list.Load(settings);
  // Four cameras went in and two were channels, so Gate and Yard remain in their old order. This
  // has to be an ASSERT because the next line indexes the vector.
  ASSERT_EQ(settings.ipCameras.size(), 2u);
  EXPECT_EQ(settings.ipCameras[1].name, "Yard");
  EXPECT_EQ(settings.dvrs[0].channelCameras.at(QStringLiteral("1")).name, "Hall 1");
  EXPECT_EQ(settings.dvrs[0].disabledChannelCameras.at(QStringLiteral("2")).name, "Hall 2");
  EXPECT_EQ(settings.dvrs[0].channelCameras.count(QStringLiteral("9")), 0u);
  EXPECT_EQ(Rows(list), std::vector<std::string>({"+Hall (10.0.0.7)", "+Gate (10.0.0.5)", "+Yard (10.0.0.6)"}));
  ASSERT_EQ(list.dvrs.size(), 1u);
  // The list's own copy of the DVR must already carry the moved camera, so the move has to happen
  // before the DVR is copied into the list.
  EXPECT_EQ(list.dvrs[0].dvr.channelCameras.size(), 1u);
}

TEST(WizardDeviceList, WebcamsFollowWhatIsPluggedIn) {
  WizardDeviceList list = Configured();
  list.webcams.push_back({Webcam("Old cam", "/dev/v4l/old"), false});
  // Switched off so that the row of the unplugged webcam shows both marks, and so that a refresh
  // can be seen to leave inUse alone.
  list.webcams[1].webcam.inUse = false;
  // The desk webcam is plugged in (its link as the device reports it, cut at
  // a NUL), the old one is not, a new one is.
  list.RefreshWebcams({{QStringLiteral("Desk cam"), QString::fromUtf16(u"/dev/v4l/desk\0junk", 18)},
                       {QStringLiteral("USB 2.0 Camera"), QStringLiteral("/dev/v4l/usb")}});
  // The first link is 18 units long: 13 for "/dev/v4l/desk", the NUL and 4 of junk. Cut at the NUL
  // it equals the configured link, so Desk cam is recognised and only the USB camera is appended,
  // at index 2.
  ASSERT_EQ(list.webcams.size(), 3u);
  EXPECT_FALSE(list.webcams[0].webcam.notConnected);
  EXPECT_TRUE(list.webcams[1].webcam.notConnected);
  // A reference into the vector, so it is read only before the second RefreshWebcams, which could
  // reallocate the elements.
  const trovix::ApplicationSettings::WebCamera& added = list.webcams[2].webcam;
  EXPECT_EQ(added.deviceLink, QStringLiteral("/dev/v4l/usb"));
  EXPECT_TRUE(added.inUse);
  EXPECT_FALSE(added.id.IsValid());
  EXPECT_EQ(added.mdSensitivity, 50);
  EXPECT_EQ(added.recordMode, trovix::kRecordOnDetector);
  EXPECT_EQ(added.schedule.size(), 7u);
  // Only webcams without an archive are filled. This call gives the added one archive 4; the later
  // call with 5 must change neither that nor the 2 set by hand on the desk webcam.
  list.SetMissingArchives(Id(4));
  list.webcams[0].webcam.archiveId = Id(2);
  list.SetMissingArchives(Id(5));
  EXPECT_EQ(list.webcams[0].webcam.archiveId, Id(2));
  EXPECT_EQ(added.archiveId, Id(4));
  EXPECT_EQ(Rows(list)[0], "+Desk cam");
  EXPECT_EQ(Rows(list)[1], "-~Old cam");
  EXPECT_EQ(Rows(list)[2], "+USB 2.0 Camera");

  // Unplugged and plugged again.
  list.RefreshWebcams({{QStringLiteral("Old cam"), QStringLiteral("/dev/v4l/old")}});
  // A refresh never drops an entry: the desk and USB webcams are missing from this report but stay
  // listed, so the size is still 3. Old cam is found again by its link and no second entry is made
  // for it.
  EXPECT_TRUE(list.webcams[0].webcam.notConnected);
  EXPECT_FALSE(list.webcams[1].webcam.notConnected);
  EXPECT_EQ(list.webcams.size(), 3u);
}

TEST(WizardDeviceList, WebcamsPairWithTheAudioInputOfTheirFirstWord) {
  // The second value is the input's own device index, not its position here. The values 0, 100 and
  // 200 make a mix-up of the two visible.
  const std::vector<vid_db::audio_input::DeviceInfo> inputs = {
      {"HDA Intel: ALC892 Analog", 0}, {"USB 2.0 Camera: USB Audio", 100}, {"Webcam C270: Mic", 200}};
  // The word before the first blank is searched in the input names, with case, and the first input
  // holding it wins. "USB Video Device" gives "USB", which is in the second name, hence 100. With
  // no match the last input is taken, and with no inputs the result is -1 and an empty name.
  const struct {
    const char* webcam;
    std::vector<vid_db::audio_input::DeviceInfo> inputs;
    int index;
    const char* name;
  } cases[] = {
      {"USB 2.0 Camera", inputs, 100, "USB 2.0 Camera: USB Audio"},
      {"USB Video Device", inputs, 100, "USB 2.0 Camera: USB Audio"},
      {"Webcam C270", inputs, 200, "Webcam C270: Mic"},
      {"usb camera", inputs, 200, "Webcam C270: Mic"},            // no input holds "usb": the last
      {" leading blank", inputs, 0, "HDA Intel: ALC892 Analog"},  // an empty first word matches the first
      {"USB 2.0 Camera", {}, -1, ""},
  };
  for (const auto& c : cases) {
    WizardDeviceList list;
    list.webcams.push_back({Webcam(c.webcam, "/dev/a"), false});
    // An earlier pairing is not kept while the entry's flag is false. The 7 and its name have to
    // be overwritten even when there are no inputs to choose from.
    list.webcams[0].webcam.audioInputDeviceIndex = 7;
    list.webcams[0].webcam.audioInputDeviceName = QStringLiteral("chosen before");
    list.PairAudioInputs(c.inputs);
    EXPECT_EQ(list.webcams[0].webcam.audioInputDeviceIndex, c.index) << c.webcam;
    EXPECT_EQ(list.webcams[0].webcam.audioInputDeviceName, QString::fromUtf8(c.name)) << c.webcam;
  }

  // Two USB webcams, only the second input names USB: both take it. A choice
  // the user made in the settings dialog stays.
  WizardDeviceList list;
  // The third webcam differs from the first only in its link and in the true flag. Without the
  // flag it would move from input 0 to input 1 as the others do.
  list.webcams = {{Webcam("USB Camera", "/dev/a"), false},
                  {Webcam("USB 2.0 PC Camera", "/dev/b"), false},
                  {Webcam("USB Camera", "/dev/c"), true}};
  list.webcams[2].webcam.audioInputDeviceIndex = 0;
  list.webcams[2].webcam.audioInputDeviceName = QStringLiteral("Line in");
  list.PairAudioInputs({{"Line in", 0}, {"USB Audio Device", 1}});
  EXPECT_EQ(list.webcams[0].webcam.audioInputDeviceIndex, 1);
  EXPECT_EQ(list.webcams[1].webcam.audioInputDeviceIndex, 1);
  EXPECT_EQ(list.webcams[2].webcam.audioInputDeviceIndex, 0);
  EXPECT_EQ(list.webcams[2].webcam.audioInputDeviceName, QStringLiteral("Line in"));
}

TEST(WizardDeviceList, ASearchResultJoinsWhatIsListed) {
  const struct {
    const char* name;
    std::vector<discovery::BasicDevice> found;
    std::vector<std::string> rows;
  } cases[] = {
      {"nothing found", {}, {"+Desk cam", "+Hall (10.0.0.7)", "+Gate (10.0.0.5)", "+Odd ()"}},
      {"found DVRs and cameras follow the listed ones, by address, switched off",
       {Found("10.0.0.9", kCam, "Porch"), Found("10.0.0.8", kRec, "Store"), Found("10.0.0.10", kCam, "Attic"),
        Found("10.0.0.3", kRec, "Barn")},
       {"+Desk cam", "+Hall (10.0.0.7)", "-Barn (10.0.0.3)", "-Store (10.0.0.8)", "+Gate (10.0.0.5)", "+Odd ()",
        "-Attic (10.0.0.10)", "-Porch (10.0.0.9)"}},
      {"a configured camera or DVR is not listed twice",
       {Found("10.0.0.5", kCam, "Gate again"), Found("10.0.0.7", kRec, "Hall again")},
       {"+Desk cam", "+Hall (10.0.0.7)", "+Gate (10.0.0.5)", "+Odd ()"}},
      {"DVR addresses compare as text",
       {Found("10.0.0.07", kRec, "Hall with a zero")},
       {"+Desk cam", "+Hall (10.0.0.7)", "-Hall with a zero (10.0.0.07)", "+Gate (10.0.0.5)", "+Odd ()"}},
      {"a device of unknown kind at a listed camera's or DVR's address gets no row",
       {Found("10.0.0.5", kUnknown, "Gate box"), Found("10.0.0.7", kUnknown, "Hall box"),
        Found("10.0.0.20", kUnknown, "")},
       {"+Desk cam", "+Hall (10.0.0.7)", "+Gate (10.0.0.5)", "+Odd ()", "- (10.0.0.20)"}},
  };
  for (const auto& c : cases) {
    WizardDeviceList list = Configured();
    list.MergeSearchResult(c.found);
    EXPECT_EQ(Rows(list), c.rows) << c.name;
  }
}

TEST(WizardDeviceList, DiscoveredDevicesLastUntilTheNextSearchUnlessTaken) {
  WizardDeviceList list = Configured();
  list.MergeSearchResult({Found("10.0.0.9", kCam, "Porch"), Found("10.0.0.10", kCam, "Attic"),
                          Found("10.0.0.8", kRec, "Store"), Found("10.0.0.20", kUnknown, "Box")});
  // Gate and Odd are followed by Attic and Porch, so index 2 is Attic, at 10.0.0.10. The DVR and
  // the box go to their own lists.
  ASSERT_EQ(list.ipCameras.size(), 4u);
  EXPECT_TRUE(list.ipCameras[2].discovered);
  EXPECT_FALSE(list.ipCameras[2].camera.useCamera);
  // The search reports only an address, from which the merge builds the URL. The host in it lets a
  // later search recognise the camera.
  EXPECT_EQ(list.ipCameras[2].camera.streamHigh.url, "rtsp://10.0.0.10");
  EXPECT_EQ(list.unknownDevices.size(), 1u);
  // The user accepted "Attic" in the settings dialog.
  list.ipCameras[2].discovered = false;
  list.ipCameras[2].camera.useCamera = true;

  // The next search reports "Porch" again and no longer "Store" or the box.
  list.MergeSearchResult({Found("10.0.0.9", kCam, "Porch"), Found("10.0.0.10", kCam, "Attic")});
  // Entries still marked discovered are dropped before the new result is added, so Store and the
  // box vanish and Porch is listed anew. Attic now counts as configured: it keeps its place and
  // its "+", and the hit at its address adds no second row.
  EXPECT_EQ(Rows(list), std::vector<std::string>({"+Desk cam", "+Hall (10.0.0.7)", "+Gate (10.0.0.5)", "+Odd ()",
                                                  "+Attic (10.0.0.10)", "-Porch (10.0.0.9)"}));
  EXPECT_FALSE(list.ipCameras[2].discovered);
  EXPECT_TRUE(list.ipCameras[3].discovered);

  // Only what is not discovered is committed; the webcams always are.
  trovix::ApplicationSettings settings;
  list.webcams[0].webcam.inUse = false;
  list.Commit(settings);
  ASSERT_EQ(settings.webCameras.size(), 1u);
  EXPECT_FALSE(settings.webCameras[0].inUse);
  // Gate, Odd and Attic are committed. Porch is still marked discovered and is left out.
  ASSERT_EQ(settings.ipCameras.size(), 3u);
  EXPECT_EQ(settings.ipCameras[2].name, "Attic");
  ASSERT_EQ(settings.dvrs.size(), 1u);
  // The webcam was switched off above, so the cameras and the DVR alone make this true. Switching
  // those off too must turn it false.
  EXPECT_TRUE(trovix::AnyDeviceInUse(settings));
  for (auto& camera : settings.ipCameras) camera.useCamera = false;
  settings.dvrs[0].useDvr = false;
  EXPECT_FALSE(trovix::AnyDeviceInUse(settings));
}

TEST(WizardDeviceList, RowsMapToTheirGroups) {
  WizardDeviceList list = Configured();
  list.MergeSearchResult({Found("10.0.0.20", kUnknown, "Box")});
  // Groups follow one another as webcams, DVRs, cameras, unknown devices, and the index restarts
  // in each. With 1 + 1 + 2 + 1 devices rows 0 to 4 exist, so 5 is the first row past the end.
  const struct {
    int row;
    bool valid;
    WizardDeviceList::Group_t group;
    std::size_t index;
  } cases[] = {
      {0, true, WizardDeviceList::kWebcamGroup, 0},    {1, true, WizardDeviceList::kDvrGroup, 0},
      {2, true, WizardDeviceList::kIpCameraGroup, 0},  {3, true, WizardDeviceList::kIpCameraGroup, 1},
      {4, true, WizardDeviceList::kUnknownGroup, 0},   {5, false, WizardDeviceList::kUnknownGroup, 0},
      {-1, false, WizardDeviceList::kUnknownGroup, 0},
  };
  for (const auto& c : cases) {
    WizardDeviceList::Row at;
    ASSERT_EQ(list.RowAt(c.row, at), c.valid) << c.row;
    // For a row outside the list only the return value is checked; the group and index in those
    // two table entries are fillers.
    if (!c.valid) continue;
    EXPECT_EQ(at.group, c.group) << c.row;
    EXPECT_EQ(at.index, c.index) << c.row;
    // RowOf must undo RowAt: row 3 is camera index 1, and camera index 1 gives row 3 again.
    EXPECT_EQ(list.RowOf(c.group, c.index), c.row);
  }
  EXPECT_EQ(list.ContentOf(0).icon, std::string(":/trovix/wizard/app_resources/wizard/web_camera_black_14x14px.png"));
  EXPECT_EQ(list.ContentOf(1).icon, std::string(":/trovix/wizard/app_resources/wizard/dvr_black_16x14px.png"));
  EXPECT_EQ(list.ContentOf(2).icon, std::string(":/trovix/wizard/app_resources/wizard/ip_camera_black_14x14px.png"));
  EXPECT_EQ(list.ContentOf(4).icon, std::string(":/trovix/wizard/app_resources/wizard/question.png"));
  EXPECT_FALSE(list.HoldsNoDevices());
  EXPECT_TRUE(WizardDeviceList().HoldsNoDevices());
}

}  // namespace
