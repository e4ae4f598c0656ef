// What the streamer tests share: the test clip as a camera gives it, and a
// check of fragmented MP4 bytes with ffprobe and ffmpeg's framemd5.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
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

// A sample of fragmented MP4 as a browser's Media Source Extensions read
// it: its decode time and duration in its track's ticks.
struct FragmentSample {
  std::int64_t time = 0;
  std::int64_t duration = 0;
};

// The samples of fragmented MP4 bytes per track (1 video, 2 sound in the
// files the muxer makes): each fragment's from its tfdt on, by the durations
// of its trun (or the defaults of tfhd and trex). Empty when the bytes are no
// such file.
inline std::map<std::uint32_t, std::vector<FragmentSample>> FragmentSamples(const std::vector<std::uint8_t>& file) {
  struct Reader {
    const std::vector<std::uint8_t>& bytes;
    std::uint64_t Read(std::size_t at, int size) const {
      std::uint64_t value = 0;
      for (int i = 0; i < size; ++i) value = value << 8 | bytes.at(at + static_cast<std::size_t>(i));
      return value;
    }
  } in{file};
  std::map<std::uint32_t, std::vector<FragmentSample>> samples;
  std::map<std::uint32_t, std::uint32_t> trexDuration;
  // Calls each(type, start of the body, end) for the boxes in [from, to).
  const std::function<void(std::size_t, std::size_t, const std::function<void(std::string, std::size_t, std::size_t)>&)>
      boxes = [&](std::size_t from, std::size_t to, const auto& each) {
        while (from + 8 <= to) {
          std::uint64_t size = in.Read(from, 4);
          std::size_t body = from + 8;
          if (size == 1) {
            size = in.Read(from + 8, 8);
            body += 8;
          }
          if (size < 8 || from + size > to) return;
          each(std::string(reinterpret_cast<const char*>(&file[from + 4]), 4), body, from + size);
          from += size;
        }
      };
  boxes(0, file.size(), [&](const std::string& type, std::size_t body, std::size_t end) {
    if (type == "moov") {
      boxes(body, end, [&](const std::string& child, std::size_t at, std::size_t stop) {
        if (child != "mvex") return;
        boxes(at, stop, [&](const std::string& inner, std::size_t trex, std::size_t) {
          if (inner == "trex")
            trexDuration[static_cast<std::uint32_t>(in.Read(trex + 4, 4))] =
                static_cast<std::uint32_t>(in.Read(trex + 12, 4));
        });
      });
    }
    if (type != "moof") return;
    boxes(body, end, [&](const std::string& child, std::size_t traf, std::size_t trafEnd) {
      if (child != "traf") return;
      std::uint32_t track = 0;
      std::uint32_t defaultDuration = 0;
      std::int64_t time = -1;
      boxes(traf, trafEnd, [&](const std::string& box, std::size_t at, std::size_t) {
        const std::uint32_t flags = static_cast<std::uint32_t>(in.Read(at, 4)) & 0xffffff;
        if (box == "tfhd") {
          track = static_cast<std::uint32_t>(in.Read(at + 4, 4));
          defaultDuration = trexDuration[track];
          std::size_t field = at + 8;
          if (flags & 0x01) field += 8;
          if (flags & 0x02) field += 4;
          if (flags & 0x08) defaultDuration = static_cast<std::uint32_t>(in.Read(field, 4));
        } else if (box == "tfdt") {
          time = static_cast<std::int64_t>(in.Read(at + 4, in.Read(at, 1) == 1 ? 8 : 4));
        } else if (box == "trun") {
          const std::uint64_t count = in.Read(at + 4, 4);
          std::size_t field = at + 8 + ((flags & 0x01) ? 4 : 0) + ((flags & 0x04) ? 4 : 0);
          for (std::uint64_t i = 0; i < count; ++i) {
            std::uint32_t duration = defaultDuration;
            if (flags & 0x100) duration = static_cast<std::uint32_t>(in.Read(field, 4));
            samples[track].push_back({time, duration});
            field += ((flags & 0x100) ? 4 : 0) + ((flags & 0x200) ? 4 : 0) + ((flags & 0x400) ? 4 : 0) +
                     ((flags & 0x800) ? 4 : 0);
            time += duration;
          }
        }
      });
    });
  });
  return samples;
}

// The decode times of FragmentSamples.
inline std::map<std::uint32_t, std::vector<std::int64_t>> FragmentDecodeTimes(const std::vector<std::uint8_t>& file) {
  std::map<std::uint32_t, std::vector<std::int64_t>> times;
  for (const auto& [track, samples] : FragmentSamples(file)) {
    for (const FragmentSample& sample : samples) times[track].push_back(sample.time);
  }
  return times;
}

// The clip's packet hashes.
inline const test_support::PacketHashes& ClipHashes() {
  static const test_support::PacketHashes hashes = test_support::FramePacketHashes(test_support::TestClipPath());
  return hashes;
}

}  // namespace streamer_test
