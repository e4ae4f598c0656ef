// The on-screen display model of one camera as the media core takes it.
#pragma once

#include <map>
#include <string>

namespace vs_osd {
namespace cfg {

// What the core draws over a camera's picture: named text items (the text
// may hold strftime conversions, which the core fills with the frame's time)
// and how they are drawn. JSON form, every member optional:
//   {"texts": {"<name>": "<text>", ...}, "fontSize": 15,
//    "refreshIntervalMs": 1500, "frameRate": 30}
struct OsdModelSettings {
  std::map<std::string, std::string> texts;
  int fontSize = 15;
  int refreshIntervalMs = 1500;
  int frameRate = 30;

  friend bool operator==(const OsdModelSettings& a, const OsdModelSettings& b) {
    return a.texts == b.texts && a.fontSize == b.fontSize && a.refreshIntervalMs == b.refreshIntervalMs &&
           a.frameRate == b.frameRate;
  }
  friend bool operator!=(const OsdModelSettings& a, const OsdModelSettings& b) { return !(a == b); }
};

}  // namespace cfg
}  // namespace vs_osd
