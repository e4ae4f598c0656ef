#include "introspection/custom_updater.h"

#include "introspection/dvr_channels.h"
#include "introspection/url_template.h"
#include "platform/vscore/strings.h"
#include "platform/vscore/url.h"

namespace introspection {
namespace {

const char kAuthorityTemplate[] = "{|username|{:|password|}@}{|host|}";
const char kPortTemplate[] = "{:|port|}";

// URL text that the template engine must copy as it stands.
std::string EscapeTemplateText(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '{' || c == '}' || c == '|' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::string MakeUrlTemplate(const std::string& text, bool keepPort) {
  utils::Url url;
  if (text.empty() || !url.Parse(text, true)) return std::string();
  std::string out = url.Scheme() + "://" + kAuthorityTemplate;
  if (!keepPort) {
    out += kPortTemplate;
  } else {
    int port = 0;
    if (!url.Port().empty() && utils::StringToInt(url.Port(), &port)) out += ":" + std::to_string(port);
  }
  if (!url.Path().empty() || !url.Query().empty() || !url.Fragment().empty()) out += '/';
  out += EscapeTemplateText(url.Path());
  if (!url.Query().empty()) out += "?" + EscapeTemplateText(url.Query());
  if (!url.Fragment().empty()) out += "#" + EscapeTemplateText(url.Fragment());
  return out;
}

// A substream at the main stream's address and login follows the
// parameters; one that lives elsewhere keeps its own address and login.
std::string MakeUrlTemplateForHost(const std::string& text, const std::string& userInfo, const std::string& host) {
  utils::Url url;
  if (url.Parse(text, true) && (url.UserInfo() != userInfo || url.Host() != host)) return text;
  return MakeUrlTemplate(text, false);
}

std::set<std::string> TemplateNames(const std::string& mainTemplate, const std::set<std::string>& given) {
  std::set<std::string> names = given;
  SubstituteUrlTemplate(mainTemplate, utils::StringPairList(), &names);
  return names;
}

}  // namespace

// ------------------------------------------------------------------ camera

class CustomCameraUpdater::Private {
 public:
  CameraDescription description_;
  CameraDescription templates_;
  std::set<std::string> parameters_;
  bool hasResult_ = false;
};

CustomCameraUpdater::CustomCameraUpdater(const CameraDescription& description,
                                         const std::set<std::string>& parameters)
    : d_(std::make_shared<Private>()) {
  CameraDescription& templates = d_->templates_;
  templates.transport = description.transport;
  const VideoStreamUrls& urls = description.urls;
  utils::Url main;
  if (main.Parse(urls.main, true)) {
    templates.urls.main = MakeUrlTemplate(urls.main, false);
    templates.urls.medium = MakeUrlTemplateForHost(urls.medium, main.UserInfo(), main.Host());
    templates.urls.low = MakeUrlTemplateForHost(urls.low, main.UserInfo(), main.Host());
    templates.urls.preview = MakeUrlTemplateForHost(urls.preview, main.UserInfo(), main.Host());
  } else {
    templates.urls = urls;
  }
  templates.ptz = MakeUrlTemplate(description.ptz, true);
  templates.audio = MakeUrlTemplate(description.audio, true);
  templates.md = description.md;
  templates.archive = description.archive;
  templates.custom_device_info = description.custom_device_info;
  d_->parameters_ = parameters;
}

CustomCameraUpdater::~CustomCameraUpdater() = default;

void CustomCameraUpdater::Clean() {
  d_->description_ = CameraDescription();
  d_->hasResult_ = false;
}

UpdateResult CustomCameraUpdater::Update(const utils::StringPairList& params) {
  Clean();
  const CameraDescription& templates = d_->templates_;
  CameraDescription description;
  description.transport = templates.transport;
  description.urls = SubstituteStreamUrls(templates.urls, params);
  description.ptz = SubstituteUrlTemplate(templates.ptz, params);
  description.audio = SubstituteUrlTemplate(templates.audio, params);
  description.md = SubstituteUrlTemplate(templates.md, params);
  description.archive = SubstituteUrlTemplate(templates.archive, params);
  description.custom_device_info = templates.custom_device_info;
  d_->description_ = std::move(description);
  d_->hasResult_ = true;
  return kOk;
}

UpdateResult CustomCameraUpdater::FastUpdate(const utils::StringPairList& params) { return Update(params); }

utils::maybe::Maybe<CameraDescription> CustomCameraUpdater::GetDeviceInfo() const {
  if (!d_->hasResult_) return utils::maybe::Maybe<CameraDescription>::Absent(CameraDescription());
  return d_->description_;
}

std::set<std::string> CustomCameraUpdater::AvailableParameters() const {
  return TemplateNames(d_->templates_.urls.main, d_->parameters_);
}

// --------------------------------------------------------------------- DVR

class CustomDvrUpdater::Private {
 public:
  DvrDescription description_;
  DvrDescription templates_;
  utils::StringPairList lastParams_;
  std::set<std::string> parameters_;
  bool hasResult_ = false;
};

CustomDvrUpdater::CustomDvrUpdater(const DvrDescription& description, const std::set<std::string>& parameters)
    : d_(std::make_shared<Private>()) {
  DvrDescription& templates = d_->templates_;
  templates.transport = description.transport;
  templates.urls.main = MakeUrlTemplate(description.urls.main, false);
  templates.urls.medium = MakeUrlTemplate(description.urls.medium, false);
  templates.urls.low = MakeUrlTemplate(description.urls.low, false);
  templates.urls.preview = MakeUrlTemplate(description.urls.preview, false);
  templates.archive = MakeUrlTemplate(description.archive, false);
  templates.md = description.md;
  templates.first_channel = description.first_channel;
  templates.channels = description.channels;
  d_->parameters_ = parameters;
}

CustomDvrUpdater::~CustomDvrUpdater() = default;

void CustomDvrUpdater::Clean() {
  d_->description_ = DvrDescription();
  d_->hasResult_ = false;
}

UpdateResult CustomDvrUpdater::Update(const utils::StringPairList& params) {
  Clean();
  d_->lastParams_ = params;
  const DvrDescription& templates = d_->templates_;
  DvrDescription description;
  description.transport = templates.transport;
  description.urls = SubstituteStreamUrls(templates.urls, params);
  description.md = SubstituteUrlTemplate(templates.md, params);
  // Filled only with a stream map, by UpdateArchive.
  description.archive = templates.archive;
  description.first_channel = templates.first_channel;
  description.channels = templates.channels;
  d_->description_ = std::move(description);
  d_->hasResult_ = true;
  return kOk;
}

UpdateResult CustomDvrUpdater::FastUpdate(const utils::StringPairList& params) { return Update(params); }

utils::maybe::Maybe<DvrDescription> CustomDvrUpdater::GetDeviceInfo() const {
  if (!d_->hasResult_) return utils::maybe::Maybe<DvrDescription>::Absent(DvrDescription());
  return d_->description_;
}

std::set<std::string> CustomDvrUpdater::AvailableParameters() const {
  return TemplateNames(d_->templates_.urls.main, d_->parameters_);
}

utils::maybe::Maybe<CameraDescription> CustomDvrUpdater::UpdateChannel(const std::string& channel) const {
  if (!d_->hasResult_) return utils::maybe::Maybe<CameraDescription>::Absent(CameraDescription());
  utils::StringPairList params = d_->lastParams_;
  params.AddValue("channel", channel);
  const DvrDescription& templates = d_->templates_;
  CameraDescription description(templates.name);
  description.transport = templates.transport;
  description.urls = SubstituteStreamUrls(templates.urls, params);
  description.md = templates.md;
  return description;
}

utils::maybe::Maybe<std::string> CustomDvrUpdater::UpdateArchive(const ChannelMap& channels) const {
  if (!d_->hasResult_) return utils::maybe::Maybe<std::string>::Absent(std::string());
  const std::string url = SubstituteUrlTemplate(d_->templates_.archive, d_->lastParams_);
  if (url.empty()) return utils::maybe::Maybe<std::string>::Absent(std::string());
  return AppendStreamMap(url, channels);
}

std::vector<std::string> CustomDvrUpdater::ChannelsId(std::uint32_t count) const {
  if (!d_->hasResult_) return std::vector<std::string>();
  return NumberedChannelIds(d_->templates_.first_channel, d_->description_.channels, count);
}

std::shared_ptr<CameraUpdater> MakeCustomIntrospector(const CameraDescription& description,
                                                      const std::set<std::string>& parameters) {
  return std::make_shared<CustomCameraUpdater>(description, parameters);
}

std::shared_ptr<DvrUpdater> MakeCustomDvrIntrospector(const DvrDescription& description,
                                                      const std::set<std::string>& parameters) {
  return std::make_shared<CustomDvrUpdater>(description, parameters);
}

}  // namespace introspection
