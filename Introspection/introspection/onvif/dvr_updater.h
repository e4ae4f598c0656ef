// The ONVIF DVR updater: probes a recorder like the camera updater up to its
// profiles and describes it as a whole; each video source is one channel,
// named by its token.
#pragma once

#include <memory>
#include <set>
#include <string>

#include "introspection/updater.h"
#include "platform/vscore/devices/onvif_device.h"

namespace introspection {
namespace onvif {

class DvrUpdater : public introspection::DvrUpdater {
 public:
  DvrUpdater(bool fastUpdateHint, std::shared_ptr<introspection::DvrUpdater> previous);
  ~DvrUpdater() override;

  UpdateResult Update(const utils::StringPairList& params) override;
  UpdateResult FastUpdate(const utils::StringPairList& params) override;
  utils::maybe::Maybe<DvrDescription> GetDeviceInfo() const override;
  std::set<std::string> AvailableParameters() const override;
  void Cancel() override;
  // Asks the channel's stream URIs (network); absent on every failure.
  utils::maybe::Maybe<CameraDescription> UpdateChannel(const std::string& channel) const override;
  // Always present: the archive URL with the stream map, empty without one.
  utils::maybe::Maybe<std::string> UpdateArchive(const ChannelMap& channels) const override;
  // The video source tokens, whatever the count (a count other than the
  // number of sources is logged).
  std::vector<std::string> ChannelsId(std::uint32_t count) const override;

  utils::maybe::Maybe<onvif_utils::DeviceData> GetDeviceData() const;
  void Clean();
  void SpecifyServiceUrl(const std::string& url);

  class Private;

 private:
  std::unique_ptr<Private> d_;
};

}  // namespace onvif
}  // namespace introspection
