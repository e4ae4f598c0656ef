// The program's own functions for every Lua module the runtime loads: the
// attach commands, the device-information text and the shared storage. The
// program registers them once (RegisterCommonLuaFuncs); each runtime offers
// them as globals, and a global called before they are registered raises a
// Lua error.
//
//   PersonalizeVideoServer(configPath, email, serverName, iface, instanceId,
//                          extra, sn, snFormat, apiUrl, proxyUrl, deviceId
//                          [, config])
//       -> result code [, config]
//     nil stands for an empty text; config is a table (the document) used
//     with configPath "-", and its updated form is the second result.
//   PersonalizeHybrid(eight texts, [config], text, integer, boolean) -> result code
//   MakeDeviceInfoJson(vendor, serialNumber, serialNumberFormat) -> JSON text
//   GetSharedValue(name) -> the storage's member as a Lua value (nil when missing)
//   SetSharedValue(name, value): sets the storage's member (nil removes it)
#pragma once

#include <json/value.h>

#include <functional>
#include <memory>
#include <string>

namespace utils {
class JsonPersistentStorage;
}

namespace vs_lua {

using PersonalizeVideoServerFunc = std::function<int(
    const std::string& configPath, const std::string& email, const std::string& serverName, const std::string& iface,
    const std::string& instanceId, const std::string& extra, const std::string& sn, const std::string& snFormat,
    const std::string& apiUrl, const std::string& proxyUrl, const std::string& deviceId, Json::Value* config)>;
using PersonalizeHybridFunc = std::function<int(
    const std::string&, const std::string&, const std::string&, const std::string&, const std::string&,
    const std::string&, const std::string&, const std::string&, Json::Value*, const std::string&, int, bool)>;
using DeviceInfoFunc =
    std::function<std::string(const std::string& vendor, const std::string& sn, const std::string& snFormat)>;

// Replaces what the globals call. The storage is held weakly: once it is gone
// the storage globals read nil and write nothing.
void RegisterCommonLuaFuncs(std::weak_ptr<utils::JsonPersistentStorage> storage,
                            PersonalizeVideoServerFunc personalizeVideoServer, PersonalizeHybridFunc personalizeHybrid,
                            DeviceInfoFunc deviceInfo);

}  // namespace vs_lua
