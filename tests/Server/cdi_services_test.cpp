// Device services of cameras and DVRs, analytics modules and command scripts.
#include <gtest/gtest.h>

#include <fstream>

#include "adapter_test_util.h"
#include "json_text.h"
#include "test_paths.h"
#include "video_server_lite/device_announcements.h"
#include "video_server_lite/headless_services.h"

namespace {

using adapter_test::AdapterTest;
using adapter_test::Id;
using adapter_test::MakeCamera;
using test_support::ParseJson;
using video_server_lite::Settings;

class CdiServices : public AdapterTest {
 protected:
  // The arguments of the core's calls of the operation.
  std::vector<std::string> Arguments(const std::string& operation) const {
    std::vector<std::string> arguments;
    for (const auto& call : Core().Calls()) {
      if (call.name == operation) arguments.push_back(call.arguments);
    }
    return arguments;
  }
  void Register(const Settings& settings) {
    video_server_lite::DvrChannelTable table;
    video_server_lite::BuildDvrChannelTable(settings, table);
    video_server_lite::RegisterCdiServices(settings, table);
  }
};

TEST(CdiProtocolForVendor, Table) {
  struct Case {
    std::string type, manufacturer, model;
    std::string protocol, withQuery, protocolName;
  };
  const Case cases[] = {
      {"hik-bin?port=81", "", "", "hik_bin", "hik_bin?port=81", "cdi_hik_bin"},
      {"dh", "Hikvision", "", "dahua", "dahua", "cdi_dahua"},
      {"dh?x=1", "", "", "dahua", "dahua?x=1", "cdi_dahua"},
      {"isapi?a-b=1", "", "", "isapi", "isapi?a_b=1", "cdi_isapi"},
      {"?x=1", "Dahua", "", "dahua", "dahua?x=1", "cdi_dahua"},
      {"", "Dahua", "any", "dahua", "dahua", "cdi_dahua"},
      {"", "Veskar", "", "dahua", "dahua", "cdi_dahua"},
      {"", "Hikvision", "", "isapi", "isapi", "cdi_isapi"},
      {"", "Lumet", "Lumet Pro Lite", "onvif", "onvif", "cdi_onvif"},
      {"", "Lumet", "Lumet Pro", "isapi", "isapi", "cdi_isapi"},
      {"", "<ONVIF>", "", "onvif", "onvif", "cdi_onvif"},
      {"", "Acme", "", "", "", ""},
      {"", "dahua", "", "", "", ""},
  };
  for (const Case& c : cases) {
    Settings::Camera camera;
    camera.customDevInfoType = c.type;
    camera.manufacturer = c.manufacturer;
    camera.model = c.model;
    std::string withQuery = "old";
    const std::string protocol = video_server_lite::CdiProtocolForVendor(camera, withQuery);
    EXPECT_EQ(protocol, c.protocol) << c.type << "/" << c.manufacturer;
    EXPECT_EQ(withQuery, c.withQuery) << c.type << "/" << c.manufacturer;
    vs_cdi::CdiSettings service;
    service.protocol = protocol;
    EXPECT_EQ(service.GetProtocolName(), c.protocolName);
    EXPECT_EQ(service.GetServiceType(), "cdi");
  }
}

TEST_F(CdiServices, StandAloneCamerasAndDvrs) {
  Settings settings;
  settings.system.singleDeviceMode = true;
  Settings::Camera door = MakeCamera(1, "Door", "rtsp://127.0.0.1/door");
  door.manufacturer = "Hikvision";
  door.instanceId = "door-1";
  door.cdiUrl = "http://127.0.0.1/cdi";
  door.firmwareUrl = "http://127.0.0.1/fw";
  Settings::Camera disabled = MakeCamera(2, "Off");
  disabled.customDevInfoType = "dahua";
  disabled.useCamera = false;
  Settings::Camera unknown = MakeCamera(3, "Unknown");
  unknown.manufacturer = "Acme";
  // Channels of DVR 7, the second DVR of the list: the first with a protocol
  // describes the service.
  Settings::Camera hallA = MakeCamera(10, "A", "rtsp://127.0.0.1/a");
  hallA.manufacturer = "Acme";
  Settings::Camera hallB = MakeCamera(11, "B", "rtsp://127.0.0.1/b");
  hallB.customDevInfoType = "isapi?x=1";
  hallB.cdiUrl = "http://127.0.0.1/hall";
  Settings::Camera hallC = MakeCamera(12, "C", "rtsp://127.0.0.1/c");
  hallC.customDevInfoType = "dh";
  Settings::Camera hallOff = MakeCamera(13, "Off2");
  hallOff.customDevInfoType = "dh";
  hallOff.useCamera = false;
  // The only camera of DVR 5 has no protocol: no service for that DVR.
  Settings::Camera lobby = MakeCamera(20, "Lobby");
  lobby.manufacturer = "Acme";
  // No stream id, no instance: empty unit lists.
  Settings::Camera anonymous = MakeCamera(-1, "Anon", "rtsp://127.0.0.1/anon");
  anonymous.customDevInfoType = "onvif";
  settings.cameras = {door, disabled, unknown, hallA, hallB, hallC, hallOff, lobby, anonymous};
  Settings::Dvr lobbyDvr;
  lobbyDvr.id = Id(5);
  lobbyDvr.name = "Lobby DVR";
  lobbyDvr.streams = {{Id(20), "1"}};
  Settings::Dvr hall;
  hall.id = Id(7);
  hall.name = "Hall";
  hall.instanceId = "hall-1";
  hall.streams = {{Id(10), "1"}, {Id(11), "2"}, {Id(12), "3"}, {Id(13), "4"}};
  settings.dvrs = {lobbyDvr, hall};

  Register(settings);
  const std::string door1 = std::to_string(utils::StreamId(Id(1)).AsInt());
  EXPECT_EQ(Arguments("RegisterCdiService"),
            (std::vector<std::string>{
                "type=`cdi' protocol=`cdi_isapi' cdiUrl=`http://127.0.0.1/cdi' channels={5#0:[1#" + door1 +
                    ",3#door-1]`rtsp://127.0.0.1/door'} devClass=1 firmwareUrl=`http://127.0.0.1/fw' "
                    "name=`Door' schemes=`isapi' singleDeviceMode=true unitIds=[1#" +
                    door1 + ",3#door-1]",
                "type=`cdi' protocol=`cdi_onvif' cdiUrl=`' channels={5#0:[]`rtsp://127.0.0.1/anon'} devClass=1 "
                "firmwareUrl=`' name=`Anon' schemes=`onvif' singleDeviceMode=true unitIds=[]",
                "type=`cdi' protocol=`cdi_isapi' cdiUrl=`http://127.0.0.1/hall' channels={5#2:[1#11]"
                "`rtsp://127.0.0.1/b',5#3:[1#12]`rtsp://127.0.0.1/c'} devClass=2 firmwareUrl=`' name=`Hall' "
                "schemes=`isapi?x=1' singleDeviceMode=true unitIds=[2#7,3#hall-1]",
            }));
  const auto services = Core().Records<vs_cdi::CdiSettings>("RegisterCdiService");
  ASSERT_EQ(services.size(), 3u);
  vs_cdi::DeviceClass deviceClass{};
  EXPECT_TRUE(services[2].properties.Get("devClass", &deviceClass));
  EXPECT_EQ(deviceClass, vs_cdi::kDeviceClassDvr);
  vs_cdi::ChannelMap channels;
  ASSERT_TRUE(services[2].properties.Get("channels", &channels));
  EXPECT_EQ(channels.at(vs_msg::Id("2", 5)),
            (vs_cdi::ChannelInfo{vs_msg::Id("2", 5), {vs_msg::Id("11", 1)}, "rtsp://127.0.0.1/b"}));
}

TEST_F(CdiServices, AnalyticsModulesTable) {
  struct Case {
    const char* what;
    std::string section;
    std::vector<bool> loaded;             // answers of CheckAnalyticsProcessor, in order
    std::vector<bool> added;              // answers of AddAnalyticsProcessorCdi, in order
    std::vector<std::string> processors;  // "camera:module:settings", refused ones marked
    std::vector<std::string> logged;
  };
  const Case cases[] = {
      {"legacy module name: both processors of the camera",
       R"({"tevian_faces": {}})",
       {true},
       {},
       {"1:faces:{\"n\":1}", "1:faces:{\"n\":2}", "3:faces:{\"n\":3}"},
       {"CreateAnalyticsCdiServices: begin...", "CreateAnalyticsCdiServices: check analytics module: tevian_faces",
        "CreateAnalyticsCdiServices: for camera: 1 cdi module created for analytic processor: faces",
        "CreateAnalyticsCdiServices: for camera: 1 cdi module created for analytic processor: faces",
        "CreateAnalyticsCdiServices: camera 2 disabled! ",
        "CreateAnalyticsCdiServices: for camera: 3 cdi module created for analytic processor: faces"}},
      {"a module reached twice is handled once",
       R"({"faces": {}, "tevian_faces": {}})",
       {true},
       {},
       {"1:faces:{\"n\":1}", "1:faces:{\"n\":2}", "3:faces:{\"n\":3}"},
       {"CreateAnalyticsCdiServices: begin...", "CreateAnalyticsCdiServices: check analytics module: faces",
        "CreateAnalyticsCdiServices: for camera: 1 cdi module created for analytic processor: faces",
        "CreateAnalyticsCdiServices: for camera: 1 cdi module created for analytic processor: faces",
        "CreateAnalyticsCdiServices: camera 2 disabled! ",
        "CreateAnalyticsCdiServices: for camera: 3 cdi module created for analytic processor: faces",
        "CreateAnalyticsCdiServices: check analytics module: tevian_faces",
        "CreateAnalyticsCdiServices: analytics module faces already handled"}},
      {"not loaded",
       R"({"tampering": {}})",
       {false},
       {},
       {},
       {"CreateAnalyticsCdiServices: begin...", "CreateAnalyticsCdiServices: check analytics module: tampering",
        "CreateAnalyticsCdiServices: this analytics module: tampering NOT LOADED!!!"}},
      {"global: one warning per member of each enabled camera",
       R"({"global": {}})",
       {true},
       {},
       {},
       {"CreateAnalyticsCdiServices: begin...", "CreateAnalyticsCdiServices: check analytics module: global",
        "CreateAnalyticsCdiServiceForCamera: processor named 'global' is not allowed, skipping...",
        "CreateAnalyticsCdiServiceForCamera: processor named 'global' is not allowed, skipping...",
        "CreateAnalyticsCdiServices: camera 2 disabled! ",
        "CreateAnalyticsCdiServiceForCamera: processor named 'global' is not allowed, skipping..."}},
      {"a failed add ends that camera, not the next",
       R"({"faces": {}})",
       {true},
       {false, true},
       {"1:faces:{\"n\":1} refused", "3:faces:{\"n\":3}"},
       {"CreateAnalyticsCdiServices: begin...", "CreateAnalyticsCdiServices: check analytics module: faces",
        "AddAnalyticsProcessor: failed for camera 1", "CreateAnalyticsCdiServices: camera 2 disabled! ",
        "CreateAnalyticsCdiServices: for camera: 3 cdi module created for analytic processor: faces"}},
      {"no section", "null", {}, {}, {}, {}},
  };
  Settings settings;
  settings.cameras = {MakeCamera(1, "A"), MakeCamera(2, "B"), MakeCamera(3, "C")};
  settings.cameras[0].analytics = ParseJson(R"({"faces": {"n": 1}, "plugin_faces": {"n": 2}})");
  settings.cameras[1].analytics = ParseJson(R"({"faces": {"n": 9}})");
  settings.cameras[1].useCamera = false;
  settings.cameras[2].analytics = ParseJson(R"({"tevian_faces": {"n": 3}})");
  for (const Case& c : cases) {
    Recreate();
    log_.Clear();
    settings.analytics = ParseJson(c.section);
    Core().ScriptResults("CheckAnalyticsProcessor", c.loaded);
    Core().ScriptResults("AddAnalyticsProcessorCdi", c.added);
    video_server_lite::CreateAnalyticsCdiServices(settings);
    std::vector<std::string> processors;
    for (const auto& call : Core().Calls()) {
      const auto* module = std::any_cast<vs_vca::ModuleSettings>(&call.record);
      if (call.name != "AddAnalyticsProcessorCdi" || !module) continue;
      processors.push_back(std::to_string(module->streamId.AsInt()) + ":" + module->name + ":" +
                           test_support::CompactJson(module->settings) + (call.result ? "" : " refused"));
    }
    EXPECT_EQ(processors, c.processors) << c.what;
    EXPECT_EQ(Logged(), c.logged) << c.what;
  }
}

TEST_F(CdiServices, CommandScripts) {
  test_support::TempDir modules;
  for (const char* name : {"json_cmd_door.lua", "json_cmd_.lua", "json_cmd_x.txt", "a.lua", "json_cmd.lua"}) {
    std::ofstream(modules.File(name)) << "-- script";
  }
  Settings settings;
  settings.customDevInfo.modulesPath = modules.Path();
  struct Case {
    bool useModules;
    std::string path;
    std::vector<std::string> services;
  };
  const Case cases[] = {
      {true,
       modules.Path(),
       {"type=`cdi' protocol=`cdi_json_cmd_' name=`' schemes=`json_cmd_' unitIds=[4#vs]",
        "type=`cdi' protocol=`cdi_json_cmd_door' name=`door' schemes=`json_cmd_door' unitIds=[4#vs]"}},
      {false, modules.Path(), {}},
      {true, "", {}},
      {true, modules.File("missing"), {}},
  };
  for (const Case& c : cases) {
    settings.customDevInfo.useModules = c.useModules;
    settings.customDevInfo.modulesPath = c.path;
    Recreate(settings);
    video_server_lite::RegisterCdiCommandScripts(app_->Private());
    std::vector<std::string> services = Arguments("RegisterCdiService");
    std::sort(services.begin(), services.end());  // the directory's order is the system's
    EXPECT_EQ(services, c.services) << c.path;
  }
}

}  // namespace
