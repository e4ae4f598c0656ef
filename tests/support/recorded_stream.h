// A synthetic stream to record into an archive and compare with what comes
// back: H.264-like video at 25 frames a second with a key frame every `gop`
// frames and B-frame presentation times (decode order, so presentation times
// run backwards inside a group), and AAC-like audio every 20 ms. Every payload
// is distinct (it names its packet), so a lost, doubled or reordered packet
// shows. Header-only; the test links PlatformLocalArc.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/local_arc/archive.h"

namespace test_support {

struct RecordedPacket {
  bool video = true;
  bool keyFrame = false;
  std::int64_t decodeUs = 0;
  std::int64_t presentUs = 0;
  std::string data;

  local_arc::Packet View() const {
    local_arc::Packet packet;
    packet.video = video;
    packet.keyFrame = keyFrame;
    packet.decodeUs = decodeUs;
    packet.presentUs = presentUs;
    packet.data = reinterpret_cast<const std::uint8_t*>(data.data());
    packet.size = data.size();
    return packet;
  }
  static RecordedPacket From(const local_arc::Packet& packet) {
    return {packet.video, packet.keyFrame, packet.decodeUs, packet.presentUs,
            std::string(reinterpret_cast<const char*>(packet.data), packet.size)};
  }
  bool operator==(const RecordedPacket& other) const {
    return video == other.video && keyFrame == other.keyFrame && decodeUs == other.decodeUs &&
           presentUs == other.presentUs && data == other.data;
  }
};

// The packet the source sent, as a recorder stores it: its kind, key flag and
// bytes, and its presentation against its decoding (the pictures' reordering)
// as sent. Its place on the time line is the recorder's, which may slew a
// camera's times towards their arrivals.
inline bool SamePacketPlaced(const RecordedPacket& stored, const RecordedPacket& sent) {
  return stored.video == sent.video && stored.keyFrame == sent.keyFrame && stored.data == sent.data &&
         stored.presentUs - stored.decodeUs == sent.presentUs - sent.decodeUs;
}

struct StreamShape {
  int gop = 25;  // frames from key frame to key frame
  bool audio = true;
  bool bFrames = true;
  std::size_t videoBytes = 2000;   // of a frame; key frames are four times as large
  std::int64_t originUs = 90'000;  // the source's time of the first packet
};

// The packets of `seconds` of the stream, in the order a source gives them.
inline std::vector<RecordedPacket> MakeRecordedStream(double seconds, const StreamShape& shape = StreamShape()) {
  constexpr std::int64_t kFrameUs = 40'000;
  constexpr std::int64_t kAudioUs = 20'000;
  std::vector<RecordedPacket> packets;
  const std::int64_t endUs = shape.originUs + static_cast<std::int64_t>(seconds * 1e6);
  std::int64_t audioUs = shape.originUs;
  int frame = 0;
  for (std::int64_t decodeUs = shape.originUs; decodeUs < endUs; decodeUs += kFrameUs, ++frame) {
    const int inGroup = frame % shape.gop;
    RecordedPacket video;
    video.keyFrame = inGroup == 0;
    video.decodeUs = decodeUs;
    // I P B B P B B ...: a P frame is shown after the two B frames that follow it.
    video.presentUs = decodeUs + kFrameUs;
    if (shape.bFrames && inGroup != 0) video.presentUs += inGroup % 3 == 1 ? 2 * kFrameUs : -kFrameUs;
    if (!shape.bFrames) video.presentUs = decodeUs;
    const std::string name = "v" + std::to_string(frame) + ";";
    const std::size_t bytes = shape.videoBytes * (video.keyFrame ? 4 : 1);
    video.data = name;
    while (video.data.size() < bytes) video.data += static_cast<char>('a' + (video.data.size() + frame) % 26);
    packets.push_back(video);
    while (shape.audio && audioUs < decodeUs + kFrameUs && audioUs < endUs) {
      RecordedPacket audio;
      audio.video = false;
      audio.keyFrame = true;
      audio.decodeUs = audioUs;
      audio.presentUs = audioUs;
      audio.data = "a" + std::to_string(audioUs) + std::string(200, 'x');
      packets.push_back(audio);
      audioUs += kAudioUs;
    }
  }
  return packets;
}

// The head a recorder gives for the stream that starts at wall clock startUs.
inline local_arc::FragmentHead MakeRecordedHead(const std::string& camera, int quality, std::int64_t startUs,
                                                const StreamShape& shape = StreamShape()) {
  local_arc::FragmentHead head;
  head.camera = camera;
  head.quality = quality;
  head.startUs = startUs;
  head.originUs = shape.originUs;
  head.codecs.videoCodec = "h264";
  if (shape.audio) {
    head.codecs.audioCodec = "aac";
    head.codecs.sampleFormat = "fltp";
    head.codecs.channels = 1;
    head.codecs.sampleRate = 16000;
    head.audioConfig = {0x14, 0x08};
  }
  head.width = 1920;
  head.height = 1080;
  head.videoConfig = {0, 0, 0, 1, 0x67, 0x42, 0, 0x1f, 0, 0, 0, 1, 0x68, 0xce, 0x3c, 0x80};
  return head;
}

// Every packet of a fragment file, in order.
inline std::vector<RecordedPacket> ReadFragmentPackets(const std::string& path) {
  local_arc::FragmentReader reader(path);
  std::vector<RecordedPacket> packets;
  local_arc::Packet packet;
  while (reader.Next(packet)) packets.push_back(RecordedPacket::From(packet));
  return packets;
}

}  // namespace test_support
