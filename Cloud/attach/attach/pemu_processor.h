// Reporting the progress of linking over the cloud device-interaction
// protocol (pemu), and reading QR codes from snapshots a pemu peer sends.
#pragma once

#include <memory>
#include <string>

#include "attach/interfaces.h"
#include "platform/pemu/pemu.h"
#include "platform/vscore/utils/property_map.h"

namespace vs_attach_utils {

// The endpoint for the URL from the service under "pemuService"
// (std::shared_ptr<pemu::Service>). Throws std::runtime_error "no pemu service
// was provided" or "failed to create pemu endpoint for url: " with the URL.
std::shared_ptr<pemu::Endpoint> CreatePemuEndpoint(const std::string& url, const utils::PropertyMap& services);

// A processor that sends a "system.notify" event for every step of linking,
// stores a new account in the peer's persistent data and sets up the Wi-Fi a
// QR code names ([attach token, network name, password]). Its operations throw
// std::runtime_error when the peer answers with an error. None (logged) when
// no endpoint can be made.
std::unique_ptr<Processor> CreatePemuProcessor(const std::string& url, const utils::PropertyMap& services);

// A QR task that asks the endpoint of the snapshot URL for "snapshot"s of its
// "target" (the URL's query parameter) and asks again 1000 ms after each
// unusable picture. None (logged) when it cannot start.
std::unique_ptr<QrTask> CreatePemuQrTask(const QrTask::Params& params, QrTask::Handler onData,
                                         const utils::PropertyMap& services);

}  // namespace vs_attach_utils
