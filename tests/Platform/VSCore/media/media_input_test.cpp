// A stream's source over FFmpeg, read directly: what a network camera is
// opened with.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "media_input.h"

namespace {

// RTP's demuxer unwraps its times itself; FFmpeg's generic correction of a
// wrap would move a camera's sound a day ahead of its pictures. Every RTSP
// transport goes without it.
TEST(MediaInput, AnRtspCameraIsOpenedWithoutTheGenericWrapCorrection) {
  using Options = std::vector<std::pair<std::string, std::string>>;
  const std::pair<std::string, std::string> off{"correct_ts_overflow", "0"};
  for (const int transport : {0, 1, 2}) {
    const Options options = vs_core::NetworkSourceOptions("rtsp", transport);
    EXPECT_NE(std::find(options.begin(), options.end(), off), options.end()) << "transport " << transport;
  }
}

}  // namespace
