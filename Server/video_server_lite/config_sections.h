// The section readers of the server's configuration loader (config_loader.h
// calls them in its fixed order).
//
// Single keys follow the JSON field helpers: a present key replaces the
// target (null gives false, 0 or the empty text), a missing key leaves it;
// "path" keys go through utils::NormalizePath. Readers of camera, DVR and
// archive objects never add members to the document. A member of the wrong
// JSON type raises Json::Exception, which the loader passes on; only the
// "hwaccel" and "extendedStreamsCtrl" readers swallow their errors.
//
// "Rebuilt" readers start from a default part and replace the record's part,
// so a missing key gives the default; "straight" readers read into the
// record's part, so a missing key keeps what it held.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "video_server_lite/settings.h"
#include "video_server_lite/video_server_error.h"

namespace video_server_lite {

// --- values checked where they are read ---

// A value the readers refuse for what it means, not for its JSON type (two
// archives with one id): the text names the key and the element
// ("`archives[1].id' is 1, as `archives[0].id' is"); the loader adds the file.
class ConfigValueError : public VideoServerError {
 public:
  using VideoServerError::VideoServerError;
};

// The member of a present key is not what the reader takes: the fault is
// named through utils::JsonReadFaults (the loader names key, value and what
// was expected) and Json::Exception thrown; false, with the target kept,
// where a collector tolerates faults.
bool RefuseValue(const Json::Value& member, const std::string& expected);
// A text key: a string, or null for the empty text. A number or any other
// type is refused, never turned into text ("path": 123 is no folder "123").
bool ReadText(const Json::Value& object, const char* key, std::string& target);
// As ReadText, the value through utils::NormalizePath.
bool ReadPathText(const Json::Value& object, const char* key, std::string& target);
// A whole number from min to max (null gives 0 where 0 is in the range); a
// fraction, a number out of the range or another type is refused.
bool ReadInteger(const Json::Value& object, const char* key, std::int32_t& target, std::int64_t min, std::int64_t max);
// An identifier key ("id", "archiveId"): null or missing give none; a
// present value must be an identifier (0 to 65534).
bool ReadIdentifier(const Json::Value& object, const char* key, utils::EntityId& target);
// A list key read as such: an array or null; another type is refused.
bool IsList(const Json::Value& list);

// --- cameras, streams, DVRs, archives ---

// "tcp" 2, "udp" 1 (any letter case), anything else 0.
int ParseCameraRtspTransport(const std::string& text);
// Words joined by "+" (any letter case): "high" 1, "medium" 2, "low" 4.
int ParseStreamQualityMask(const std::string& text);

// One stream object (null gives an empty URL and zero limits); the URL is
// not read here. Without "bufferLimitKiB" the limit is bit rate (kbit/s) x
// buffer length (s) / 8, at most 4294967295.
void ReadStreamSettings(const Json::Value& object, Settings::Stream& stream);
// One camera object, rebuilt from its camera record (camera_record.h), whose
// reader names every key; credentials are written into its URLs.
void ReadCameraSettings(const Json::Value& object, Settings::Camera& camera);
// "cameras": every element, in order, replaces settings.cameras. Two
// cameras with one id are refused (ConfigValueError).
void ReadCameras(const Json::Value& cameras, Settings& settings);

// Merges each DVR's "channelsSettings" object into the camera objects its
// "streams" name (the first camera with that id), in DVR order.
void MergeDvrChannelSettings(Json::Value& cameras, const Json::Value& dvrs);
// A "streams" list: two-member arrays [camera id, channel]; the channel is
// kept as text (an integer in decimal). Other elements are skipped.
std::vector<Settings::DvrStream> ReadDvrStreamList(const Json::Value& list);
void ReadDvrSettings(const Json::Value& object, Settings::Dvr& dvr);
// "dvrs": every element, in order, replaces settings.dvrs.
void ReadDvrs(const Json::Value& dvrs, Settings& settings);

// One archive object (null: the archive is off). Its limits are whole,
// non-negative numbers (-1 allowed for "criticalAvailDiskSpace", the
// documented none): any other value is refused, never taken as no limit or
// a smaller one. A missing or empty "path" leaves the archive on, without a
// folder: its cameras then read why they are not recorded. "useEntireDisk"
// is kept as it is: the archive's own disk is measured when it opens.
void ReadArchiveSettings(const Json::Value& object, Settings::Archive& archive);
// "archives": each element stored under its id (null elements hold none).
// An id the "archive" object or another element already has, a second
// archive without an id, and a "uuid" another archive already has, are
// refused (ConfigValueError).
void ReadArchives(const Json::Value& archives, Settings& settings);

// --- account, network and the other sections ---

// The host an empty "korvaneProxyHost" takes at encryption level 1. This
// project runs no cloud proxy, so it is a host under the reserved domain
// ".invalid", as the other built-in cloud hosts are.
extern const char kAlternativeKorvaneProxyHost[];

// "system" (straight) and the desktop's language from "gui"/"desktop", which
// the lookup adds to the document when missing. Identity and TLS keys are
// read elsewhere (tls_identity.h).
void ReadSystemSettings(Json::Value& document, Settings& settings);
// Rebuilt.
void ReadPluginsSettings(const Json::Value& section, Settings& settings);
// Straight: "uin" (64-bit), "password", "email", "serverName".
void ReadAccount(const Json::Value& section, Settings::Account& account);
// The document's "account" into the record, as ReadAccount.
void ReadAccountSection(const Json::Value& document, Settings& settings);
// Rebuilt; local view is on when the section is there.
void ReadLocalViewSettings(const Json::Value& section, Settings& settings);
// Straight; exports the proxy keep-alive keys to the environment unless
// told not to (a check of the document changes nothing).
void ReadNetworkSettings(const Json::Value& section, Settings& settings, bool exportToEnv = true);
void ReadPemuSettings(const Json::Value& section, Settings& settings);
// Rebuilt.
void ReadRemoteServiceSettings(const Json::Value& section, Settings& settings);
void ReadLocalEventsSettings(const Json::Value& section, Settings& settings);
void ReadExternalModulesSettings(const Json::Value& section, Settings& settings);
void ReadCustomDevInfoSettings(const Json::Value& section, Settings& settings);
// The hardware-acceleration limits of "capabilities" when "useHwAccel" is
// set; errors are ignored.
void ReadHwAccelSettings(const Json::Value& section, Settings& settings);
// Straight; "forceAllStreamsAsActive" forces every camera's stream active.
// Errors are ignored.
void ReadExtendedStreamsCtrl(const Json::Value& section, Settings& settings);
// "vendor", "deviceModel", and the vendor from "externalVendorFile" when
// that file can be read.
void ReadVendorSettings(const Json::Value& system, Settings& settings);

}  // namespace video_server_lite
