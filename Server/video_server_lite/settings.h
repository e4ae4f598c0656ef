// The server's settings: "videoserverd.config" as the server side reads it
// (config_loader.h fills it), and the parsed headless command line that
// carries one. Plain values: every part copies and moves, and nothing in them
// refers to anything outside.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/viddb/motion_detector.h"
#include "platform/viddb/sensors.h"
#include "platform/vscore/http/connection_mode.h"
#include "platform/vscore/media/osd.h"
#include "platform/vscore/media/video_server_settings.h"
#include "platform/vscore/utils/entity_id.h"
#include "platform/vscore/utils/schedule.h"

namespace video_server_lite {

struct Settings {
  struct System {
    std::string cwd;  // made the current directory by the loader when set
    std::string timezone;
    // Device identity (environment first, then "system").
    std::string vendor;
    std::string deviceModel;
    std::string deviceSerialNumber;
    std::string deviceSerialNumberFormat;
    std::string firmwareVersion;
    std::string removeServerCmd;
    // Shown in the log and to the media core; from the caller, never the file.
    std::string buildType;
    // TLS trust, exported to the environment for the process's TLS.
    std::string certFile;
    std::string certDirectory;
    bool strictCertVerification = false;
    bool suppressCertVerification = false;
    bool cloudConfig = false;
    std::string pathToRwConfig;
    bool disableTranscoding = false;
    bool singleDeviceMode = false;
  };

  struct Account {
    std::int64_t uin = 0;
    std::string password;
    std::string email;
    std::string serverName;
    // Attach inputs of the command line; the configuration never sets them.
    std::string iface;
    std::string deviceId;
    std::string personalizationTime;
    std::string extra;
  };

  // A configuration restore asked for on the command line.
  struct RestoreRequest {
    std::string email;
    std::string password;
    std::string serverName;
    std::string sections;
  };

  struct LocalView {
    bool useLocalView = true;
    // Viewing from other machines is allowed (the desktop's switch); without
    // it the local view listens on loopback only.
    bool networkEnabled = false;
    std::int32_t streamerPort = 0;
    std::int32_t limit = 0;
    std::int32_t liveLimit = 0;
    std::string password;
    std::string passwordHash;
    std::string sslCertFile;
    std::string sslKeyFile;
    std::uint32_t checkInterval = 15;
  };

  struct Archive {
    utils::EntityId id;
    bool useArchive = true;
    std::string path;
    std::string dbPath;
    std::string dbBackupPath;
    std::string name;
    std::string uuid;                // "uuid": made by the desktop when the archive was added; empty when none
    std::int32_t sizeLimit = 0;      // MiB
    std::int32_t sizeToCleanup = 0;  // MiB
    std::int32_t timeLimitHours = 0;
    std::int32_t criticalAvailDiskSpace = 256;
    std::int32_t maxEventLogSize = 0;
    bool useEntireDisk = false;
    std::uint32_t consistencyCheckShift = 300000;
    std::int32_t maxFragmentDuration = 300;
    std::int32_t maxFragmentSize = 0;
    std::int32_t preRecordTime = -1;
    std::int32_t postRecordTime = -1;
    bool webcamBuffering = true;
    std::int32_t webcamVideoFormat = 1;
    std::uint32_t webcamBitRate = 2048;
    std::uint32_t webcamFrameRate = 30;
    std::uint32_t recordEventDuration = 525600;
    // Filled when the core is configured, never from the file.
    std::vector<VideoServer::ArchiveSettings::CameraSettings> cameras;
  };

  struct Network {
    bool useHttpProxy = false;
    std::string httpProxyUrl;
    std::string korvaneProxyHost;
    std::string korvaneApiUrl;
    std::int32_t korvaneProxyPort = -1;
    std::string authCheckerUrl;
    std::string authCheckerBypassToken;
    std::int32_t encryptionLevel = 2;
    std::string sslCipherList;
    std::int32_t korvaneProxyMaxConnections = 0;
    utils::ConnectionMode connectionMode = utils::kConnectionModeAny;
    bool useCloudTimeSync = true;
  };

  // One stream of a camera. Assignment copies the URL and the four limits.
  struct Stream {
    std::string url;
    std::uint32_t bufferLimitKiB = 0;
    std::uint32_t bufferLimitSec = 0;
    std::uint32_t videoMaxFrameSize = 0;
    std::uint32_t audioMaxFrameSize = 0;
  };

  struct Camera {
    Stream streamHigh;
    Stream streamMedium;
    Stream streamLow;
    Stream streamPreview;
    std::string manufacturer;  // from the camera's "gui"/"desktop"
    std::string model;
    utils::EntityId id;
    bool useCamera = true;
    std::string name;
    std::string instanceId;
    bool useMotionDetector = false;
    // Detection by the camera's HTTP motion events; no reader of the
    // configuration sets it.
    bool useHttpMotionDetector = false;
    std::string mdType = "default";
    std::uint32_t mdSensitivity = 50;  // never above 100
    std::vector<vid_db::motion_detector::Rectangle> mdExcludedZoneList;
    bool useCameraMotionDetector = true;
    std::int32_t rtspTransport = 0;  // 0 automatic, 1 UDP, 2 TCP
    bool connectionPing = true;
    std::string customDevInfoType;
    bool usePtz = true;  // false whenever ptzUrl is empty
    std::string ptzUrl;
    std::string audioUrl;
    std::string cdiUrl;
    std::string p2tUrl;
    std::string eventUrl;
    std::string recordType = "disable";  // lower case
    std::string recordState = "on";      // lower case
    std::string firmwareUrl;
    bool usePreview = false;
    bool useSound = true;
    bool useSoundDetector = false;
    std::uint32_t soundDetectorThreshold = 50;  // never above 100
    // Written into the URLs by the loader.
    std::string user;
    std::string password;
    utils::EntityId archiveId;
    std::int32_t recordQuality = 1;  // bits: 1 high, 2 medium, 4 low
    vs_osd::cfg::OsdModelSettings osd;
    std::string hwdec;
    std::string hwenc;
    Json::Value onvif;
    Json::Value analytics;
    std::map<int, Json::Value> sniffers;  // by quality bit
    bool forceStreamAsActive = false;
    bool useProbeMode = false;
    bool enableTimestampCtl = false;
    bool disableTimeShift = false;

    // Adds the user and password to the stream, PTZ, audio, device-service,
    // p2t and event URLs that have no user information; nothing when the
    // user is empty.
    void ApplyCredentialsToUrls();
    // Adds one stream (quality 1 high, 2 medium, 4 low; preview: the
    // preview stream) to the process-wide core (camera_setup.cpp); false
    // when its URL has no scheme or the core refuses it.
    bool AddStream(int quality, bool preview) const;
  };

  // One channel of a DVR: the camera that is the channel, and the channel as
  // the file gives it.
  struct DvrStream {
    utils::EntityId id;
    std::string channel;
  };

  struct Dvr {
    utils::EntityId id;
    bool useDvr = false;
    std::string name;
    std::string instanceId;
    std::vector<DvrStream> streams;
    std::vector<DvrStream> disabledStreams;
  };

  struct Logging {
    std::string path;
    std::string rtspPath;
    bool isTruncate = false;  // kept, not used by the sinks
    std::uint32_t sizeKb = 1024;
    std::string remoteUrl;
  };

  struct Debug {
    bool disablePostprocessing = false;
    bool disableBenchmark = false;
    std::string ffmpegLogLevel = "quiet";
  };

  struct Plugins {
    std::string json;  // directory of the JSON plugins
    std::string daxoUrl;
    std::string luaHandler;
  };

  struct RemoteService {
    bool enable = false;
    std::int32_t port = -1;
    std::string host = "127.0.0.1";
  };

  struct LocalEvents {
    bool useLocalStorage = false;
    std::string dbPath;
    std::string timeLimit;  // a text, as the file gives it
  };

  struct ExternalModules {
    bool enabled = true;
    std::string path;
  };

  struct CustomDevInfo {
    bool useModules = true;
    std::string modulesPath;
  };

  struct ExtendedStreamsCtrl {
    bool runForcedStreamsOnDetection = false;
    bool disableStreamForceRestart = false;
    bool forceAllStreamsAsActive = false;
  };

  Json::Value dumpUpload;  // "dumpupload", for the media core
  Json::Value dumps;       // {"dumpRootDir": the crash-dump root}
  Json::Value sysMonitor;  // "sysmonitor", for the media core
  // The whole document as loaded, after the active configuration and the DVR
  // channel merge.
  Json::Value config;
  Json::Value analytics;
  Json::Value gpu;
  System system;
  Account account;
  RestoreRequest restoreRequest;
  LocalView localView;
  std::map<utils::EntityId, Archive> archives;
  // The "archive" object's id (none without one): the archive of the cameras
  // that name none.
  utils::EntityId defaultArchiveId;
  Network network;
  std::vector<Camera> cameras;  // in file order
  std::vector<Dvr> dvrs;        // in file order
  Logging logging;
  Debug debug;
  Plugins plugins;
  std::string language;  // the desktop's interface language
  std::string externalScheduleFile;
  utils::CameraSchedules schedules;
  std::vector<vid_db::sensors::Sensor> sensors;
  RemoteService remoteService;
  LocalEvents localEvents;
  ExternalModules externalModules;
  CustomDevInfo customDevInfo;
  std::map<int, std::map<std::string, int>> hwAccelLimits;  // the media core's form
  ExtendedStreamsCtrl extendedStreamsCtrl;
  std::string pemuUrl;  // "url" of "pemu"
  Json::Value pemu;
};

// "continuous", "motion", "schedule" or "disable": the camera "recordType"
// values the server records by.
bool IsRecordType(const std::string& recordType);

// The archive that records the camera: the one its "archiveId" names, or the
// "archive" object's when it names none.
utils::EntityId ArchiveIdOf(const Settings& settings, const Settings::Camera& camera);

bool operator==(const Settings::System& a, const Settings::System& b);
bool operator==(const Settings::Account& a, const Settings::Account& b);
bool operator==(const Settings::RestoreRequest& a, const Settings::RestoreRequest& b);
bool operator==(const Settings::LocalView& a, const Settings::LocalView& b);
bool operator==(const Settings::Archive& a, const Settings::Archive& b);
bool operator==(const Settings::Network& a, const Settings::Network& b);
bool operator==(const Settings::Stream& a, const Settings::Stream& b);
bool operator==(const Settings::Camera& a, const Settings::Camera& b);
bool operator==(const Settings::DvrStream& a, const Settings::DvrStream& b);
bool operator==(const Settings::Dvr& a, const Settings::Dvr& b);
bool operator==(const Settings::Logging& a, const Settings::Logging& b);
bool operator==(const Settings::Debug& a, const Settings::Debug& b);
bool operator==(const Settings::Plugins& a, const Settings::Plugins& b);
bool operator==(const Settings::RemoteService& a, const Settings::RemoteService& b);
bool operator==(const Settings::LocalEvents& a, const Settings::LocalEvents& b);
bool operator==(const Settings::ExternalModules& a, const Settings::ExternalModules& b);
bool operator==(const Settings::CustomDevInfo& a, const Settings::CustomDevInfo& b);
bool operator==(const Settings::ExtendedStreamsCtrl& a, const Settings::ExtendedStreamsCtrl& b);
bool operator==(const Settings& a, const Settings& b);
inline bool operator!=(const Settings& a, const Settings& b) { return !(a == b); }

// What the headless front end does.
enum Mode_t : int {
  kHelp = 0,
  kVersion = 1,
  kExtVersion = 2,
  kPostInstall = 3,
  kPersonalize = 4,
  kRestoreConfig = 5,
  kRestoreConfigInteractive = 6,
  kRun = 7,
  kRecord = 11,
  kHwAccelTest = 12,
  kRecoveryArchiveDb = 13,
  kExport = 14,
};

// What the record mode records.
struct RecordParams {
  std::string filePath;  // ends in ".daxo"
  std::string url;       // empty when recording a configured camera
  utils::EntityId cameraId;
  int quality = 1;  // 1 high, 2 medium, 4 low
  bool useUrl = false;
};

// What the export mode copies out of the archive.
struct ExportParams {
  std::string filePath;  // ends in ".mp4" or ".mkv"
  utils::EntityId cameraId;
  int quality = 1;          // 1 high, 2 medium, 4 low
  std::int64_t fromUs = 0;  // wall clock, microseconds since the epoch
  std::int64_t toUs = 0;    // the end, left out
};

// The parsed headless command line.
struct CommandLineOptions {
  int mode = kRun;
  std::optional<RecordParams> record;
  std::optional<ExportParams> exportRequest;
  std::string dumpsPath;
  std::uint64_t dumpsNumber = 20;
  int retryTimeout = 0;  // seconds
  int retryMaxNumber = 0;
  std::string archiveDirectory;
  std::string configPath;
  std::string activeConfigPath;
  // Values given on the command line; the loader takes system.buildType and
  // network.httpProxyUrl from it.
  Settings settings;
};

}  // namespace video_server_lite
