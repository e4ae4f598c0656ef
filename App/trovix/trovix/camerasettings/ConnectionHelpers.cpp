/*
 * Stateless helpers for the connection fields: they parse and compare URLs, set or carry over the
 * "fix_timezone" query parameter, and copy a DVR channel's description into a camera record. The
 * two timezone functions return the URL they were given whenever it cannot be parsed or its scheme
 * does not take the parameter, so callers can pass any text.
 */
#include "camerasettings/ConnectionHelpers.h"

#include "introspection/updater.h"
#include "introspection/url_schemes.h"
#include "platform/vscore/utils/url.h"

namespace trovix {

// Tolerant mode mends common slips, such as a stray percent sign, where strict parsing would
// reject the text.
QUrl UrlFromString(const QString& text) { return QUrl::fromEncoded(text.toUtf8(), QUrl::TolerantMode); }

bool IsMjpegUrl(const QString& url) { return introspection::SchemeIsMjpeg(UrlFromString(url).scheme().toStdString()); }

// Values are compared decoded, so "p%40ss" and "p@ss" count as the same password. A change of port
// alone shows neither here nor in DifferInResource.
bool DifferInAuthority(const QUrl& a, const QUrl& b) {
  return a.host(QUrl::FullyDecoded) != b.host(QUrl::FullyDecoded) ||
         a.userName(QUrl::FullyDecoded) != b.userName(QUrl::FullyDecoded) ||
         a.password(QUrl::FullyDecoded) != b.password(QUrl::FullyDecoded);
}

bool DifferInResource(const QUrl& a, const QUrl& b) {
  return a.scheme() != b.scheme() || a.path(QUrl::FullyDecoded) != b.path(QUrl::FullyDecoded) ||
         a.query() != b.query() || a.fragment() != b.fragment();
}

QString WithFixTimezone(const QString& archiveUrl, bool fixTimezone) {
  utils::Url url;
  if (!url.Parse(archiveUrl.toUtf8().toStdString(), true) || !introspection::SchemeTakesTimezoneFix(url.Scheme()))
    return archiveUrl;
  utils::StringPairList query;
  if (!url.DissectQuery(&query)) query.Clear();
  // Turning the fix off removes the parameter and does not write "false": "a=1&fix_timezone=true"
  // is left with a=1. Removing it first also keeps a repeated call from adding it twice.
  query.RemoveAll("fix_timezone");
  if (fixTimezone) query.AddValue("fix_timezone", "true");
  return QString::fromStdString(utils::BuildUrl(url.Scheme(), url.UserInfo(), url.Host(), url.Port(), url.Path(),
                                                utils::BuildQueryString(query), url.Fragment()));
}

QString CarryFixTimezone(const QString& newUrl, const QString& oldUrl) {
  utils::Url fresh;
  utils::Url old;
  if (!fresh.Parse(newUrl.toUtf8().toStdString(), true) || !old.Parse(oldUrl.toUtf8().toStdString(), true)) {
    return newUrl;
  }
  if (!introspection::SchemeTakesTimezoneFix(fresh.Scheme()) || !introspection::SchemeTakesTimezoneFix(old.Scheme()))
    return newUrl;
  utils::StringPairList oldQuery;
  std::string fixTimezone;
  // The old value is carried over as it stands, "false" included; without one, the new URL is
  // returned unchanged.
  if (!old.DissectQuery(&oldQuery) || !oldQuery.Value("fix_timezone", &fixTimezone)) return newUrl;
  utils::StringPairList query;
  // Unlike WithFixTimezone, a query that cannot be split is not replaced by an empty one: the new
  // URL stays whole.
  if (!fresh.DissectQuery(&query)) return newUrl;
  // Replaced, not repeated: a device's own "fix_timezone=false" would come
  // first and win over the user's choice.
  query.RemoveAll("fix_timezone");
  query.AddValue("fix_timezone", fixTimezone);
  return QString::fromStdString(utils::BuildUrl(fresh.Scheme(), fresh.UserInfo(), fresh.Host(), fresh.Port(),
                                                fresh.Path(), utils::BuildQueryString(query), fresh.Fragment()));
}

ChannelTable MergeChannelTables(const ChannelTable& a, const ChannelTable& b) {
  ChannelTable merged = a;
  merged.insert(b.begin(), b.end());
  return merged;
}

std::string BracketedName(const std::string& name) { return "<" + name + ">"; }

QString RtspTransportName(introspection::RtspTransport transport) {
  switch (transport) {
    case introspection::kUdp: return QStringLiteral("udp");
    case introspection::kTcp: return QStringLiteral("tcp");
    default: return QStringLiteral("auto");
  }
}

// The updater must not be null. URLs, audio, PTZ and device info are overwritten even with empty
// values, so nothing of an earlier device remains in them.
void FillChannelFromDescription(ApplicationSettings::IpCamera& channel, const std::string& channelId,
                                const std::shared_ptr<introspection::DvrUpdater>& updater) {
  const introspection::CameraDescription d = updater->UpdateChannel(channelId).Value();
  channel.streamHigh.url = d.urls.main;
  channel.streamMedium.url = d.urls.medium;
  channel.streamLow.url = d.urls.low;
  channel.streamPreview.url = d.urls.preview;
  channel.customDevInfoType = d.custom_device_info;
  channel.audioUrl = d.audio;
  channel.ptzUrl = d.ptz;
  if (!d.md.empty()) channel.mdType = d.md;
  // An unset transport keeps the channel's current one; passing it through RtspTransportName would
  // overwrite that with "auto".
  if (d.transport != introspection::kUnset) channel.rtspTransport = RtspTransportName(d.transport).toStdString();
}

}  // namespace trovix
