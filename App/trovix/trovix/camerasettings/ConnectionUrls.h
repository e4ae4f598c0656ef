// The general page's URL building, without a widget: the updaters'
// connection parameters from the connection fields, the stream URLs parsed
// and encoded, the URL the clipboard and the browser get, the custom
// descriptions made from the page's own URLs, and which URLs need a host.
#pragma once

#include <QString>
#include <QUrl>

#include <string>
#include <vector>

#include "config/Settings.h"
#include "introspection/types.h"
#include "platform/vscore/utils/entity_id.h"
#include "platform/vscore/utils/string_pair_list.h"

namespace trovix {

// What the connection fields hold when the parameters are made.
struct ConnectFields {
  int deviceType = Settings::kDeviceIpCamera;
  QString host;
  QString user;
  QString password;
  utils::EntityId id;
  int specificControlPort = 0;
  bool specificControlHttps = false;
  bool useCustomPort = false;
  QString port;
  QString channel;
};

// The updaters' parameters ("host", "username", ...); none for a webcam.
utils::StringPairList MakeConnectParams(const ConnectFields& fields);

// The device has its own motion detector: a vendor protocol URL or an
// embedded detector.
bool IsSpecificProtocolUrl(const QString& url, const std::string& md);

// A URL of these schemes cannot do without the host field.
bool UrlNeedsHost(const QString& url);

// A stream URL as stored (encoded) or as typed.
QUrl ParseStreamUrl(const QString& text, bool encoded);
QString EncodeStreamUrl(const QUrl& url);

// What "Copy URL" puts on the clipboard and "Open in browser..." opens.
QString CopyableUrl(const QString& mainUrl);
QUrl BrowserUrl(const QString& mainUrl);

// An edit of the four stream URLs leaves the catalogue model when a path
// changes or a substream points at another authority than the main stream.
bool LeavesCatalogueModel(const Settings::StreamUrls& before, const Settings::StreamUrls& after);

// Template descriptions made from the page's own URLs.
introspection::CameraDescription MakeCustomCameraDescription(const Settings::StreamUrls& urls, const QString& audioUrl,
                                                             const std::string& ptz, const std::string& md,
                                                             const std::string& archive);
introspection::DvrDescription MakeCustomDvrDescription(const Settings::StreamUrls& urls, const QString& archive,
                                                       const std::string& md, int firstChannel, int channelCount);

}  // namespace trovix
