// DVR channels, the ISAPI channel correction and the device announcements.
#include <gtest/gtest.h>

#include "adapter_test_util.h"
#include "json_text.h"
#include "video_server_lite/device_announcements.h"

namespace {

using adapter_test::AdapterTest;
using adapter_test::Id;
using adapter_test::MakeCamera;
using video_server_lite::DvrChannelTable;
using video_server_lite::Settings;

// The instance id is derived from the number, so DVR 7 gets "i7". The announcement test gives the
// core's settings a different one, "a1", which shows which of the two a message carries.
Settings::Dvr MakeDvr(int id, const std::string& name, std::vector<Settings::DvrStream> streams, bool useDvr = true) {
  Settings::Dvr dvr;
  dvr.id = Id(id);
  dvr.name = name;
  dvr.instanceId = "i" + std::to_string(id);
  dvr.streams = std::move(streams);
  dvr.useDvr = useDvr;
  return dvr;
}

// Camera 13 is listed by both DVRs, so four stream entries make three rows. The row made first is
// kept, even though DVR 7, which made it, is disabled.
TEST(DvrChannelTable, EveryDvrEnabledOrNotFirstOneWins) {
  Settings settings;
  settings.dvrs.push_back(MakeDvr(7, "Hall", {{Id(12), "1"}, {Id(13), "2"}}, false));
  settings.dvrs.push_back(MakeDvr(8, "Yard", {{Id(13), "9"}, {Id(14), "3"}}));
  DvrChannelTable table;
  video_server_lite::BuildDvrChannelTable(settings, table);
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table.at(utils::StreamId(Id(12))).dvrId, Id(7));
  EXPECT_EQ(table.at(utils::StreamId(Id(13))).dvrId, Id(7));
  // "9" here would mean that the later DVR had overwritten the row of the earlier one.
  EXPECT_EQ(table.at(utils::StreamId(Id(13))).channel, "2");
  EXPECT_EQ(table.at(utils::StreamId(Id(14))).channel, "3");
}

// Each row with a table entry starts at channel "7" on DVR 7, so an expected "7" means the
// correction left the entry alone.
TEST(IsapiChannels, CandidateTable) {
  struct Case {
    std::string mdType, customDevInfoType, url;
    // When false the table starts empty, and the correction must not add a row for a camera that
    // no DVR lists.
    bool inTable;
    std::string channel;  // afterwards
  };
  // Numbers of three or more digits lose their last two, so 101 gives 1 and 1602 gives 16, while
  // 12 and 5 are taken whole. Either type field can qualify a camera, and what follows a "?" in it
  // does not matter.
  const Case cases[] = {
      {"isapi", "", "rtsp://127.0.0.1/Streaming/channels/101", true, "1"},
      {"isapi?port=80", "", "rtsp://127.0.0.1/Streaming/channels/1602", true, "16"},
      {"", "hikvision-bin", "rtsp://127.0.0.1/Streaming/channels/12", true, "12"},
      {"", "hikvision_bin?x=1", "rtsp://127.0.0.1/channels/5/sub", true, "5"},
      {"isapi", "", "rtsp://127.0.0.1/Streaming/channels", true, "7"},
      {"isapi", "", "rtsp://127.0.0.1/Streaming/channels/7", true, "7"},
      {"isapi", "", "not a url", true, "7"},
      {"dahua", "onvif", "rtsp://127.0.0.1/Streaming/channels/101", true, "7"},
      {"isapi", "", "rtsp://127.0.0.1/Streaming/channels/101", false, ""},
  };
  for (const Case& c : cases) {
    Settings::Camera camera = MakeCamera(12, "Cam", c.url);
    camera.mdType = c.mdType;
    camera.customDevInfoType = c.customDevInfoType;
    DvrChannelTable table;
    if (c.inTable) table[utils::StreamId(Id(12))] = {Id(7), "7"};
    video_server_lite::FixHikvisionIsapiChannels({camera}, table);
    // The row has to be skipped here, as at() below would throw for a camera that has no entry.
    if (!c.inTable) {
      EXPECT_TRUE(table.empty());
      continue;
    }
    EXPECT_EQ(table.at(utils::StreamId(Id(12))).channel, c.channel) << c.mdType << c.customDevInfoType << c.url;
  }
}

// The whole list of messages is compared, so one extra line fails the test as surely as a missing
// one. The URL's 301 gives channel 3, which replaces the "9" in the table.
TEST(IsapiChannels, CorrectionIsLogged) {
  test_support::LogCapture log;
  Settings::Camera camera = MakeCamera(12, "Cam", "rtsp://127.0.0.1/Streaming/channels/301");
  camera.mdType = "isapi";
  DvrChannelTable table{{utils::StreamId(Id(12)), {Id(7), "9"}}};
  video_server_lite::FixHikvisionIsapiChannels({camera}, table);
  EXPECT_EQ(log.Messages(), (std::vector<std::string>{"fix channel for cam: 12, from: 9, to: 3"}));
}

// The topic's tag puts the number before the text, so Id("7", 2) becomes {2#7}. The third argument
// goes unchanged into the payload's "id", beside the data and not inside it.
TEST(DeviceInfoPatch, MessageAndIdForms) {
  const Json::Value data = test_support::ParseJson(R"({"name": "Hall"})");
  const auto message = video_server_lite::MakeDeviceInfoPatchMessage(vs_msg::Id("7", 2), data, "init_{2#7}");
  EXPECT_EQ(message->Topic(), "ulx.device.info.patch.{2#7}");
  // The message is handed over by its base type. The cast gives null for any other payload type,
  // and the assertion then stops the test before the pointer is used.
  const auto* payload = dynamic_cast<const utils::mbus::DataMessage<Json::Value>*>(message.get());
  ASSERT_NE(payload, nullptr);
  EXPECT_EQ(payload->Data(), test_support::ParseJson(R"({"id": "init_{2#7}", "data": {"name": "Hall"}})"));
  // Without a text or a number the text form is empty: the tag ends in its dot.
  EXPECT_EQ(video_server_lite::MakeDeviceInfoPatchMessage(vs_msg::Id("7", 0), data, "init_")->Topic(),
            "ulx.device.info.patch.");
  EXPECT_EQ(video_server_lite::MakeDeviceInfoPatchMessage(vs_msg::Id("", 2), data, "init_")->Topic(),
            "ulx.device.info.patch.");
}

class Announcements : public AdapterTest {};

// Three things must stay silent: DVR 9, which is disabled and absent from the core's settings,
// camera 12, which is a channel of DVR 7, and camera 21, which is switched off.
TEST_F(Announcements, DvrsAndStandAloneCameras) {
  Settings settings;
  settings.dvrs.push_back(MakeDvr(7, "Hall", {{Id(12), "1"}, {Id(13), "2"}}));
  settings.dvrs.push_back(MakeDvr(8, "Empty", {}));
  settings.dvrs.push_back(MakeDvr(9, "Off", {{Id(14), "1"}}, false));
  settings.cameras = {MakeCamera(12, "Channel"), MakeCamera(20, "Door"), MakeCamera(21, "Off")};
  // Index 2 is camera 21, so reordering the list above would switch off another camera.
  settings.cameras[2].useCamera = false;
  VideoServer::Settings core;
  core.dvrs.push_back({"Hall", "a1", Id(7), {{utils::StreamId(Id(12)), "1"}, {utils::StreamId(Id(13)), "2"}}});
  core.dvrs.push_back({"Empty", "", Id(8), {}});
  // A default id has no text form, so the topic ends in its dot and the payload's id is just
  // "init_", while the numeric field is still written, as 65535.
  core.dvrs.push_back({"Nameless", "", utils::EntityId(), {}});
  DvrChannelTable table;
  video_server_lite::BuildDvrChannelTable(settings, table);
  video_server_lite::AnnounceDevices(core, settings, table);
  // The order counts too: the DVRs come as the core lists them, then the cameras. A DVR without
  // streams has no "channels" member at all, not an empty list.
  EXPECT_EQ(
      Journal().LinesStartingWith("bus "),
      (std::vector<std::string>{
          R"(bus ulx.device.info.patch.{2#7} {"data":{"channels":[12,13],"id":7,"instance_id":"a1","name":"Hall"},"id":"init_{2#7}"})",
          R"(bus ulx.device.info.patch.{2#8} {"data":{"id":8,"instance_id":"","name":"Empty"},"id":"init_{2#8}"})",
          R"(bus ulx.device.info.patch. {"data":{"id":65535,"instance_id":"","name":"Nameless"},"id":"init_"})",
          R"(bus ulx.device.info.patch.{1#20} {"data":{"name":"Door"},"id":"init_{1#20}"})"}));
}

}  // namespace
