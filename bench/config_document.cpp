/*
 * Builds a whole configuration in memory as a JsonCpp tree and returns it as styled text. The
 * values come from the three counts and loop indices alone, so equal arguments give equal text.
 * Plain cameras are generated first, then each DVR's channels, which are also camera entries; one
 * running id covers both and links a DVR to its channels. With any camera or DVR, archives must be
 * at least 1, since entries are spread over the archives by remainder.
 */
#include "config_document.h"

#include <json/value.h>
#include <json/writer.h>

namespace {

// Of each DVR's 16 channels, the last two are disabled.
constexpr int kChannelsInUse = 14;

// One interval per weekday, varied by seed. Seed 5 begins at 1 * 3600 = 3600 and gives "rec_m" on
// Monday (5 + 0 is odd), "rec_c" on Tuesday, and so on alternately.
Json::Value Schedule(int seed) {
  Json::Value schedule(Json::arrayValue);
  static const char* const kDays[] = {"mo", "tu", "we", "th", "fr", "sa", "su"};
  for (int day = 0; day < 7; ++day) {
    Json::Value interval(Json::objectValue);
    interval["dayOfWeek"] = kDays[day];
    interval["begin"] = (seed % 4) * 3600;
    interval["end"] = 86400;
    interval["action"] = (seed + day) % 2 ? "rec_m" : "rec_c";
    schedule.append(interval);
  }
  return schedule;
}

// Remainders of id vary the optional features: id 6 gets an audio input (6 % 3 is 0), PTZ on and
// sensitivity 46, but no motion analytics (6 % 5 is 1). Sensitivity stays within 40 to 89.
Json::Value Camera(int id, const std::string& name, const std::string& host, int archive) {
  Json::Value camera(Json::objectValue);
  camera["id"] = id;
  camera["name"] = name;
  camera["useCamera"] = true;
  camera["archiveId"] = archive;
  camera["urlHigh"] = "rtsp://" + host + ":554/main";
  camera["urlMedium"] = "rtsp://" + host + ":554/medium";
  camera["urlLow"] = "rtsp://" + host + ":554/low";
  camera["urlPreview"] = "";
  camera["rtspTransport"] = "tcp";
  camera["ptzUrl"] = "http://" + host + "/ptz";
  camera["eventUrl"] = "http://" + host + "/events";
  camera["audioUrl"] = id % 3 ? "" : "audio-input://?name=Line%20In&index=1";
  camera["useSound"] = true;
  camera["usePtz"] = id % 2 == 0;
  camera["mdSensitivity"] = 40 + id % 50;
  camera["recordType"] = "schedule";
  camera["useSoundDetector"] = false;
  camera["soundDetectorThreshold"] = 50;
  camera["mdType"] = "";
  camera["useMotionDetector"] = false;
  camera["useCameraMotionDetector"] = false;
  camera["schedule"] = Schedule(id);
  Json::Value zone(Json::objectValue);
  zone["left"] = 0;
  zone["top"] = 0;
  zone["right"] = 2500;
  zone["bottom"] = 2500;
  camera["mdExcludedZoneList"].append(zone);
  camera["recordQuality"] = "high+low";
  camera["usePreview"] = false;
  camera["instanceId"] = "instance-" + std::to_string(id);
  for (const char* stream : {"streamHigh", "streamMedium", "streamLow", "streamPreview"}) {
    Json::Value object(Json::objectValue);
    object["bufferLimitKiB"] = 0;
    object["bufferLimitSec"] = 0;
    object["videoMaxFrameSize"] = 0;
    object["audioMaxFrameSize"] = 0;
    camera[stream] = object;
  }
  Json::Value& desktop = camera["gui"]["desktop"];
  desktop["channel"] = 0;
  desktop["manufacturer"] = "Generic";
  desktop["model"] = "RTSP camera";
  desktop["user"] = "admin";
  desktop["password"] = "secret";
  desktop["showAdvancedSettings"] = false;
  desktop["showSubstreamsSettings"] = true;
  desktop["syncSubstreams"] = true;
  camera["analytics"]["motion"]["enabled"] = id % 5 == 0;
  return camera;
}

}  // namespace

std::string MakeConfiguration(int cameras, int dvrs, int archives) {
  Json::Value document(Json::objectValue);
  Json::Value& desktop = document["gui"]["desktop"];
  desktop["language"] = "en";
  // Equals the highest id handed out below: 1000 cameras and 50 DVRs give 1800.
  desktop["lastId"] = cameras + dvrs * 16;
  desktop["lastDvrId"] = dvrs;
  desktop["lastArchiveId"] = archives;
  desktop["geometry"] = Json::Value(Json::arrayValue);
  for (int v : {10, 20, 1280, 800}) desktop["geometry"].append(v);
  document["network"]["korvaneApiUrl"] = "https://api.example.test/";
  document["account"]["uin"] = 1234567;
  document["account"]["uid"] = "{bench}";
  document["archive"]["id"] = 0;
  document["archive"]["path"] = "/var/lib/korvane/archive";
  document["archive"]["sizeLimit"] = 102400;
  document["archive"]["sizeToCleanup"] = 2048;
  // Archive 0 is the single "archive" object above, so the list starts at 1; with one archive the
  // "archives" key is absent.
  for (int i = 1; i < archives; ++i) {
    Json::Value archive(Json::objectValue);
    archive["id"] = i;
    archive["path"] = "/mnt/archive" + std::to_string(i);
    archive["name"] = "Archive " + std::to_string(i);
    archive["sizeLimit"] = 51200 + i;
    archive["dbBackupPath"] = "/mnt/backup" + std::to_string(i);
    document["archives"].append(archive);
  }
  int id = 1;
  for (int i = 0; i < cameras; ++i, ++id) {
    // The zero-based i gives the address, 250 hosts per third octet: i = 999, id 1000, becomes
    // 10.1.3.249.
    document["cameras"].append(Camera(id, "Camera " + std::to_string(id),
                                      "10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250), i % archives));
  }
  for (int d = 0; d < dvrs; ++d) {
    Json::Value dvr(Json::objectValue);
    dvr["id"] = d + 1;
    dvr["useDvr"] = true;
    dvr["name"] = "DVR " + std::to_string(d + 1);
    dvr["archiveId"] = 65535;
    dvr["instanceId"] = "dvr-" + std::to_string(d + 1);
    // "channels" counts the channels in use ("streams"); the disabled ones
    // are listed apart, as the device tree requires of a DVR it shows.
    dvr["gui"]["channels"] = kChannelsInUse;
    dvr["gui"]["manufacturer"] = "Generic";
    dvr["gui"]["model"] = d % 2 ? "RTSP DVR, channels from 1" : "RTSP DVR, channels from 0";
    dvr["gui"]["ip"] = "10.2.0." + std::to_string(d);
    const std::string host = "10.2.0." + std::to_string(d);
    // The id carries on from the cameras: after 1000 of them, the first DVR's channels take 1001
    // to 1016. All 16 share one host and so the same stream URLs; id and name tell them apart.
    for (int channel = 0; channel < 16; ++channel, ++id) {
      document["cameras"].append(
          Camera(id, "DVR " + std::to_string(d + 1) + " channel " + std::to_string(channel), host, d % archives));
      Json::Value pair(Json::arrayValue);
      pair.append(id);
      pair.append(channel);
      // Channels 0 to 13 go to "streams", 14 and 15 to "disabledStreams", as [camera id, channel]
      // pairs. A disabled channel still has its camera entry.
      dvr[channel < kChannelsInUse ? "streams" : "disabledStreams"].append(pair);
    }
    document["dvrs"].append(dvr);
  }
  return Json::StyledWriter().write(document);
}
