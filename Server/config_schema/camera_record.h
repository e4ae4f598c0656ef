// One camera object of the configuration's "cameras" section, in plain
// standard types, with the reader and writer of the object. The desktop's
// configuration, the preview and the server share it: the desktop's IP camera
// is this record with a few fields of the device dialog, and the server's
// camera settings are built from it.
//
// The reader starts from the record it is given, so most keys the object
// lacks keep the record's value; the zone list, the motion-detector choice,
// "onvif", "analytics" and the server's "osd" and "sniffers" are always
// replaced (an absent key reads as none). The writer merges into the object
// it is given: it sets the keys the record owns and removes only those the
// record leaves out, so every other key of the object survives as it stood.
// The first write normalises what the record keeps normalised (letter case of
// "recordType" and "recordQuality"); after that, an object read and written
// back unchanged is the same JSON. A member of the wrong JSON type raises
// Json::Exception; the reader then leaves the record unchanged.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/viddb/motion_detector.h"
#include "platform/vscore/utils/entity_id.h"
#include "platform/vscore/utils/schedule.h"

namespace video_server_lite {

// What a camera records, as "recordType" (and the archive rules) store it.
enum CameraRecordMode_t : std::int32_t {
  kCameraRecordDisabled = 1,
  kCameraRecordContinuous = 2,
  kCameraRecordOnDetector = 3,
  kCameraRecordBySchedule = 4,
  // Written as "disable"; the camera's archive is then its remote archive.
  kCameraRecordRemoteArchive = 5,
};

struct CameraRecord {
  CameraRecord();

  // One of the objects "streamHigh", "streamMedium", "streamLow" and
  // "streamPreview", with the URL of "urlHigh" (or "url"), "urlMedium", ...
  struct Stream {
    std::string url;
    std::uint32_t bufferLimitKiB = 0;
    std::uint32_t bufferLimitSec = 0;
    std::uint32_t videoBitrateKbps = 0;
    std::uint32_t videoBufferLenSec = 0;
    std::uint32_t audioBitrateKbps = 0;
    std::uint32_t audioBufferLenSec = 0;
    std::uint32_t videoMaxFrameSize = 0;
    std::uint32_t audioMaxFrameSize = 0;
    // Whether the object read names the limits (set by the reader only):
    // the server derives a limit the object leaves out from the bit rate and
    // the buffer length.
    bool namesBufferLimitKiB = false;
    bool namesBufferLimitSec = false;
  };

  // What the server alone takes from the object: the keys the desktop neither
  // shows nor writes, and the keys the server reads with defaults of its own
  // (without "usePtz" a camera with a PTZ URL has PTZ on there, off on the
  // desktop) or as stored (the "audio-input" URL, the archive). The writer
  // leaves all of them to the object as they stood.
  struct ServerKeys {
    std::string instanceId;
    std::string mdType = "default";
    bool useMotionDetector = false;
    bool useCameraMotionDetector = true;
    bool usePtz = true;
    bool disableConnectionPing = false;
    std::string audioUrl;
    std::string cdiUrl;
    std::string p2tUrl;
    std::string firmwareUrl;
    std::string recordType = "disable";
    std::string recordState = "on";
    std::string recordQuality = "high";
    utils::EntityId archiveId;
    // Written by the server into the camera's URLs that carry no user.
    std::string user;
    std::string password;
    Json::Value osd;
    Json::Value sniffers;
    std::string hwdec;
    std::string hwenc;
    bool forceStreamAsActive = false;
    bool useProbeMode = false;
    bool enableTimestampCtl = false;
    bool disableTimeShift = false;
  };

  Stream streamHigh;  // the main stream
  Stream streamMedium;
  Stream streamLow;
  Stream streamPreview;
  utils::EntityId id;
  utils::EntityId archiveId;  // after reading: the local archive
  utils::EntityId localArchiveId;
  utils::EntityId remoteArchiveId;  // the camera's edge-storage archive
  std::string name;
  std::string manufacturer;
  std::string model;
  std::string user;
  std::string password;
  std::uint32_t channel = 0;
  bool useCamera = true;
  bool useSound = true;
  // Sound from a local audio input, stored as an "audio-input" audioUrl.
  bool useExternalAudioSource = false;
  std::int32_t audioInputDeviceIndex = -1;
  std::string audioInputDeviceName;
  std::string rtspTransport;
  std::string ptzUrl;
  std::string eventUrl;
  std::string audioUrl;
  std::string customDevInfoType;
  bool usePtz = false;
  bool showAdvancedSettings = false;
  bool showSubstreamsSettings = true;
  bool syncSubstreams = true;
  bool useSoftwareMotionDetector = false;
  bool useCameraMotionDetector = false;  // set by the reader, not written
  bool usePreview = false;
  std::int32_t mdSensitivity = 50;
  CameraRecordMode_t recordMode = kCameraRecordOnDetector;
  std::set<utils::DayInterval> schedule;  // default: the whole week, action 1
  std::vector<vid_db::motion_detector::Rectangle> mdExcludedZoneList;
  bool useSoundDetector = false;
  std::uint32_t soundDetectorThreshold = 50;
  std::string mdType;  // empty: the built-in detector
  Json::Value onvif;
  std::string recordQuality = "high+low";  // lower case, whatever the file's case
  std::uint32_t specificControlPort = 80;
  bool specificControlHttps = false;
  std::string backendProtocol;
  bool showBackendSettings = false;
  Json::Value analytics;
  ServerKeys server;
};

// The audio URL the record stores: its audioUrl, or the "audio-input" URL of
// its local audio input (empty when it names none).
std::string CameraAudioUrl(const CameraRecord& camera);

// The port of a device's own control protocol when the file names none.
std::uint32_t DefaultControlPort(bool https);

// The buffer of a stream of the bit rate (kbit/s) over the seconds, in KiB:
// rate x seconds / 8, at most 4294967295 rather than wrapped.
std::uint32_t StreamBufferKiB(std::uint32_t bitrateKbps, std::uint32_t seconds);

// --- reading ---

// False, and the record unchanged, when the element is no object or its
// identifier is none.
bool ReadCameraRecord(const Json::Value& element, CameraRecord& camera);
// Every key of the element into the record, whatever its identifier, but
// the server's own (ReadCameraServerKeys): the desktop, which never uses
// them, leaves them to the object as they stand, whatever their type. Null
// reads as an object without keys, an element that is neither null nor an
// object raises Json::Exception.
void ReadCameraKeys(const Json::Value& element, CameraRecord& camera);
// The keys of the element that the server alone takes; the keys stay as
// they were when one of them cannot be read.
void ReadCameraServerKeys(const Json::Value& element, CameraRecord::ServerKeys& keys);
// The main URL of a camera object: "urlHigh", or else the older "url"; the
// URL stays as it was when the object names neither.
void ReadCameraMainUrl(const Json::Value& element, std::string& url);
// A stream object; null gives the default stream. The URL stays empty.
CameraRecord::Stream ReadCameraStream(const Json::Value& stream);

// --- writing ---

// The record's keys merged into the object (one that is no object becomes
// one): true when the object changed.
bool MergeCameraRecord(const CameraRecord& camera, Json::Value& object);
// The stream's keys merged into the object; its URL is not written here.
bool MergeCameraStream(const CameraRecord::Stream& stream, Json::Value& object);

}  // namespace video_server_lite
