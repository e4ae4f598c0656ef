// Settings through the cloud device-interaction protocol: the device's
// answers, the generated cameras, their merge into the settings and the
// failures of a pass, against a scripted peer of the pemu stand-in.
#include <gtest/gtest.h>

#include <msgpack.hpp>

#include <string>
#include <utility>
#include <vector>

#include "headless/pemu_autoconf.h"
#include "json_text.h"
#include "log_capture.h"
#include "platform/pemu/pemu.h"
#include "platform/pemu/testing.h"
#include "utils/msgpack_text.h"

namespace {

using pemu::testing::Pack;
using pemu::testing::Reply;
using pemu::testing::TestPeer;
using test_support::ParseJson;
using video_server_lite::PemuAutoconfContext;
using video_server_lite::Settings;

utils::EntityId Id(int n) { return utils::EntityId::FromInt(n); }

// A msgpack map of the entries in the order given; an entry's key is packed as
// a string, or as an integer when it is a number.
std::string PackInOrder(const std::vector<std::pair<Json::Value, Json::Value>>& entries) {
  msgpack::sbuffer buffer;
  msgpack::packer<msgpack::sbuffer> packer(buffer);
  packer.pack_map(static_cast<std::uint32_t>(entries.size()));
  for (const auto& entry : entries) {
    const std::string key = Pack(entry.first);
    buffer.write(key.data(), key.size());
    const std::string value = Pack(entry.second);
    buffer.write(value.data(), value.size());
  }
  return std::string(buffer.data(), buffer.size());
}

// "system.get_info" answers: identity, MAC addresses, token and the targets.
std::string InfoWith(const std::string& targets, const Json::Value& more) {
  Json::Value info = ParseJson(R"({"vendor": "Acme", "model": "X1", "fw_version": "2.0", "serial": "SN1"})");
  for (const std::string& name : more.getMemberNames()) info[name] = more[name];
  info["targets"] = ParseJson(targets);
  return Pack(info);
}
std::string Info(const std::string& targets, const std::string& extra = "{}") {
  return InfoWith(targets, ParseJson(extra));
}

Reply Answer(const std::string& packed) { return Reply{true, false, 0, {packed}}; }

// The persistent data holding the JSON text as binary data.
Reply Persistent(const std::string& json) {
  Json::Value data;
  data["data"]["$bin"] = json;
  return Answer(Pack(data));
}

class PemuAutoconf : public ::testing::Test {
 protected:
  PemuAutoconf() {
    service_->AddPeer("pemu://device", peer_);
    settings_.pemuUrl = "pemu://user:secret@device/api?key=1#top";
    settings_.pemu["url"] = settings_.pemuUrl;
    settings_.config = Json::Value(Json::objectValue);
    peer_->On("persistent_data.get", Persistent("{}"));
  }

  // One pass; its context.
  PemuAutoconfContext Pass() {
    PemuAutoconfContext context;
    video_server_lite::PemuSettingsLoader(context, service_, settings_);
    return context;
  }
  // The camera of the context by target name.
  static const Settings::Camera& CameraNamed(const PemuAutoconfContext& context, const std::string& name) {
    for (const Settings::Camera& camera : context.cameras) {
      if (camera.name == name) return camera;
    }
    static const Settings::Camera none;
    ADD_FAILURE() << "no camera " << name;
    return none;
  }
  std::vector<std::string> Methods() const {
    std::vector<std::string> methods;
    for (const auto& request : peer_->Requests()) {
      methods.push_back(request.method + " " + std::to_string(request.mode) + "/" + std::to_string(request.priority));
    }
    return methods;
  }

  test_support::LogCapture log_;
  std::shared_ptr<pemu::Service> service_ = pemu::Service::Create(nullptr, Json::Value());
  std::shared_ptr<TestPeer> peer_ = std::make_shared<TestPeer>();
  Settings settings_;
};

// The URL of a target for the query pairs.
std::string Url(const std::string& query) { return "pemu://user:secret@device/api?" + query; }

TEST(MsgpackText, AsStringOnlyForStrings) {
  const std::string packed = Pack(ParseJson(R"(["text", 5, {"$bin": "raw"}, null])"));
  const msgpack::object_handle handle = msgpack::unpack(packed.data(), packed.size());
  const msgpack::object_array& items = handle.get().via.array;
  EXPECT_EQ(utils::msgpack::AsString(items.ptr[0], "x"), "text");
  EXPECT_EQ(utils::msgpack::AsString(items.ptr[1], "x"), "x");
  EXPECT_EQ(utils::msgpack::AsString(items.ptr[2], "x"), "x");
  EXPECT_EQ(utils::msgpack::AsString(items.ptr[3], ""), "");
}

TEST_F(PemuAutoconf, TargetsTable) {
  settings_.pemu["firmwareUrl"] = "http://127.0.0.1/fw";
  peer_->On("system.get_info", Answer(InfoWith(R"({
    "default": {"live": {}},
    "two": {"live": {"profiles": ["1", {"name": "2"}]}},
    "blank": {"live": {"profiles": [""]}},
    "bare": {},
    "noprofiles": {"live": {}},
    "empty": {"live": {"profiles": []}},
    "odd": {"live": {"profiles": "x"}},
    "unnamed": {"live": {"profiles": [{"id": "7"}, "m", 3]}},
    "all": {"live": {"profiles": ["h", "m", "l", "extra"]}, "snapshot": 1, "p2t": true, "archive": {},
            "config": null, "ptz": "yes"}
  })",
                                               [] {
                                                 Json::Value extra =
                                                     ParseJson(R"({"macs": [{}, "aa:bb"], "token": "T0K"})");
                                                 extra["macs"][0]["$bin"] = std::string("\x00\x1a\xff", 3);
                                                 return extra;
                                               }())));
  const PemuAutoconfContext context = Pass();

  EXPECT_EQ(context.deviceId, "001aff");
  EXPECT_EQ(context.token, "T0K");
  ASSERT_TRUE(context.system);
  EXPECT_EQ(context.system->vendor, "Acme");
  EXPECT_EQ(context.system->deviceModel, "X1");
  EXPECT_EQ(context.system->firmwareVersion, "2.0");
  EXPECT_EQ(context.system->deviceSerialNumber, "SN1");
  EXPECT_EQ(context.system->deviceSerialNumberFormat, "pemu");
  EXPECT_EQ(context.archiveId, Id(0));

  // "default" gives no camera; the others are sorted by name, the disabled
  // one (no name) first.
  std::vector<std::string> names;
  for (const Settings::Camera& camera : context.cameras) names.push_back(camera.id.ToString() + ":" + camera.name);
  EXPECT_EQ(names, (std::vector<std::string>{"0:", "1:all", "2:bare", "3:empty", "4:noprofiles", "5:odd", "6:two",
                                             "7:unnamed"}));

  const Settings::Camera& two = CameraNamed(context, "two");
  EXPECT_EQ(two.streamHigh.url, Url("target=two&profile=1"));
  EXPECT_EQ(two.streamMedium.url, Url("target=two&profile=2"));
  EXPECT_EQ(two.streamLow.url, "");
  EXPECT_TRUE(two.useCamera);
  EXPECT_EQ(two.mdType, "pemu");
  EXPECT_TRUE(two.useMotionDetector);
  EXPECT_EQ(two.eventUrl, Url("target=two"));
  EXPECT_EQ(two.manufacturer, "Acme");
  EXPECT_EQ(two.model, "X1");
  EXPECT_EQ(two.firmwareUrl, "http://127.0.0.1/fw");

  const Settings::Camera& blank = context.cameras[0];
  EXPECT_FALSE(blank.useCamera);
  EXPECT_EQ(blank.streamHigh.url, "");
  EXPECT_EQ(blank.eventUrl, "");
  EXPECT_EQ(blank.mdType, "default");
  EXPECT_EQ(blank.firmwareUrl, "http://127.0.0.1/fw");

  const Settings::Camera& bare = CameraNamed(context, "bare");
  EXPECT_TRUE(bare.useCamera);
  EXPECT_EQ(bare.streamHigh.url, "");
  EXPECT_EQ(bare.eventUrl, Url("target=bare"));
  EXPECT_EQ(bare.firmwareUrl, "http://127.0.0.1/fw");

  for (const char* name : {"noprofiles", "empty", "odd"}) {
    EXPECT_EQ(CameraNamed(context, name).streamHigh.url, Url(std::string("target=") + name + "&profile=0")) << name;
  }
  const Settings::Camera& unnamed = CameraNamed(context, "unnamed");
  EXPECT_EQ(unnamed.streamHigh.url, "");
  EXPECT_EQ(unnamed.streamMedium.url, Url("target=unnamed&profile=m"));
  EXPECT_EQ(unnamed.streamLow.url, "");

  const Settings::Camera& all = CameraNamed(context, "all");
  EXPECT_EQ(all.streamLow.url, Url("target=all&profile=l"));
  EXPECT_EQ(all.streamPreview.url, Url("target=all&profile=0&preview=true"));
  EXPECT_TRUE(all.usePreview);
  EXPECT_EQ(all.p2tUrl, Url("target=all&opus=1"));
  EXPECT_EQ(all.archiveId, Id(0));
  EXPECT_EQ(all.cdiUrl, Url("target=all"));
  EXPECT_EQ(all.customDevInfoType, "pemu");
  EXPECT_EQ(all.ptzUrl, Url("target=all"));
  EXPECT_TRUE(all.usePtz);

  std::vector<std::string> warnings;
  for (const test_support::CapturedRecord& record : log_.Records()) {
    if (record.severity == ulxlog::kWarn) warnings.push_back(record.channel + ": " + record.message);
  }
  EXPECT_EQ(warnings,
            (std::vector<std::string>{
                "pemu.autoconf: SetProfileUrl: Target blank: empty high quality live stream profile!",
                "pemu.autoconf: FillCameraInfo: Target odd has incorrect live profile type. Only profile \"0\" will "
                "be added.",
                "pemu.autoconf: SetProfileUrl: Target unnamed: empty high quality live stream profile!",
                "pemu.autoconf: SetProfileUrl: Target unnamed: empty low quality live stream profile!",
            }));
}

TEST_F(PemuAutoconf, TargetsSortByteWiseAndOtherKeysAreSkipped) {
  Json::Value answer = ParseJson(R"({"macs": ["aa:bb:cc"]})");
  const std::string targets = PackInOrder(
      {{"cam2", ParseJson("{}")}, {"cam10", ParseJson("{}")}, {7, ParseJson("{}")}, {"Cam", ParseJson("{}")}});
  // The answer's map with the targets packed in the order above.
  msgpack::sbuffer buffer;
  msgpack::packer<msgpack::sbuffer> packer(buffer);
  packer.pack_map(2);
  packer.pack(std::string("macs"));
  const std::string macs = Pack(answer["macs"]);
  buffer.write(macs.data(), macs.size());
  packer.pack(std::string("targets"));
  buffer.write(targets.data(), targets.size());
  peer_->On("system.get_info", Answer(std::string(buffer.data(), buffer.size())));
  const PemuAutoconfContext context = Pass();
  std::vector<std::string> names;
  for (const Settings::Camera& camera : context.cameras) names.push_back(camera.id.ToString() + ":" + camera.name);
  EXPECT_EQ(names, (std::vector<std::string>{"0:Cam", "1:cam10", "2:cam2"}));
  EXPECT_EQ(context.deviceId, "aa:bb:cc");
  EXPECT_TRUE(context.token.empty());
}

TEST_F(PemuAutoconf, ArchiveIdChoice) {
  struct Case {
    std::vector<int> configured;
    int chosen;  // -1: none
  };
  const Case cases[] = {{{}, 0}, {{0, 1, 65534}, 2}, {{3, 5}, 6}, {{65534}, 0}};
  peer_->On("system.get_info", Answer(Info(R"({"a": {"archive": 1}})")));
  for (const Case& c : cases) {
    settings_.archives.clear();
    for (int id : c.configured) {
      settings_.archives[Id(id)].id = Id(id);
      settings_.archives[Id(id)].path = "/arch/" + std::to_string(id);
    }
    const PemuAutoconfContext context = Pass();
    EXPECT_EQ(context.archiveId, Id(c.chosen)) << c.configured.size();
    ASSERT_EQ(settings_.archives.count(Id(c.chosen)), 1u);
    const Settings::Archive& archive = settings_.archives.at(Id(c.chosen));
    EXPECT_EQ(archive.name, "pemu");
    EXPECT_TRUE(archive.useArchive);
    EXPECT_EQ(archive.path, Url("stream_map=0=a;"));
  }
}

TEST_F(PemuAutoconf, MergeWithTheConfiguredCameras) {
  peer_->On("system.get_info", Answer(Info(R"({"front": {"live": {}}, "back": {"live": {}, "ptz": 1}})")));
  Settings::Camera front;
  front.name = "front";
  front.streamHigh.bufferLimitSec = 30;  // no URL: the generated one stays
  front.streamMedium.url = "rtsp://127.0.0.1/medium";
  front.rtspTransport = 2;
  front.eventUrl = "http://127.0.0.1/events";
  front.mdType = "onvif";
  front.useMotionDetector = false;
  front.customDevInfoType = "isapi";
  front.p2tUrl = "rtsp://127.0.0.1/talk";
  front.firmwareUrl = "http://127.0.0.1/fw";
  front.archiveId = Id(4);
  Settings::Camera wildcard;
  wildcard.name = "*";
  wildcard.rtspTransport = 1;
  wildcard.ptzUrl = "onvif://127.0.0.1/ptz";
  wildcard.usePtz = false;
  Settings::Camera dropped;
  dropped.name = "gone";
  settings_.cameras = {wildcard, front, dropped};
  Settings::Dvr old;
  old.id = Id(9);
  settings_.dvrs = {old};
  settings_.archives[Id(4)].id = Id(4);
  settings_.archives[Id(4)].path = "file:///data/archive?old=1";

  Pass();
  ASSERT_EQ(settings_.cameras.size(), 2u);
  // By name: back, front.
  const Settings::Camera& back = settings_.cameras[0];
  EXPECT_EQ(back.name, "Camera0");
  EXPECT_EQ(back.rtspTransport, 1);
  EXPECT_EQ(back.ptzUrl, "onvif://127.0.0.1/ptz");
  EXPECT_FALSE(back.usePtz);
  const Settings::Camera& merged = settings_.cameras[1];
  EXPECT_EQ(merged.name, "Camera1");
  EXPECT_EQ(merged.id, Id(1));
  EXPECT_EQ(merged.streamHigh.url, Url("target=front&profile=0"));
  EXPECT_EQ(merged.streamHigh.bufferLimitSec, 30u);
  EXPECT_EQ(merged.streamMedium.url, "rtsp://127.0.0.1/medium");
  EXPECT_EQ(merged.rtspTransport, 2);
  EXPECT_EQ(merged.eventUrl, "http://127.0.0.1/events");
  EXPECT_EQ(merged.mdType, "onvif");
  EXPECT_FALSE(merged.useMotionDetector);
  EXPECT_EQ(merged.customDevInfoType, "isapi");
  EXPECT_EQ(merged.cdiUrl, "");
  EXPECT_EQ(merged.p2tUrl, "rtsp://127.0.0.1/talk");
  EXPECT_EQ(merged.firmwareUrl, "http://127.0.0.1/fw");
  EXPECT_EQ(merged.archiveId, Id(4));
  EXPECT_EQ(settings_.archives.at(Id(4)).path, "file:///data/archive?stream_map=1=front;");

  // More than one camera: one DVR "Device" of the target names.
  ASSERT_EQ(settings_.dvrs.size(), 1u);
  const Settings::Dvr& dvr = settings_.dvrs[0];
  EXPECT_EQ(dvr.id, Id(0));
  EXPECT_TRUE(dvr.useDvr);
  EXPECT_EQ(dvr.name, "Device");
  EXPECT_EQ(dvr.instanceId, "");
  EXPECT_EQ(dvr.streams, (std::vector<Settings::DvrStream>{{Id(0), "back"}, {Id(1), "front"}}));
  EXPECT_TRUE(dvr.disabledStreams.empty());
}

TEST_F(PemuAutoconf, OneTargetKeepsTheDvrsAndAStreamMapListsEveryRecordingCamera) {
  peer_->On("system.get_info", Answer(Info(R"({"front": {"live": {}}})")));
  Settings::Dvr old;
  old.id = Id(9);
  settings_.dvrs = {old};
  Pass();
  ASSERT_EQ(settings_.cameras.size(), 1u);
  EXPECT_EQ(settings_.cameras[0].name, "Camera0");
  EXPECT_EQ(settings_.cameras[0].id, Id(0));
  ASSERT_EQ(settings_.dvrs.size(), 1u);
  EXPECT_EQ(settings_.dvrs[0].id, Id(9));

  // Two cameras into one archive, one disabled camera, an archive path that
  // is no URL.
  peer_->On("system.get_info", Answer(Info(R"({"a": {}, "b": {}, "off": {"live": {"profiles": [""]}}})")));
  Settings::Camera a, b, off;
  a.name = "a";
  a.archiveId = Id(0);
  b.name = "b";
  b.archiveId = Id(0);
  off.name = "";  // the disabled target keeps an empty name
  off.archiveId = Id(2);
  settings_.cameras = {a, b, off};
  settings_.archives.clear();
  settings_.archives[Id(0)].path = "file:///arch";
  settings_.archives[Id(2)].path = "not a url";
  Pass();
  EXPECT_EQ(settings_.archives.at(Id(0)).path, "file:///arch?stream_map=1=a;2=b;");
  EXPECT_TRUE(settings_.archives.at(Id(0)).useArchive);
  EXPECT_EQ(settings_.archives.at(Id(2)).path, "not a url");
  EXPECT_TRUE(settings_.archives.at(Id(2)).useArchive);  // nobody records into it
  EXPECT_EQ(settings_.dvrs[0].streams, (std::vector<Settings::DvrStream>{{Id(1), "a"}, {Id(2), "b"}}));
  EXPECT_EQ(settings_.dvrs[0].disabledStreams, (std::vector<Settings::DvrStream>{{Id(0), ""}}));

  settings_.cameras = {a};
  settings_.archives[Id(0)].path = "no url";
  peer_->On("system.get_info", Answer(Info(R"({"a": {}})")));
  Pass();
  EXPECT_FALSE(settings_.archives.at(Id(0)).useArchive);
}

TEST_F(PemuAutoconf, SingleCameraBuild) {
  settings_.system.buildType = "linux_camera";
  Settings::Camera configured;
  configured.name = "anything";
  configured.rtspTransport = 2;
  settings_.cameras = {configured};
  peer_->On("system.get_info", Answer(Info(R"({"lens": {}})")));
  Pass();
  ASSERT_EQ(settings_.cameras.size(), 1u);
  EXPECT_EQ(settings_.cameras[0].rtspTransport, 2);

  peer_->On("system.get_info", Answer(Info(R"({"a": {}, "b": {}})")));
  try {
    Pass();
    FAIL() << "two targets accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(),
                 "pemu_autoconf: system.get_info: exception: Multiple channels are forbidden for the single "
                 "camera configuration");
  }
}

TEST_F(PemuAutoconf, IdentityAccountAndPersonalization) {
  settings_.system.vendor = "Configured";
  peer_->On("system.get_info", Answer(Info(R"({"a": {"snapshot": 1}})", R"({"macs": ["m1"], "token": "tok"})")));
  peer_->On("persistent_data.get", Persistent(R"({"uin": 12, "email": "e@example.org"})"));
  settings_.config = ParseJson(R"({"account": {"note": "kept"}, "personalization": {"qrcode": {"size": 3}}})");
  Pass();
  EXPECT_EQ(settings_.system.vendor, "Configured");
  EXPECT_EQ(settings_.system.deviceModel, "X1");
  EXPECT_EQ(settings_.system.deviceSerialNumberFormat, "pemu");
  EXPECT_EQ(settings_.account.uin, 12);
  EXPECT_EQ(settings_.account.email, "e@example.org");
  EXPECT_EQ(settings_.account.password, "");
  EXPECT_EQ(settings_.account.serverName, "");
  EXPECT_EQ(settings_.account.deviceId, "m1");
  EXPECT_EQ(settings_.config, ParseJson(R"({
    "account": {"note": "kept", "uin": 12, "email": "e@example.org", "password": "", "serverName": "",
                "deviceId": "m1"},
    "personalization": {"qrcode": {"size": 3, "snapshotUrl": "pemu://user:secret@device/api?target=a&profile=0&preview=true",
                                   "downscale": 0},
                        "processor": {"type": "pemu", "url": "pemu://user:secret@device/api?key=1#top"},
                        "macAddr": "m1", "deviceId": "m1", "token": "tok"}})"));

  // A configured account stays whole; another processor's personalization stays.
  settings_.account.uin = 7;
  settings_.account.password = "pw";
  settings_.config = ParseJson(R"({"personalization": {"processor": {"type": "lua"}}})");
  const Json::Value before = settings_.config;
  Pass();
  EXPECT_EQ(settings_.account.uin, 7);
  EXPECT_EQ(settings_.account.password, "pw");
  EXPECT_EQ(settings_.account.email, "e@example.org");
  EXPECT_EQ(settings_.config, before);

  // Nothing to personalize with: the section is not touched.
  peer_->On("system.get_info", Answer(Info(R"({"a": {}})")));
  settings_.config = Json::Value(Json::objectValue);
  Pass();
  EXPECT_FALSE(settings_.config.isMember("personalization"));
  EXPECT_TRUE(
      log_.Contains("MergePersonalization: PEMU did't send any personalization data. "
                    "The personalization section won't be overrided."));
}

TEST_F(PemuAutoconf, PersistentDataTable) {
  peer_->On("system.get_info", Answer(Info("{}", R"({"macs": ["m1"]})")));
  struct Case {
    const char* what;
    Reply reply;
    bool accountSet;
    std::int64_t uin;
    std::string logged;  // on pemu.autoconf, "" none
  };
  Json::Value stringData;
  stringData["data"] = "{}";
  const Case cases[] = {
      {"uin and e-mail", Persistent(R"({"uin": 12, "email": "e"})"), true, 12, ""},
      {"data is a string", Answer(Pack(stringData)), true, 0,
       "QueryPersistentDataGet: persistent_data.get: exception: got invalid data type: 5"},
      {"no data", Answer(Pack(ParseJson(R"({"other": 1})"))), true, 0,
       "QueryPersistentDataGet: persistent_data.get: exception: got invalid data type: 0"},
      {"not a map", Answer(Pack(ParseJson(R"([1])"))), true, 0,
       "QueryPersistentDataGet: persistent_data.get: exception: std::bad_cast"},
      {"invalid JSON", Persistent("{nope"), true, 0,
       "QueryPersistentDataGet: persistent_data.get: exception: failed to parse JSON data: * Line 1, Column 2\n"
       "  Missing '}' or object member name\n"},
      {"error status", Reply{true, false, 5, {}}, false, 0, "QueryPersistentDataGet: persistent_data.get: error 5"},
  };
  for (const Case& c : cases) {
    peer_->On("persistent_data.get", c.reply);
    log_.Clear();
    PemuAutoconfContext context;
    context.url = utils::Url("pemu://device", true);
    context.endpoint = service_->GetEndpoint(pemu::EpParams(context.url));
    context.deviceId = "m1";
    video_server_lite::QueryPersistentDataGet(context);
    ASSERT_EQ(context.account.has_value(), c.accountSet) << c.what;
    if (c.accountSet) {
      EXPECT_EQ(context.account->uin, c.uin) << c.what;
      EXPECT_EQ(context.account->deviceId, c.uin ? "m1" : "") << c.what;
    }
    const std::vector<std::string> logged = log_.Messages("pemu.autoconf");
    EXPECT_EQ(logged, c.logged.empty() ? std::vector<std::string>() : std::vector<std::string>{c.logged}) << c.what;
  }
}

TEST_F(PemuAutoconf, FailuresOfThePass) {
  struct Case {
    const char* what;
    Reply info;
    std::string error;
  };
  const Case cases[] = {
      {"error status", Reply{true, false, 3, {}}, "pemu_autoconf: system.get_info: error 3"},
      {"refused", Reply{false, false, 0, {}}, "pemu_autoconf: system.get_info: failed to create request"},
      {"no targets", Answer(Info("null")), "pemu_autoconf: system.get_info: exception: std::bad_cast"},
      {"target not a map", Answer(Info(R"({"a": 1})")), "pemu_autoconf: system.get_info: exception: std::bad_cast"},
      {"live not a map", Answer(Info(R"({"a": {"live": 1}})")),
       "pemu_autoconf: system.get_info: exception: std::bad_cast"},
  };
  for (const Case& c : cases) {
    peer_->On("system.get_info", c.info);
    log_.Clear();
    const Settings before = settings_;
    try {
      video_server_lite::LoadSettingsViaPemu(service_, settings_);
      ADD_FAILURE() << c.what << ": no failure";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), c.error) << c.what;
    }
    EXPECT_EQ(log_.Messages("pemu.autoconf"), std::vector<std::string>{"PemuSettingsLoader: " + c.error.substr(15)})
        << c.what;
    EXPECT_EQ(log_.Messages("vslite"), std::vector<std::string>{"Failed to load settings via pemu: " + c.error})
        << c.what;
    EXPECT_TRUE(settings_ == before) << c.what;
  }
  EXPECT_EQ(Methods().front(), "system.get_info 2/1");

  // No peer for the address, and no URL at all.
  settings_.pemuUrl = "pemu://elsewhere/x";
  EXPECT_THROW(video_server_lite::LoadSettingsViaPemu(service_, settings_), std::runtime_error);
  EXPECT_TRUE(log_.Contains("Failed to load settings via pemu: no pemu endpoint for pemu://elsewhere/x"));
  const std::size_t requests = peer_->Requests().size();
  settings_.pemuUrl.clear();
  video_server_lite::LoadSettingsViaPemu(nullptr, settings_);
  EXPECT_EQ(peer_->Requests().size(), requests);
}

TEST_F(PemuAutoconf, DumpMasksSecrets) {
  peer_->On("system.get_info", Answer(Info(R"({"a": {"config": 1}})", R"({"token": "device-token"})")));
  peer_->On("persistent_data.get", Persistent(R"({"uin": 5, "password": "account-secret"})"));
  settings_.config = ParseJson(R"({"personalization": {"processor": {"type": "pemu"}}})");
  settings_.archives[Id(3)].path = "ftp://arch:archive-secret@127.0.0.1/a";
  log_.Clear();
  Pass();
  EXPECT_EQ(Methods(), (std::vector<std::string>{"system.get_info 2/1", "persistent_data.get 2/1"}));
  const std::vector<std::string> logged = log_.Messages("pemu.autoconf");
  ASSERT_EQ(logged.size(), 1u);
  const std::string prefix = "DumpSettings: Autogenerated part of config:\n";
  ASSERT_EQ(logged[0].compare(0, prefix.size(), prefix), 0) << logged[0];
  const Json::Value dump = ParseJson(logged[0].substr(prefix.size()));
  for (const char* secret : {"secret", "device-token", "account-secret", "archive-secret"}) {
    EXPECT_EQ(logged[0].find(secret), std::string::npos) << secret << " in " << logged[0];
  }
  EXPECT_EQ(dump["account"]["password"], "****");
  EXPECT_EQ(dump["account"]["uin"], 5);
  EXPECT_EQ(dump["personalization"]["token"], "****");
  EXPECT_EQ(dump["personalization"]["processor"]["url"], "pemu://user@device/api?key=1#top");
  EXPECT_EQ(dump["archives"][0]["path"], "ftp://arch@127.0.0.1/a");
  EXPECT_EQ(dump["system"]["deviceSerialNumberFormat"], "pemu");
  const Json::Value& camera = dump["cameras"][0];
  EXPECT_EQ(camera["name"], "Camera0");
  EXPECT_EQ(camera["cdiUrl"], "pemu://user@device/api?target=a");
  EXPECT_EQ(camera["streamHigh"], ParseJson(R"({"audioMaxFrameSize": 0, "bufferLimitKiB": 0, "bufferLimitSec": 0,
                                                "videoMaxFrameSize": 0})"));
  EXPECT_TRUE(camera["rtspTransport"].isUInt());
  EXPECT_EQ(dump["dvrs"], Json::Value(Json::arrayValue));
  // The document itself still holds the token; an empty password dumps as "".
  EXPECT_EQ(settings_.config["personalization"]["token"], "device-token");
  settings_.account.password.clear();
  log_.Clear();
  video_server_lite::DumpSettings(settings_);
  EXPECT_NE(log_.Messages("pemu.autoconf")[0].find("\"password\":\"\""), std::string::npos);
}

}  // namespace
