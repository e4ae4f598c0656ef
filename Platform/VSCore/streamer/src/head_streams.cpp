/*
 * Turns the codec names, picture size and configuration bytes of a fragment head into FFmpeg
 * output streams. AddHeadStreams maps the names to codec ids, leaves out a kind whose name is not
 * recognised, and has NewStream create the stream and copy in its configuration. If the head has
 * no H.264 or HEVC configuration, the parameter sets are gathered from the first picture. The
 * predicates use the same name mapping, so they agree with AddHeadStreams, except that sound also
 * needs withAudio.
 */
#include "platform/vscore/streamer/head_streams.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "codec_string.h"
#include "platform/vscore/ffmpeg/ffmpeg_api.h"

namespace streamer {

namespace {

constexpr AVRational kMicroseconds{1, 1'000'000};

// The match is exact and case-sensitive: "H264" or an empty name gives AV_CODEC_ID_NONE, which
// callers take as no video.
AVCodecID VideoCodecId(const std::string& name) {
  if (name == "h264") return AV_CODEC_ID_H264;
  if (name == "h265" || name == "hevc") return AV_CODEC_ID_HEVC;
  if (name == "mjpeg" || name == "jpeg") return AV_CODEC_ID_MJPEG;
  if (name == "mpeg4") return AV_CODEC_ID_MPEG4;
  return AV_CODEC_ID_NONE;
}

AVCodecID AudioCodecId(const std::string& name) {
  if (name == "aac") return AV_CODEC_ID_AAC;
  if (name == "mp3") return AV_CODEC_ID_MP3;
  if (name == "opus") return AV_CODEC_ID_OPUS;
  if (name == "pcmu") return AV_CODEC_ID_PCM_MULAW;
  if (name == "pcma") return AV_CODEC_ID_PCM_ALAW;
  return AV_CODEC_ID_NONE;
}

// The output context owns the returned stream. A failed allocation throws, and a stream already
// added then stays in the context.
AVStream* NewStream(AVFormatContext* output, AVMediaType type, AVCodecID codec,
                    const std::vector<std::uint8_t>& config) {
  const vs_core::FfmpegApi& ffmpeg = vs_core::Ffmpeg();
  AVStream* stream = ffmpeg.avformat_new_stream(output, nullptr);
  if (stream == nullptr) throw std::runtime_error("out of memory");
  stream->time_base = kMicroseconds;
  stream->codecpar->codec_type = type;
  stream->codecpar->codec_id = codec;
  if (!config.empty()) {
    // FFmpeg frees extradata with the codec parameters, so it must come from its own allocator.
    // Its parsers may read past the end, hence the zeroed padding, which extradata_size leaves
    // out.
    auto* extradata = static_cast<std::uint8_t*>(ffmpeg.av_mallocz(config.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (extradata == nullptr) throw std::runtime_error("out of memory");
    std::memcpy(extradata, config.data(), config.size());
    stream->codecpar->extradata = extradata;
    stream->codecpar->extradata_size = static_cast<int>(config.size());
  }
  return stream;
}

}  // namespace

bool HeadHasVideo(const local_arc::FragmentHead& head) {
  return VideoCodecId(head.codecs.videoCodec) != AV_CODEC_ID_NONE;
}

bool HeadHasAudio(const local_arc::FragmentHead& head) {
  return AudioCodecId(head.codecs.audioCodec) != AV_CODEC_ID_NONE;
}

bool IsHevc(const local_arc::FragmentHead& head) { return VideoCodecId(head.codecs.videoCodec) == AV_CODEC_ID_HEVC; }

std::vector<std::uint8_t> InBandParameterSets(const std::uint8_t* data, std::size_t size, bool hevc) {
  std::vector<std::uint8_t> sets;
  for (const NalUnit& unit : SplitAnnexB(data, size)) {
    // HEVC keeps the type in six bits below the top one (0x40 gives 32), H.264 in the low five
    // (0x67 gives 7).
    const int type = hevc ? (unit.data[0] >> 1) & 0x3f : unit.data[0] & 0x1f;
    if (hevc ? (type >= 32 && type <= 34) : (type == 7 || type == 8)) {
      // Each set gets a start code again, so the result is itself Annex B.
      sets.insert(sets.end(), {0, 0, 0, 1});
      sets.insert(sets.end(), unit.data, unit.data + unit.size);
    }
  }
  return sets;
}

HeadStreams AddHeadStreams(AVFormatContext* output, const local_arc::FragmentHead& head, bool withAudio,
                           const std::uint8_t* firstPicture, std::size_t firstPictureSize) {
  HeadStreams streams;
  const AVCodecID video = VideoCodecId(head.codecs.videoCodec);
  if (video != AV_CODEC_ID_NONE) {
    std::vector<std::uint8_t> config = head.videoConfig;
    // If the picture holds no parameter sets either, config stays empty and the stream gets no
    // extradata.
    if (config.empty() && firstPicture != nullptr && (video == AV_CODEC_ID_H264 || video == AV_CODEC_ID_HEVC)) {
      config = InBandParameterSets(firstPicture, firstPictureSize, video == AV_CODEC_ID_HEVC);
    }
    AVStream* stream = NewStream(output, AVMEDIA_TYPE_VIDEO, video, config);
    stream->codecpar->width = head.width;
    stream->codecpar->height = head.height;
    streams.video = stream->index;
  }
  const AVCodecID audio = AudioCodecId(head.codecs.audioCodec);
  if (withAudio && audio != AV_CODEC_ID_NONE) {
    AVStream* stream = NewStream(output, AVMEDIA_TYPE_AUDIO, audio, head.audioConfig);
    stream->codecpar->sample_rate = static_cast<int>(head.codecs.sampleRate);
    // A head that gives zero channels is treated as mono.
    vs_core::Ffmpeg().av_channel_layout_default(&stream->codecpar->ch_layout,
                                                std::max(1, static_cast<int>(head.codecs.channels)));
    if (audio == AV_CODEC_ID_AAC) stream->codecpar->frame_size = 1024;
    streams.audio = stream->index;
  }
  return streams;
}

}  // namespace streamer
