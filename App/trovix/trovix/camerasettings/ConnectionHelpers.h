// URL and channel helpers of the general page's connection side.
#pragma once

#include <QString>
#include <QUrl>

#include <map>
#include <memory>
#include <string>

#include "config/ApplicationSettings.h"
#include "introspection/types.h"

namespace introspection {
class DvrUpdater;
}

namespace trovix {

// DVR channel records by channel identifier.
using ChannelTable = std::map<QString, ApplicationSettings::IpCamera>;

// A stored URL as the page reads it: its UTF-8 bytes, tolerant.
QUrl UrlFromString(const QString& text);
// The URL's scheme is one of the MJPEG schemes of the URL-scheme table.
bool IsMjpegUrl(const QString& url);
// Host, user name or password (decoded) differ.
bool DifferInAuthority(const QUrl& a, const QUrl& b);
// Scheme, path (decoded), query or fragment differ.
bool DifferInResource(const QUrl& a, const QUrl& b);
// A new isapi or onvif archive URL keeps the old one's "fix_timezone" item;
// anything else is the new URL unchanged.
QString CarryFixTimezone(const QString& newUrl, const QString& oldUrl);
// The archive URL with its "fix_timezone" item set as asked; a URL of another
// scheme, or one that does not parse, stays as it is.
QString WithFixTimezone(const QString& archiveUrl, bool fixTimezone);
// A copy of a, with every entry of b whose key a lacks.
ChannelTable MergeChannelTables(const ChannelTable& a, const ChannelTable& b);
// "<" + name + ">": the catalogue's form of a protocol manufacturer.
std::string BracketedName(const std::string& name);
// Fills one DVR channel's streams, PTZ, sound, motion source, device
// information and transport from the updater's channel description.
void FillChannelFromDescription(ApplicationSettings::IpCamera& channel, const std::string& channelId,
                                const std::shared_ptr<introspection::DvrUpdater>& updater);
// "auto", "udp", "tcp" for transports 0, 1, 2.
QString RtspTransportName(introspection::RtspTransport transport);

}  // namespace trovix
