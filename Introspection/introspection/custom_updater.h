// Updaters for descriptions that did not come from the dictionary: URLs the
// user typed, or what an ONVIF probe found. They turn the description into
// templates (user name, password, host and the main stream's port become
// placeholders) so that the URLs follow later edits of the connection
// parameters. Nothing here touches the network.
#pragma once

#include <memory>
#include <set>
#include <string>

#include "introspection/updater.h"

namespace introspection {

// Where the ports of a camera's stream URLs come from. Typed URLs: the main
// stream, and each substream of its scheme and port, take the "port"
// parameter, and no port without one. A device's own URLs (an ONVIF probe's)
// take the "port" parameter too when one is given, and keep the port the
// device gave otherwise. Any other substream keeps its own port either way.
enum class StreamPorts_t { kPortParameter, kDevicePorts };

class CustomCameraUpdater : public CameraUpdater {
 public:
  CustomCameraUpdater(const CameraDescription& description, const std::set<std::string>& parameters,
                      StreamPorts_t ports = StreamPorts_t::kPortParameter);
  ~CustomCameraUpdater() override;

  // Always kOk. FastUpdate does the same.
  UpdateResult Update(const utils::StringPairList& params) override;
  UpdateResult FastUpdate(const utils::StringPairList& params) override;
  utils::maybe::Maybe<CameraDescription> GetDeviceInfo() const override;
  // The placeholders of the main URL template plus the names given at
  // construction.
  std::set<std::string> AvailableParameters() const override;
  void Clean();

 private:
  class Private;
  std::shared_ptr<Private> d_;
};

class CustomDvrUpdater : public DvrUpdater {
 public:
  CustomDvrUpdater(const DvrDescription& description, const std::set<std::string>& parameters);
  ~CustomDvrUpdater() override;

  UpdateResult Update(const utils::StringPairList& params) override;
  UpdateResult FastUpdate(const utils::StringPairList& params) override;
  utils::maybe::Maybe<DvrDescription> GetDeviceInfo() const override;
  std::set<std::string> AvailableParameters() const override;
  // The channel's stream URLs, filled with the last parameters and the
  // channel; absent before an update.
  utils::maybe::Maybe<CameraDescription> UpdateChannel(const std::string& channel) const override;
  // The filled archive URL with the stream map; absent before an update or
  // when the archive fills to nothing.
  utils::maybe::Maybe<std::string> UpdateArchive(const ChannelMap& channels) const override;
  std::vector<std::string> ChannelsId(std::uint32_t count) const override;
  void Clean();

 private:
  class Private;
  std::shared_ptr<Private> d_;
};

std::shared_ptr<CameraUpdater> MakeCustomIntrospector(const CameraDescription& description,
                                                      const std::set<std::string>& parameters,
                                                      StreamPorts_t ports = StreamPorts_t::kPortParameter);
std::shared_ptr<DvrUpdater> MakeCustomDvrIntrospector(const DvrDescription& description,
                                                      const std::set<std::string>& parameters);

}  // namespace introspection
