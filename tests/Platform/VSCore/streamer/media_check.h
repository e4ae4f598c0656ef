// What the streamer tests share: the test clip as a camera gives it, and a
// check of fragmented MP4 bytes with ffprobe and ffmpeg's framemd5.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "annexb_clip.h"
#include "loopback_rtsp_server.h"
#include "platform/vscore/streamer/fmp4_muxer.h"
#include "process.h"

namespace streamer_test {

// The clip (six seconds of 720p at 25 frames a second, a key frame every
// second, AAC sound), read once.
inline const test_support::AnnexBClip& Clip() {
  static const test_support::AnnexBClip clip = test_support::ReadAnnexBClip(test_support::TestClipPath());
  return clip;
}

inline void Append(std::vector<std::uint8_t>& out, const streamer::Bytes& bytes) {
  ASSERT_TRUE(bytes);
  out.insert(out.end(), bytes->begin(), bytes->end());
}

inline std::string WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

// ffprobe's errors about the file (empty when it takes it) and its streams' codecs.
inline std::string ProbeErrors(const std::string& path, std::string* codecs = nullptr) {
  const test_support::ProcessResult result = test_support::RunProcess(
      "ffprobe", {"-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0", path});
  if (codecs != nullptr) *codecs = result.out;
  if (!result.exited || result.exit_code != 0) return "ffprobe failed: " + result.err;
  return result.err;
}

// The decode time of the file's first picture in seconds; -1 when there is none.
inline double FirstPictureSeconds(const std::string& path) {
  const test_support::ProcessResult result =
      test_support::RunProcess("ffprobe", {"-v", "error", "-select_streams", "v", "-show_entries", "packet=dts_time",
                                           "-read_intervals", "%+#1", "-of", "csv=p=0", path});
  return result.out.empty() ? -1 : std::stod(result.out);
}

// The decode times of the file's pictures in seconds, in order.
inline std::vector<double> PictureSeconds(const std::string& path) {
  const test_support::ProcessResult result = test_support::RunProcess(
      "ffprobe", {"-v", "error", "-select_streams", "v", "-show_entries", "packet=dts_time", "-of", "csv=p=0", path});
  std::vector<double> seconds;
  std::istringstream lines(result.out);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) seconds.push_back(std::stod(line));
  }
  return seconds;
}

// The decode times of one kind of the file's packets ("v" pictures, "a"
// sound) in seconds, in the file's order, as a demuxer places them (by each
// fragment's start time and the durations before it).
inline std::vector<double> DecodeSeconds(const std::string& path, const char* kind) {
  const test_support::ProcessResult result = test_support::RunProcess(
      "ffprobe", {"-v", "error", "-select_streams", kind, "-show_entries", "packet=dts_time", "-of", "csv=p=0", path});
  std::vector<double> seconds;
  std::istringstream lines(result.out);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) seconds.push_back(std::stod(line));
  }
  return seconds;
}

// The clip's packet hashes.
inline const test_support::PacketHashes& ClipHashes() {
  static const test_support::PacketHashes hashes = test_support::FramePacketHashes(test_support::TestClipPath());
  return hashes;
}

}  // namespace streamer_test
