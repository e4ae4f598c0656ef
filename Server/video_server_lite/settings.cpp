/*
 * Puts a camera's login into its URLs, checks record types, picks a camera's archive and defines
 * equality for the settings records. Each operator== compares two tuples of references built by
 * the Tie overload of its type. Records held inside other records compare through their own
 * operator==, so a change deep inside a camera's stream also makes the cameras differ. A member
 * that is missing from its Tie is ignored by the comparison, so a new member has to be added there
 * as well.
 */
#include "video_server_lite/settings.h"

#include <tuple>

#include "platform/vscore/utils/url.h"

namespace video_server_lite {

void Settings::Camera::ApplyCredentialsToUrls() {
  // Without a user name nothing is changed, even when a password is set.
  if (user.empty()) return;
  // The list holds pointers so that the loop rewrites the members themselves. A new URL member
  // gets the login only if it is added here.
  for (std::string* url : {&streamLow.url, &streamMedium.url, &streamHigh.url, &streamPreview.url, &ptzUrl, &audioUrl,
                           &cdiUrl, &p2tUrl, &eventUrl}) {
    *url = utils::SetUrlUserInfoIfNotExist(*url, user, password);
  }
}

// The match is exact and case-sensitive: "motion" is accepted, while "Motion" and an empty text
// are not.
bool IsRecordType(const std::string& recordType) {
  return recordType == "continuous" || recordType == "motion" || recordType == "schedule" || recordType == "disable";
}

// The camera's own archive wins when its id is valid. Otherwise the default id is returned as it
// stands, without a check, so the caller may receive an invalid id when no default is set.
utils::EntityId ArchiveIdOf(const Settings& settings, const Settings::Camera& camera) {
  return camera.archiveId.IsValid() ? camera.archiveId : settings.defaultArchiveId;
}

// Each record compares as the tuple of its members, in declaration order.
namespace {

// std::tie makes a tuple of references, so comparing copies no strings or lists. The tuple must
// not outlive the record it was made from; operator== uses both within one expression.
auto Tie(const Settings::System& s) {
  return std::tie(s.cwd, s.timezone, s.vendor, s.deviceModel, s.deviceSerialNumber, s.deviceSerialNumberFormat,
                  s.firmwareVersion, s.removeServerCmd, s.buildType, s.certFile, s.certDirectory,
                  s.strictCertVerification, s.suppressCertVerification, s.cloudConfig, s.pathToRwConfig,
                  s.disableTranscoding, s.singleDeviceMode);
}
auto Tie(const Settings::Account& s) {
  return std::tie(s.uin, s.password, s.email, s.serverName, s.iface, s.deviceId, s.personalizationTime, s.extra);
}
auto Tie(const Settings::RestoreRequest& s) { return std::tie(s.email, s.password, s.serverName, s.sections); }
auto Tie(const Settings::LocalView& s) {
  return std::tie(s.useLocalView, s.networkEnabled, s.streamerPort, s.limit, s.liveLimit, s.password, s.passwordHash,
                  s.sslCertFile, s.sslKeyFile, s.checkInterval);
}
auto Tie(const Settings::Archive& s) {
  return std::tie(s.id, s.useArchive, s.path, s.dbPath, s.dbBackupPath, s.name, s.uuid, s.sizeLimit, s.sizeToCleanup,
                  s.timeLimitHours, s.criticalAvailDiskSpace, s.maxEventLogSize, s.useEntireDisk,
                  s.consistencyCheckShift, s.maxFragmentDuration, s.maxFragmentSize, s.preRecordTime, s.postRecordTime,
                  s.webcamBuffering, s.webcamVideoFormat, s.webcamBitRate, s.webcamFrameRate, s.recordEventDuration,
                  s.cameras);
}
auto Tie(const Settings::Network& s) {
  return std::tie(s.useHttpProxy, s.httpProxyUrl, s.korvaneProxyHost, s.korvaneApiUrl, s.korvaneProxyPort,
                  s.authCheckerUrl, s.authCheckerBypassToken, s.encryptionLevel, s.sslCipherList,
                  s.korvaneProxyMaxConnections, s.connectionMode, s.useCloudTimeSync);
}
auto Tie(const Settings::Stream& s) {
  return std::tie(s.url, s.bufferLimitKiB, s.bufferLimitSec, s.videoMaxFrameSize, s.audioMaxFrameSize);
}
// The four streams are records themselves: a different bufferLimitSec in streamLow alone makes two
// cameras unequal. Login, names and detector settings count as much as the URLs do.
auto Tie(const Settings::Camera& s) {
  return std::tie(s.streamHigh, s.streamMedium, s.streamLow, s.streamPreview, s.manufacturer, s.model, s.id,
                  s.useCamera, s.name, s.instanceId, s.useMotionDetector, s.useHttpMotionDetector, s.mdType,
                  s.mdSensitivity, s.mdExcludedZoneList, s.useCameraMotionDetector, s.rtspTransport, s.connectionPing,
                  s.customDevInfoType, s.usePtz, s.ptzUrl, s.audioUrl, s.cdiUrl, s.p2tUrl, s.eventUrl, s.recordType,
                  s.recordState, s.firmwareUrl, s.usePreview, s.useSound, s.useSoundDetector, s.soundDetectorThreshold,
                  s.user, s.password, s.archiveId, s.recordQuality, s.osd, s.hwdec, s.hwenc, s.onvif, s.analytics,
                  s.sniffers, s.forceStreamAsActive, s.useProbeMode, s.enableTimestampCtl, s.disableTimeShift);
}
auto Tie(const Settings::DvrStream& s) { return std::tie(s.id, s.channel); }
auto Tie(const Settings::Dvr& s) {
  return std::tie(s.id, s.useDvr, s.name, s.instanceId, s.streams, s.disabledStreams);
}
auto Tie(const Settings::Logging& s) { return std::tie(s.path, s.rtspPath, s.isTruncate, s.sizeKb, s.remoteUrl); }
auto Tie(const Settings::Debug& s) { return std::tie(s.disablePostprocessing, s.disableBenchmark, s.ffmpegLogLevel); }
auto Tie(const Settings::Plugins& s) { return std::tie(s.json, s.daxoUrl, s.luaHandler); }
auto Tie(const Settings::RemoteService& s) { return std::tie(s.enable, s.port, s.host); }
auto Tie(const Settings::LocalEvents& s) { return std::tie(s.useLocalStorage, s.dbPath, s.timeLimit); }
auto Tie(const Settings::ExternalModules& s) { return std::tie(s.enabled, s.path); }
auto Tie(const Settings::CustomDevInfo& s) { return std::tie(s.useModules, s.modulesPath); }
auto Tie(const Settings::ExtendedStreamsCtrl& s) {
  return std::tie(s.runForcedStreamsOnDetection, s.disableStreamForceRestart, s.forceAllStreamsAsActive);
}
// Covers the whole configuration. If only account.uin differs, say 5 against 6, the Account tuples
// differ at their first element, which makes the Settings tuples differ at their eighth, and the
// result is false.
auto Tie(const Settings& s) {
  return std::tie(s.dumpUpload, s.dumps, s.sysMonitor, s.config, s.analytics, s.gpu, s.system, s.account,
                  s.restoreRequest, s.localView, s.archives, s.defaultArchiveId, s.network, s.cameras, s.dvrs,
                  s.logging, s.debug, s.plugins, s.language, s.externalScheduleFile, s.schedules, s.sensors,
                  s.remoteService, s.localEvents, s.externalModules, s.customDevInfo, s.hwAccelLimits,
                  s.extendedStreamsCtrl, s.pemuUrl, s.pemu);
}

}  // namespace

// Defines operator== for one type, with overload resolution picking the matching Tie. The
// operators stand outside the unnamed namespace, so other source files can link to them, while the
// Tie helpers stay local to this one. A new record needs both a Tie overload above and a line
// below; a line whose type has no Tie does not compile.
#define VSL_DEFINE_EQUALITY(Type) \
  bool operator==(const Type& a, const Type& b) { return Tie(a) == Tie(b); }

VSL_DEFINE_EQUALITY(Settings::System)
VSL_DEFINE_EQUALITY(Settings::Account)
VSL_DEFINE_EQUALITY(Settings::RestoreRequest)
VSL_DEFINE_EQUALITY(Settings::LocalView)
VSL_DEFINE_EQUALITY(Settings::Archive)
VSL_DEFINE_EQUALITY(Settings::Network)
VSL_DEFINE_EQUALITY(Settings::Stream)
VSL_DEFINE_EQUALITY(Settings::Camera)
VSL_DEFINE_EQUALITY(Settings::DvrStream)
VSL_DEFINE_EQUALITY(Settings::Dvr)
VSL_DEFINE_EQUALITY(Settings::Logging)
VSL_DEFINE_EQUALITY(Settings::Debug)
VSL_DEFINE_EQUALITY(Settings::Plugins)
VSL_DEFINE_EQUALITY(Settings::RemoteService)
VSL_DEFINE_EQUALITY(Settings::LocalEvents)
VSL_DEFINE_EQUALITY(Settings::ExternalModules)
VSL_DEFINE_EQUALITY(Settings::CustomDevInfo)
VSL_DEFINE_EQUALITY(Settings::ExtendedStreamsCtrl)
VSL_DEFINE_EQUALITY(Settings)

#undef VSL_DEFINE_EQUALITY

}  // namespace video_server_lite
