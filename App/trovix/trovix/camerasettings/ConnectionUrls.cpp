/*
 * Turns the connection fields and the stream URLs of the general page into the forms others take:
 * name and value pairs for the updaters, encoded text for storage and the clipboard, a web address
 * for the browser, and descriptions made from the page's own URLs. The functions keep no state
 * between calls, so they may be called in any order. Text goes to the introspection types as
 * UTF-8, while comparisons are made on parsed URLs.
 */
#include "camerasettings/ConnectionUrls.h"

#include <algorithm>

#include "camerasettings/ConnectionHelpers.h"
#include "introspection/url_schemes.h"
#include "platform/vscore/utils/strings.h"
#include "platform/vscore/utils/url.h"

namespace trovix {

namespace {

std::string Utf8(const QString& text) { return text.toUtf8().toStdString(); }

// The main stream must stay at index 0, because LeavesCatalogueModel measures the other entries
// against it.
std::vector<QUrl> TypedUrls(const Settings::StreamUrls& urls) {
  return {QUrl(urls.urlHigh, QUrl::TolerantMode), QUrl(urls.urlMedium, QUrl::TolerantMode),
          QUrl(urls.urlLow, QUrl::TolerantMode), QUrl(urls.urlPreview, QUrl::TolerantMode)};
}

// The values are matched by position, so their order has to follow the fields of VideoStreamUrls.
introspection::VideoStreamUrls ToStreamUrls(const Settings::StreamUrls& urls) {
  return {Utf8(urls.urlHigh), Utf8(urls.urlMedium), Utf8(urls.urlLow), Utf8(urls.urlPreview)};
}

}  // namespace

utils::StringPairList MakeConnectParams(const ConnectFields& fields) {
  utils::StringPairList params;
  if (fields.deviceType == Settings::kDeviceWebcam) return params;
  std::string host = Utf8(fields.host);
  // A literal IPv6 host such as fe80::1 becomes [fe80::1], so that its colons are not read as the
  // start of a port.
  if (utils::IsValidIpv6Address(host)) host = "[" + host + "]";
  const std::string user = Utf8(fields.user);
  const std::string password = Utf8(fields.password);
  params.AddValue("host", host);
  // User and password are joined unescaped here, unlike in the two values below. Without a user
  // the value is empty, even if a password is set.
  params.AddValue("authbasic", user.empty() ? std::string() : utils::Base64Encode(user + ":" + password));
  params.AddValue("username", utils::UrlEscape(user));
  params.AddValue("password", utils::UrlEscape(password));
  params.AddValue("device_id", std::to_string(utils::StreamId(fields.id).AsInt()));
  params.AddValue("http_port", std::to_string(static_cast<unsigned>(fields.specificControlPort)));
  params.AddValue("specific_use_https", fields.specificControlHttps ? "1" : "0");
  // The key is left out entirely unless a custom port is chosen; an empty port text would still be
  // added when it is.
  if (fields.useCustomPort) params.AddValue("port", Utf8(fields.port));
  if (fields.deviceType == Settings::kDeviceIpCamera) params.AddValue("channel", Utf8(fields.channel));
  return params;
}

bool IsSpecificProtocolUrl(const QString& url, const std::string& md) {
  return introspection::SchemeHasOwnMotionDetector(Utf8(UrlFromString(url).scheme())) || md == "@embedded";
}

bool UrlNeedsHost(const QString& url) {
  return introspection::SchemeNeedsHost(Utf8(QUrl(url, QUrl::TolerantMode).scheme()));
}

QUrl ParseStreamUrl(const QString& text, bool encoded) {
  return encoded ? QUrl::fromEncoded(text.toUtf8(), QUrl::TolerantMode) : QUrl(text, QUrl::TolerantMode);
}

QString EncodeStreamUrl(const QUrl& url) { return QString::fromUtf8(url.toEncoded(QUrl::FullyEncoded)); }

QString CopyableUrl(const QString& mainUrl) {
  QUrl url = UrlFromString(mainUrl);
  if (IsMjpegUrl(mainUrl)) url.setScheme(QStringLiteral("http"));
  // A fully encoded URL is pure ASCII, so reading it as Latin-1 loses nothing.
  return QString::fromLatin1(url.toEncoded(QUrl::FullyEncoded));
}

QUrl BrowserUrl(const QString& mainUrl) {
  QUrl url = UrlFromString(mainUrl);
  url.setScheme(QStringLiteral("http"));
  return url;
}

bool LeavesCatalogueModel(const Settings::StreamUrls& before, const Settings::StreamUrls& after) {
  const std::vector<QUrl> was = TypedUrls(before);
  const std::vector<QUrl> now = TypedUrls(after);
  for (std::size_t i = 0; i < now.size(); ++i) {
    if (DifferInResource(was[i], now[i])) return true;
    // Authorities are compared within the new set, not with the old one, so moving all four URLs
    // from one host to another stays in the model. An empty substream points nowhere and is not
    // counted.
    if (i > 0 && !now[i].isEmpty() && DifferInAuthority(now[i], now[0])) return true;
  }
  return false;
}

introspection::CameraDescription MakeCustomCameraDescription(const Settings::StreamUrls& urls, const QString& audioUrl,
                                                             const std::string& ptz, const std::string& md,
                                                             const std::string& archive) {
  introspection::CameraDescription description;
  description.urls = ToStreamUrls(urls);
  // An unset transport makes DeviceInquiry::ApplyDescription skip its transport signal.
  description.transport = introspection::kUnset;
  description.ptz = ptz;
  description.md = md;
  description.archive = archive;
  description.audio = Utf8(audioUrl);
  return description;
}

introspection::DvrDescription MakeCustomDvrDescription(const Settings::StreamUrls& urls, const QString& archive,
                                                       const std::string& md, int firstChannel, int channelCount) {
  introspection::DvrDescription description;
  description.urls = ToStreamUrls(urls);
  description.transport = introspection::kUnset;
  description.archive = Utf8(archive);
  description.md = md;
  description.first_channel = firstChannel;
  // The list holds the one count given. Clamping comes before the cast, since -1 would otherwise
  // turn into 4294967295.
  description.channels = {static_cast<std::uint32_t>(std::max(channelCount, 0))};
  return description;
}

}  // namespace trovix
