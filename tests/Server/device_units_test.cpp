// Event sources, PTZ and p2t services of cameras, grouped into units.
#include <gtest/gtest.h>

#include "adapter_test_util.h"
#include "video_server_lite/device_units.h"

namespace {

using adapter_test::Id;
using adapter_test::MakeCamera;
using video_server_lite::DvrChannelTable;
using video_server_lite::Settings;

// What one unit came to, in a form a table can hold.
struct Unit {
  // The key of the unit in its map: "cam:5" for a camera on its own, "dvr:7:dahua" for the
  // channels of one DVR.
  std::string unitId;
  std::string type;
  std::string url;
  std::vector<std::string> channels;                 // keys of the channel map
  std::string dvr;                                   // "" for none
  std::vector<std::pair<int, std::string>> streams;  // out: stream id -> channel
  // Stays false for p2t units, since only the overloads for event sources and PTZ fill it.
  bool flag = false;                                 // all events / inverted pan-tilt
};

// Reads what the three kinds of units have in common. Channel keys and the flag are left for the
// overloads below, because p2t rows have neither to check.
template <class Units>
std::vector<Unit> Describe(const Units& units) {
  std::vector<Unit> result;
  for (const auto& entry : units) {
    Unit unit;
    unit.unitId = entry.first;
    // The id is held in three places, the map's key and both halves of the entry, and they have to
    // agree.
    EXPECT_EQ(entry.second.settings.unitId, entry.first);
    EXPECT_EQ(entry.second.out.unitId, entry.first);
    unit.type = entry.second.settings.type;
    unit.url = entry.second.settings.url;
    // Without this check a camera unit would show the text of an invalid id instead of the empty
    // string the tables expect.
    if (entry.second.out.dvrId.IsValid()) unit.dvr = entry.second.out.dvrId.ToString();
    for (const auto& stream : entry.second.out.channels) {
      unit.streams.emplace_back(stream.first.AsInt(), stream.second.channel);
    }
    result.push_back(unit);
  }
  return result;
}

// The explicit template argument in the first line matters: a plain Describe(units) would pick
// this overload again and recurse without end.
std::vector<Unit> Describe(const video_server_lite::EventSourceUnits& units) {
  std::vector<Unit> result = Describe<video_server_lite::EventSourceUnits>(units);
  // The result holds one element per unit in the map's own order, so this iterator and the loop
  // over the map advance together. Skipping or sorting units in the template would pair channels
  // with the wrong unit.
  auto unit = result.begin();
  for (const auto& entry : units) {
    for (const auto& channel : entry.second.settings.channels) unit->channels.push_back(channel.first);
    unit->flag = entry.second.settings.allEvents;
    ++unit;
  }
  return result;
}

// Works like the overload for event sources, except that the flag comes from the channels and not
// from the unit.
std::vector<Unit> Describe(const video_server_lite::PtzUnits& units) {
  std::vector<Unit> result = Describe<video_server_lite::PtzUnits>(units);
  auto unit = result.begin();
  for (const auto& entry : units) {
    for (const auto& channel : entry.second.settings.channels) {
      unit->channels.push_back(channel.first);
      // With several channels the last one decides the flag. The PTZ rows have one channel per
      // unit, so nothing is lost there.
      unit->flag = channel.second.invertPanTilt;
    }
    ++unit;
  }
  return result;
}

// EXPECT_EQ on the vectors relies on this. A field added to Unit must go into both ties, or
// differences in it pass unnoticed.
bool operator==(const Unit& a, const Unit& b) {
  return std::tie(a.unitId, a.type, a.url, a.channels, a.dvr, a.streams, a.flag) ==
         std::tie(b.unitId, b.type, b.url, b.channels, b.dvr, b.streams, b.flag);
}

// GoogleTest finds this by argument-dependent lookup and uses it to print a failed row, so it has
// to stay in the same namespace as Unit.
void PrintTo(const Unit& unit, std::ostream* out) {
  *out << "{" << unit.unitId << " type=" << unit.type << " url=" << unit.url << " channels=";
  for (const auto& channel : unit.channels) *out << "[" << channel << "]";
  *out << " dvr=" << unit.dvr << " streams=";
  for (const auto& stream : unit.streams) *out << stream.first << ":" << stream.second << " ";
  *out << " flag=" << unit.flag << "}";
}

// Camera 5 is channel 3 of DVR 7 when the table is used.
DvrChannelTable Dvr7(const std::string& channel = "3") {
  return DvrChannelTable{{utils::StreamId(Id(5)), {Id(7), channel}}};
}

// Both motion switches are on, so a test turns off just the one it is about. The topic marks the
// camera's own settings, and the default URL has a port and a path so that the rows can show both
// being dropped.
Settings::Camera EventCamera(const std::string& mdType, const std::string& high = "rtsp://u:p@127.0.0.1:554/h") {
  Settings::Camera camera = MakeCamera(5, "Cam", high);
  camera.mdType = mdType;
  camera.useMotionDetector = true;
  camera.useCameraMotionDetector = true;
  camera.onvif["topic"] = "motion";
  return camera;
}

TEST(EventSources, OneCameraTable) {
  struct Case {
    const char* what;
    Settings::Camera camera;
    // Chooses between the table that puts camera 5 on channel 3 of DVR 7 and an empty one.
    bool dvr;
    std::vector<Unit> expected;
  };
  // The two switches differ in effect: without the camera's own detector a "default" unit remains,
  // while without motion detection as a whole there is no unit.
  auto off = EventCamera("dahua");
  off.useCameraMotionDetector = false;
  auto motionOff = EventCamera("dahua");
  motionOff.useMotionDetector = false;
  auto withEventUrl = EventCamera("onvif");
  // Unlike an address derived from the stream URL, this one keeps its port, path and query.
  withEventUrl.eventUrl = "http://u:p@127.0.0.1:80/onvif/events?x=1";

  // A Dahua source counts from 0, so DVR channel "3" is expected as "2". A camera unit of an
  // outside type has the empty key unless "source" names one, and the "default" and "standard"
  // units use the camera's id, "5".
  const Case cases[] = {
      {"camera motion off: default, always a camera unit",
       off,
       true,
       {{"cam:5", "default", "", {"5"}, "", {{5, "5"}}}}},
      {"empty type", EventCamera(""), false, {{"cam:5", "default", "", {"5"}, "", {{5, "5"}}}}},
      {"standard on a DVR channel is a camera unit",
       EventCamera("standard"),
       true,
       {{"cam:5", "standard", "", {"5"}, "", {{5, "5"}}}}},
      {"embedded on dahua-bin",
       EventCamera("@embedded", "dahua-bin://u:p@127.0.0.1:37777/live"),
       false,
       {{"cam:5", "dahua-bin", "http://u:p@127.0.0.1:37777", {""}, "", {{5, ""}}}}},
      {"embedded elsewhere", EventCamera("@embedded"), false, {}},
      {"motion detector off", motionOff, false, {}},
      {"dahua channel 3 is source 2",
       EventCamera("dahua"),
       true,
       {{"dvr:7:dahua", "dahua", "http://u:p@127.0.0.1", {"2"}, "7", {{5, "2"}}}}},
      {"https=1 and port",
       EventCamera("dahua?https=1&port=8443"),
       false,
       {{"cam:5", "dahua", "https://u:p@127.0.0.1:8443", {""}, "", {{5, ""}}}}},
      {"https=true is no flag",
       EventCamera("dahua?https=true"),
       false,
       {{"cam:5", "dahua", "http://u:p@127.0.0.1", {""}, "", {{5, ""}}}}},
      {"source and host",
       EventCamera("onvif?source=5&host=127.0.0.2&all_events=1"),
       false,
       {{"cam:5", "onvif", "http://u:p@127.0.0.2", {"5"}, "", {{5, "5"}}, true}}},
      {"event URL as given",
       withEventUrl,
       false,
       {{"cam:5", "onvif", "http://u:p@127.0.0.1:80/onvif/events?x=1", {""}, "", {{5, ""}}}}},
      {"query that does not parse", EventCamera("dahua?%zz"), false, {}},
      {"empty name", EventCamera("?port=1"), false, {}},
  };
  for (const Case& c : cases) {
    // A fresh map for each row, as the builder adds to the units it is given and would otherwise
    // carry them into the next row.
    video_server_lite::EventSourceUnits units;
    video_server_lite::BuildEventSourceSettings(units, c.camera, c.dvr ? Dvr7() : DvrChannelTable());
    EXPECT_EQ(Describe(units), c.expected) << c.what;
    for (const auto& entry : units) {
      for (const auto& channel : entry.second.settings.channels) {
        // The "default" and "standard" units get null settings. The others must carry the camera's
        // onvif settings unchanged.
        const bool own = entry.second.settings.type == "default" || entry.second.settings.type == "standard";
        EXPECT_EQ(channel.second.settings, own ? Json::Value() : c.camera.onvif) << c.what;
      }
    }
  }
}

// Channel "3" becomes "2" elsewhere, but "0" has no source below it, and "x" and the empty text
// are no numbers, so these three are passed on as they are.
TEST(EventSources, DahuaChannelNumbersThatStay) {
  for (const std::string channel : {"0", "x", ""}) {
    video_server_lite::EventSourceUnits units;
    video_server_lite::BuildEventSourceSettings(units, EventCamera("dahua"), Dvr7(channel));
    // Has to stop the test on an empty map, since the next line dereferences begin().
    ASSERT_EQ(units.size(), 1u);
    EXPECT_EQ(units.begin()->second.settings.channels.begin()->first, channel);
  }
}

TEST(EventSources, ChannelCamerasOfOneDvrShareOneUnit) {
  Settings::Camera first = EventCamera("dahua", "rtsp://u:p@127.0.0.1:554/first");
  Settings::Camera second = EventCamera("dahua", "rtsp://u:p@127.0.0.9:554/second");
  second.id = Id(6);
  second.onvif["topic"] = "other";
  DvrChannelTable table = Dvr7("1");
  table[utils::StreamId(Id(6))] = {Id(7), "2"};
  video_server_lite::EventSourceUnits units;
  video_server_lite::BuildEventSourceSettings(units, first, table);
  video_server_lite::BuildEventSourceSettings(units, second, table);
  EXPECT_EQ(
      Describe(units),
      (std::vector<Unit>{{"dvr:7:dahua", "dahua", "http://u:p@127.0.0.1", {"0", "1"}, "7", {{5, "0"}, {6, "1"}}}}));
  // Sharing a unit does not merge the settings: source "1" keeps the topic of the second camera.
  EXPECT_EQ(units.begin()->second.settings.channels.at("1").settings["topic"], "other");
}

// A channel in the URL's query replaces the DVR's: "channel=4" wins over "3", while an empty
// target changes nothing.
TEST(PtzServices, Table) {
  struct Case {
    const char* what;
    std::string url;
    bool usePtz;
    bool dvr;
    std::vector<Unit> expected;
  };
  // DVR channel "3" stays "3" here, not "2" as for event sources. The scheme becomes the unit's
  // type and the address turns into http, or https with "https=1", but a pemu URL is kept whole.
  // Inversion needs the word true, in capitals too, so "1" does not count.
  const Case cases[] = {
      {"plain URL loses path and query",
       "onvif://u:p@127.0.0.1:8000/onvif/ptz?profile=2",
       true,
       false,
       {{"cam:5", "onvif", "http://u:p@127.0.0.1:8000", {""}, "", {{5, ""}}}}},
      {"https",
       "onvif://127.0.0.1/p?https=1",
       true,
       false,
       {{"cam:5", "onvif", "https://127.0.0.1", {""}, "", {{5, ""}}}}},
      {"pemu keeps its query",
       "pemu-ptz://127.0.0.1/p?target=9&invertPt=TRUE",
       true,
       false,
       {{"cam:5", "pemu-ptz", "pemu-ptz://127.0.0.1/p?target=9&invertPt=TRUE", {"9"}, "", {{5, "9"}}, true}}},
      {"invertPt 1 does not invert",
       "onvif://127.0.0.1/p?invertPt=1",
       true,
       false,
       {{"cam:5", "onvif", "http://127.0.0.1", {""}, "", {{5, ""}}}}},
      {"DVR channel, then channel, then target",
       "dahua://127.0.0.1/p?channel=4",
       true,
       true,
       {{"dvr:7:dahua", "dahua", "http://127.0.0.1", {"4"}, "7", {{5, "4"}}}}},
      {"empty target keeps the channel",
       "dahua://127.0.0.1/p?target=",
       true,
       true,
       {{"dvr:7:dahua", "dahua", "http://127.0.0.1", {"3"}, "7", {{5, "3"}}}}},
      {"PTZ off", "onvif://127.0.0.1/p", false, false, {}},
      {"URL that does not parse", "not a url", true, false, {}},
  };
  for (const Case& c : cases) {
    Settings::Camera camera = MakeCamera(5);
    camera.ptzUrl = c.url;
    camera.usePtz = c.usePtz;
    video_server_lite::PtzUnits units;
    video_server_lite::BuildPtzServiceSettings(units, camera, c.dvr ? Dvr7() : DvrChannelTable());
    EXPECT_EQ(Describe(units), c.expected) << c.what;
  }
}

// The URL is kept whole for each scheme. Only "rtsp" gets another type name, "rtsp-p2t".
TEST(P2tServices, Table) {
  struct Case {
    std::string url;
    bool dvr;
    std::vector<Unit> expected;
  };
  // The DVR channel shows up on the output side alone, as 5 -> "3", again without subtracting one.
  // Text without a scheme makes no unit.
  const Case cases[] = {
      {"rtsp://127.0.0.1/talk", false, {{"cam:5", "rtsp-p2t", "rtsp://127.0.0.1/talk", {}, "", {{5, ""}}}}},
      {"dahua-p2t://127.0.0.1/t",
       true,
       {{"dvr:7:dahua-p2t", "dahua-p2t", "dahua-p2t://127.0.0.1/t", {}, "7", {{5, "3"}}}}},
      {"pemu-x://127.0.0.1/t?a=1", false, {{"cam:5", "pemu-x", "pemu-x://127.0.0.1/t?a=1", {}, "", {{5, ""}}}}},
      {"", false, {}},
      {"no url", false, {}},
  };
  for (const Case& c : cases) {
    Settings::Camera camera = MakeCamera(5);
    camera.p2tUrl = c.url;
    video_server_lite::P2tUnits units;
    video_server_lite::BuildP2tSettings(units, camera, c.dvr ? Dvr7() : DvrChannelTable());
    // The common reader is enough for p2t, so the rows leave channel keys and flag at their
    // defaults.
    EXPECT_EQ(Describe<video_server_lite::P2tUnits>(units), c.expected) << c.url;
  }
}

// GetUrlScheme answers text without a scheme with an empty string and does not throw.
TEST(UnitIds, CameraAndDvr) {
  EXPECT_EQ(video_server_lite::MakeCameraUnitId(utils::StreamId(Id(12))), "cam:12");
  EXPECT_EQ(video_server_lite::MakeDvrUnitId(Id(3), "dahua"), "dvr:3:dahua");
  EXPECT_EQ(video_server_lite::GetUrlScheme("rtsp://127.0.0.1/"), "rtsp");
  EXPECT_EQ(video_server_lite::GetUrlScheme("no scheme"), "");
}

}  // namespace
