// The device factory and the updaters of the camera model dictionary. Nothing
// here touches the network: every update fills URL templates at once and
// succeeds.
#pragma once

#include <memory>
#include <string>

#include "introspection/updater.h"

namespace introspection {
namespace json_list {

class DeviceFactory : public introspection::DeviceFactory {
 public:
  // Takes the dictionary of the path from the process-wide cache. Passes the
  // dictionary's std::runtime_error on when the file cannot be loaded.
  explicit DeviceFactory(const std::string& path);
  ~DeviceFactory() override;

  // A manufacturer or model missing from the dictionary still gets an updater,
  // made from the unnamed default or an empty description. The previous
  // updater is ignored.
  std::shared_ptr<introspection::CameraUpdater> CreateCameraUpdater(
      const std::string& manufacturer, const std::string& model,
      const std::shared_ptr<introspection::CameraUpdater>& previous) const override;
  std::shared_ptr<introspection::DvrUpdater> CreateDvrUpdater(
      const std::string& manufacturer, const std::string& model,
      const std::shared_ptr<introspection::DvrUpdater>& previous) const override;
  std::vector<DeviceKey> GetCameraKeys() const override;
  std::vector<std::string> GetCameraSubKeys(const DeviceKey& key) const override;
  std::vector<DeviceKey> GetDvrKeys() const override;
  std::vector<std::string> GetDvrSubKeys(const DeviceKey& key) const override;

  class Private;

 private:
  std::unique_ptr<Private> d_;
};

// Fills the dictionary's camera templates with the connection parameters.
class CameraUpdater : public introspection::CameraUpdater {
 public:
  explicit CameraUpdater(const CameraDescription& templates);
  ~CameraUpdater() override;

  // Drops the result.
  void Clean();
  UpdateResult Update(const utils::StringPairList& params) override;
  UpdateResult FastUpdate(const utils::StringPairList& params) override;
  utils::maybe::Maybe<CameraDescription> GetDeviceInfo() const override;
  // The parameters of the main stream, motion and device-identity templates.
  std::set<std::string> AvailableParameters() const override;

 private:
  class Private;
  std::unique_ptr<Private> d_;
};

// Keeps the dictionary's DVR templates and the parameters of the last Update;
// channel, archive and channel-id answers are derived from them on request.
class DvrUpdater : public introspection::DvrUpdater {
 public:
  explicit DvrUpdater(const DvrDescription& templates);
  ~DvrUpdater() override;

  // Marks the updater as not updated; the stored parameters stay.
  void Clean();
  UpdateResult Update(const utils::StringPairList& params) override;
  UpdateResult FastUpdate(const utils::StringPairList& params) override;
  // The templates, unfilled, once an Update was done.
  utils::maybe::Maybe<DvrDescription> GetDeviceInfo() const override;
  std::set<std::string> AvailableParameters() const override;
  utils::maybe::Maybe<CameraDescription> UpdateChannel(const std::string& channel) const override;
  // The filled archive template, followed by "?stream_map=" and one
  // "<stream id>=<channel>;" per channel and "&" when channels are given.
  utils::maybe::Maybe<std::string> UpdateArchive(const ChannelMap& channels) const override;
  // first_channel, first_channel + 1, ... when count is one of the model's
  // channel counts; empty otherwise and before the first Update.
  std::vector<std::string> ChannelsId(std::uint32_t count) const override;

 private:
  class Private;
  std::unique_ptr<Private> d_;
};

}  // namespace json_list
}  // namespace introspection
