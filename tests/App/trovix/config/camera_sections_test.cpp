// The "cameras" and "dvrs" sections in both directions.
#include <gtest/gtest.h>

#include "config_test_util.h"
#include "platform/vscore/media/simulated/webcam_grabber.h"

namespace {

using test_support::ParseJson;
using trovix_test::CameraObject;
using trovix_test::FakeChannelBases;
using trovix_test::Merge;
using trovix_test::Read;

const utils::EntityId Id(int n) { return utils::EntityId::FromInt(n); }

// Reads one camera object without the rest of a settings document. The schedule is emptied first,
// so that intervals found in the result come from the JSON. A failed read is reported with its
// JSON but does not stop the test; the camera is returned as far as it was filled.
trovix::ApplicationSettings::IpCamera ReadOne(const std::string& json) {
  trovix::ApplicationSettings::IpCamera camera;
  camera.schedule.clear();
  EXPECT_TRUE(trovix::ReadIpCamera(ParseJson(json), camera)) << json;
  return camera;
}

// With both keys present "urlHigh" wins; "url" counts when it stands alone. After a save the
// address stands under both keys, so a reader that knows just the older one still finds it.
TEST(CameraSections, MainUrlAndItsOlderKey) {
  EXPECT_EQ(ReadOne(R"({"id": 1, "urlHigh": "rtsp://new", "url": "rtsp://old"})").streamHigh.url, "rtsp://new");
  const auto camera = ReadOne(R"({"id": 1, "url": "rtsp://old"})");
  EXPECT_EQ(camera.streamHigh.url, "rtsp://old");
  const Json::Value written = trovix::WriteIpCamera(ParseJson(R"({"id": 1, "url": "rtsp://old"})"), camera);
  EXPECT_EQ(written["urlHigh"], "rtsp://old");
  EXPECT_EQ(written["url"], "rtsp://old");
}

// The file and the record hold this mode differently. In the file "archiveId" 7 equals
// "remoteArchiveId" 7, which means remote recording even though "recordType" says motion. The
// record then carries the mode on its own, and its archiveId becomes the local archive, 3. Writing
// turns this round: 7 goes back into "archiveId", and "recordType" becomes "disable".
TEST(CameraSections, RemoteArchiveRecording) {
  const char* json = R"({"id": 1, "archiveId": 7, "recordType": "motion",
                         "gui": {"desktop": {"localArchiveId": 3, "remoteArchiveId": 7}}})";
  const auto camera = ReadOne(json);
  EXPECT_EQ(camera.recordMode, trovix::kRecordRemoteArchive);
  EXPECT_EQ(camera.archiveId, Id(3));
  EXPECT_EQ(camera.localArchiveId, Id(3));
  const Json::Value written = trovix::WriteIpCamera(ParseJson(json), camera);
  EXPECT_EQ(written["archiveId"], 7);
  EXPECT_EQ(written["recordType"], "disable");
  EXPECT_EQ(written["gui"]["desktop"]["localArchiveId"], 3);
  EXPECT_EQ(written["gui"]["desktop"]["remoteArchiveId"], 7);

  // Going back to local recording starts from the object just saved. The local archive 3 returns
  // to "archiveId", and both desktop keys must go: left in place, they could make the next read
  // take the camera for a remote one.
  auto local = camera;
  local.recordMode = trovix::kRecordContinuous;
  local.remoteArchiveId = utils::EntityId();
  const Json::Value back = trovix::WriteIpCamera(written, local);
  EXPECT_EQ(back["archiveId"], 3);
  EXPECT_FALSE(back["gui"]["desktop"].isMember("localArchiveId"));
  EXPECT_FALSE(back["gui"]["desktop"].isMember("remoteArchiveId"));
}

// In the first case there is no "archiveId", so equal local and remote identifiers alone do not
// mean remote recording, and "motion" decides. In the second "archiveId" 3 matches the remote
// archive and the mode is remote, although 3 is the local archive too.
TEST(CameraSections, RecordingModeComesBackAfterASave) {
  // The local archive is also the remote one: only the mode tells them apart.
  const struct {
    const char* json;
    trovix::CameraRecordMode mode;
  } cases[] = {
      {R"({"id": 1, "recordType": "motion", "gui": {"desktop": {"localArchiveId": 3, "remoteArchiveId": 3}}})",
       trovix::kRecordOnDetector},
      {R"({"id": 1, "archiveId": 3, "gui": {"desktop": {"localArchiveId": 3, "remoteArchiveId": 3}}})",
       trovix::kRecordRemoteArchive},
      {R"({"id": 1, "archiveId": 7, "gui": {"desktop": {"localArchiveId": 3, "remoteArchiveId": 7}}})",
       trovix::kRecordRemoteArchive},
  };
  for (const auto& c : cases) {
    const auto camera = ReadOne(c.json);
    EXPECT_EQ(camera.recordMode, c.mode) << c.json;
    // The first save may change the form of the object, for instance its "recordType". The second
    // save is therefore compared with the first, not with the input: once written, an object must
    // not change through further reading and saving.
    const Json::Value once = trovix::WriteIpCamera(ParseJson(c.json), camera);
    const auto back = ReadOne(once.toStyledString());
    EXPECT_EQ(back.recordMode, c.mode) << c.json;
    EXPECT_EQ(trovix::WriteIpCamera(once, back), once) << c.json;
  }
}

// Read takes a whole document here, not a single camera object. Camera 1 names no archive and gets
// the default one, while camera 2 keeps its 4. Identifiers that were read are also known to the
// generator.
TEST(CameraSections, CameraWithoutArchiveGetsTheDefaultArchive) {
  const auto settings = Read(ParseJson(R"({"cameras": [{"id": 1}, {"id": 2, "archiveId": 4}]})"));
  ASSERT_EQ(settings.ipCameras.size(), 2u);
  EXPECT_EQ(settings.ipCameras[0].archiveId, trovix::kDefaultArchiveId);
  EXPECT_EQ(settings.ipCameras[1].archiveId, Id(4));
  EXPECT_TRUE(settings.cameraIdGenerator.HasId(Id(2)));
  EXPECT_TRUE(settings.ipCameras[0].schedule.empty());  // no "schedule": none
}

// Both values are cut at 100, so 150 becomes 100, but a sensitivity of -5 passes unchanged: it has
// no lower limit at zero. Missing values read as 50. Record types are matched without regard to
// case, and an unknown one such as "off" means recording on the detector, as a missing one does;
// it does not switch recording off.
TEST(CameraSections, DetectorValues) {
  const struct {
    const char* json;
    int sensitivity;
    unsigned threshold;
    trovix::CameraRecordMode mode;
  } cases[] = {
      {R"({"id": 1, "mdSensitivity": 150, "soundDetectorThreshold": 150, "recordType": "Schedule"})", 100, 100,
       trovix::kRecordBySchedule},
      {R"({"id": 1, "mdSensitivity": -5, "soundDetectorThreshold": 30, "recordType": "off"})", -5, 30,
       trovix::kRecordOnDetector},
      {R"({"id": 1, "recordType": "CONTINUOUS"})", 50, 50, trovix::kRecordContinuous},
      {R"({"id": 1, "recordType": "disable"})", 50, 50, trovix::kRecordDisabled},
      // The older spelling the server reads too, under the right one.
      {R"({"id": 1, "soundDetectorTreshold": 70})", 50, 70, trovix::kRecordOnDetector},
      {R"({"id": 1, "soundDetectorThreshold": 30, "soundDetectorTreshold": 70})", 50, 30, trovix::kRecordOnDetector},
  };
  for (const auto& c : cases) {
    const auto camera = ReadOne(c.json);
    EXPECT_EQ(camera.mdSensitivity, c.sensitivity) << c.json;
    EXPECT_EQ(camera.soundDetectorThreshold, c.threshold) << c.json;
    EXPECT_EQ(camera.recordMode, c.mode) << c.json;
  }
}

// The JSON flags do not map one to one to the fields of the record. The type "standard" is the
// built-in detector and is held as an empty type. For such a camera both flags are written false,
// while a camera with "onvif" and its own detector in use is written with "useMotionDetector"
// true.
TEST(CameraSections, MotionDetectorChoice) {
  const auto standard = ReadOne(R"({"id": 1, "mdType": "standard", "useMotionDetector": true})");
  EXPECT_TRUE(standard.useSoftwareMotionDetector);
  EXPECT_FALSE(standard.useCameraMotionDetector);
  EXPECT_TRUE(standard.mdType.empty());
  // A null value as the object to update means that there are no earlier keys to keep, so what is
  // checked was written from the camera.
  const Json::Value written = trovix::WriteIpCamera(Json::Value(), standard);
  EXPECT_EQ(written["mdType"], "");
  EXPECT_EQ(written["useMotionDetector"], false);
  EXPECT_EQ(written["useCameraMotionDetector"], false);

  const auto onCamera = ReadOne(R"({"id": 1, "mdType": "onvif", "useCameraMotionDetector": true})");
  EXPECT_EQ(onCamera.mdType, "onvif");
  EXPECT_TRUE(onCamera.useCameraMotionDetector);
  EXPECT_FALSE(onCamera.useSoftwareMotionDetector);
  // A type of its own with neither flag: the built-in detector is used.
  const auto off = ReadOne(R"({"id": 1, "mdType": "onvif"})");
  EXPECT_EQ(off.mdType, "onvif");
  EXPECT_FALSE(off.useCameraMotionDetector);
  EXPECT_TRUE(off.useSoftwareMotionDetector);
  EXPECT_EQ(trovix::WriteIpCamera(Json::Value(), onCamera)["useMotionDetector"], true);
  EXPECT_EQ(trovix::WriteIpCamera(Json::Value(), onCamera)["mdType"], "onvif");
}

// An "audio-input" address is taken apart into device name and index, and audioUrl stays empty.
// The name is unescaped on reading and escaped again on writing. The index "abc" is no number and
// gives -1, which stands for no index, so the address written has no "index" part.
TEST(CameraSections, ExternalAudioSource) {
  const auto camera = ReadOne(R"({"id": 1, "audioUrl": "audio-input://?name=Line%20In&index=abc"})");
  EXPECT_TRUE(camera.useExternalAudioSource);
  EXPECT_EQ(camera.audioInputDeviceName, "Line In");
  EXPECT_EQ(camera.audioInputDeviceIndex, -1);
  EXPECT_TRUE(camera.audioUrl.empty());
  const std::string written = trovix::WriteIpCamera(Json::Value(), camera)["audioUrl"].asString();
  EXPECT_EQ(written, "audio-input://?name=Line%20In");

  const auto indexed = ReadOne(R"({"id": 1, "audioUrl": "audio-input://?index=2"})");
  EXPECT_EQ(indexed.audioInputDeviceIndex, 2);
  EXPECT_EQ(trovix::WriteIpCamera(Json::Value(), indexed)["audioUrl"], "audio-input://?index=2");

  const auto plain = ReadOne(R"({"id": 1, "audioUrl": "rtsp://cam/audio"})");
  EXPECT_FALSE(plain.useExternalAudioSource);
  EXPECT_EQ(plain.audioUrl, "rtsp://cam/audio");

  // With neither a name nor an index there is no device to point to, so an empty text is written
  // instead of an address without parameters.
  auto none = indexed;
  none.audioInputDeviceIndex = -1;
  EXPECT_EQ(trovix::WriteIpCamera(Json::Value(), none)["audioUrl"], "");
}

// The texts include some that are no valid addresses, and one with a space. A pass through a URL
// class could escape the space or empty the text, so reading and writing must both leave it alone.
TEST(CameraSections, AudioUrlTextIsKeptAsItStands) {
  for (const char* text : {"rtsp://cam/audio", "rtsp://cam/live audio", "not a url", "http://[bad", ""}) {
    // The JSON library quotes and escapes the text. The line break it adds at the end is plain
    // white space before the closing brace.
    const Json::Value element =
        ParseJson(std::string(R"({"id": 1, "audioUrl": )") + Json::Value(text).toStyledString() + "}");
    const auto camera = ReadOne(element.toStyledString());
    EXPECT_EQ(camera.audioUrl, text);
    EXPECT_FALSE(camera.useExternalAudioSource) << text;
    EXPECT_EQ(trovix::WriteIpCamera(element, camera)["audioUrl"], text);
  }
}

// The default port depends on the HTTPS flag: 443 with it, 80 without. A port given in the file,
// such as 8443, takes precedence.
TEST(CameraSections, ControlPortDefaultsFollowHttps) {
  EXPECT_EQ(ReadOne(R"({"id": 1, "specificControlHttps": true})").specificControlPort, 443u);
  EXPECT_EQ(ReadOne(R"({"id": 1})").specificControlPort, 80u);
  auto camera = ReadOne(R"({"id": 1, "specificControlHttps": true, "specificControlPort": 8443,
                            "customDevInfoType": "x", "onvif": {"a": 1}})");
  Json::Value written = trovix::WriteIpCamera(Json::Value(), camera);
  EXPECT_EQ(written["specificControlPort"], 8443);
  EXPECT_EQ(written["specificControlHttps"], true);
  // Now each value is back at its default or empty. Writing over the earlier object must remove
  // the four keys, not merely skip them, or the old 8443 would still be there at the next read.
  camera.specificControlHttps = false;
  camera.specificControlPort = 80;
  camera.customDevInfoType.clear();
  camera.onvif = Json::Value();
  written = trovix::WriteIpCamera(written, camera);
  for (const char* key : {"specificControlPort", "specificControlHttps", "customDevInfoType", "onvif"}) {
    EXPECT_FALSE(written.isMember(key)) << key;
  }
}

// Day names are read in long form and actions in any case, but written in short lower case:
// "Monday" becomes "mo" and "REC_C" becomes "rec_c". The entry whose day is "x" is dropped,
// leaving one interval.
TEST(CameraSections, ScheduleAndZonesRoundTrip) {
  const auto camera = ReadOne(R"({"id": 1,
      "schedule": [{"dayOfWeek": "Monday", "begin": 0, "end": 600, "action": "REC_C"},
                   {"dayOfWeek": "x", "begin": 0, "end": 600, "action": "rec_c"}],
      "mdExcludedZoneList": [{"left": 1, "top": 2, "right": 30, "bottom": 40}]})");
  ASSERT_EQ(camera.schedule.size(), 1u);
  // The order of the numbers is action, day, begin, end: 2 is "rec_c" and 1 is Monday.
  EXPECT_EQ(*camera.schedule.begin(), utils::DayInterval(2, 1, 0, 600));
  ASSERT_EQ(camera.mdExcludedZoneList.size(), 1u);
  EXPECT_EQ(camera.mdExcludedZoneList[0].right, 30u);
  const Json::Value written = trovix::WriteIpCamera(Json::Value(), camera);
  EXPECT_EQ(written["schedule"], ParseJson(R"([{"dayOfWeek": "mo", "begin": 0, "end": 600, "action": "rec_c"}])"));
  EXPECT_EQ(written["mdExcludedZoneList"], ParseJson(R"([{"left": 1, "top": 2, "right": 30, "bottom": 40}])"));
}

// Entries the program cannot interpret have no place in the record, so they survive a save only
// because the writer takes them from the old object. The same goes for extra keys such as "source"
// and "label" on entries it can read.
TEST(CameraSections, SavingKeepsScheduleEntriesAndZonesItCannotRead) {
  const Json::Value element = ParseJson(R"({"id": 1,
      "schedule": [{"dayOfWeek": "mo", "begin": 0, "end": 600, "action": "rec_future"},
                   {"dayOfWeek": "tu", "begin": 0, "end": 600, "action": "rec_c", "source": "import"},
                   {"dayOfWeek": "we", "begin": 0, "end": 600, "action": "rec_c"}],
      "mdExcludedZoneList": [{"left": 0.5, "top": 0, "right": 10, "bottom": 10},
                             {"left": 1, "top": 2, "right": 30, "bottom": 40, "label": "door"},
                             {"left": 5, "top": 5, "right": 6, "bottom": 6}]})");
  auto camera = ReadOne(element.toStyledString());
  // Tuesday and Wednesday, both with action 2. Monday's entry is missing because "rec_future" is
  // not a known action.
  EXPECT_EQ(camera.schedule, (std::set<utils::DayInterval>{{2, 2, 0, 600}, {2, 3, 0, 600}}));
  ASSERT_EQ(camera.mdExcludedZoneList.size(), 2u);  // the zones it can read
  // The first zone read is the second in the file: the one with "left" 0.5 is skipped, so
  // positions in the record and in the JSON differ by one.
  EXPECT_EQ(camera.mdExcludedZoneList[0].right, 30u);
  // Nothing was edited, so both lists must come back whole and in their old order, with the
  // unreadable entries in their places.
  Json::Value written = trovix::WriteIpCamera(element, camera);
  EXPECT_EQ(written["schedule"], element["schedule"]);
  EXPECT_EQ(written["mdExcludedZoneList"], element["mdExcludedZoneList"]);

  // Edited: what was removed goes, what was added comes last, the rest stays.
  camera.schedule.erase({2, 3, 0, 600});
  // Action 1 on day 5, written below as "rec_m" on "fr". A new interval has no old entry to match,
  // so it gets just the four standard keys.
  camera.schedule.insert({1, 5, 0, 60});
  camera.mdExcludedZoneList.pop_back();
  camera.mdExcludedZoneList.push_back({7, 7, 8, 8});
  written = trovix::WriteIpCamera(element, camera);
  EXPECT_EQ(written["schedule"], ParseJson(R"([
      {"dayOfWeek": "mo", "begin": 0, "end": 600, "action": "rec_future"},
      {"dayOfWeek": "tu", "begin": 0, "end": 600, "action": "rec_c", "source": "import"},
      {"dayOfWeek": "fr", "begin": 0, "end": 60, "action": "rec_m"}])"));
  EXPECT_EQ(written["mdExcludedZoneList"], ParseJson(R"([
      {"left": 0.5, "top": 0, "right": 10, "bottom": 10},
      {"left": 1, "top": 2, "right": 30, "bottom": 40, "label": "door"},
      {"left": 7, "top": 7, "right": 8, "bottom": 8}])"));

  // A zone list of another form stays while there is no zone to write.
  const Json::Value other = ParseJson(R"({"id": 1, "mdExcludedZoneList": "legacy"})");
  // The text "legacy" is no array. It reads as no zones and does not make the camera fail to load.
  camera = ReadOne(other.toStyledString());
  EXPECT_TRUE(camera.mdExcludedZoneList.empty());
  EXPECT_EQ(trovix::WriteIpCamera(other, camera)["mdExcludedZoneList"], "legacy");
}

// Each test starts with no webcam present, so it sees only the ones it sets itself, and leaves the
// simulated grabber reset for the tests after it.
class WebcamSections : public testing::Test {
 protected:
  void SetUp() override { webcam_grabber::testing::SetWebcams({}); }
  void TearDown() override { webcam_grabber::testing::Reset(); }
};

TEST_F(WebcamSections, WebcamObjectsBecomeWebcams) {
  webcam_grabber::testing::SetWebcams({{"Front", "/dev/video1", "usb-0001", {}}});
  const Json::Value document = ParseJson(R"({
    "archive": {"path": "/a", "webcamResolution": 2},
    "cameras": [
      {"id": 1, "urlHigh": "rtsp://cam"},
      {"id": 2, "name": "Desk", "urlHigh": "webcam://?id=usb-0001&width=640&height=480", "useCamera": false,
       "mdSensitivity": 20, "serverOnly": true},
      {"id": 3, "name": "Gone", "urlHigh": "webcam://?ID=usb-0009"}]})");
  const trovix::ApplicationSettings settings = Read(document);
  ASSERT_EQ(settings.ipCameras.size(), 1u);
  EXPECT_EQ(settings.ipCameras[0].id, Id(1));
  ASSERT_EQ(settings.webCameras.size(), 2u);
  const auto& desk = settings.webCameras[0];
  EXPECT_EQ(desk.id, Id(2));
  EXPECT_EQ(desk.deviceLink, QStringLiteral("/dev/video1"));
  EXPECT_FALSE(desk.inUse);
  EXPECT_EQ(desk.mdSensitivity, 20);
  EXPECT_EQ(desk.archiveId, trovix::kDefaultArchiveId);
  EXPECT_EQ(settings.webCameras[1].deviceLink, QStringLiteral("usb-0009"));  // not present: the id stays
  EXPECT_TRUE(settings.cameraIdGenerator.HasId(Id(3)));

  const Json::Value written = Merge(settings, document);
  const Json::Value deskObject = CameraObject(written, 2);
  // The address is built anew, not copied. It names the device link where the file had the id, and
  // its size is 320x240 although the file said 640x480.
  EXPECT_EQ(deskObject["urlHigh"], "webcam://?id=/dev/video1&width=320&height=240&doCreateDummyIfNotFound=1");
  EXPECT_EQ(deskObject["serverOnly"], true);
  EXPECT_EQ(deskObject["recordQuality"], "high");
  // The webcam that is not plugged in is saved too; being absent does not remove it from the
  // settings.
  EXPECT_EQ(written["cameras"].size(), 3u);
  EXPECT_EQ(written["cameras"][0]["id"], 1);  // cameras first, then webcams
}

// A webcam's record covers fewer keys than its JSON object does, so saving has to merge into the
// old object, down to nested members. Building the object anew would lose the buffer limits, the
// transport and the desktop user.
TEST_F(WebcamSections, SavingAWebcamKeepsWhatItsRecordDoesNotHold) {
  const Json::Value document = ParseJson(R"({"cameras": [
      {"id": 2, "name": "Desk", "urlHigh": "webcam://?id=usb-0001&width=640&height=480",
       "streamHigh": {"bufferLimitKiB": 512, "bufferLimitSec": 5, "videoMaxFrameSize": 9},
       "usePtz": true, "rtspTransport": "tcp",
       "gui": {"desktop": {"showAdvancedSettings": true, "channel": 3, "user": "admin"}}}]})");
  trovix::ApplicationSettings settings = Read(document);
  // No webcam is present in this test, yet the object is still read as one: the form of the
  // address decides, not the hardware.
  ASSERT_EQ(settings.webCameras.size(), 1u);
  Json::Value object = CameraObject(Merge(settings, document), 2);
  EXPECT_EQ(object["streamHigh"]["bufferLimitKiB"], 512);
  EXPECT_EQ(object["streamHigh"]["bufferLimitSec"], 5);
  EXPECT_EQ(object["streamHigh"]["videoMaxFrameSize"], 9);
  EXPECT_EQ(object["usePtz"], true);
  EXPECT_EQ(object["rtspTransport"], "tcp");
  EXPECT_EQ(object["gui"]["desktop"]["showAdvancedSettings"], true);
  EXPECT_EQ(object["gui"]["desktop"]["channel"], 3);
  EXPECT_EQ(object["gui"]["desktop"]["user"], "admin");

  // What the webcam record holds is written from it.
  settings.webCameras[0].showAdvancedSettings = false;
  settings.webCameras[0].name = QStringLiteral("Desk 2");
  object = CameraObject(Merge(settings, document), 2);
  EXPECT_EQ(object["gui"]["desktop"]["showAdvancedSettings"], false);
  EXPECT_EQ(object["gui"]["desktop"]["channel"], 3);
  EXPECT_EQ(object["name"], "Desk 2");
  EXPECT_EQ(object["streamHigh"]["bufferLimitKiB"], 512);
}

// Five elements go in, and two have a valid identifier and become cameras. The other three, among
// them the bare number 42, cannot be matched to a record, so a save must carry them over as they
// are.
TEST(CameraSections, CameraObjectsKeepUnknownKeys) {
  const Json::Value document = ParseJson(R"({"cameras": [
      {"id": 1, "instanceId": "i1", "eventUrl": "http://ev", "gui": {"desktop": {"x": 1}, "y": 2},
       "streamLow": {"serverOnly": 3}},
      {"id": 2, "name": "removed"},
      {"name": "no id yet", "keep": true},
      {"id": "not a number"},
      42]})");
  trovix::ApplicationSettings settings = Read(document);
  ASSERT_EQ(settings.ipCameras.size(), 2u);
  // Removes camera 2. Its object has to disappear on saving, although other elements without a
  // record stay: a valid identifier without a record means a deleted camera.
  settings.ipCameras.erase(settings.ipCameras.begin() + 1);
  const Json::Value written = Merge(settings, document);
  const Json::Value& cameras = written["cameras"];
  // Camera 1 and the three elements without a valid identifier, which follow it in their old
  // order.
  ASSERT_EQ(cameras.size(), 4u);
  EXPECT_EQ(cameras[0]["instanceId"], "i1");
  EXPECT_EQ(cameras[0]["eventUrl"], "http://ev");
  EXPECT_EQ(cameras[0]["gui"]["desktop"]["x"], 1);
  EXPECT_EQ(cameras[0]["gui"]["y"], 2);
  EXPECT_EQ(cameras[0]["streamLow"]["serverOnly"], 3);
  EXPECT_TRUE(CameraObject(written, 2).isNull());  // a removed camera loses its object
  EXPECT_EQ(cameras[1], document["cameras"][2]);   // elements without a valid id are kept
  EXPECT_EQ(cameras[2], document["cameras"][3]);
  EXPECT_EQ(cameras[3], 42);

  trovix::ApplicationSettings empty = settings;
  empty.ipCameras.clear();
  // The check holds for a missing key as well as for a null value.
  EXPECT_TRUE(Merge(empty, ParseJson(R"({"cameras": [{"id": 1}]})"))["cameras"].isNull());
}

// With three objects under identifier 1, the identifier alone cannot tell which object belongs to
// which record. A lookup that took the first match would give the keys of "First" to "Third" and
// to the webcam as well.
TEST_F(WebcamSections, ObjectsSharingAnIdentifierEachGoBackToTheirRecord) {
  const Json::Value document = ParseJson(R"({"cameras": [
      {"id": 1, "name": "First", "a": 1, "analytics": {"x": 1}},
      {"id": 1, "name": "Webcam", "urlHigh": "webcam://?id=usb-0001", "b": 2},
      {"id": 1, "name": "Third", "c": 3}]})");
  const trovix::ApplicationSettings settings = Read(document);
  ASSERT_EQ(settings.ipCameras.size(), 2u);
  ASSERT_EQ(settings.webCameras.size(), 1u);
  const Json::Value saved = Merge(settings, document);
  const Json::Value& cameras = saved["cameras"];
  // The order changes to cameras, then webcams, so the webcam moves from second to last place.
  ASSERT_EQ(cameras.size(), 3u);
  EXPECT_EQ(cameras[0]["name"], "First");
  EXPECT_EQ(cameras[0]["a"], 1);
  EXPECT_EQ(cameras[0]["analytics"], ParseJson(R"({"x": 1})"));
  EXPECT_EQ(cameras[1]["name"], "Third");
  EXPECT_EQ(cameras[1]["c"], 3);
  // Keys of "First" that must not leak into another camera with the same identifier.
  EXPECT_FALSE(cameras[1].isMember("a"));
  EXPECT_FALSE(cameras[1].isMember("analytics"));
  EXPECT_EQ(cameras[2]["name"], "Webcam");
  EXPECT_EQ(cameras[2]["b"], 2);
  // The saved document already has the final order, so another round changes nothing.
  EXPECT_EQ(Merge(Read(saved), saved), saved);
}

// Channel numbers in the file count from 0, and the model's base is added on reading: with base 1,
// 0 becomes "1" and 4 becomes "5". Texts such as "07" are taken as they are, and 5.5 gives an
// empty channel. Elements that are no pair, or whose camera identifier is a text, are skipped:
// ["15", 1], [16] and 3.
TEST(CameraSections, DvrChannelsCountFromTheModelsFirstChannel) {
  FakeChannelBases bases{{{QStringLiteral("Acme"), QStringLiteral("Dvr4")}, 1}};
  const Json::Value document = ParseJson(R"({
    "cameras": [{"id": 12}, {"id": 13}, {"id": 14}, {"id": 15}],
    "dvrs": [{"id": 1, "gui": {"manufacturer": "Acme", "model": "Dvr4", "useArchive": true},
              "streams": [[12, 0], [13, "07"], [14, 5.5], ["15", 1], [16], 3],
              "disabledStreams": [[15, 4]]},
             {"id": 0},
             {"id": 2, "streams": [[12, 9]]}]})");
  const trovix::ApplicationSettings settings = Read(document, bases);
  // A DVR with identifier 0 is kept like the others.
  ASSERT_EQ(settings.dvrs.size(), 3u);
  const auto& dvr = settings.dvrs[0];
  EXPECT_EQ(dvr.streams,
            (std::map<utils::EntityId, QString>{
                {Id(12), QStringLiteral("1")}, {Id(13), QStringLiteral("07")}, {Id(14), QStringLiteral("")}}));
  EXPECT_EQ(dvr.disabledStreams, (std::map<utils::EntityId, QString>{{Id(15), QStringLiteral("5")}}));
  EXPECT_TRUE(dvr.useArchive);
  EXPECT_EQ(settings.dvrs[1].id, Id(0));
  EXPECT_EQ(settings.ipCameras[0].dvrId, Id(2));  // a later DVR wins
  EXPECT_EQ(settings.ipCameras[1].dvrId, Id(1));
  // Camera 15 is listed under "disabledStreams" only, and that ties it to the DVR too.
  EXPECT_EQ(settings.ipCameras[3].dvrId, Id(1));

  Json::Value written = document;
  // Called directly so that the writer gets the same bases as the reader; with other bases the
  // channels would come back shifted.
  trovix::ApplicationSettingsToJson(settings, written, bases);
  const Json::Value& object = written["dvrs"][0];
  // The base is taken off again, so "1" becomes the number 0, while "07" stays a text. The skipped
  // elements are not carried over, unlike those in "cameras", and 5.5 comes back as an empty text.
  EXPECT_EQ(object["streams"], ParseJson(R"([[12, 0], [13, "07"], [14, ""]])"));
  EXPECT_EQ(object["disabledStreams"], ParseJson(R"([[15, 4]])"));  // stored as "streams" are
  EXPECT_FALSE(object["gui"].isMember("useArchive"));               // read, never written
}

TEST(CameraSections, DvrChannelNumbersOfAnySizeComeBackAsTheyWere) {
  // Model base 1: numbers are read plus 1 and written less 1. Numbers at the
  // ends of the JSON range must neither overflow nor change; texts stay texts.
  FakeChannelBases bases{{{QStringLiteral("Acme"), QStringLiteral("Dvr4")}, 1}};
  // Adding 1 to 9223372036854775807 leaves the signed 64-bit range, and adding 1 to
  // 18446744073709551615 leaves the unsigned one too, so channels are held as decimal text. Going
  // the other way, 18446744073709551617 less 1 still fits neither range, so it can only stay a
  // text.
  const struct {
    // Raw JSON: a case with inner quotes is stored as a text, one without them as a number.
    const char* stored;
    const char* channel;
  } cases[] = {
      {"2", "3"},
      {"0", "1"},
      {"-1", "0"},
      {"9223372036854775807", "9223372036854775808"},
      {"18446744073709551615", "18446744073709551616"},
      {"-9223372036854775808", "-9223372036854775807"},
      {R"("-9223372036854775808")", "-9223372036854775808"},
      {R"("18446744073709551617")", "18446744073709551617"},
      {R"("99999999999999999999999")", "99999999999999999999999"},
      {R"("+5")", "+5"},
      {R"("-0")", "-0"},
      {R"("07")", "07"},
      {R"("A1")", "A1"},
  };
  for (const auto& c : cases) {
    // Both lists must follow the same rules, so each case runs once under either key.
    for (const char* key : {"streams", "disabledStreams"}) {
      const Json::Value document = ParseJson(std::string(R"({"cameras": [{"id": 12}], "dvrs": [{"id": 1,
          "gui": {"manufacturer": "Acme", "model": "Dvr4"}, ")") +
                                             key + R"(": [[12, )" + c.stored + "]]}]}");
      const trovix::ApplicationSettings settings = Read(document, bases);
      ASSERT_EQ(settings.dvrs.size(), 1u);
      const auto& channels =
          std::string(key) == "streams" ? settings.dvrs[0].streams : settings.dvrs[0].disabledStreams;
      EXPECT_EQ(channels.at(Id(12)), QLatin1String(c.channel)) << key << " " << c.stored;
      Json::Value written = document;
      trovix::ApplicationSettingsToJson(settings, written, bases);
      // As text: the parser keeps numbers above 2^31 unsigned, the writer signed.
      EXPECT_EQ(written["dvrs"][0][key].toStyledString(), document["dvrs"][0][key].toStyledString())
          << key << " " << c.stored;
    }
  }
}

// Without an explicit port the HTTPS flag gives 443, as for cameras. Clearing a value removes its
// key from the object being updated, and port 0 counts as cleared. Unknown keys stay, both at the
// top and inside "gui".
TEST(CameraSections, DvrObjects) {
  const Json::Value document = ParseJson(R"({"dvrs": [
      {"id": 1, "name": "Hall", "instanceId": "dvr-1", "useDvr": true,
       "gui": {"port": 8000, "mdType": "x", "specificControlHttps": true, "serverOnly": 1},
       "channelsSettings": {"useSound": false, "useCamera": false}, "disabledStreams": [[3, "a"]]}]})");
  trovix::ApplicationSettings settings = Read(document);
  ASSERT_EQ(settings.dvrs.size(), 1u);
  EXPECT_EQ(settings.dvrs[0].specificControlPort, 443u);
  auto& dvr = settings.dvrs[0];
  dvr.useDvr = false;
  dvr.port = 0;
  dvr.mdType.clear();
  dvr.disabledStreams.clear();
  Json::Value written = Merge(settings, document);
  Json::Value object = written["dvrs"][0];
  EXPECT_EQ(object["instanceId"], "dvr-1");
  EXPECT_EQ(object["gui"]["serverOnly"], 1);
  EXPECT_FALSE(object["gui"].isMember("port"));
  EXPECT_FALSE(object["gui"].isMember("mdType"));
  // The port 443 came from the default and is not added to the file.
  EXPECT_FALSE(object["gui"].isMember("specificControlPort"));
  EXPECT_FALSE(object.isMember("disabledStreams"));
  EXPECT_TRUE(object["streams"].isNull());
  // The file named no archive for this DVR, yet one is written.
  EXPECT_EQ(object["archiveId"], 65535);
  EXPECT_EQ(object["channelsSettings"], ParseJson(R"({"useSound": false, "useCamera": false})"));

  // Turning useDvr on drops "useCamera" from the channel settings but leaves "useSound". The
  // object saved above, with useDvr off, still held both.
  settings.dvrs[0].useDvr = true;
  object = Merge(settings, written)["dvrs"][0];
  EXPECT_EQ(object["channelsSettings"], ParseJson(R"({"useSound": false})"));
  settings.dvrs.clear();
  // Once the last DVR is gone the key itself must be absent; an empty list or a null would fail
  // here.
  EXPECT_FALSE(Merge(settings, written).isMember("dvrs"));
}

}  // namespace
