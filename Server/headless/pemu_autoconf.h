// Settings through the cloud device-interaction protocol (pemu): when the
// configuration names an endpoint ("pemu"/"url"), one pass at start asks the
// device it stands for ("system.get_info") for its identity and its targets,
// reads the cloud account the device keeps ("persistent_data.get"), and
// merges both into the loaded settings: the identity where the configuration
// left it empty, the account when none is configured, the personalization
// data, and one camera per target (merged with its configured counterpart,
// the configured cameras replaced). Log lines go to "pemu.autoconf".
#pragma once

#include <msgpack.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/vscore/utils/entity_id.h"
#include "platform/vscore/utils/string_pair_list.h"
#include "platform/vscore/utils/url.h"
#include "video_server_lite/settings.h"

namespace pemu {
class Endpoint;
class Response;
class Service;
}  // namespace pemu

namespace video_server_lite {

// The state of one loading pass.
struct PemuAutoconfContext {
  utils::Url url;  // "pemu"/"url"
  std::shared_ptr<pemu::Endpoint> endpoint;
  bool singleCamera = false;                 // a single-camera build ("..._camera")
  std::optional<Settings::Account> account;  // from the persistent data
  std::optional<Settings::System> system;    // from "system.get_info"
  std::string deviceId;                      // the device's first MAC address
  std::string token;
  std::vector<Settings::Camera> cameras;  // one per target, by name
  utils::EntityId archiveId;              // the archive served through the protocol
};

// Runs one pass when a pemu URL is configured. A failure is logged on
// "vslite" ("Failed to load settings via pemu: ...") and thrown on; what the
// pass changed before it stays.
void LoadSettingsViaPemu(const std::shared_ptr<pemu::Service>& service, Settings& settings);

// The pass: the endpoint (a std::runtime_error when the service has none for
// the URL), both requests and the merge; then the dump of the generated part.
// Failures of the requests and of the merge are thrown as std::runtime_error
// "pemu_autoconf: " + what failed.
void PemuSettingsLoader(PemuAutoconfContext& context, const std::shared_ptr<pemu::Service>& service,
                        Settings& settings);
// "system.get_info" into the context; throws "system.get_info: error <status>"
// or "system.get_info: exception: <text>".
void QuerySystemGetInfo(PemuAutoconfContext& context, const Settings& settings);
// "persistent_data.get" into the context's account. A refused request
// throws; an error status leaves the account unset, unreadable data makes it
// empty (both logged).
void QueryPersistentDataGet(PemuAutoconfContext& context);
// Logs the generated part of the configuration, secrets masked.
void DumpSettings(const Settings& settings);

// The answer of "system.get_info" into the context: identity, first MAC
// address, token and one camera per target. Throws msgpack::type_error for an
// answer of the wrong shape and std::runtime_error for more than one target
// in a single-camera build.
void FillCameraInfo(PemuAutoconfContext& context, const pemu::Response& response, const Settings& settings);
// Sets the URL of a live profile (a text id, or a map with a text "name");
// an empty id is logged and leaves the URL.
void SetProfileUrl(std::string& url, const std::string& quality, const PemuAutoconfContext& context,
                   const std::string& target, const msgpack::object& profile);
std::string MakeProfileUrl(const utils::Url& pemuUrl, const std::string& target, const std::string& profile);
// The URL's scheme, user information, host, port and path with the pairs as
// its query (its own query and fragment dropped).
std::string RebuildUrlWithQuery(const utils::Url& url, const utils::StringPairList& pairs);
// Byte-wise by name; a prefix sorts first.
bool CompareCamerasByName(const Settings::Camera& a, const Settings::Camera& b);

// Merges what the pass learned into the settings (see the top of this file).
void GenerateSettings(PemuAutoconfContext& context, Settings& settings);
// The device's personalization data into the document's "personalization"
// (processor "pemu" only).
void MergePersonalization(const PemuAutoconfContext& context, Settings& settings);

}  // namespace video_server_lite
