// Personalization on first boot: a configuration with a "personalization"
// object links the server to a cloud account before the server starts, at
// most once per boot when a mark file says so, and decides whether the server
// may start.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include <json/value.h>

#include "attach/hybrid_personalizer.h"
#include "attach/settings.h"
#include "attach/task_collector.h"
#include "platform/vscore/utils/property_map.h"
#include "video_server_lite/settings.h"

namespace video_server_lite {

// The name of the mark file in "onRebootPersonalization"/"pathToMark".
constexpr char kPersonalizationMarkName[] = "videoserver-personalization-run";

// The attach settings of the settings: version, build type, vendor (else
// KORVANE_VENDOR), serial number and format, network interface, device id,
// API URL and, when used, the HTTP proxy.
korvane_rest::attach::Settings MakeAttachSettings(const Settings& settings);

// The hybrid attach (vs_attach_utils::HybridPersonalize); tests put their own.
using HybridAttachFunction = std::function<vs_attach_utils::Result(
    const korvane_rest::attach::Settings&, const korvane_rest::attach::ServerSettings&,
    const Json::Value& personalization, std::shared_ptr<vs_attach_utils::TaskCollector>,
    const utils::PropertyMap& services)>;

// Whether the server may start and, when not, the exit status. Stores an
// obtained account in the settings (document and account), in the save file
// when one is configured and, when asked, in the logging environment.
// Creates the task collector in the holder when it is empty. Exceptions of
// the attach and of the settings readers leave it.
std::pair<bool, int> PersonalizeOnReboot(const std::string& configPath, Settings& settings,
                                         std::shared_ptr<vs_attach_utils::TaskCollector>& collector,
                                         const utils::PropertyMap& services,
                                         const HybridAttachFunction& attach = vs_attach_utils::HybridPersonalize);

}  // namespace video_server_lite
