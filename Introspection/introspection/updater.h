// The two interfaces every source of descriptions implements: the updater,
// which turns connection parameters into a finished description, and the
// device factory, which lists manufacturers and models and makes updaters.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "introspection/types.h"
#include "platform/vscore/utils/entity_id.h"
#include "platform/vscore/utils/maybe.h"
#include "platform/vscore/utils/noncopyable.h"
#include "platform/vscore/utils/string_pair_list.h"

namespace introspection {

// Makes a description of T for one manufacturer and model from connection
// parameters ("host", "port", "http_port", "username", "password", "channel",
// "specific_use_https", ...). Used by one thread at a time; only Cancel may be
// called from another thread while Update runs.
template <class T>
class DeviceUpdater : public utils::Noncopyable {
 public:
  using Description = T;

  virtual ~DeviceUpdater() = default;

  // Forgets the previous result and builds the description for these
  // parameters. May take long when the updater talks to the device.
  virtual UpdateResult Update(const utils::StringPairList& params) = 0;
  // As Update, without contacting the device where the updater can.
  virtual UpdateResult FastUpdate(const utils::StringPairList& params) = 0;
  // The description as of the last successful update; absent (carrying the
  // description of the empty name) before it, after a failed one and while a
  // new one runs.
  virtual utils::maybe::Maybe<T> GetDeviceInfo() const = 0;
  // The names of the connection parameters the updater's templates use.
  virtual std::set<std::string> AvailableParameters() const = 0;
  // Asks an Update running on another thread to stop soon.
  virtual void Cancel() {}
};

using CameraUpdater = DeviceUpdater<CameraDescription>;

// Channel identifier by the entity id of the channel's camera.
using ChannelMap = std::map<utils::EntityId, std::string>;

class DvrUpdater : public DeviceUpdater<DvrDescription> {
 public:
  // The camera description of one channel; absent before a successful Update.
  virtual utils::maybe::Maybe<CameraDescription> UpdateChannel(const std::string& channel) const = 0;
  // The device's archive URL for these channels.
  virtual utils::maybe::Maybe<std::string> UpdateArchive(const ChannelMap& channels) const = 0;
  // The channel identifiers of a device with that many channels, in order.
  virtual std::vector<std::string> ChannelsId(std::uint32_t count) const = 0;
};

// A source of updaters for the manufacturers it serves.
class DeviceFactory {
 public:
  virtual ~DeviceFactory() = default;

  // True when the updaters answer Update at once, without network traffic.
  virtual bool HasInstantUpdate() const { return true; }
  // A new updater for the manufacturer (its present name) and model. The
  // previous updater (may be empty) is the one used for the same device
  // before; a factory may keep it to serve FastUpdate.
  virtual std::shared_ptr<CameraUpdater> CreateCameraUpdater(const std::string& manufacturer, const std::string& model,
                                                             const std::shared_ptr<CameraUpdater>& previous) const = 0;
  virtual std::shared_ptr<DvrUpdater> CreateDvrUpdater(const std::string& manufacturer, const std::string& model,
                                                       const std::shared_ptr<DvrUpdater>& previous) const = 0;
  virtual std::vector<DeviceKey> GetCameraKeys() const = 0;
  // The camera model names of the manufacturer named by the key's present name.
  virtual std::vector<std::string> GetCameraSubKeys(const DeviceKey& key) const = 0;
  virtual std::vector<DeviceKey> GetDvrKeys() const = 0;
  virtual std::vector<std::string> GetDvrSubKeys(const DeviceKey& key) const = 0;
};

}  // namespace introspection
