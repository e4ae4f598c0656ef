/*
 * Connects a loaded dictionary to the updater interfaces. The factory looks up a description by
 * manufacturer and model and gives it to a new updater, which treats it as a fixed set of URL
 * templates. The camera updater fills its templates during Update and keeps the result, whereas
 * the DVR updater stores only the parameters and fills templates when a channel or the archive is
 * asked for. Before an Update, and again after Clean, both return absent descriptions.
 * AvailableParameters reads the templates alone and needs no update.
 */
#include "introspection/json_list/device_factory.h"

#include <string>

#include "introspection/dvr_channels.h"
#include "introspection/json_list/dictionary.h"
#include "introspection/url_template.h"

namespace introspection {
namespace json_list {

class DeviceFactory::Private {
 public:
  // Every dictionary factory of the process shares its file's parsed copy.
  static DictionaryCache cache_;

  std::string path_;
  // This reference keeps the dictionary loaded; the cache itself holds only weak ones.
  std::shared_ptr<const Dictionary> dictionary_;
};

DictionaryCache DeviceFactory::Private::cache_;

DeviceFactory::DeviceFactory(const std::string& path) : d_(new Private) {
  d_->path_ = path;
  // Acquire throws when the file cannot be loaded, so a constructed factory has a dictionary and
  // the methods below use the pointer without a check.
  d_->dictionary_ = Private::cache_.Acquire(path);
}

DeviceFactory::~DeviceFactory() = default;

std::shared_ptr<introspection::CameraUpdater> DeviceFactory::CreateCameraUpdater(
    const std::string& manufacturer, const std::string& model,
    const std::shared_ptr<introspection::CameraUpdater>& /*previous*/) const {
  // The updater keeps its own copy of the description, so it needs neither this factory nor the
  // dictionary afterwards.
  return std::make_shared<CameraUpdater>(d_->dictionary_->GetCameraDescription(manufacturer, model));
}

std::shared_ptr<introspection::DvrUpdater> DeviceFactory::CreateDvrUpdater(
    const std::string& manufacturer, const std::string& model,
    const std::shared_ptr<introspection::DvrUpdater>& /*previous*/) const {
  return std::make_shared<DvrUpdater>(d_->dictionary_->GetDvrDescription(manufacturer, model));
}

std::vector<DeviceKey> DeviceFactory::GetCameraKeys() const { return d_->dictionary_->GetCameraManufacturers(); }

std::vector<std::string> DeviceFactory::GetCameraSubKeys(const DeviceKey& key) const {
  // The dictionary searches by one name only; its own keys carry the same text in list_name and
  // present_name, so either field would find the entry.
  return d_->dictionary_->GetCameraModels(key.present_name);
}

std::vector<DeviceKey> DeviceFactory::GetDvrKeys() const { return d_->dictionary_->GetDvrManufacturers(); }

std::vector<std::string> DeviceFactory::GetDvrSubKeys(const DeviceKey& key) const {
  return d_->dictionary_->GetDvrModels(key.present_name);
}

namespace {

// Fills a template only when it holds one; an empty template stays empty.
std::string FillIfSet(const std::string& urlTemplate, const utils::StringPairList& params) {
  return urlTemplate.empty() ? std::string() : SubstituteUrlTemplate(urlTemplate, params);
}

// The parameters of the templates that decide which connection fields matter.
template <class Description>
std::set<std::string> TemplateParameters(const Description& templates) {
  std::set<std::string> names;
  // Substitution runs without values just to collect the placeholder names, and the resulting text
  // is dropped. A placeholder that occurs only in another template, such as the archive's, is not
  // reported.
  const utils::StringPairList none;
  SubstituteUrlTemplate(templates.urls.main, none, &names);
  SubstituteUrlTemplate(templates.md, none, &names);
  SubstituteUrlTemplate(templates.custom_device_info, none, &names);
  return names;
}

}  // namespace

class CameraUpdater::Private {
 public:
  explicit Private(const CameraDescription& templates) : templates_(templates) {}

  CameraDescription result_;
  const CameraDescription templates_;
  // Tells a real result from the default-constructed one; result_ counts only while this is true.
  bool valid_ = false;
};

CameraUpdater::CameraUpdater(const CameraDescription& templates) : d_(new Private(templates)) {}

CameraUpdater::~CameraUpdater() = default;

void CameraUpdater::Clean() {
  d_->result_ = CameraDescription();
  d_->valid_ = false;
}

UpdateResult CameraUpdater::Update(const utils::StringPairList& params) {
  // The old result goes first and the new one is built in a local, with valid_ set last. If
  // filling a template throws, the updater is left without a result instead of with URLs for
  // earlier parameters.
  Clean();
  const CameraDescription& templates = d_->templates_;
  CameraDescription description;
  description.name = templates.name;
  description.transport = templates.transport;
  description.urls = SubstituteStreamUrls(templates.urls, params);
  description.audio = FillIfSet(templates.audio, params);
  description.ptz = FillIfSet(templates.ptz, params);
  description.archive = FillIfSet(templates.archive, params);
  description.md = FillIfSet(templates.md, params);
  description.custom_device_info = FillIfSet(templates.custom_device_info, params);
  d_->result_ = std::move(description);
  d_->valid_ = true;
  return kOk;
}

UpdateResult CameraUpdater::FastUpdate(const utils::StringPairList& params) { return Update(params); }

utils::maybe::Maybe<CameraDescription> CameraUpdater::GetDeviceInfo() const {
  if (!d_->valid_) return utils::maybe::Maybe<CameraDescription>::Absent(CameraDescription());
  return d_->result_;
}

std::set<std::string> CameraUpdater::AvailableParameters() const { return TemplateParameters(d_->templates_); }

class DvrUpdater::Private {
 public:
  explicit Private(const DvrDescription& templates) : templates_(templates) {}

  const DvrDescription templates_;
  utils::StringPairList params_;
  bool updated_ = false;
};

DvrUpdater::DvrUpdater(const DvrDescription& templates) : d_(new Private(templates)) {}

DvrUpdater::~DvrUpdater() = default;

// The readers test updated_ before they touch params_, so the parameters left behind are not used
// until the next Update replaces them.
void DvrUpdater::Clean() { d_->updated_ = false; }

UpdateResult DvrUpdater::Update(const utils::StringPairList& params) {
  Clean();
  d_->params_ = params;
  // Set after the copy, so that an exception while copying the parameters leaves the updater
  // marked as not updated.
  d_->updated_ = true;
  return kOk;
}

UpdateResult DvrUpdater::FastUpdate(const utils::StringPairList& params) { return Update(params); }

utils::maybe::Maybe<DvrDescription> DvrUpdater::GetDeviceInfo() const {
  if (!d_->updated_) return utils::maybe::Maybe<DvrDescription>::Absent(DvrDescription());
  return d_->templates_;
}

std::set<std::string> DvrUpdater::AvailableParameters() const { return TemplateParameters(d_->templates_); }

utils::maybe::Maybe<CameraDescription> DvrUpdater::UpdateChannel(const std::string& channel) const {
  if (!d_->updated_) return utils::maybe::Maybe<CameraDescription>::Absent(CameraDescription());
  // A copy, so that the channel added for this call does not reach the next call or UpdateArchive,
  // which fill from the stored parameters.
  utils::StringPairList params = d_->params_;
  params.AddValue("channel", channel);
  const DvrDescription& templates = d_->templates_;
  CameraDescription description;
  description.name = templates.name;
  description.transport = templates.transport;
  description.urls = SubstituteStreamUrls(templates.urls, params);
  description.md = SubstituteUrlTemplate(templates.md, params);
  description.custom_device_info = SubstituteUrlTemplate(templates.custom_device_info, params);
  return description;
}

utils::maybe::Maybe<std::string> DvrUpdater::UpdateArchive(const ChannelMap& channels) const {
  if (!d_->updated_) return utils::maybe::Maybe<std::string>::Absent(std::string());
  // With a filled archive of "a?b=1" and one channel "2" whose stream id is 3, the result is
  // "a?b=1&stream_map=3=2;&". The stored parameters are used as they are, with no "channel" added:
  // the map names the channels instead.
  return AppendStreamMap(SubstituteUrlTemplate(d_->templates_.archive, d_->params_), channels);
}

std::vector<std::string> DvrUpdater::ChannelsId(std::uint32_t count) const {
  if (!d_->updated_) return std::vector<std::string>();
  // With first_channel 1 and channel counts 4 and 8, a count of 4 gives "1" to "4" and a count of
  // 5 gives an empty list.
  return NumberedChannelIds(d_->templates_.first_channel, d_->templates_.channels, count);
}

}  // namespace json_list
}  // namespace introspection
