/*
 * Turns the loaded settings into device services and registers them with the media core.
 * RegisterCdiServices walks the cameras once: a camera outside the DVR channel table is registered
 * straight away, while the others are gathered by DVR and registered after the walk.
 * CreateAnalyticsCdiServices matches the modules of the "analytics" section with the cameras whose
 * own analytics use them, and RegisterCdiCommandScripts adds a service for each matching Lua file.
 * The first two fetch the core from VideoServer::MainApp and do nothing without one; the last uses
 * the core held by the application, which must exist by then.
 */
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/vscore/media/device_services.h"
#include "platform/vscore/media/main_app.h"
#include "platform/vscore/media/msg_id.h"
#include "platform/vscore/utils/file.h"
#include "platform/vscore/utils/strings.h"
#include "ulxlog/log.h"
#include "video_server_lite/analytics.h"
#include "video_server_lite/application_private.h"
#include "video_server_lite/headless_services.h"

namespace video_server_lite {

namespace {

// Kinds of vs_msg::Id of the device services.
enum IdType_t : std::int32_t {
  kIdStream = 1,
  kIdDvr = 2,
  kIdInstance = 3,
  kIdScript = 4,
  kIdChannel = 5,
};

// The lengths of these two, 9 and 4 characters, are repeated as plain numbers in
// RegisterCdiCommandScripts, so a change here has to be made there too.
const char kScriptPrefix[] = "json_cmd_";
const char kScriptSuffix[] = ".lua";

// Gives up to two ids, the numeric one first. An invalid id or an empty instance id is left out,
// so the list can be empty.
std::vector<vs_msg::Id> CameraUnitIds(const Settings::Camera& camera) {
  std::vector<vs_msg::Id> ids;
  const utils::StreamId stream(camera.id);
  if (stream.IsValid()) ids.emplace_back(std::to_string(stream.AsInt()), kIdStream);
  if (!camera.instanceId.empty()) ids.emplace_back(camera.instanceId, kIdInstance);
  return ids;
}

// Built like the camera's list, but the number carries kIdDvr, which tells a DVR from a camera
// that has the same number.
std::vector<vs_msg::Id> DvrUnitIds(const Settings::Dvr& dvr) {
  std::vector<vs_msg::Id> ids;
  if (dvr.id.IsValid()) ids.emplace_back(dvr.id.ToString(), kIdDvr);
  if (!dvr.instanceId.empty()) ids.emplace_back(dvr.instanceId, kIdInstance);
  return ids;
}

vs_cdi::ChannelInfo Channel(const vs_msg::Id& id, const Settings::Camera& camera) {
  return vs_cdi::ChannelInfo{id, CameraUnitIds(camera), camera.streamHigh.url};
}

// What a DVR's and a camera's service share: the protocol and the first
// camera's name, URLs and schemes.
vs_cdi::CdiSettings BaseService(const std::string& protocol, const std::string& name, const Settings::Camera& camera,
                                const std::string& schemes, vs_cdi::DeviceClass deviceClass, const Settings& settings,
                                std::vector<vs_msg::Id> unitIds) {
  // "channels" is not set here: both branches of RegisterCdiServices must add it before the
  // service is registered.
  vs_cdi::CdiSettings service;
  service.protocol = protocol;
  service.properties.Set("name", name);
  service.properties.Set("cdiUrl", camera.cdiUrl);
  service.properties.Set("firmwareUrl", camera.firmwareUrl);
  service.properties.Set("schemes", schemes);
  service.properties.Set("devClass", deviceClass);
  service.properties.Set("singleDeviceMode", settings.system.singleDeviceMode);
  service.properties.Set("unitIds", std::move(unitIds));
  return service;
}

// A DVR's service while its channels are collected.
struct DvrService {
  vs_cdi::CdiSettings settings;
  // Kept apart from the settings because it grows camera by camera; it is moved into the
  // "channels" property once the walk over the cameras is over.
  vs_cdi::ChannelMap channels;
};

}  // namespace

// An explicit customDevInfoType wins over the manufacturer, which is asked only when nothing
// stands before the '?'. So "dh?a=1" returns "dahua" and sets withQuery to "dahua?a=1", and "?a=1"
// of a "Hikvision" camera gives "isapi" and "isapi?a=1". Manufacturer names are compared exactly,
// case included. An empty result means that no protocol is known, and the callers then skip the
// camera.
std::string CdiProtocolForVendor(const Settings::Camera& camera, std::string& withQuery) {
  std::string type = camera.customDevInfoType;
  for (char& c : type) {
    // Runs before the split, so hyphens in the query become underscores as well.
    if (c == '-') c = '_';
  }
  const std::size_t question = type.find('?');
  std::string protocol = type.substr(0, question);
  // substr(0, npos) above takes the whole text, but substr(npos) would throw std::out_of_range,
  // hence the test for a missing '?'.
  const std::string query = question == std::string::npos ? std::string() : type.substr(question);
  if (protocol == "dh") protocol = "dahua";
  if (protocol.empty()) {
    const std::string& maker = camera.manufacturer;
    if (maker == "Dahua" || maker == "Veskar") {
      protocol = "dahua";
    } else if (maker == "Hikvision") {
      protocol = "isapi";
    } else if (maker == "Lumet") {
      protocol = camera.model == "Lumet Pro Lite" ? "onvif" : "isapi";
    } else if (maker == "<ONVIF>") {
      protocol = "onvif";
    }
  }
  withQuery = protocol + query;
  return protocol;
}

void RegisterCdiServices(const Settings& settings, const DvrChannelTable& table) {
  const std::shared_ptr<CMainApp> core = VideoServer::MainApp();
  if (!core) return;
  // Ordered by DVR id, so the DVR services are registered in that order and not in the order of
  // the settings.
  std::map<utils::EntityId, DvrService> dvrServices;
  for (const Settings::Camera& camera : settings.cameras) {
    if (!camera.useCamera) continue;
    const auto entry = table.find(utils::StreamId(camera.id));
    std::string schemes;
    if (entry != table.end()) {
      // at() throws for an index outside the list, so the table has to be built from the same DVR
      // list as these settings.
      const Settings::Dvr& dvr = settings.dvrs.at(entry->second.dvrIndex);
      const std::string protocol = CdiProtocolForVendor(camera, schemes);
      // Tested before the entry is made: a camera without a protocol neither starts a DVR's
      // service nor appears among its channels.
      if (protocol.empty()) continue;
      const auto inserted = dvrServices.try_emplace(dvr.id);
      DvrService& service = inserted.first->second;
      if (inserted.second) {
        // The DVR's first camera with a protocol describes the service.
        service.settings =
            BaseService(protocol, dvr.name, camera, schemes, vs_cdi::kDeviceClassDvr, settings, DvrUnitIds(dvr));
      }
      const vs_msg::Id channel(entry->second.channel, kIdChannel);
      // Keyed by the channel id, so a later camera on the same channel of the DVR replaces the
      // earlier one.
      service.channels[channel] = Channel(channel, camera);
    } else {
      const std::string protocol = CdiProtocolForVendor(camera, schemes);
      if (protocol.empty()) continue;
      vs_cdi::CdiSettings service = BaseService(protocol, camera.name, camera, schemes, vs_cdi::kDeviceClassCamera,
                                                settings, CameraUnitIds(camera));
      // A camera that stands alone is its own single channel, numbered "0".
      const vs_msg::Id channel("0", kIdChannel);
      service.properties.Set("channels", vs_cdi::ChannelMap{{channel, Channel(channel, camera)}});
      core->RegisterCdiService(service);
    }
  }
  // Only now are the channel maps complete. A DVR none of whose cameras had a protocol has no
  // entry here and is not registered.
  for (auto& dvr : dvrServices) {
    dvr.second.settings.properties.Set("channels", std::move(dvr.second.channels));
    core->RegisterCdiService(dvr.second.settings);
  }
}

void CreateAnalyticsCdiServices(const Settings& settings) {
  const Json::Value& section = settings.analytics;
  // getMemberNames below needs an object; a missing section means that no analytics are
  // configured.
  if (!section.isObject()) return;
  ULX_DEBUG(vslite) << "CreateAnalyticsCdiServices: begin...";
  const std::shared_ptr<CMainApp> core = VideoServer::MainApp();
  if (!core) return;
  // "faces" and an older name of it would add every processor twice.
  std::set<std::string> handled;
  for (const std::string& member : section.getMemberNames()) {
    ULX_DEBUG(vslite) << "CreateAnalyticsCdiServices: check analytics module: " << member;
    const std::string module = ConvertLegacyAnalyticsKey(member);
    if (!handled.insert(module).second) {
      ULX_DEBUG(vslite) << "CreateAnalyticsCdiServices: analytics module " << module << " already handled";
      continue;
    }
    // A module the core does not have is skipped for every camera at once, and the warning names
    // it as the configuration spells it.
    if (!core->CheckAnalyticsProcessor(module)) {
      ULX_WARN(vslite) << "CreateAnalyticsCdiServices: this analytics module: " << member << " NOT LOADED!!!";
      continue;
    }
    for (const Settings::Camera& camera : settings.cameras) {
      if (!camera.useCamera) {
        ULX_WARN(vslite) << "CreateAnalyticsCdiServices: camera " << camera.id << " disabled! ";
        continue;
      }
      if (!camera.analytics.isObject()) continue;
      for (const std::string& processor : camera.analytics.getMemberNames()) {
        if (module == "global") {
          ULX_WARN(vslite)
              << "CreateAnalyticsCdiServiceForCamera: processor named 'global' is not allowed, skipping...";
          continue;
        }
        // Both sides are compared after conversion, so a camera that still uses an older key
        // matches a section that uses the new one, and the other way round.
        if (ConvertLegacyAnalyticsKey(processor) != module) continue;
        // The module goes under its converted name, while the settings are looked up under the
        // name the camera's object really has.
        const vs_vca::ModuleSettings settingsOfProcessor{module, utils::StreamId(camera.id),
                                                         camera.analytics[processor]};
        if (!core->AddAnalyticsProcessorCdi(settingsOfProcessor)) {
          ULX_ERROR(vslite) << "AddAnalyticsProcessor: failed for camera " << camera.id;
          // Gives up on the remaining processors of this camera only; the next camera is still
          // tried.
          break;
        }
        ULX_DEBUG(vslite) << "CreateAnalyticsCdiServices: for camera: " << camera.id
                          << " cdi module created for analytic processor: " << module;
      }
    }
  }
}

void RegisterCdiCommandScripts(Application::ApplicationPrivate& application) {
  const Settings::CustomDevInfo& modules = application.settings.customDevInfo;
  if (modules.modulesPath.empty() || !modules.useModules) return;
  utils::DirReader directory(modules.modulesPath);
  // The names are collected first, so the core is called only after the directory has been read to
  // its end.
  std::vector<std::string> scripts;
  for (std::string name; directory.Next(&name);) {
    if (name.size() >= 9 && utils::StartsWith(name, kScriptPrefix) && utils::EndsWith(name, kScriptSuffix)) {
      // Drops ".lua": "json_cmd_reboot.lua" is kept as "json_cmd_reboot", which becomes the
      // protocol and the schemes, and substr(9) below leaves "reboot" as the name.
      scripts.push_back(name.substr(0, name.size() - 4));
    }
  }
  for (const std::string& script : scripts) {
    vs_cdi::CdiSettings service;
    service.protocol = script;
    service.properties.Set("name", script.substr(9));
    // All scripts share the unit id "vs"; what tells their services apart is the protocol.
    service.properties.Set("unitIds", std::vector<vs_msg::Id>{vs_msg::Id("vs", kIdScript)});
    service.properties.Set("schemes", script);
    application.core->RegisterCdiService(service);
  }
}

}  // namespace video_server_lite
