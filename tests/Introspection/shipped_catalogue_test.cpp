// The catalogue the program ships ("Resources/camera_list.json", which the
// build puts next to this test): every template of every model, filled the way
// the camera settings dialog fills it, gives an address that parses, reaches
// the host and carries the login.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "introspection/factory.h"
#include "introspection/json_list/dictionary.h"
#include "introspection/url_template.h"
#include "platform/vscore/utils/entity_id.h"
#include "platform/vscore/utils/strings.h"
#include "platform/vscore/utils/url.h"

namespace introspection {
namespace {

using Names = std::vector<std::string>;

// A login with every character that means something in a URL.
const char kUser[] = "op:er@tor";
const char kPassword[] = "p@ss:w%rd/?#";
const char kHttpPort[] = "8080";
const char kCustomPort[] = "10554";

// What the dialog passes: the login escaped, the port only when the user asks
// for a non-standard one.
struct Connection {
  std::string host;  // as the URL names it, without brackets
  bool customPort;
};

utils::StringPairList Params(const Connection& c) {
  utils::StringPairList params;
  params.AddValue("host", c.host.find(':') == std::string::npos ? c.host : "[" + c.host + "]");
  params.AddValue("authbasic", utils::Base64Encode(std::string(kUser) + ":" + kPassword));
  params.AddValue("username", utils::UrlEscape(kUser));
  params.AddValue("password", utils::UrlEscape(kPassword));
  params.AddValue("device_id", "3");
  params.AddValue("http_port", kHttpPort);
  params.AddValue("specific_use_https", "0");
  if (c.customPort) params.AddValue("port", kCustomPort);
  return params;
}

const Connection kConnections[] = {{"127.0.0.1", false}, {"127.0.0.1", true}, {"::1", false}};

// The names the dialog fills (and "channel", which a DVR adds per channel).
const std::set<std::string> kKnownNames = {"host",      "authbasic",          "username", "password", "device_id",
                                           "http_port", "specific_use_https", "port",     "channel"};

void ExpectKnownNames(const std::string& what, const std::string& urlTemplate) {
  std::set<std::string> names;
  SubstituteUrlTemplate(urlTemplate, {}, &names);
  for (const std::string& name : names) {
    EXPECT_EQ(kKnownNames.count(name), 1u) << what << ": no field fills |" << name << "| in " << urlTemplate;
  }
}

// A stream, audio, PTZ or archive address. portShown: the page offers the
// non-standard port (the model's main stream uses it).
void ExpectUrl(const std::string& what, const std::string& url, const Connection& c, bool stream,
               bool portShown = false) {
  SCOPED_TRACE(what + ": " + url);
  utils::Url parsed;
  ASSERT_TRUE(parsed.Parse(url, true));
  EXPECT_EQ(url.find_first_of("{}|"), std::string::npos);
  if (stream) {
    EXPECT_TRUE(parsed.Scheme() == "rtsp" || parsed.Scheme() == "http")
        << "the media core opens no " << parsed.Scheme();
    // A non-standard port the user set reaches every stream.
    if (c.customPort && portShown) {
      EXPECT_EQ(parsed.Port(), kCustomPort);
    }
  }
  EXPECT_EQ(parsed.Host(), c.host);
  std::string user;
  std::string password;
  utils::ParseUrlEscapedUserInfo(parsed.UserInfo(), &user, &password);
  EXPECT_EQ(user, kUser);
  EXPECT_EQ(password, kPassword);
}

// "md" and "custom_device_info": a protocol name and its query.
void ExpectProtocol(const std::string& what, const std::string& text) {
  SCOPED_TRACE(what + ": " + text);
  const std::size_t question = text.find('?');
  const std::string name = text.substr(0, question);
  ASSERT_FALSE(name.empty());
  for (const char ch : name) {
    EXPECT_TRUE(std::islower(static_cast<unsigned char>(ch)) || std::isdigit(static_cast<unsigned char>(ch)) ||
                ch == '-' || ch == '_');
  }
  utils::StringPairList query;
  ASSERT_TRUE(utils::ParseQuery(question == std::string::npos ? std::string() : text.substr(question + 1), &query));
  std::string port;
  if (query.Value("port", &port)) {
    EXPECT_EQ(port, kHttpPort);
  }
}

bool UsesPort(const std::string& urlTemplate) {
  std::set<std::string> names;
  SubstituteUrlTemplate(urlTemplate, {}, &names);
  return names.count("port") != 0;
}

void ExpectCameraFields(const std::string& what, const CameraDescription& d, const Connection& c, bool portShown) {
  ASSERT_FALSE(d.urls.main.empty()) << what;
  for (const auto& [field, url] : {std::pair<const char*, const std::string&>{"video", d.urls.main},
                                   {"video_medium", d.urls.medium},
                                   {"video_low", d.urls.low},
                                   {"video_preview", d.urls.preview},
                                   {"audio", d.audio}}) {
    if (!url.empty()) ExpectUrl(what + " " + field, url, c, true, portShown);
  }
  if (!d.ptz.empty()) ExpectUrl(what + " ptz", d.ptz, c, false);
  if (!d.archive.empty()) ExpectUrl(what + " archive", d.archive, c, false);
  if (!d.md.empty()) ExpectProtocol(what + " md", d.md);
  if (!d.custom_device_info.empty()) ExpectProtocol(what + " custom_device_info", d.custom_device_info);
}

template <class Description>
void ExpectTemplatesUseKnownNames(const std::string& what, const Description& d) {
  for (const std::string* text :
       {&d.urls.main, &d.urls.medium, &d.urls.low, &d.urls.preview, &d.archive, &d.md, &d.custom_device_info}) {
    ExpectKnownNames(what, *text);
  }
}

class ShippedCatalogue : public ::testing::Test {
 protected:
  ShippedCatalogue() : factory_({{Factory::kJsonList, {}}}), dictionary_(Factory::DefaultDictionaryPath()) {}

  const Factory factory_;
  const json_list::Dictionary dictionary_;
};

TEST_F(ShippedCatalogue, EveryCameraModelGivesAddressesThatReachTheHostWithTheLogin) {
  ASSERT_FALSE(factory_.CameraManufacturers().empty());
  for (const std::string& maker : factory_.CameraManufacturers()) {
    const Names models = factory_.CameraModels(maker);
    EXPECT_EQ(std::set<std::string>(models.begin(), models.end()).size(), models.size())
        << maker << ": a model listed twice is reached only once";
    for (const std::string& model : models) {
      const std::string what = maker + " / " + model;
      const CameraDescription templates = dictionary_.GetCameraDescription(maker, model);
      ExpectTemplatesUseKnownNames(what, templates);
      ExpectKnownNames(what, templates.ptz);
      ExpectKnownNames(what, templates.audio);
      const auto updater = factory_.CameraUpdater(maker, model, nullptr);
      ASSERT_NE(updater, nullptr) << what;
      for (const Connection& c : kConnections) {
        ASSERT_EQ(updater->Update(Params(c)), kOk);
        ExpectCameraFields(what, updater->GetDeviceInfo().Value(), c, UsesPort(templates.urls.main));
      }
    }
  }
}

TEST_F(ShippedCatalogue, EveryDvrModelGivesOneAddressPerChannel) {
  ASSERT_FALSE(factory_.DvrManufacturers().empty());
  for (const std::string& maker : factory_.DvrManufacturers()) {
    const Names models = factory_.DvrModels(maker);
    EXPECT_EQ(std::set<std::string>(models.begin(), models.end()).size(), models.size()) << maker;
    for (const std::string& model : models) {
      const std::string what = maker + " / " + model;
      const DvrDescription templates = dictionary_.GetDvrDescription(maker, model);
      ExpectTemplatesUseKnownNames(what, templates);
      EXPECT_FALSE(templates.channels.empty()) << what << ": the user picks no channel count";
      const auto updater = factory_.DvrUpdater(maker, model, nullptr);
      ASSERT_NE(updater, nullptr) << what;
      for (const Connection& c : kConnections) {
        ASSERT_EQ(updater->Update(Params(c)), kOk);
        for (const std::uint32_t count : templates.channels) {
          const Names ids = updater->ChannelsId(count);
          ASSERT_EQ(ids.size(), count) << what;
          std::map<std::string, std::set<std::string>> streams;  // by field: the URL of every channel
          for (const std::string& id : ids) {
            const auto channel = updater->UpdateChannel(id);
            ASSERT_TRUE(channel.IsSet()) << what;
            ExpectCameraFields(what + " channel " + id, channel.Value(), c, UsesPort(templates.urls.main));
            const VideoStreamUrls& urls = channel->urls;
            for (const auto& [field, url] : {std::pair<const char*, const std::string&>{"video", urls.main},
                                             {"video_medium", urls.medium},
                                             {"video_low", urls.low},
                                             {"video_preview", urls.preview}}) {
              if (!url.empty()) streams[field].insert(url);
            }
          }
          for (const auto& [field, urls] : streams) {
            EXPECT_EQ(urls.size(), count) << what << " " << field << ": two channels show the same stream";
          }
          if (!templates.archive.empty()) {
            const auto archive = updater->UpdateArchive({{utils::EntityId::FromInt(3), ids.front()}});
            ASSERT_TRUE(archive.IsSet());
            ExpectUrl(what + " archive", archive.Value(), c, false);
          }
        }
      }
    }
  }
}

// What the rest of the program names: the setup wizard presets a new camera
// to "AXIS" and a new DVR/NVR to "Hikvision" with no model, the server picks
// the device protocol of "Dahua" and "Hikvision" devices by name, and the
// configuration counts DVR channels from the model's first channel.
TEST_F(ShippedCatalogue, ManufacturersTheProgramNamesServeTheirUnnamedModel) {
  struct Case {
    const char* maker;
    bool dvr;
    const char* mainPath;
  };
  const Case cases[] = {
      {"AXIS", false, "axis-media/media.amp"},
      {"Hikvision", true, "Streaming/channels/101"},
      {"Hikvision", false, "Streaming/channels/101"},
      {"Dahua", false, "cam/realmonitor"},
      {"Dahua", true, "cam/realmonitor"},
  };
  const utils::StringPairList params = Params(kConnections[0]);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maker);
    std::string main;
    if (c.dvr) {
      const auto updater = factory_.DvrUpdater(c.maker, "", nullptr);
      ASSERT_NE(updater, nullptr);
      ASSERT_EQ(updater->Update(params), kOk);
      main = updater->UpdateChannel("1")->urls.main;
    } else {
      const auto updater = factory_.CameraUpdater(c.maker, "", nullptr);
      ASSERT_NE(updater, nullptr);
      ASSERT_EQ(updater->Update(params), kOk);
      main = updater->GetDeviceInfo()->urls.main;
    }
    utils::Url url;
    ASSERT_TRUE(url.Parse(main, true)) << main;
    EXPECT_EQ(url.Path(), c.mainPath);
  }

  const std::pair<const char*, int> firstChannels[] = {{"Hikvision", 1}, {"Dahua", 1}, {"Hanwha Wisenet", 0}};
  for (const auto& [maker, first] : firstChannels) {
    EXPECT_EQ(dictionary_.GetDvrDescription(maker, "").first_channel, first) << maker;
  }
}

}  // namespace
}  // namespace introspection
