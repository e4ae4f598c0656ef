/*
 * Turns the URLs given for a camera or DVR into templates once, in the constructors, and fills
 * them with parameters on each Update. MakeUrlTemplate replaces login and host with placeholders,
 * lets PortPart_t decide about the port, and escapes the rest so that it is copied unchanged.
 * Update stores the finished description and sets hasResult_; before that, and again after Clean,
 * device information, channels and archive come back absent or empty. A DVR also keeps the
 * parameters of its last Update, because UpdateChannel and UpdateArchive substitute with them
 * later.
 */
#include "introspection/custom_updater.h"

#include "introspection/dvr_channels.h"
#include "introspection/url_template.h"
#include "platform/vscore/utils/strings.h"
#include "platform/vscore/utils/url.h"

namespace introspection {
namespace {

const char kAuthorityTemplate[] = "{|username|{:|password|}@}{|host|}";
// The colon sits inside the braces with the port, so that no lone colon is left behind when there
// is no port parameter.
const char kPortTemplate[] = "{:|port|}";

// URL text that the template engine must copy as it stands.
std::string EscapeTemplateText(const std::string& text) {
  std::string out;
  for (const char c : text) {
    // A path such as "a|b{c}" becomes "a\|b\{c\}"; without the backslashes its bars and braces
    // would be read as template marks.
    if (c == '{' || c == '}' || c == '|' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// How a template gives its URL a port.
enum class PortPart_t {
  kOwn,             // the URL's own port, or none
  kParameter,       // the port parameter, or none
  kParameterOrOwn,  // the port parameter, or else the URL's own port
};

std::string MakeUrlTemplate(const std::string& text, PortPart_t portPart) {
  utils::Url url;
  // Empty or unparsable text gives an empty template, not the raw text. The camera constructor
  // therefore handles an unparsable main URL itself.
  if (text.empty() || !url.Parse(text, true)) return std::string();
  std::string out = url.Scheme() + "://" + kAuthorityTemplate;
  int port = 0;
  // A port that does not convert to a number counts as no port: kOwn then writes none, and
  // kParameterOrOwn falls back to the plain port parameter.
  const bool hasPort = !url.Port().empty() && utils::StringToInt(url.Port(), &port);
  if (portPart == PortPart_t::kParameter || (portPart == PortPart_t::kParameterOrOwn && !hasPort)) {
    out += kPortTemplate;
  } else if (portPart == PortPart_t::kParameterOrOwn) {
    out += "{:|port=" + std::to_string(port) + "|}";
  } else if (hasPort) {
    out += ":" + std::to_string(port);
  }
  // The slash is needed even for an empty path when a query or fragment follows, or "?x=1" would
  // stand directly after the host or port.
  if (!url.Path().empty() || !url.Query().empty() || !url.Fragment().empty()) out += '/';
  out += EscapeTemplateText(url.Path());
  if (!url.Query().empty()) out += "?" + EscapeTemplateText(url.Query());
  if (!url.Fragment().empty()) out += "#" + EscapeTemplateText(url.Fragment());
  return out;
}

// Only kDevicePorts keeps the URL's own port as a fallback; otherwise that port is discarded and
// the parameter alone decides.
PortPart_t MainPortPart(StreamPorts_t ports) {
  return ports == StreamPorts_t::kDevicePorts ? PortPart_t::kParameterOrOwn : PortPart_t::kParameter;
}

// A substream at the main stream's address and login follows the
// parameters; one that lives elsewhere keeps its own address and login. The
// port parameter is the main stream's: a substream of another scheme or port
// (a snapshot over HTTP, a stream served on a port of its own) keeps its port.
std::string MakeSubstreamTemplate(const std::string& text, const utils::Url& main, StreamPorts_t ports) {
  utils::Url url;
  // An empty or unparsable substream ends as an empty template, since MakeUrlTemplate repeats the
  // same parse and gives up.
  if (!url.Parse(text, true)) return MakeUrlTemplate(text, PortPart_t::kParameter);
  // Login and host are compared as text, so one camera written once by address and once by name
  // counts as two places, and the substream then stays fixed.
  if (url.UserInfo() != main.UserInfo() || url.Host() != main.Host()) return text;
  const bool mainsPort =
      url.LowerScheme() == main.LowerScheme() && url.PortOrSchemeDefault() == main.PortOrSchemeDefault();
  return MakeUrlTemplate(text, mainsPort ? MainPortPart(ports) : PortPart_t::kOwn);
}

std::set<std::string> TemplateNames(const std::string& mainTemplate, const std::set<std::string>& given) {
  std::set<std::string> names = given;
  // Called only for its last argument, which collects the names the template uses; the substituted
  // text is dropped.
  SubstituteUrlTemplate(mainTemplate, utils::StringPairList(), &names);
  return names;
}

}  // namespace

// ------------------------------------------------------------------ camera

class CustomCameraUpdater::Private {
 public:
  CameraDescription description_;
  // Set by the constructor and only read afterwards, so Clean leaves it alone and Update can run
  // any number of times.
  CameraDescription templates_;
  std::set<std::string> parameters_;
  bool hasResult_ = false;
};

CustomCameraUpdater::CustomCameraUpdater(const CameraDescription& description, const std::set<std::string>& parameters,
                                         StreamPorts_t ports)
    : d_(std::make_shared<Private>()) {
  CameraDescription& templates = d_->templates_;
  templates.transport = description.transport;
  const VideoStreamUrls& urls = description.urls;
  utils::Url main;
  if (main.Parse(urls.main, true)) {
    templates.urls.main = MakeUrlTemplate(urls.main, MainPortPart(ports));
    templates.urls.medium = MakeSubstreamTemplate(urls.medium, main, ports);
    templates.urls.low = MakeSubstreamTemplate(urls.low, main, ports);
    templates.urls.preview = MakeSubstreamTemplate(urls.preview, main, ports);
  } else {
    // Substreams are judged against the main URL. When that cannot be parsed there is nothing to
    // compare with, so all the URLs stay as given.
    templates.urls = urls;
  }
  // The port parameter belongs to the main stream, so PTZ and audio keep their own ports. Their
  // login and host still follow the parameters, even where they differed from the main stream's.
  templates.ptz = MakeUrlTemplate(description.ptz, PortPart_t::kOwn);
  templates.audio = MakeUrlTemplate(description.audio, PortPart_t::kOwn);
  // Motion detection and archive texts are not turned into templates here, yet Update substitutes
  // in them, so placeholders already in the given text are filled.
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

// There is no shorter path: the whole substitution runs again.
UpdateResult CustomCameraUpdater::FastUpdate(const utils::StringPairList& params) { return Update(params); }

utils::maybe::Maybe<CameraDescription> CustomCameraUpdater::GetDeviceInfo() const {
  if (!d_->hasResult_) return utils::maybe::Maybe<CameraDescription>::Absent(CameraDescription());
  return d_->description_;
}

std::set<std::string> CustomCameraUpdater::AvailableParameters() const {
  // Reads the templates, not the result, so it also answers before the first Update. Only the main
  // stream's template is searched; names used elsewhere must be among the given parameters.
  return TemplateNames(d_->templates_.urls.main, d_->parameters_);
}

// --------------------------------------------------------------------- DVR

class CustomDvrUpdater::Private {
 public:
  DvrDescription description_;
  DvrDescription templates_;
  // Clean does not reset these; their readers check hasResult_ first, so old values are not used
  // after it.
  utils::StringPairList lastParams_;
  std::set<std::string> parameters_;
  bool hasResult_ = false;
};

CustomDvrUpdater::CustomDvrUpdater(const DvrDescription& description, const std::set<std::string>& parameters)
    : d_(std::make_shared<Private>()) {
  DvrDescription& templates = d_->templates_;
  templates.transport = description.transport;
  // Unlike a camera's, a DVR's streams and archive all follow the parameters: a login, host or
  // port written in these URLs is dropped, and no stream keeps an address of its own.
  templates.urls.main = MakeUrlTemplate(description.urls.main, PortPart_t::kParameter);
  templates.urls.medium = MakeUrlTemplate(description.urls.medium, PortPart_t::kParameter);
  templates.urls.low = MakeUrlTemplate(description.urls.low, PortPart_t::kParameter);
  templates.urls.preview = MakeUrlTemplate(description.urls.preview, PortPart_t::kParameter);
  templates.archive = MakeUrlTemplate(description.archive, PortPart_t::kParameter);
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
  // A copy, so the channel added below does not carry over into the next call or into
  // UpdateArchive.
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
  // Without an archive URL the answer is absent, so that a stream map is never appended to an
  // empty string.
  if (url.empty()) return utils::maybe::Maybe<std::string>::Absent(std::string());
  return AppendStreamMap(url, channels);
}

std::vector<std::string> CustomDvrUpdater::ChannelsId(std::uint32_t count) const {
  // Before an Update the list is empty whatever the count.
  if (!d_->hasResult_) return std::vector<std::string>();
  return NumberedChannelIds(d_->templates_.first_channel, d_->description_.channels, count);
}

std::shared_ptr<CameraUpdater> MakeCustomIntrospector(const CameraDescription& description,
                                                      const std::set<std::string>& parameters, StreamPorts_t ports) {
  return std::make_shared<CustomCameraUpdater>(description, parameters, ports);
}

std::shared_ptr<DvrUpdater> MakeCustomDvrIntrospector(const DvrDescription& description,
                                                      const std::set<std::string>& parameters) {
  return std::make_shared<CustomDvrUpdater>(description, parameters);
}

}  // namespace introspection
