// The desktop configuration as plain value records: what the user of the
// desktop program can set, read from "videoserverd.config" and merged back into
// it (ApplicationSettingsJson.h). Records are copied freely; nothing is shared
// between copies and nothing here is guarded against concurrent use.
#pragma once

#include <QMetaType>
#include <QRect>
#include <QSize>
#include <QString>

#include <json/value.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "config_schema/camera_record.h"
#include "platform/viddb/motion_detector.h"
#include "platform/vscore/utils/entity_id.h"
#include "platform/vscore/utils/schedule.h"

namespace trovix {

// Recording mode of a camera or webcam ("recordType" in the file).
using CameraRecordMode = video_server_lite::CameraRecordMode_t;
constexpr CameraRecordMode kRecordDisabled = video_server_lite::kCameraRecordDisabled;
constexpr CameraRecordMode kRecordContinuous = video_server_lite::kCameraRecordContinuous;
constexpr CameraRecordMode kRecordOnDetector = video_server_lite::kCameraRecordOnDetector;
constexpr CameraRecordMode kRecordBySchedule = video_server_lite::kCameraRecordBySchedule;
constexpr CameraRecordMode kRecordRemoteArchive = video_server_lite::kCameraRecordRemoteArchive;

// The identifier of the default local archive (identifier 0).
extern const utils::EntityId kDefaultArchiveId;

struct ApplicationSettings {
  struct Account {
    std::int64_t uin = 0;
    QString password;
    QString email;
    QString serverName;
    QString uid;  // the server's unique identifier; made by the reader when missing
  };

  struct LocalView {
    bool useLocalView = false;
    bool isNetworkEnabled = false;  // viewing from other machines allowed
    std::uint32_t streamerPort = 8080;
    std::string passwordHash;
    // "password" holds a password in the clear (an older file's form, which
    // the server takes where no hash is stored): read, never written.
    bool hasClearPassword = false;
    std::int32_t webSocketPort = 0;
    bool useWebSocket = false;
    // The server's certificate and key (PEM): read, never written; with
    // either set the server serves the page over HTTPS only.
    std::string sslCertFile;
    std::string sslKeyFile;
    bool ServesHttps() const { return !sslCertFile.empty() || !sslKeyFile.empty(); }
  };

  // Kept in the file as one URL ("network"/"httpProxyUrl").
  struct HttpProxy {
    bool useHttpProxy = false;
    QString host;
    std::uint32_t port = 3128;
    QString login;
    QString password;
  };

  struct Archive {
    utils::EntityId id;
    bool useArchive = true;
    QString path;  // folder (native separators) or URL of a remote archive
    QString name;
    // "uuid": made once, when the desktop adds the archive (NewArchiveUuid),
    // and kept through every edit; the server tells by it that an archive
    // at a folder was removed and another added. An archive read without
    // one keeps none.
    QString uuid;
    bool isDefault = false;           // not in the file: the default archive is the "archive" object
    bool isLocal = false;             // not in the file: worked out from the path
    std::uint32_t sizeLimit = 0;      // GB (MB in the file)
    std::uint32_t sizeToCleanup = 0;  // GB (MB in the file)
    bool useEventLog = false;
    std::uint32_t maxEventLogSize = 0;
    std::uint32_t maxFragmentDuration = 0;  // 0: the server's own value
    std::uint32_t maxFragmentSize = 0;
    std::uint32_t consistencyCheckShift = 0;
    std::uint32_t webcamBitRate = 2048;
    std::uint32_t webcamFrameRate = 30;
    std::int32_t webcamVideoFormat = 1;
    std::int32_t webcamResolution = 0;      // see WebcamResolutionSize
    std::int64_t recordEventDuration = -1;  // -1: unset
    std::int32_t preRecordTime = -1;
    std::int32_t postRecordTime = -1;
    std::string dbPath;
    // MiB the recorder keeps free on the disk, recording nothing below it;
    // negative: none. The server's key, read but never written here.
    std::int32_t criticalAvailDiskSpace = 256;
  };

  using StreamConfig = video_server_lite::CameraRecord::Stream;

  // An IP camera or DVR channel: the camera record of the file, and what the
  // device dialog keeps with it.
  struct IpCamera : video_server_lite::CameraRecord {
    IpCamera();

    std::string externalArchiveUrl;  // the edge-storage archive's URL, edited in the device dialog; not in the file
    bool usePort = false;            // device settings dialog only; not in the file
    utils::EntityId dvrId;           // not in the file: set by the reader
    bool locked = false;             // device settings dialog only; not in the file
  };

  // A local webcam; in the file a camera object whose main URL has the scheme
  // "webcam". Webcams share the camera id space.
  struct WebCamera {
    WebCamera();

    utils::EntityId id;
    utils::EntityId archiveId;
    QString name;
    QString deviceLink;  // identifies the webcam to the webcam enumeration
    bool inUse = true;
    std::int32_t audioInputDeviceIndex = -1;
    QString audioInputDeviceName;
    std::int32_t mdSensitivity = 50;
    CameraRecordMode recordMode = kRecordOnDetector;
    std::set<utils::DayInterval> schedule;
    std::vector<vid_db::motion_detector::Rectangle> mdExcludedZoneList;
    bool useSoundDetector = false;
    std::uint32_t soundDetectorThreshold = 50;
    std::string mdType;
    bool showAdvancedSettings = false;
    bool notConnected = false;  // runtime mark of the webcam list; never stored
    Json::Value analytics;
  };

  // A DVR/NVR. Its channels are ordinary cameras, named by camera id in
  // `streams` (enabled) and `disabledStreams`.
  struct Dvr {
    bool useDvr = true;
    utils::EntityId id;
    utils::EntityId archiveId;
    // The archive every channel camera records into, chosen in the device
    // dialog; not in the file.
    utils::EntityId channelArchiveId;
    QString name;
    std::map<utils::EntityId, QString> streams;          // channel camera -> channel text
    std::map<utils::EntityId, QString> disabledStreams;  // same form
    bool useArchive = false;                             // read, never written
    QString manufacturer;
    QString model;
    std::int32_t channels = 0;
    QString ip;
    QString user;
    QString password;
    QString rtspTransport;
    QString mdType;
    QString externalArchiveUrl;            // the device's own archive; device dialog only, not in the file
    std::int32_t externalArchiveType = 0;  // device dialog only; not in the file
    QString urlHigh;                       // channel URL templates of the device dialog; not in the file
    QString urlMedium;
    QString urlLow;
    QString urlPreview;
    std::uint32_t port = 0;  // 0: unset
    std::uint32_t specificControlPort = 80;
    bool specificControlHttps = false;
    QString backendProtocol;
    bool showBackendSettings = false;
    // Which catalogue fields of the device dialog are fixed: 2 manufacturer,
    // model and channel count, 1 the manufacturer, else none. Device dialog
    // only; not in the file.
    std::int32_t dvrFieldLock = 2;
    // The channel cameras by channel text (the device tree and the device
    // dialog only; not in the file): channels in use and disabled channels.
    std::map<QString, IpCamera> channelCameras;
    std::map<QString, IpCamera> disabledChannelCameras;
  };

  QRect geometry;
  bool startWithWindows = true;
  bool openKorvanePage = true;
  bool isHidden = false;
  bool isHiddenMode = false;  // written, never read
  bool isMaximized = false;
  QString language;
  bool notifyUpdates = true;
  bool useSecureConnection = true;
  QString korvaneApiUrl;
  bool hideMainWindow = false;
  bool enableTamperingPage = false;
  utils::EntityId::Generator cameraIdGenerator;   // cameras and webcams ("lastId")
  utils::EntityId::Generator dvrIdGenerator;      // "lastDvrId"
  utils::EntityId::Generator archiveIdGenerator;  // "lastArchiveId"
  bool cloudConfig = true;
  std::string logFilePath;  // set by the desktop shell; not in the file
  std::int32_t logLimit = 0;
  Account account;
  std::map<utils::EntityId, Archive> archives;
  LocalView localView;
  HttpProxy httpProxy;
  std::vector<WebCamera> webCameras;
  std::vector<IpCamera> ipCameras;  // DVR channels included
  std::vector<Dvr> dvrs;
  Json::Value hwaccel;
  Json::Value debug;
  Json::Value analytics;
  Json::Value externalModules;  // filled by the desktop shell; written, not read
  Json::Value localEvents;
};

// The text of a new archive's "uuid": a fresh random UUID.
QString NewArchiveUuid();
// The default local archive: "Local archive" in the data directory's
// "archive", with a new uuid.
ApplicationSettings::Archive MakeDefaultArchive();
// True when an archive path names a local folder rather than a URL.
bool IsLocalPath(const QString& path);

// The host of a stream URL, fully decoded; empty when it has none.
QString StreamHost(const std::string& url);
bool IsDefaultArchive(const ApplicationSettings::Archive& archive);
// The id of the default archive: the first archive, in id order, flagged as
// default; else kDefaultArchiveId, which then gets a default record (with a
// new uuid) in the map
// when it has none.
utils::EntityId DefaultArchiveId(ApplicationSettings& settings);
// A new id from the archive id generator that is never kDefaultArchiveId.
utils::EntityId NewArchiveId(ApplicationSettings& settings);

// True when the camera has no identifier.
bool IsInvalidCameraId(const ApplicationSettings::IpCamera& camera);

// Frame size of a webcam resolution code: 1 640x480, 2 320x240, else 1280x720.
QSize WebcamResolutionSize(std::int32_t resolution);

// The camera record that stands for a webcam in the file and in the camera
// settings dialog: `base` (a default camera record unless given) with the
// values the webcam holds, and those every webcam has, set over it.
ApplicationSettings::IpCamera MakeIpCameraFromWebcam(
    const ApplicationSettings::WebCamera& webcam, std::int32_t resolution, bool createDummy,
    ApplicationSettings::IpCamera base = ApplicationSettings::IpCamera());

}  // namespace trovix

Q_DECLARE_METATYPE(trovix::ApplicationSettings::IpCamera)
// Archive ids travel as item data of tables and combo boxes.
Q_DECLARE_METATYPE(utils::EntityId)
