#include "introspection/json_list/device_factory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_paths.h"

namespace introspection {
namespace json_list {
namespace {

using Names = std::vector<std::string>;

class JsonListUpdaters : public ::testing::Test {
 protected:
  JsonListUpdaters() : factory_(test_support::DataPath("introspection/dictionary.json")) {}

  std::shared_ptr<introspection::CameraUpdater> Camera(const std::string& model) {
    return factory_.CreateCameraUpdater("Acme", model, nullptr);
  }
  std::shared_ptr<introspection::DvrUpdater> Dvr(const std::string& model) {
    return factory_.CreateDvrUpdater("Acme", model, nullptr);
  }

  DeviceFactory factory_;
};

TEST_F(JsonListUpdaters, MainStreamTemplateFollowsTheConnectionParameters) {
  struct Case {
    utils::StringPairList params;
    const char* url;
  };
  const Case cases[] = {
      {{{"host", "10.0.0.5"}, {"port", "554"}, {"username", "admin"}, {"password", "secret"}},
       "rtsp://admin:secret@10.0.0.5:554/live"},
      {{{"host", "cam.local"}}, "rtsp://cam.local/live"},
      {{{"host", "cam"}, {"username", "admin"}}, "rtsp://admin@cam/live"},
      {{{"host", "cam"}, {"username", "admin"}, {"password", ""}}, "rtsp://admin@cam/live"},
      // A password without a user name is left out with the whole login.
      {{{"host", "cam"}, {"password", "secret"}}, "rtsp://cam/live"},
      {{{"host", "cam"}, {"port", ""}}, "rtsp://cam/live"},
      {{{"host", "cam"}, {"port", "8554"}, {"http_port", "80"}}, "rtsp://cam:8554/live"},
      // The first value of a repeated name counts.
      {{{"host", "first"}, {"host", "second"}}, "rtsp://first/live"},
  };
  const auto updater = Camera("Cam100");
  for (const Case& c : cases) {
    EXPECT_EQ(updater->Update(c.params), kOk);
    const auto result = updater->GetDeviceInfo();
    ASSERT_TRUE(result.IsSet());
    EXPECT_EQ(result->urls.main, c.url);
    EXPECT_EQ(result->name, "Cam100");
    EXPECT_EQ(result->transport, kAuto);
  }
}

TEST_F(JsonListUpdaters, CameraUpdateFillsEveryTemplateOfTheModel) {
  const utils::StringPairList params{{"host", "cam"},      {"port", "554"},      {"http_port", "8080"},
                                     {"ptz_port", "8000"}, {"username", "user"}, {"password", "pw"}};
  const auto updater = Camera("Cam201");
  ASSERT_EQ(updater->Update(params), kOk);
  const CameraDescription d = updater->GetDeviceInfo().Value();
  EXPECT_EQ(d.name, "Cam201");
  EXPECT_EQ(d.transport, kTcp);
  EXPECT_EQ(d.urls.main, "rtsp://user:pw@cam:554/main");
  EXPECT_EQ(d.urls.medium, "rtsp://cam:554/medium");
  EXPECT_EQ(d.urls.low, "rtsp://cam/low");
  EXPECT_EQ(d.urls.preview, "rtsp://cam/preview");
  EXPECT_EQ(d.ptz, "http://cam:8000/ptz");
  EXPECT_EQ(d.audio, "rtsp://cam/audio");
  EXPECT_EQ(d.md, "http://cam:8080/events");
  EXPECT_EQ(d.archive, "rtsp://cam/archive");
  EXPECT_EQ(d.custom_device_info, "http://cam:8080/info");
  EXPECT_TRUE(d.video_source.empty());
  EXPECT_TRUE(d.info.manufacturer.empty());
  EXPECT_TRUE(d.info.hardware_address.empty());
}

TEST_F(JsonListUpdaters, OnlyTheTemplatesAModelHasAreFilled) {
  const auto updater = Camera("Cam300");
  updater->Update({{"host", "cam"}});
  const CameraDescription d = updater->GetDeviceInfo().Value();
  EXPECT_EQ(d.name, "Cam300");
  EXPECT_EQ(d.urls.main, "rtsp://cam/only");
  EXPECT_EQ(d.transport, kUnset);
  for (const std::string* empty :
       {&d.urls.medium, &d.urls.low, &d.urls.preview, &d.ptz, &d.audio, &d.md, &d.archive, &d.custom_device_info}) {
    EXPECT_EQ(*empty, "");
  }
}

TEST_F(JsonListUpdaters, CameraResultIsAbsentUntilUpdatedAndFastUpdateMatchesUpdate) {
  const auto updater = Camera("Cam200");
  const auto before = updater->GetDeviceInfo();
  EXPECT_FALSE(before.IsSet());
  EXPECT_EQ(before->name, "");
  EXPECT_EQ(before->urls.main, "");

  const utils::StringPairList params{{"host", "cam"}, {"port", "554"}, {"http_port", "81"}};
  updater->Update(params);
  const CameraDescription updated = updater->GetDeviceInfo().Value();
  const auto fast = Camera("Cam200");
  EXPECT_EQ(fast->FastUpdate(params), kOk);
  const CameraDescription fastResult = fast->GetDeviceInfo().Value();
  EXPECT_EQ(fastResult.urls.main, updated.urls.main);
  EXPECT_EQ(fastResult.urls.medium, updated.urls.medium);
  EXPECT_EQ(fastResult.md, updated.md);
  EXPECT_EQ(fastResult.custom_device_info, updated.custom_device_info);

  // A new update replaces the previous result whole.
  updater->Update({{"host", "other"}});
  EXPECT_EQ(updater->GetDeviceInfo()->urls.main, "rtsp://other/main");
  EXPECT_EQ(updater->GetDeviceInfo()->md, "http://other/events");
}

TEST_F(JsonListUpdaters, AvailableParametersComeFromMainMotionAndIdentityTemplates) {
  // "ptz_port" is used by the PTZ template only and is not listed.
  EXPECT_EQ(Camera("Cam200")->AvailableParameters(),
            (std::set<std::string>{"host", "http_port", "password", "port", "username"}));
  EXPECT_EQ(Camera("Cam300")->AvailableParameters(), (std::set<std::string>{"host"}));
  EXPECT_EQ(Dvr("Dvr4")->AvailableParameters(),
            (std::set<std::string>{"channel", "host", "http_port", "password", "port", "username"}));
  EXPECT_TRUE(factory_.CreateCameraUpdater("Nobody", "x", nullptr)->AvailableParameters().empty());
}

TEST_F(JsonListUpdaters, UnknownManufacturerOrModelStillGetsAnUpdater) {
  const auto unknown = factory_.CreateCameraUpdater("Nobody", "x", nullptr);
  ASSERT_NE(unknown, nullptr);
  EXPECT_EQ(unknown->Update({{"host", "cam"}}), kOk);
  EXPECT_EQ(unknown->GetDeviceInfo()->urls.main, "");
  EXPECT_EQ(unknown->GetDeviceInfo()->transport, kAuto);

  const auto fallback = Camera("NotListed");
  fallback->Update({{"host", "cam"}});
  EXPECT_EQ(fallback->GetDeviceInfo()->urls.main, "rtsp://cam/default");
}

TEST_F(JsonListUpdaters, DvrAnswersNothingBeforeTheFirstUpdate) {
  const auto dvr = Dvr("Dvr4");
  EXPECT_FALSE(dvr->GetDeviceInfo().IsSet());
  EXPECT_EQ(dvr->GetDeviceInfo()->name, "");
  EXPECT_FALSE(dvr->UpdateChannel("1").IsSet());
  EXPECT_EQ(dvr->UpdateChannel("1")->urls.main, "");
  const auto archive = dvr->UpdateArchive({{utils::EntityId::FromInt(3), "1"}});
  EXPECT_FALSE(archive.IsSet());
  EXPECT_EQ(archive.Value(), "");
  for (std::uint32_t count : {0u, 4u, 8u, 16u}) EXPECT_TRUE(dvr->ChannelsId(count).empty());
}

TEST_F(JsonListUpdaters, DvrDeviceInfoIsTheUnfilledTemplates) {
  const auto dvr = Dvr("Dvr4");
  EXPECT_EQ(dvr->Update({{"host", "dvr"}, {"port", "554"}}), kOk);
  const auto info = dvr->GetDeviceInfo();
  ASSERT_TRUE(info.IsSet());
  EXPECT_EQ(info->name, "Dvr4");
  EXPECT_EQ(info->urls.main, "rtsp://{|username|{:|password|}@}{|host|}{:|port|}/ch{|channel|}");
  EXPECT_EQ(info->archive, "archive://{|host|}{:|port|}/records");
  EXPECT_EQ(info->first_channel, 1);
  EXPECT_EQ(info->channels, (std::vector<std::uint32_t>{4, 8, 16}));
}

// Channel identifiers count up from the model's first channel, and each one
// fills the per-channel templates.
TEST_F(JsonListUpdaters, DvrChannelsCountFromTheModelsFirstChannel) {
  struct Case {
    const char* model;
    std::uint32_t count;
    Names ids;
    Names mainUrls;
  };
  const Case cases[] = {
      {"Dvr4",
       4,
       {"1", "2", "3", "4"},
       {"rtsp://admin@dvr:554/ch1", "rtsp://admin@dvr:554/ch2", "rtsp://admin@dvr:554/ch3",
        "rtsp://admin@dvr:554/ch4"}},
      {"Dvr4-B",
       4,
       {"1", "2", "3", "4"},
       {"rtsp://admin@dvr:554/ch1", "rtsp://admin@dvr:554/ch2", "rtsp://admin@dvr:554/ch3",
        "rtsp://admin@dvr:554/ch4"}},
      {"Dvr0",
       4,
       {"0", "1", "2", "3"},
       {"rtsp://dvr/stream0", "rtsp://dvr/stream1", "rtsp://dvr/stream2", "rtsp://dvr/stream3"}},
      {"Dvr4", 8, {"1", "2", "3", "4", "5", "6", "7", "8"}, {}},
      {"Dvr4", 5, {}, {}},  // not a count the model is made with
      {"Dvr4", 0, {}, {}},
      {"Dvr0", 8, {}, {}},
      {"NullDvr", 4, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " x" + std::to_string(c.count));
    const auto dvr = Dvr(c.model);
    dvr->Update({{"host", "dvr"}, {"port", "554"}, {"username", "admin"}});
    const Names ids = dvr->ChannelsId(c.count);
    EXPECT_EQ(ids, c.ids);
    for (std::size_t i = 0; i < c.mainUrls.size() && i < ids.size(); ++i) {
      const auto channel = dvr->UpdateChannel(ids[i]);
      ASSERT_TRUE(channel.IsSet());
      EXPECT_EQ(channel->urls.main, c.mainUrls[i]);
    }
  }
}

TEST_F(JsonListUpdaters, DvrChannelDescriptionFillsPerChannelTemplates) {
  const auto dvr = Dvr("Dvr4");
  dvr->Update({{"host", "dvr"}, {"port", "554"}, {"http_port", "8080"}});
  const auto channel = dvr->UpdateChannel("7");
  ASSERT_TRUE(channel.IsSet());
  EXPECT_EQ(channel->name, "Dvr4");
  EXPECT_EQ(channel->transport, kTcp);
  EXPECT_EQ(channel->urls.main, "rtsp://dvr:554/ch7");
  EXPECT_EQ(channel->urls.medium, "");
  EXPECT_EQ(channel->urls.low, "rtsp://dvr:554/ch7/low");
  EXPECT_EQ(channel->urls.preview, "");
  EXPECT_EQ(channel->md, "http://dvr/events?channel=7");
  EXPECT_EQ(channel->custom_device_info, "http://dvr:8080/info");
  EXPECT_EQ(channel->ptz, "");
  EXPECT_EQ(channel->audio, "");
  EXPECT_EQ(channel->archive, "");

  // The channel never sticks to the updater's parameters.
  EXPECT_EQ(dvr->UpdateChannel("2")->urls.main, "rtsp://dvr:554/ch2");
  EXPECT_EQ(dvr->UpdateArchive({}).Value(), "archive://dvr:554/records");
}

TEST_F(JsonListUpdaters, DvrArchiveMapsStreamIdsToChannels) {
  const auto dvr = Dvr("Dvr4");
  dvr->Update({{"host", "dvr"}, {"port", "554"}});
  struct Case {
    ChannelMap channels;
    const char* url;
  };
  const Case cases[] = {
      {{}, "archive://dvr:554/records"},
      {{{utils::EntityId::FromInt(4), "2"}, {utils::EntityId::FromInt(3), "1"}},
       "archive://dvr:554/records?stream_map=3=1;4=2;&"},
      {{{utils::EntityId::FromInt(100), "0"}}, "archive://dvr:554/records?stream_map=100=0;&"},
  };
  for (const Case& c : cases) {
    const auto archive = dvr->UpdateArchive(c.channels);
    ASSERT_TRUE(archive.IsSet());
    EXPECT_EQ(archive.Value(), c.url);
  }

  // A template that has a query already gets the map as one more item.
  const auto box = factory_.CreateDvrUpdater("OnlyDvrs", "Box", nullptr);
  box->Update({{"host", "dvr"}});
  EXPECT_EQ(box->UpdateArchive({{utils::EntityId::FromInt(3), "1"}}).Value(),
            "http://dvr/records?all=1&stream_map=3=1;&");
}

TEST_F(JsonListUpdaters, DvrUpdateReplacesTheStoredParameters) {
  const auto dvr = Dvr("Dvr0");
  dvr->Update({{"host", "first"}});
  EXPECT_EQ(dvr->FastUpdate({{"host", "second"}}), kOk);
  EXPECT_EQ(dvr->UpdateChannel("1")->urls.main, "rtsp://second/stream1");
}

}  // namespace
}  // namespace json_list
}  // namespace introspection
