#include "clip_fragments.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <memory>
#include <stdexcept>

namespace test_support {

namespace {

struct InputCloser {
  void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct PacketFreer {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

// avcC's parameter sets, each behind a start code.
std::vector<std::uint8_t> AnnexBParameterSets(const std::uint8_t* avcc, int size) {
  std::vector<std::uint8_t> sets;
  if (size < 7 || avcc[0] != 1) throw std::runtime_error("the clip's H.264 configuration is not avcC");
  int at = 5;
  for (int kind = 0; kind < 2 && at < size; ++kind) {
    const int count = kind == 0 ? avcc[at] & 0x1f : avcc[at];
    ++at;
    for (int i = 0; i < count && at + 2 <= size; ++i) {
      const int length = (avcc[at] << 8) | avcc[at + 1];
      at += 2;
      if (at + length > size) throw std::runtime_error("a damaged avcC");
      sets.insert(sets.end(), {0, 0, 0, 1});
      sets.insert(sets.end(), avcc + at, avcc + at + length);
      at += length;
    }
  }
  return sets;
}

// 4-byte NAL lengths, as the clip's configuration says, become start codes.
std::string AnnexBPacket(const std::uint8_t* data, int size) {
  std::string out;
  for (int at = 0; at + 4 <= size;) {
    const std::uint32_t length = (std::uint32_t{data[at]} << 24) | (std::uint32_t{data[at + 1]} << 16) |
                                 (std::uint32_t{data[at + 2]} << 8) | data[at + 3];
    at += 4;
    if (length > static_cast<std::uint32_t>(size - at)) throw std::runtime_error("a damaged H.264 packet");
    out.append("\0\0\0\1", 4);
    out.append(reinterpret_cast<const char*>(data + at), length);
    at += static_cast<int>(length);
  }
  return out;
}

}  // namespace

SourceClip ReadSourceClip(const std::string& path) {
  AVFormatContext* opened = nullptr;
  if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) < 0) {
    throw std::runtime_error("cannot open " + path);
  }
  std::unique_ptr<AVFormatContext, InputCloser> input(opened);
  if (avformat_find_stream_info(input.get(), nullptr) < 0) throw std::runtime_error("cannot read " + path);
  const int video = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const int audio = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (video < 0 || audio < 0) throw std::runtime_error(path + " lacks pictures or sound");
  const AVCodecParameters& v = *input->streams[video]->codecpar;
  const AVCodecParameters& a = *input->streams[audio]->codecpar;
  if (v.codec_id != AV_CODEC_ID_H264 || a.codec_id != AV_CODEC_ID_AAC) {
    throw std::runtime_error(path + " is not H.264 and AAC");
  }

  SourceClip clip;
  clip.head.codecs.videoCodec = "h264";
  clip.head.codecs.audioCodec = "aac";
  clip.head.codecs.sampleRate = static_cast<std::uint32_t>(a.sample_rate);
  clip.head.codecs.channels = static_cast<std::uint32_t>(a.ch_layout.nb_channels);
  clip.head.codecs.sampleFormat = "fltp";
  clip.head.width = v.width;
  clip.head.height = v.height;
  clip.head.videoConfig = AnnexBParameterSets(v.extradata, v.extradata_size);
  clip.head.audioConfig.assign(a.extradata, a.extradata + a.extradata_size);

  std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
  bool keySeen = false;
  while (av_read_frame(input.get(), packet.get()) >= 0) {
    const bool isVideo = packet->stream_index == video;
    if (isVideo || packet->stream_index == audio) {
      const AVRational base = input->streams[packet->stream_index]->time_base;
      const bool key = isVideo && (packet->flags & AV_PKT_FLAG_KEY) != 0;
      keySeen = keySeen || key;
      if (keySeen) {
        SourcePacket source;
        source.video = isVideo;
        source.keyFrame = key;
        source.decodeUs = av_rescale_q(packet->dts, base, AVRational{1, 1000000});
        source.presentUs = av_rescale_q(packet->pts, base, AVRational{1, 1000000});
        source.data = isVideo ? AnnexBPacket(packet->data, packet->size)
                              : std::string(reinterpret_cast<const char*>(packet->data), packet->size);
        clip.packets.push_back(std::move(source));
      }
    }
    av_packet_unref(packet.get());
  }
  return clip;
}

void RecordClip(const std::shared_ptr<local_arc::Archive>& archive, const std::string& camera, int quality,
                const SourceClip& clip, std::int64_t wallStartUs) {
  local_arc::StreamWriter writer(archive, camera, quality);
  local_arc::FragmentHead head = clip.head;
  head.camera = camera;
  head.quality = quality;
  head.startUs = wallStartUs;
  head.originUs = clip.packets.empty() ? 0 : clip.packets.front().decodeUs;
  writer.Begin(head);
  for (const SourcePacket& source : clip.packets) {
    local_arc::Packet packet;
    packet.video = source.video;
    packet.keyFrame = source.keyFrame;
    packet.decodeUs = source.decodeUs;
    packet.presentUs = source.presentUs;
    packet.data = reinterpret_cast<const std::uint8_t*>(source.data.data());
    packet.size = source.data.size();
    writer.Write(packet, wallStartUs + source.decodeUs - head.originUs);
  }
  writer.End();
}

}  // namespace test_support
