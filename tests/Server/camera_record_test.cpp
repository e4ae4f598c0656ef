// The camera object's reader and writer shared by the desktop, the preview
// and the server.
#include <gtest/gtest.h>

#include "config_schema/camera_record.h"
#include "json_text.h"

namespace {

using test_support::ParseJson;
using video_server_lite::CameraRecord;

// Written once, an object reads back to a record that writes it unchanged,
// and whatever the record does not own stays as it stood.
TEST(CameraRecord, WrittenObjectsReadBackUnchangedWithTheirOtherKeys) {
  // The second object carries keys outside the record at three depths: streamHigh.serverOnly,
  // gui.other and gui.desktop.newer. A merge that rebuilt any of these sub-objects instead of
  // updating it would lose one of them.
  const char* const kObjects[] = {
      R"({"id": 1})",
      R"({"id": 2, "urlHigh": "rtsp://127.0.0.1/main", "hwdec": "vaapi", "osd": {"texts": {"name": "Hall"}},
          "streamHigh": {"videoBitrateKbps": 4000, "videoBufferLenSec": 10, "serverOnly": [1, 2]},
          "gui": {"desktop": {"user": "admin", "password": "p", "newer": true}, "other": 1}})",
      R"({"id": 3, "url": "rtsp://127.0.0.1/legacy", "mdType": "onvif", "useMotionDetector": true,
          "mdExcludedZoneList": [{"left": 1, "top": 2, "right": 3, "bottom": 4, "label": "door"}, "legacy"],
          "audioUrl": "audio-input://?name=Mic&index=2", "recordQuality": "HIGH", "recordType": "Schedule"})",
      R"({"id": 4, "archiveId": 7, "gui": {"desktop": {"localArchiveId": 3, "remoteArchiveId": 7}},
          "specificControlHttps": true, "onvif": [{"topic": "t"}], "analytics": {"faces": {}}})",
  };
  for (const char* text : kObjects) {
    SCOPED_TRACE(text);
    const Json::Value stored = ParseJson(text);
    CameraRecord record;
    ASSERT_TRUE(video_server_lite::ReadCameraRecord(stored, record));
    // The merge works in place, so it starts from a copy of the stored object. Merged into an
    // empty object, the keys the record does not own could not survive.
    Json::Value written = stored;
    video_server_lite::MergeCameraRecord(record, written);
    for (const std::string& key : stored.getMemberNames()) {
      // Only the presence of each top-level key is checked here, not its value. A missing key does
      // not end the loop, so a failing run names all of them.
      if (!written.isMember(key)) ADD_FAILURE() << key;
    }
    // Only the second object has hwdec. The guard also matters because operator[] on a non-const
    // Json::Value inserts a null member for an absent key, which would change the object that the
    // second pass below starts from.
    if (stored.isMember("hwdec")) {
      EXPECT_EQ(written["hwdec"], stored["hwdec"]);
      EXPECT_EQ(written["osd"], stored["osd"]);
      EXPECT_EQ(written["streamHigh"]["serverOnly"], stored["streamHigh"]["serverOnly"]);
      EXPECT_EQ(written["gui"]["other"], 1);
      EXPECT_EQ(written["gui"]["desktop"]["newer"], true);
    }

    CameraRecord again;
    ASSERT_TRUE(video_server_lite::ReadCameraRecord(written, again));
    Json::Value rewritten = written;
    // The return value tells whether the merge changed the object. A record just read from it must
    // give false, otherwise an unchanged camera would count as modified.
    EXPECT_FALSE(video_server_lite::MergeCameraRecord(again, rewritten));
    EXPECT_EQ(rewritten.toStyledString(), written.toStyledString());
  }
}

// The desktop reads the record without the server's keys, so one of them of
// the wrong type costs it nothing; the server reads them apart.
TEST(CameraRecord, TheServersOwnKeysAreReadApart) {
  // The string in forceStreamAsActive is the wrong type for ReadCameraServerKeys, which takes a
  // boolean there, while hwdec is a valid string.
  const Json::Value object = ParseJson(R"({"id": 1, "name": "Gate", "forceStreamAsActive": "yes", "hwdec": "vaapi"})");
  CameraRecord record;
  ASSERT_TRUE(video_server_lite::ReadCameraRecord(object, record));
  EXPECT_EQ(record.name, "Gate");
  // Empty although the object holds a valid hwdec: ReadCameraRecord does not fill the server part
  // at all, rather than skipping just the key it cannot read.
  EXPECT_EQ(record.server.hwdec, "");
  Json::Value written = object;
  // The record's server part still has its defaults here. The merge must not write them, or saving
  // from the desktop would wipe the server's settings.
  video_server_lite::MergeCameraRecord(record, written);
  EXPECT_EQ(written["forceStreamAsActive"], "yes");
  EXPECT_EQ(written["hwdec"], "vaapi");

  CameraRecord::ServerKeys keys;
  // A value set beforehand shows whether the failed read is all or nothing: hwdec itself is
  // readable, so a reader that assigned keys one by one could replace it before or after the
  // throw.
  keys.hwdec = "kept";
  EXPECT_THROW(video_server_lite::ReadCameraServerKeys(object, keys), Json::Exception);
  EXPECT_EQ(keys.hwdec, "kept");
  video_server_lite::ReadCameraServerKeys(ParseJson(R"({"forceStreamAsActive": true, "hwdec": "vaapi"})"), keys);
  EXPECT_TRUE(keys.forceStreamAsActive);
  EXPECT_EQ(keys.hwdec, "vaapi");
}

TEST(CameraRecord, ObjectsWithoutAnIdentifierLeaveTheRecord) {
  // Not only an object without an id, but also an array, a null and a plain string must be
  // answered with false, not with an exception.
  for (const char* text : {R"({"name": "x"})", R"([1])", "null", R"("text")"}) {
    CameraRecord record;
    record.name = "kept";
    EXPECT_FALSE(video_server_lite::ReadCameraRecord(ParseJson(text), record)) << text;
    EXPECT_EQ(record.name, "kept") << text;
  }
}

TEST(CameraRecord, AudioUrlOfTheLocalInput) {
  // Without the external source the URL passes through and the device fields are ignored. With it
  // the old URL is ignored, even when neither name nor index is set, which gives an empty result.
  // An index of -1 means none, so the query holds just the parts that are set.
  const struct {
    bool external;
    const char* audioUrl;
    const char* name;
    int index;
    const char* stored;
  } kCases[] = {
      {false, "rtsp://127.0.0.1/sound", "Mic", 2, "rtsp://127.0.0.1/sound"},
      {true, "rtsp://127.0.0.1/sound", "", -1, ""},
      {true, "", "Mic", -1, "audio-input://?name=Mic"},
      {true, "", "", 2, "audio-input://?index=2"},
      {true, "", "Mic", 2, "audio-input://?name=Mic&index=2"},
  };
  for (const auto& c : kCases) {
    CameraRecord record;
    record.id = utils::EntityId::FromInt(1);
    record.useExternalAudioSource = c.external;
    record.audioUrl = c.audioUrl;
    record.audioInputDeviceName = c.name;
    record.audioInputDeviceIndex = c.index;
    EXPECT_EQ(video_server_lite::CameraAudioUrl(record), c.stored) << c.stored;

    // What is stored reads back as the same input.
    Json::Value object;
    // The object starts as null, so the merge also has to work without a stored camera. The
    // resulting URLs are compared instead of the single fields, since those need not come back the
    // same.
    video_server_lite::MergeCameraRecord(record, object);
    CameraRecord back;
    ASSERT_TRUE(video_server_lite::ReadCameraRecord(object, back));
    EXPECT_EQ(video_server_lite::CameraAudioUrl(back), c.stored) << c.stored;
  }
}

TEST(CameraRecord, StreamObjects) {
  CameraRecord::Stream stream;
  Json::Value written = ParseJson(R"({"videoBitrateKbps": 9, "serverOnly": 1})");
  // With a default stream the old bitrate of 9 is removed, not set to 0, and the bufferLimitKiB
  // form is written. The foreign key serverOnly stays.
  video_server_lite::MergeCameraStream(stream, written);
  EXPECT_EQ(written, ParseJson(R"({"bufferLimitKiB": 0, "bufferLimitSec": 0, "videoMaxFrameSize": 0,
                                    "audioMaxFrameSize": 0, "serverOnly": 1})"));
  stream.videoBitrateKbps = 512;
  stream.bufferLimitSec = 3;
  // The same object now changes form: the bitrate and buffer length keys appear, zeros included,
  // and bufferLimitKiB goes. Keys of the other form must be removed, or the object would describe
  // the buffer in two ways.
  video_server_lite::MergeCameraStream(stream, written);
  EXPECT_EQ(written, ParseJson(R"({"videoBitrateKbps": 512, "audioBitrateKbps": 0, "videoBufferLenSec": 0,
                                    "audioBufferLenSec": 0, "bufferLimitSec": 3, "videoMaxFrameSize": 0,
                                    "audioMaxFrameSize": 0, "serverOnly": 1})"));
  const auto read = video_server_lite::ReadCameraStream(written);
  EXPECT_EQ(read.videoBitrateKbps, 512u);
  EXPECT_EQ(read.bufferLimitSec, 3u);
}

}  // namespace
