// One camera object of the configuration's "cameras" section, in plain
// standard types, with the reader and writer of the object. The desktop's
// configuration, the preview and the server share it; a desktop record with
// Qt types converts from and to it at its own edge.
//
// The reader starts from the record it is given, so a key the object lacks
// keeps the record's value. The writer merges into the object it is given:
// it sets the keys the record owns and removes only those the record leaves
// out, so every other key of the object survives, as it stood, and an object
// read and written back unchanged is the same JSON. A member of the wrong JSON
// type raises Json::Exception; the reader then leaves the record unchanged.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/viddb/motion_detector.h"
#include "platform/vscore/entity_id.h"
#include "platform/vscore/schedule.h"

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
  // As stored; the desktop compares it in any letter case.
  std::string recordQuality = "high+low";
  std::uint32_t specificControlPort = 80;
  bool specificControlHttps = false;
  std::string backendProtocol;
  bool showBackendSettings = false;
  Json::Value analytics;
};

// The audio URL the record stores: its audioUrl, or the "audio-input" URL of
// its local audio input (empty when it names none).
std::string CameraAudioUrl(const CameraRecord& camera);

// --- reading ---

// False, and the record unchanged, when the element is no object or its
// identifier is none.
bool ReadCameraRecord(const Json::Value& element, CameraRecord& camera);
// A stream object; null gives the default stream. The URL stays empty.
CameraRecord::Stream ReadCameraStream(const Json::Value& stream);

// --- writing ---

// The record's keys merged into the object (one that is no object becomes
// one): true when the object changed.
bool MergeCameraRecord(const CameraRecord& camera, Json::Value& object);
// The stream's keys merged into the object; its URL is not written here.
bool MergeCameraStream(const CameraRecord::Stream& stream, Json::Value& object);

}  // namespace video_server_lite
