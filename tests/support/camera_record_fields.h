// Every field of a camera record as printable text, so that a test can say
// which fields of two records differ (GoogleTest and Qt Test alike).
#pragma once

#include <json/writer.h>

#include <map>
#include <sstream>
#include <string>

#include "config/ApplicationSettings.h"

namespace test_support {

// These overloads are chosen by the member's type when CameraFields expands its macro, so a member
// of a new type needs an overload above that function. Text is quoted to make an empty value or a
// trailing space visible in a report; quotes inside the value are not escaped.
inline std::string FieldText(const QString& value) { return "\"" + value.toStdString() + "\""; }
inline std::string FieldText(const std::string& value) { return "\"" + value + "\""; }
// A string literal passed to FieldText would land here, since a pointer converts to bool ahead of
// std::string. Wrap literals in std::string first.
inline std::string FieldText(bool value) { return value ? "true" : "false"; }
inline std::string FieldText(std::int32_t value) { return std::to_string(value); }
inline std::string FieldText(std::uint32_t value) { return std::to_string(value); }
inline std::string FieldText(utils::EntityId value) { return std::to_string(value.AsInt()); }
inline std::string FieldText(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  // No indentation puts the whole value on one line, which keeps a difference to one line per
  // field.
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}
// The set iterates in its own sort order, so the order of insertion makes no difference to the
// text. Members that print as 1, 0, 3600 and 2 give "[1 0-3600 a2]"; an empty schedule gives empty
// text.
inline std::string FieldText(const std::set<utils::DayInterval>& schedule) {
  std::ostringstream out;
  for (const utils::DayInterval& i : schedule) {
    out << "[" << i.dayOfWeek << " " << i.begin << "-" << i.end << " a" << i.action << "]";
  }
  return out.str();
}
// Zones keep the vector's order, so the same rectangles in another order count as a difference.
inline std::string FieldText(const std::vector<vid_db::motion_detector::Rectangle>& zones) {
  std::ostringstream out;
  for (const auto& z : zones) out << "[" << z.left << "," << z.top << "," << z.right << "," << z.bottom << "]";
  return out.str();
}
// The numbers carry no names, so a reader tells them apart by position. A setting left out here
// could differ without CameraDifferences noticing.
inline std::string FieldText(const trovix::ApplicationSettings::StreamConfig& s) {
  std::ostringstream out;
  out << FieldText(s.url) << " " << s.bufferLimitKiB << " " << s.bufferLimitSec << " " << s.videoBitrateKbps << " "
      << s.videoBufferLenSec << " " << s.audioBitrateKbps << " " << s.audioBufferLenSec << " " << s.videoMaxFrameSize
      << " " << s.audioMaxFrameSize;
  return out.str();
}

// Every member of the record by its name (a member added to the record
// belongs here too).
inline std::map<std::string, std::string> CameraFields(const trovix::ApplicationSettings::IpCamera& c) {
  std::map<std::string, std::string> f;
// The member's name serves as both key and access, so a misspelt one does not compile instead of
// yielding a wrong key.
#define TROVIX_CAMERA_FIELD(name) f[#name] = FieldText(c.name)
  TROVIX_CAMERA_FIELD(streamHigh);
  TROVIX_CAMERA_FIELD(streamMedium);
  TROVIX_CAMERA_FIELD(streamLow);
  TROVIX_CAMERA_FIELD(streamPreview);
  TROVIX_CAMERA_FIELD(id);
  TROVIX_CAMERA_FIELD(archiveId);
  TROVIX_CAMERA_FIELD(localArchiveId);
  TROVIX_CAMERA_FIELD(remoteArchiveId);
  TROVIX_CAMERA_FIELD(externalArchiveUrl);
  TROVIX_CAMERA_FIELD(name);
  TROVIX_CAMERA_FIELD(manufacturer);
  TROVIX_CAMERA_FIELD(model);
  TROVIX_CAMERA_FIELD(user);
  TROVIX_CAMERA_FIELD(password);
  TROVIX_CAMERA_FIELD(channel);
  TROVIX_CAMERA_FIELD(useCamera);
  TROVIX_CAMERA_FIELD(useSound);
  TROVIX_CAMERA_FIELD(useExternalAudioSource);
  TROVIX_CAMERA_FIELD(audioInputDeviceIndex);
  TROVIX_CAMERA_FIELD(audioInputDeviceName);
  TROVIX_CAMERA_FIELD(rtspTransport);
  TROVIX_CAMERA_FIELD(ptzUrl);
  TROVIX_CAMERA_FIELD(eventUrl);
  TROVIX_CAMERA_FIELD(audioUrl);
  TROVIX_CAMERA_FIELD(customDevInfoType);
  TROVIX_CAMERA_FIELD(usePtz);
  TROVIX_CAMERA_FIELD(showAdvancedSettings);
  TROVIX_CAMERA_FIELD(showSubstreamsSettings);
  TROVIX_CAMERA_FIELD(syncSubstreams);
  TROVIX_CAMERA_FIELD(useSoftwareMotionDetector);
  TROVIX_CAMERA_FIELD(useCameraMotionDetector);
  TROVIX_CAMERA_FIELD(usePort);
  TROVIX_CAMERA_FIELD(usePreview);
  TROVIX_CAMERA_FIELD(mdSensitivity);
  TROVIX_CAMERA_FIELD(schedule);
  TROVIX_CAMERA_FIELD(mdExcludedZoneList);
  TROVIX_CAMERA_FIELD(useSoundDetector);
  TROVIX_CAMERA_FIELD(soundDetectorThreshold);
  TROVIX_CAMERA_FIELD(mdType);
  TROVIX_CAMERA_FIELD(onvif);
  TROVIX_CAMERA_FIELD(dvrId);
  TROVIX_CAMERA_FIELD(recordQuality);
  TROVIX_CAMERA_FIELD(locked);
  TROVIX_CAMERA_FIELD(specificControlPort);
  TROVIX_CAMERA_FIELD(specificControlHttps);
  TROVIX_CAMERA_FIELD(backendProtocol);
  TROVIX_CAMERA_FIELD(showBackendSettings);
  TROVIX_CAMERA_FIELD(analytics);
#undef TROVIX_CAMERA_FIELD
  // Set by hand because the value is cast to pick the 32-bit overload; a report therefore shows
  // the mode as a number.
  f["recordMode"] = FieldText(static_cast<std::int32_t>(c.recordMode));
  return f;
}

// "field: expected -> actual" for every field that differs; empty when the
// records are equal.
inline std::string CameraDifferences(const trovix::ApplicationSettings::IpCamera& expected,
                                     const trovix::ApplicationSettings::IpCamera& actual) {
  const auto a = CameraFields(expected);
  const auto b = CameraFields(actual);
  std::string result;
  for (const auto& entry : a) {
    // Both maps come from CameraFields and so have the same keys: at() cannot throw, and walking
    // one map covers both.
    const std::string& other = b.at(entry.first);
    // Compares the texts, not the values, so a difference that FieldText does not print goes
    // unseen. Texts of true and false for useSound add the line "useSound: true -> false". Lines
    // follow the map's key order, not the order of the list above.
    if (entry.second != other) result += entry.first + ": " + entry.second + " -> " + other + "\n";
  }
  return result;
}

}  // namespace test_support
