// Template updaters made from descriptions the user typed or a probe found.
#include "introspection/custom_updater.h"

#include <gtest/gtest.h>

namespace introspection {
namespace {

using Names = std::set<std::string>;

// Host, login and port all differ from those in the descriptions below, so a filled URL shows
// which parts came from the parameters and which stayed as given.
const utils::StringPairList kParams{{"host", "cam"}, {"port", "8554"}, {"username", "u"}, {"password", "p"}};

// Each row builds one updater, fills it once with kParams and compares three results. In the first
// row cam, u:p and 8554 replace the host, the login and port 554, while the path /live/ch1 and its
// query pass through.
TEST(CustomCameraUpdater, UrlsBecomeTemplatesOfTheConnectionParameters) {
  struct Case {
    const char* main;
    const char* medium;
    const char* ptz;
    const char* filledMain;
    const char* filledMedium;
    const char* filledPtz;
  };
  const Case cases[] = {
      // The URL's own port gives way to the port parameter; path and query stay.
      {"rtsp://admin:pw@10.0.0.5:554/live/ch1?tz=1", "", "", "rtsp://u:p@cam:8554/live/ch1?tz=1", "", ""},
      // A substream at the same address and login follows; others stay as given.
      {"rtsp://admin:pw@10.0.0.5/a", "rtsp://admin:pw@10.0.0.5:554/b", "", "rtsp://u:p@cam:8554/a",
       "rtsp://u:p@cam:8554/b", ""},
      // The port parameter is the main stream's: a substream on a port or a
      // scheme of its own keeps its port.
      {"rtsp://admin:pw@10.0.0.5/a", "rtsp://admin:pw@10.0.0.5:10554/b", "", "rtsp://u:p@cam:8554/a",
       "rtsp://u:p@cam:10554/b", ""},
      {"rtsp://admin:pw@10.0.0.5:7554/a", "http://admin:pw@10.0.0.5/snap.jpg?size=2", "", "rtsp://u:p@cam:8554/a",
       "http://u:p@cam/snap.jpg?size=2", ""},
      {"rtsp://admin:pw@10.0.0.5/a", "rtsp://admin:pw@10.0.0.6/b", "", "rtsp://u:p@cam:8554/a",
       "rtsp://admin:pw@10.0.0.6/b", ""},
      {"rtsp://admin:pw@10.0.0.5/a", "rtsp://other@10.0.0.5/b", "", "rtsp://u:p@cam:8554/a", "rtsp://other@10.0.0.5/b",
       ""},
      // PTZ keeps its own port, or has none.
      {"rtsp://10.0.0.5/a", "", "http://10.0.0.5:8080/ptz", "rtsp://u:p@cam:8554/a", "", "http://u:p@cam:8080/ptz"},
      {"rtsp://10.0.0.5/a", "", "onvif-ptz://10.0.0.5?https=1", "rtsp://u:p@cam:8554/a", "",
       "onvif-ptz://u:p@cam/?https=1"},
      // A query or fragment without a path still gets the "/".
      {"http://10.0.0.5#frag", "", "", "http://u:p@cam:8554/#frag", "", ""},
      // Template symbols in a URL stay literal.
      {"rtsp://10.0.0.5/a|b{c}", "", "", "rtsp://u:p@cam:8554/a|b{c}", "", ""},
      // A main URL that does not parse serves as its own template.
      {"not a url", "also not", "no ptz", "not a url", "also not", ""},
  };
  for (const Case& c : cases) {
    CameraDescription description("Probed");
    description.urls.main = c.main;
    description.urls.medium = c.medium;
    description.ptz = c.ptz;
    // Without a third argument the main stream takes the port parameter even if its URL named no
    // port, so such a URL comes out on 8554.
    const auto updater = MakeCustomIntrospector(description, {});
    ASSERT_EQ(updater->Update(kParams), kOk);
    const auto filled = updater->GetDeviceInfo();
    // Guards the dereferences below. Even the row whose URLs do not parse has to give a set
    // result.
    ASSERT_TRUE(filled.IsSet());
    EXPECT_EQ(filled->urls.main, c.filledMain) << c.main;
    EXPECT_EQ(filled->urls.medium, c.filledMedium) << c.main;
    // A PTZ address that does not parse is dropped, while main and medium pass through unchanged:
    // in the last row "no ptz" becomes an empty string.
    EXPECT_EQ(filled->ptz, c.filledPtz) << c.main;
  }
}

// A device's own addresses keep the ports the device gave; a port parameter
// moves the main stream and what shares its port. Host and login follow.
TEST(CustomCameraUpdater, DeviceUrlsKeepTheirPortsUnlessOneIsGiven) {
  CameraDescription description("Probed");
  description.urls.main = "rtsp://admin:pw@10.0.0.5:7554/a?x=1";
  description.urls.medium = "rtsp://admin:pw@10.0.0.5:7554/b";
  // This URL has no port, so it does not share the main stream's 7554 and stays without one in
  // both passes, even when the port parameter is 8554.
  description.urls.low = "rtsp://admin:pw@10.0.0.5/c";
  description.urls.preview = "http://admin:pw@10.0.0.5:8080/snap.jpg";
  const auto updater = MakeCustomIntrospector(description, {"http_port"}, StreamPorts_t::kDevicePorts);
  utils::StringPairList noPort = kParams;
  // The key has to be absent for this pass: main and medium then keep the device's 7554.
  noPort.RemoveAll("port");
  ASSERT_EQ(updater->Update(noPort), kOk);
  auto d = updater->GetDeviceInfo();
  EXPECT_EQ(d->urls.main, "rtsp://u:p@cam:7554/a?x=1");
  EXPECT_EQ(d->urls.medium, "rtsp://u:p@cam:7554/b");
  EXPECT_EQ(d->urls.low, "rtsp://u:p@cam/c");
  EXPECT_EQ(d->urls.preview, "http://u:p@cam:8080/snap.jpg");

  // The same updater is filled a second time, so it must work from its templates and not from the
  // last result. Main and medium both had 7554 and move to 8554; preview stays on its own 8080.
  ASSERT_EQ(updater->Update(kParams), kOk);
  d = updater->GetDeviceInfo();
  EXPECT_EQ(d->urls.main, "rtsp://u:p@cam:8554/a?x=1");
  EXPECT_EQ(d->urls.medium, "rtsp://u:p@cam:8554/b");
  EXPECT_EQ(d->urls.low, "rtsp://u:p@cam/c");
  EXPECT_EQ(d->urls.preview, "http://u:p@cam:8080/snap.jpg");
}

TEST(CustomCameraUpdater, OtherFieldsAndParameters) {
  CameraDescription description("Probed");
  description.info.serial_number = "SN";
  description.urls.main = "rtsp://10.0.0.5/a";
  description.transport = kTcp;
  // The description may hold placeholders already, and md gets its host filled in. The archive and
  // custom_device_info of a camera come back word for word.
  description.md = "onvif?source={|host|}";
  description.archive = "onvif://10.0.0.5?fix_timezone=false";
  description.custom_device_info = "onvif?port={|http_port|}";
  description.video_source = "src";
  // The extra name joins those of the connection parameters. Note that http_port is not listed,
  // although custom_device_info mentions it.
  const auto updater = MakeCustomIntrospector(description, {"channel"});
  EXPECT_FALSE(updater->GetDeviceInfo().IsSet());
  EXPECT_EQ(updater->AvailableParameters(), (Names{"channel", "host", "password", "port", "username"}));

  // FastUpdate is enough to fill the description; no Update has to come first.
  ASSERT_EQ(updater->FastUpdate(kParams), kOk);
  const auto d = updater->GetDeviceInfo();
  EXPECT_EQ(d->name, "");
  EXPECT_EQ(d->info.serial_number, "");
  EXPECT_EQ(d->video_source, "");
  EXPECT_EQ(d->transport, kTcp);
  EXPECT_EQ(d->md, "onvif?source=cam");
  EXPECT_EQ(d->archive, "onvif://10.0.0.5?fix_timezone=false");
  EXPECT_EQ(d->custom_device_info, "onvif?port={|http_port|}");

  // The cast is unchecked, so it holds only as long as MakeCustomIntrospector builds a
  // CustomCameraUpdater here. Clean takes the updater back to the unset state it had before its
  // first update.
  static_cast<CustomCameraUpdater&>(*updater).Clean();
  EXPECT_FALSE(updater->GetDeviceInfo().IsSet());
}

// GoogleTest constructs a new fixture for each test, so a test can change description_ without
// affecting the others. The tests do so before they make the updater.
class CustomDvr : public ::testing::Test {
 protected:
  CustomDvr() : description_("Recorder") {
    description_.urls.main = "rtsp://admin:pw@10.0.0.9:554/ch";
    description_.archive = "http://10.0.0.9/records";
    description_.md = "onvif";
    description_.first_channel = 1;
    description_.channels = {4, 8};
  }
  DvrDescription description_;
};

TEST_F(CustomDvr, ChannelsArchiveAndIds) {
  const auto updater = MakeCustomDvrIntrospector(description_, {});
  // Entity 4 is written before 3 on purpose: the stream map below has to come out in ascending
  // order of the ids.
  const ChannelMap two = {{utils::EntityId::FromInt(4), "2"}, {utils::EntityId::FromInt(3), "1"}};
  EXPECT_FALSE(updater->UpdateArchive(two).IsSet());
  EXPECT_FALSE(updater->UpdateChannel("1").IsSet());
  EXPECT_TRUE(updater->ChannelsId(4).empty());

  ASSERT_EQ(updater->Update(kParams), kOk);
  const auto d = updater->GetDeviceInfo();
  EXPECT_EQ(d->urls.main, "rtsp://u:p@cam:8554/ch");
  // The archive stays a template here, while the main URL is already filled. UpdateArchive is the
  // call that fills it.
  EXPECT_EQ(d->archive, "http://{|username|{:|password|}@}{|host|}{:|port|}/records");
  EXPECT_EQ(d->name, "");
  EXPECT_EQ(d->channels, (std::vector<std::uint32_t>{4, 8}));

  EXPECT_EQ(updater->UpdateArchive({}).Value(), "http://u:p@cam:8554/records");
  // Each pair is written as id=channel with a semicolon after it, and an ampersand closes the map.
  // An empty channel map adds no query at all.
  EXPECT_EQ(updater->UpdateArchive(two).Value(), "http://u:p@cam:8554/records?stream_map=3=1;4=2;&");
  // Numbering starts at first_channel, so 4 channels from 1 give "1" to "4". A count that is not
  // in {4, 8}, such as 6, gives an empty list and is not rounded.
  EXPECT_EQ(updater->ChannelsId(4), (std::vector<std::string>{"1", "2", "3", "4"}));
  EXPECT_TRUE(updater->ChannelsId(6).empty());
  EXPECT_TRUE(updater->ChannelsId(0).empty());

  // The main URL has no channel placeholder, so channel 3 gets the same URL as the recorder. Its
  // archive is left empty, since archive addresses come from UpdateArchive.
  const auto channel = updater->UpdateChannel("3");
  ASSERT_TRUE(channel.IsSet());
  EXPECT_EQ(channel->urls.main, "rtsp://u:p@cam:8554/ch");
  EXPECT_EQ(channel->md, "onvif");
  EXPECT_EQ(channel->archive, "");
}

TEST_F(CustomDvr, ArchiveWithAQueryOrWithoutAnyText) {
  description_.archive = "onvif://10.0.0.9?https=1&fix_timezone=false";
  const auto withQuery = MakeCustomDvrIntrospector(description_, {});
  withQuery->Update(kParams);
  // The query already there is kept and stream_map is joined to it with an ampersand instead of a
  // question mark.
  EXPECT_EQ(withQuery->UpdateArchive({{utils::EntityId::FromInt(1), "A"}}).Value(),
            "onvif://u:p@cam:8554/?https=1&fix_timezone=false&stream_map=1=A;&");

  description_.archive = "";
  const auto none = MakeCustomDvrIntrospector(description_, {});
  none->Update(kParams);
  // With no archive text the result is unset even after an Update, which is not the same as a set
  // but empty string.
  EXPECT_FALSE(none->UpdateArchive({}).IsSet());
}

// A recorder differs from a camera here: a camera's unparsable main URL serves as its own
// template, a recorder's gives an empty one.
TEST_F(CustomDvr, UnparsableUrlsGiveEmptyTemplates) {
  description_.urls.main = "not parsed";
  const auto unparsed = MakeCustomDvrIntrospector(description_, {"channel"});
  unparsed->Update(kParams);
  EXPECT_EQ(unparsed->GetDeviceInfo()->urls.main, "");
  // Host, port and login are not offered, although the archive URL in the description still
  // parses; what remains is the name passed in.
  EXPECT_EQ(unparsed->AvailableParameters(), Names{"channel"});
}

}  // namespace
}  // namespace introspection
