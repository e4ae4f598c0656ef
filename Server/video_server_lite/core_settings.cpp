/*
 * Turns the configuration record read by the section readers into the one settings object the
 * video server core is started with. BuildCoreSettings starts from a default VideoServer::Settings
 * and passes it through one helper for each group of settings, then copies the plain fields
 * itself, so whatever a helper leaves alone keeps the core's default. The order matters in one
 * place: cameras are first written into the camera lists of the record's archives, and only then
 * are those archives copied to the core. Because of that step the record is changed on the way,
 * and a second build from the same record would list its cameras twice.
 */
#include "video_server_lite/core_settings.h"

#include "build_info/build_info.h"
#include "platform/vscore/media/media_stream.h"
#include "platform/vscore/utils/md5.h"
#include "platform/vscore/utils/url.h"
#include "ulxlog/log.h"
#include "utils/http_client.h"
#include "utils/json_helpers.h"
#include "video_server_lite/device_units.h"
#include "video_server_lite/log_text.h"
#include "video_server_lite/tls_identity.h"

namespace video_server_lite {

namespace {

// The type is tested first because JsonCpp's lookup by name raises an error on a value such as an
// array or a string. The result refers either into the object, and so lives no longer than it
// does, or to JsonCpp's shared null.
const Json::Value& MemberOf(const Json::Value& object, const char* name) {
  return object.isObject() ? object[name] : Json::Value::nullSingleton();
}

void CopyIdentity(const Settings& settings, const std::string& appName, const std::string& mode,
                  VideoServer::Settings& core) {
  const Settings::System& system = settings.system;
  core.buildType = system.buildType;
  core.productName = GetProductName();
  core.appMode = mode;
  ULX_INFO(vslite) << "vendor: '" << system.vendor << "'"
                   << ", deviceModel: '" << system.deviceModel << "'"
                   << ", deviceSerial: '" << system.deviceSerialNumber << "'"
                   << ", firmwareVersion: '" << system.firmwareVersion << "'";
  core.vendor = system.vendor;
  core.deviceModel = system.deviceModel;
  core.deviceSerialNumber = system.deviceSerialNumber;
  core.deviceSerialNumberFormat = system.deviceSerialNumberFormat;
  core.firmwareVersion = system.firmwareVersion;
  core.timezone = system.timezone;
  core.language = settings.language;
  core.removeServerCmd = system.removeServerCmd;
  core.appName = appName;
  core.productVersion = {build_info::kVersionMajor, build_info::kVersionMinor, build_info::kVersionPatch,
                         build_info::kVersionBuild};
  // The sense is turned round here: the record says "disable", the core says "enabled".
  core.benchmarkEnabled = !settings.debug.disableBenchmark;
}

// What names the archive in the messages: the "archive" object, or the
// element of "archives" by its id.
std::string ArchiveName(const Settings& settings, utils::EntityId id) {
  if (id == settings.defaultArchiveId) return "the \"archive\" object";
  return "archive " + (id.IsValid() ? id.ToString() : std::string("without an id"));
}

// Why none of the streams the camera records can be read; empty when one
// can. Without a main stream the server reads none of a camera's streams
// (camera_setup.cpp).
std::string UnreadableStreams(const Settings::Camera& camera) {
  // A stream counts as usable as soon as its URL has a scheme; nothing is opened or contacted
  // here, so a camera that is offline still passes.
  const auto usable = [](const Settings::Stream& stream) { return !GetUrlScheme(stream.url).empty(); };
  const auto fault = [](const Settings::Stream& stream, const char* key) {
    return "\"" + std::string(key) + "\" " + (stream.url.empty() ? "is missing or empty" : "names no scheme");
  };
  // The main stream is tested whatever qualities are recorded: a camera that records only "low"
  // and has a good "urlLow" is still refused here when "urlHigh" is empty.
  if (!usable(camera.streamHigh)) {
    return "its main stream's URL " + fault(camera.streamHigh, "urlHigh") +
           ", and without it none of the camera's streams is read";
  }
  // The table holds references to the camera's own streams, so it copies nothing and must not
  // outlive this call.
  const struct {
    int quality;
    const Settings::Stream& stream;
    const char* key;
  } streams[] = {{kStreamQualityHigh, camera.streamHigh, "urlHigh"},
                 {kStreamQualityMedium, camera.streamMedium, "urlMedium"},
                 {kStreamQualityLow, camera.streamLow, "urlLow"}};
  std::string faults;
  for (const auto& each : streams) {
    // The record quality is a bit mask, and one usable stream among the chosen ones is enough.
    // With "medium+low" (2 + 4 = 6), an empty "urlMedium" first adds a fault, then a good "urlLow"
    // returns the empty text and that fault is dropped. If the high bit is set, the loop ends at
    // its first entry, since the main stream has already passed above.
    if ((camera.recordQuality & each.quality) == 0) continue;
    if (usable(each.stream)) return std::string();
    faults += (faults.empty() ? "" : ", ") + fault(each.stream, each.key);
  }
  // No faults at this point means that none of the three quality bits was set, so there is no
  // stream to blame and no reason is given.
  if (faults.empty()) return std::string();
  return "none of the streams it records (\"recordQuality\") has a URL: " + faults;
}

// Each enabled camera goes into its archive's camera list (the "archive"
// object's when it names none). A camera set to record that no usable
// archive takes (none configured under its id, no "archive" object for a
// camera that names none, an archive without a folder, one switched off),
// or none of whose recorded streams has a URL, gets one ERROR naming it and
// why, and the same why in its state; no archive is made up for it. A
// "recordType" the server does not know records nothing: its state says
// why (its ERROR comes with its recording mode, camera_recording.cpp).
void AssignCamerasToArchives(Settings& settings, VideoServer::Settings& core) {
  for (const Settings::Camera& camera : settings.cameras) {
    if (!camera.useCamera) continue;
    const utils::EntityId archiveId = ArchiveIdOf(settings, camera);
    // An invalid id is looked up like any other, because the map can hold an archive stored
    // without an id.
    const auto archive = settings.archives.find(archiveId);
    std::string why;
    if (archive == settings.archives.end()) {
      why = archiveId.IsValid() ? "it names archive " + archiveId.ToString() + ", which is not configured"
                                : "it names no archive (\"archiveId\"), and there is no \"archive\" object";
    } else {
      // The camera is listed before the archive and the recording type are judged, so an archive
      // that is off or has no folder, and a camera whose type is "disable" or unknown, still show
      // up in the list the core receives.
      archive->second.cameras.push_back({camera.id, camera.recordQuality});
      if (!archive->second.useArchive) {
        why = ArchiveName(settings, archiveId) + " is switched off (\"useArchive\": false)";
      } else if (archive->second.path.empty()) {
        why = ArchiveName(settings, archiveId) + " has no folder (\"path\" is missing or empty)";
      } else {
        why = UnreadableStreams(camera);
      }
    }
    // This comes after the archive checks and wins over them: with an unknown type the state gives
    // that reason, even if an archive fault was found above, and the fault is not logged.
    if (!IsRecordType(camera.recordType)) {
      core.unrecorded[camera.id] = "\"recordType\" is \"" + camera.recordType +
                                   "\", which is no recording type (\"continuous\", \"motion\", \"schedule\" or "
                                   "\"disable\")";
      continue;
    }
    // A camera set to record nothing loses nothing: it is just off.
    if (why.empty() || camera.recordType == "disable") continue;
    core.unrecorded[camera.id] = why;
    ULX_ERROR(vslite) << "Camera " << camera.id << " (name=" << Quoted(camera.name) << ") is not recorded: " << why;
  }
}

void ApplyDefaultArchive(const Settings& settings, VideoServer::Settings& core) {
  // Just the archive stored under the zero id supplies the webcam values and the event recording
  // times; without it the core's defaults stand.
  const auto found = settings.archives.find(kZeroEntityId);
  if (found == settings.archives.end()) return;
  const Settings::Archive& archive = found->second;
  core.media.webcamBuffering = archive.webcamBuffering;
  core.media.webcamVideoFormat = archive.webcamVideoFormat != 0 ? 8 : 4;
  core.media.webcamBitRate = archive.webcamBitRate;
  core.media.webcamFrameRate = archive.webcamFrameRate;
  // A negative time means not set and keeps the core's default, while 0 is a real value and is
  // copied. The event duration below has no such test and is copied as it is.
  if (archive.postRecordTime >= 0) core.postRecordTime = archive.postRecordTime;
  if (archive.preRecordTime >= 0) core.preRecordTime = archive.preRecordTime;
  core.recordEventDuration = archive.recordEventDuration;
}

VideoServer::ArchiveSettings MakeArchive(const Settings::Archive& archive) {
  VideoServer::ArchiveSettings result;
  result.id = archive.id;
  // Without a folder nothing is opened: its cameras say why (above).
  result.enabled = archive.useArchive && !archive.path.empty();
  result.path = archive.path;
  result.name = archive.name;
  result.uuid = archive.uuid;
  // An archive that is switched off still passes on its id, path, name, UUID and cameras, but its
  // database paths and limits stay at the defaults. One that is on but has no folder gets its
  // limits copied, although it is not enabled.
  if (archive.useArchive) {
    result.dbPath = archive.dbPath;
    result.dbBackupPath = archive.dbBackupPath;
    result.sizeLimit = archive.sizeLimit;
    result.sizeToCleanup = archive.sizeToCleanup;
    result.timeLimitHours = archive.timeLimitHours;
    result.maxFragmentDuration = archive.maxFragmentDuration;
    result.maxFragmentSize = archive.maxFragmentSize;
    result.maxEventLogSize = archive.maxEventLogSize;
    result.criticalAvailDiskSpace = archive.criticalAvailDiskSpace;
    result.useEntireDisk = archive.useEntireDisk;
    result.consistencyCheckShift = archive.consistencyCheckShift;
  }
  result.cameras = archive.cameras;
  return result;
}

// The archives in key order, but the one without an id first (ids order it last).
void ListArchives(const Settings& settings, VideoServer::Settings& core) {
  // A default-made id is the invalid one, the key of the archive without an id. The loop below
  // skips invalid keys, so this archive is not added twice.
  const auto none = settings.archives.find(utils::EntityId());
  if (none != settings.archives.end()) core.archives.push_back(MakeArchive(none->second));
  for (const auto& entry : settings.archives) {
    if (entry.first.IsValid()) core.archives.push_back(MakeArchive(entry.second));
  }
}

void ApplyNetwork(const Settings::Network& network, VideoServer::Settings& core) {
  if (network.useHttpProxy) {
    utils::HttpProxyInfo proxy;
    // The proxy is switched on only after its URL has been parsed as a whole. A URL that fails
    // costs a warning and leaves the core's proxy fields at their defaults; the build goes on.
    if (utils::ParseHttpProxyUrl(network.httpProxyUrl, proxy)) {
      core.useHttpProxy = true;
      core.httpProxyHost = proxy.host;
      core.httpProxyPort = proxy.port;
      core.httpProxyUser = proxy.user;
      core.httpProxyPassword = proxy.password;
    } else {
      ULX_WARN(vslite) << "failed to parse HTTP proxy URL: `" << utils::PrepareUrlForLogging(network.httpProxyUrl)
                       << "'";
    }
  }
  // Host, port, checker URL and token are each judged alone: an empty text or a port of 0 or less
  // keeps the core's own value. An empty host with port 8080 therefore gives the built-in host
  // with port 8080. The cipher list and the last three fields are copied even when empty or zero.
  if (!network.korvaneProxyHost.empty()) core.cloudProxyHost = network.korvaneProxyHost;
  if (network.korvaneProxyPort > 0) core.cloudProxyPort = network.korvaneProxyPort;
  if (!network.authCheckerUrl.empty()) core.authCheckerUrl = network.authCheckerUrl;
  if (!network.authCheckerBypassToken.empty()) {
    core.authCheckerBypassToken = network.authCheckerBypassToken;
  }
  core.sslCipherList = network.sslCipherList;
  // The core's built-in cloud proxy is no proxy anyone configured: only a
  // configured one is worth a line.
  if (!network.korvaneProxyHost.empty()) {
    ULX_INFO(vslite) << "Network settings: "
                     << "proxyHost: " << core.cloudProxyHost << ", "
                     << "proxyPort: " << core.cloudProxyPort;
  }
  core.cloudProxyMaxConnections = network.korvaneProxyMaxConnections;
  core.connectionMode = network.connectionMode;
  core.useCloudTimeSync = network.useCloudTimeSync;
}

void ApplyLocalView(const Settings::LocalView& localView, VideoServer::Settings& core) {
  // When the local view is off, the function stops here, so a configured password, port,
  // certificate or limit does not reach the core.
  if (!localView.useLocalView) {
    core.localViewEnabled = false;
    return;
  }
  // A configured hash wins, and a plain password beside it is ignored. A plain password alone is
  // stored both as text and hashed. With neither, both core fields keep their defaults.
  if (!localView.passwordHash.empty()) {
    core.localViewPasswordHash = localView.passwordHash;
  } else if (!localView.password.empty()) {
    core.localViewPassword = localView.password;
    core.localViewPasswordHash = utils::Md5Hash(localView.password, true);
  }
  core.localViewEnabled = true;
  // 0 means no port was configured and keeps the core's default without a message. Other values
  // outside the range, such as -1 or 70000, keep it too but are logged; cut to 16 bits, 70000
  // would have become port 4464.
  if (localView.streamerPort >= 1 && localView.streamerPort <= 65535) {
    core.streamerPort = localView.streamerPort;
  } else if (localView.streamerPort != 0) {
    // Not a port: said, not taken in silence (nor cut to 16 bits).
    ULX_ERROR(vslite) << "\"localView\"/\"streamerPort\" " << localView.streamerPort
                      << " is not a port (1-65535): the local view listens on " << core.streamerPort << " instead";
  }
  core.streamLimit = localView.limit;
  core.liveStreamLimit = localView.liveLimit;
  core.sslCertFile = localView.sslCertFile;
  core.sslKeyFile = localView.sslKeyFile;
  core.checkInterval = localView.checkInterval;
  ULX_INFO(vslite) << "Local network settings: "
                   << "streamerPort: " << core.streamerPort;
}

void ListDvrs(const Settings& settings, VideoServer::Settings& core) {
  for (const Settings::Dvr& dvr : settings.dvrs) {
    if (!dvr.useDvr) continue;
    VideoServer::DvrSettings result;
    result.name = dvr.name;
    result.instanceId = dvr.instanceId;
    result.id = dvr.id;
    for (const Settings::DvrStream& stream : dvr.streams) {
      // The DVR's pair of camera id and channel text keeps its order; only the id is wrapped as a
      // stream id.
      result.channels.push_back({utils::StreamId(stream.id), stream.channel});
    }
    core.dvrs.push_back(std::move(result));
  }
}

void ApplyAnalytics(const Json::Value& analytics, VideoServer::Settings& core) {
  // The first of the three keys with a value that is not null is taken whole; the sections are not
  // merged. A key written as null counts as missing, so the next one is tried. If none has a
  // value, the result is null.
  core.facesAnalytics = MemberOf(analytics, "faces");
  if (core.facesAnalytics.isNull()) core.facesAnalytics = MemberOf(analytics, "plugin_faces");
  if (core.facesAnalytics.isNull()) core.facesAnalytics = MemberOf(analytics, "tevian_faces");
  core.tamperingAnalytics = MemberOf(analytics, "tampering");
  core.facePrivateAnalytics = MemberOf(analytics, "face_private");
  core.tevianLprAnalytics = MemberOf(analytics, "tevian_lpr");
}

}  // namespace

VideoServer::Settings BuildCoreSettings(Settings& settings, const std::string& appName, const std::string& mode) {
  VideoServer::Settings core;
  CopyIdentity(settings, appName, mode, core);
  // Must run before ListArchives, which copies the archives by value: cameras assigned later would
  // be missing from the core's archives.
  AssignCamerasToArchives(settings, core);
  ApplyDefaultArchive(settings, core);
  ListArchives(settings, core);

  core.pluginDirectory = settings.plugins.json;
  core.daxoUrl = settings.plugins.daxoUrl;
  core.luaHandler = settings.plugins.luaHandler;
  ULX_INFO(vslite) << "Plugin directory (JSON): " << core.pluginDirectory;

  ApplyNetwork(settings.network, core);
  ApplyLocalView(settings.localView, core);
  ListDvrs(settings, core);

  core.useLocalEventStorage = settings.localEvents.useLocalStorage;
  core.localEventDbPath = settings.localEvents.dbPath;
  core.localEventTimeLimit = settings.localEvents.timeLimit;
  core.externalModulesEnabled = settings.externalModules.enabled;
  core.externalModulesPath = settings.externalModules.path;
  core.customDevInfoEnabled = settings.customDevInfo.useModules;
  core.customDevInfoModulesPath = settings.customDevInfo.modulesPath;
  core.ffmpegLogLevel = settings.debug.ffmpegLogLevel;
  core.hwAccelLimits = settings.hwAccelLimits;
  core.runForcedStreamsOnDetection = settings.extendedStreamsCtrl.runForcedStreamsOnDetection;
  core.disableStreamForceRestart = settings.extendedStreamsCtrl.disableStreamForceRestart;

  for (const Settings::Camera& camera : settings.cameras) {
    // The index operator creates the channel entry if there is none yet. Cameras that are switched
    // off get one too, unlike in the archive lists.
    core.channels[utils::StreamId(camera.id)].instanceId = camera.instanceId;
  }
  ApplyAnalytics(settings.analytics, core);

  core.gpu = settings.gpu;
  core.dumpUpload = settings.dumpUpload;
  core.dumpRoot = settings.dumps;
  core.sysMonitor = settings.sysMonitor;
  core.disableTranscoding = settings.system.disableTranscoding;
  core.singleDeviceMode = settings.system.singleDeviceMode;
  return core;
}

}  // namespace video_server_lite
