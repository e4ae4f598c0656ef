// Records of the media core's video server configuration: what
// CMainApp::Configure takes. Every member starts at the value the core
// assumes when nobody sets it.
#pragma once

#include <json/value.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/vscore/utils/entity_id.h"
#include "platform/vscore/utils/property_map.h"

namespace VideoServer {

// The cloud proxy the core connects through unless the configuration names
// another.
inline constexpr char kDefaultCloudProxyHost[] = "proxy.korvane.invalid";

// How the core encodes what a webcam delivers; the same block sits in the
// server settings and in every archive.
struct MediaSettings {
  bool webcamBuffering = true;
  std::int32_t webcamVideoFormat = 8;  // 8 compressed, 4 raw
  std::int32_t webcamKeyFrameInterval = 25;
  std::uint32_t webcamBitRate = 2048;  // kbit/s
  std::uint32_t webcamFrameRate = 25;
  std::int32_t audioFormat = 4;
  std::uint32_t audioBitRate = 65536;
  std::uint32_t audioSampleRate = 44100;
};

// One archive of the core.
struct ArchiveSettings {
  // A camera recorded into the archive, with the streams it records (bits of
  // the stream quality: 1 high, 2 medium, 4 low).
  struct CameraSettings {
    utils::EntityId id;
    int quality = 1;

    friend bool operator==(const CameraSettings& a, const CameraSettings& b) {
      return a.id == b.id && a.quality == b.quality;
    }
    friend bool operator!=(const CameraSettings& a, const CameraSettings& b) { return !(a == b); }
  };

  utils::EntityId id;
  bool enabled = true;
  std::string path;
  std::string name;
  // The configuration's "uuid" of the archive, made when it was added in the
  // settings: another one at the same folder means the archive was removed
  // and another added. Empty when the configuration gives none.
  std::string uuid;
  std::string dbPath;
  std::string dbBackupPath;
  std::int32_t sizeLimit = 0;      // MiB
  std::int32_t sizeToCleanup = 0;  // MiB
  std::int32_t timeLimitHours = 0;
  std::int32_t maxFragmentDuration = 300;  // seconds
  std::int32_t maxFragmentSize = 0;
  std::int32_t indexFlushInterval = 150;
  std::int32_t maxEventLogSize = 0;
  std::int32_t criticalAvailDiskSpace = -1;  // MiB; -1 no limit
  // The archive takes its whole disk: the size limits above are not taken,
  // but those of the disk the archive is on, measured when it opens.
  bool useEntireDisk = false;
  bool readOnly = false;
  std::uint32_t consistencyCheckShift = 300000;  // ms
  MediaSettings media;
  utils::PropertyMap properties;
  std::vector<CameraSettings> cameras;
};

// One DVR: its channels are the streams of the cameras that stand for them.
struct DvrSettings {
  struct Channel {
    utils::StreamId stream;
    std::string channel;
  };
  std::string name;
  std::string instanceId;
  utils::EntityId id;
  std::vector<Channel> channels;
};

// What the core knows of one camera beyond its streams.
struct ChannelSettings {
  std::string instanceId;
};

struct Settings {
  std::string buildType = "unknown";
  std::string productName;
  std::string appMode;
  std::string vendor;
  std::string deviceModel;
  std::string deviceSerialNumber;
  std::string deviceSerialNumberFormat;
  std::string firmwareVersion;
  std::string timezone;
  std::string language;
  std::string removeServerCmd;
  std::string appName;
  std::array<int, 4> productVersion{};  // major, minor, patch, build
  bool benchmarkEnabled = true;
  std::vector<ArchiveSettings> archives;
  MediaSettings media;
  bool webcamAudio = true;
  std::int32_t snapshotQuality = 50;
  std::int32_t postRecordTime = 4000;  // ms
  std::int32_t preRecordTime = 4000;   // ms
  std::uint32_t recordEventDuration = 0;
  std::string pluginDirectory;
  std::string daxoUrl;
  std::string luaHandler;
  bool useHttpProxy = false;
  std::string httpProxyHost;
  std::int32_t httpProxyPort = 0;
  std::string httpProxyUser;
  std::string httpProxyPassword;
  std::string cloudProxyHost = kDefaultCloudProxyHost;
  std::int32_t cloudProxyPort = 443;
  std::string authCheckerUrl;
  std::string authCheckerBypassToken;
  std::string sslCipherList;
  std::int32_t cloudProxyMaxConnections = 0;  // 0 no limit
  std::int32_t connectionMode = 0;            // utils::ConnectionMode
  bool useCloudTimeSync = true;
  std::int32_t cloudSendQueueLimit = 128;
  bool localViewEnabled = false;
  std::string localViewPasswordHash;  // MD5, lower-case hexadecimal
  std::string localViewPassword;
  std::int32_t streamerPort = 8080;
  std::int32_t streamLimit = 0;
  std::int32_t liveStreamLimit = 0;
  std::string sslCertFile;
  std::string sslKeyFile;
  std::uint32_t checkInterval = 0;
  std::vector<DvrSettings> dvrs;
  bool useLocalEventStorage = false;
  std::string localEventDbPath;
  std::string localEventTimeLimit;
  bool externalModulesEnabled = false;
  std::string externalModulesPath;
  bool customDevInfoEnabled = false;
  std::string customDevInfoModulesPath;
  std::string ffmpegLogLevel;
  std::map<int, std::map<std::string, int>> hwAccelLimits;
  bool runForcedStreamsOnDetection = false;
  bool disableStreamForceRestart = false;
  std::map<utils::StreamId, ChannelSettings> channels;
  // The enabled cameras that no usable archive of the configuration takes,
  // with why, as their state says it after "archive unavailable: " (after
  // "off: " for one whose recording type is none the server knows).
  std::map<utils::EntityId, std::string> unrecorded;
  // Analytics modules the core runs itself; null when not configured.
  Json::Value facesAnalytics;
  Json::Value tamperingAnalytics;
  Json::Value facePrivateAnalytics;
  Json::Value tevianLprAnalytics;
  Json::Value gpu;
  Json::Value dumpUpload;
  Json::Value dumpRoot;
  Json::Value sysMonitor;
  bool disableTranscoding = false;
  bool singleDeviceMode = false;
  std::string dataDirectory;
  std::string deviceClass = "server";
};

}  // namespace VideoServer
