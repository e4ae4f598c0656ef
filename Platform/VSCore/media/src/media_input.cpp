#include "media_input.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "ffmpeg_api.h"
#include "platform/vscore/media/packet_time.h"
#include "platform/vscore/utils/string_pair_list.h"
#include "platform/vscore/utils/url.h"

namespace vs_core {

void StopSignal::Request() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    requested_ = true;
  }
  changed_.notify_all();
}

bool StopSignal::Requested() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requested_;
}

bool StopSignal::WaitUntil(std::chrono::steady_clock::time_point time) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return !changed_.wait_until(lock, time, [this] { return requested_; });
}

namespace {

// Pictures from this size on are decoded by a few threads.
constexpr int kThreadedDecodePixels = 1280 * 720;

const struct {
  AVSampleFormat format;
  int code;
  bool planar;
} kSampleFormats[] = {
    {AV_SAMPLE_FMT_U8, 1, false},    {AV_SAMPLE_FMT_S16, 2, false},   {AV_SAMPLE_FMT_S32, 4, false},
    {AV_SAMPLE_FMT_FLT, 8, false},   {AV_SAMPLE_FMT_DBL, 16, false},  {AV_SAMPLE_FMT_U8P, 32, true},
    {AV_SAMPLE_FMT_S16P, 64, true},  {AV_SAMPLE_FMT_S32P, 128, true}, {AV_SAMPLE_FMT_FLTP, 256, true},
    {AV_SAMPLE_FMT_DBLP, 512, true},
};

std::string AvErrorText(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  Ffmpeg().av_strerror(error, text, sizeof text);
  return text;
}

int VideoCodecCode(AVCodecID id) {
  switch (id) {
    case AV_CODEC_ID_H264: return vs_stream::kVideoCodecH264;
    case AV_CODEC_ID_HEVC: return vs_stream::kVideoCodecH265;
    case AV_CODEC_ID_MJPEG: return vs_stream::kVideoCodecMjpeg;
    case AV_CODEC_ID_MPEG4: return vs_stream::kVideoCodecMpeg4;
    case AV_CODEC_ID_H263: return vs_stream::kVideoCodecH263;
    case AV_CODEC_ID_FLV1: return vs_stream::kVideoCodecFlv;
    case AV_CODEC_ID_RAWVIDEO: return vs_stream::kVideoCodecRaw;
    default: return vs_stream::kCodecOther;
  }
}

int AudioCodecCode(const AVCodecParameters& codec) {
  switch (codec.codec_id) {
    case AV_CODEC_ID_AAC: return vs_stream::kAudioCodecAac;
    case AV_CODEC_ID_MP3: return vs_stream::kAudioCodecMp3;
    case AV_CODEC_ID_AMR_NB: return vs_stream::kAudioCodecAmrNb;
    case AV_CODEC_ID_AMR_WB: return vs_stream::kAudioCodecAmrWb;
    case AV_CODEC_ID_OPUS: return vs_stream::kAudioCodecOpus;
    case AV_CODEC_ID_PCM_MULAW: return vs_stream::kAudioCodecPcmu;
    case AV_CODEC_ID_PCM_ALAW: return vs_stream::kAudioCodecPcma;
    case AV_CODEC_ID_PCM_U16LE: return vs_stream::kAudioCodecPcmU16Le;
    case AV_CODEC_ID_PCM_S16LE: return vs_stream::kAudioCodecPcmS16Le;
    case AV_CODEC_ID_PCM_S16BE: return vs_stream::kAudioCodecPcmS16Be;
    case AV_CODEC_ID_ADPCM_IMA_WAV: return vs_stream::kAudioCodecAdpcmImaWav;
    case AV_CODEC_ID_ADPCM_G726:
    case AV_CODEC_ID_ADPCM_G726LE:
      switch (codec.bits_per_coded_sample) {
        case 2: return vs_stream::kAudioCodecG726_16;
        case 3: return vs_stream::kAudioCodecG726_24;
        case 5: return vs_stream::kAudioCodecG726_40;
        default: return vs_stream::kAudioCodecG726_32;
      }
    default: return vs_stream::kCodecOther;
  }
}

struct FormatCloser {
  void operator()(AVFormatContext* context) const { Ffmpeg().avformat_close_input(&context); }
};
struct CodecFreer {
  void operator()(AVCodecContext* context) const { Ffmpeg().avcodec_free_context(&context); }
};
struct BsfFreer {
  void operator()(AVBSFContext* context) const { Ffmpeg().av_bsf_free(&context); }
};
struct PacketFreer {
  void operator()(AVPacket* packet) const { Ffmpeg().av_packet_free(&packet); }
};
struct FrameFreer {
  void operator()(AVFrame* frame) const { Ffmpeg().av_frame_free(&frame); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;

// One elementary stream of an FFmpeg input: its decoder, opened on the first
// piece someone wants decoded, and, for H.264 and H.265, the filter that
// gives sniffers Annex B packets.
struct Track {
  int index = -1;
  AVStream* stream = nullptr;
  std::unique_ptr<AVCodecContext, CodecFreer> decoder;
  bool decoderFailed = false;
  std::unique_ptr<AVBSFContext, BsfFreer> annexB;
  std::optional<std::int64_t> lastTimestampUs;  // of the last sniffed packet that had a time
  bool dated = false;                           // a packet had a decoding time
  int undated = 0;                              // packets without one before
  int timeless = 0;                             // once dated: packets in a row without any time
};

// The times of a sniffed packet; arrivalUs by the steady clock.
struct PacketTimes {
  std::int64_t presentUs = 0;
  std::int64_t decodeUs = 0;
  std::int64_t arrivalUs = 0;
  bool leftOver = false;  // vs_stream::MediaPacket::leftOver
};

// A packet read while the source was probed, kept until its arrival is known.
struct HeldPacket {
  Track* track = nullptr;
  std::unique_ptr<AVPacket, PacketFreer> packet;
  std::int64_t readUs = 0;               // steady clock
  std::optional<std::int64_t> decodeUs;  // counted back from the first dated packet
  bool leftOver = false;                 // vs_stream::MediaPacket::leftOver
  bool timeless = false;                 // it came without any time after its track had one
};

// More are not kept from a probing: what a source gives in its first seconds.
constexpr std::size_t kMostHeldPackets = 4096;
// A track that gives no decoding time with this many packets gives none.
constexpr int kMostUndatedPackets = 64;

class FfmpegInput : public MediaInput {
 public:
  FfmpegInput(std::string url, const AVInputFormat* format, AVDictionary* options, bool sound, const StopSignal& stop)
      : url_(std::move(url)), format_(format), options_(options), sound_(sound), stop_(stop) {}
  ~FfmpegInput() override { Ffmpeg().av_dict_free(&options_); }

  vs_stream::StreamDescription Open() override {
    AVFormatContext* context = Ffmpeg().avformat_alloc_context();
    if (!context) throw InputError("out of memory");
    // FFmpeg asks this before each read from the source (and while it waits
    // for one), never for a packet it kept from its probing: so a read that
    // asked it touched the source.
    context->interrupt_callback.callback = [](void* opaque) {
      auto* self = static_cast<FfmpegInput*>(opaque);
      ++self->sourceReads_;
      return self->stop_.Requested() ? 1 : 0;
    };
    context->interrupt_callback.opaque = this;
    openedUs_ = SteadyUs();
    AVDictionary* options = nullptr;
    Ffmpeg().av_dict_copy(&options, options_, 0);
    const int opened = Ffmpeg().avformat_open_input(&context, url_.c_str(), format_, &options);
    Ffmpeg().av_dict_free(&options);
    if (opened < 0) throw InputError(AvErrorText(opened));
    context_.reset(context);
    const int found = Ffmpeg().avformat_find_stream_info(context, nullptr);
    if (found < 0) throw InputError(AvErrorText(found));
    probedUs_ = SteadyUs();
    // A device's frames are read through no FFmpeg protocol: their arrival
    // is when they are read.
    settled_ = format_ != nullptr;

    vs_stream::StreamDescription description;
    const int video = Ffmpeg().av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video >= 0) {
      video_.index = video;
      video_.stream = context->streams[video];
      const AVCodecParameters& codec = *video_.stream->codecpar;
      description.video = {VideoCodecCode(codec.codec_id), codec.width, codec.height};
      description.videoConfig = VideoConfig();
    }
    const int audio = sound_ ? Ffmpeg().av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) : -1;
    if (audio >= 0) {
      audio_.index = audio;
      audio_.stream = context->streams[audio];
      const AVCodecParameters& codec = *audio_.stream->codecpar;
      description.audio = {AudioCodecCode(codec), codec.sample_rate, codec.ch_layout.nb_channels,
                           SampleFormatCode(codec.format)};
      if (codec.extradata_size > 0) {
        description.audioConfig.assign(codec.extradata, codec.extradata + codec.extradata_size);
      }
    }
    if (video < 0 && audio < 0) throw InputError("the source has neither pictures nor sound");
    return description;
  }

  bool ReadNext(InputListener& listener) override {
    // A device's read takes a new frame from it, and gives no way to the
    // stop: once stopped, only what is kept here is handed over.
    if (format_ != nullptr && stop_.Requested()) {
      ReleaseAll(listener);
      return false;
    }
    std::unique_ptr<AVPacket, PacketFreer> packet(Ffmpeg().av_packet_alloc());
    if (!packet) throw InputError("out of memory");
    const std::uint64_t readsBefore = sourceReads_;
    NoteParsers();
    const int read = Ffmpeg().av_read_frame(context_.get(), packet.get());
    const std::int64_t readUs = SteadyUs();
    if (read == AVERROR_EOF) {
      ReleaseAll(listener);
      // The decoders still hold the last pictures (reordered, or on their
      // threads): those belong to the source too.
      if (listener.WantsPictures()) Drain(video_, true, listener);
      if (listener.WantsSound()) Drain(audio_, false, listener);
      return false;
    }
    // Once the stop is asked FFmpeg hands over what it had read and then
    // refuses to read the source: what this input kept goes on too, as what
    // reached the server before the stop.
    if (read < 0 && stop_.Requested()) {
      ReleaseAll(listener);
      return false;
    }
    if (read < 0) throw InputError(AvErrorText(read));
    const bool fresh = sourceReads_ != readsBefore;
    // FFmpeg's parsers keep a picture until the next one begins. When the
    // source gives up (a read times out, fails or ends) they hand on what
    // they kept and are closed, before the failure is told: that and what
    // the reads after it give without reading the source came before.
    if (ParserClosed()) {
      leftOver_ = true;
    } else if (fresh) {
      leftOver_ = false;
    }
    Track* track = packet->stream_index == video_.index   ? &video_
                   : packet->stream_index == audio_.index ? &audio_
                                                          : nullptr;
    if (!track) return true;
    const bool isVideo = track == &video_;
    if (packet->dts != AV_NOPTS_VALUE) {
      track->dated = true;
    } else if (!track->dated) {
      ++track->undated;
    }
    if (packet->pts != AV_NOPTS_VALUE || packet->dts != AV_NOPTS_VALUE) {
      track->timeless = 0;
    } else if (track->dated) {
      ++track->timeless;
    }
    if (!settled_ && (fresh || held_.size() >= kMostHeldPackets)) {
      settled_ = true;
      settledAt_ = held_.size();
    }
    if (!held_.empty() || !settled_ || AwaitsDecodeTimes()) {
      std::unique_ptr<AVPacket, PacketFreer> copy(Ffmpeg().av_packet_clone(packet.get()));
      if (!copy) throw InputError("out of memory");
      held_.push_back({track, std::move(copy), readUs, std::nullopt, leftOver_, track->timeless > 0});
      if (settled_ && !AwaitsDecodeTimes()) Release(listener);
    } else {
      PacketTimes times = SniffedTimes(*track, *packet, std::nullopt);
      times.arrivalUs = readUs;
      times.leftOver = leftOver_;
      Sniff(*track, isVideo, *packet, times, listener);
    }
    // What is handed over after the stop is for the recording alone: no
    // picture or sound of it is awaited.
    if (!stop_.Requested() && (isVideo ? listener.WantsPictures() : listener.WantsSound())) {
      Decode(*track, isVideo, *packet, listener);
    }
    return true;
  }

 private:
  std::vector<std::uint8_t> VideoConfig() {
    const AVCodecParameters& codec = *video_.stream->codecpar;
    const char* filter = codec.codec_id == AV_CODEC_ID_H264   ? "h264_mp4toannexb"
                         : codec.codec_id == AV_CODEC_ID_HEVC ? "hevc_mp4toannexb"
                                                              : nullptr;
    const AVCodecParameters* out = &codec;
    if (filter) {
      AVBSFContext* bsf = nullptr;
      if (Ffmpeg().av_bsf_alloc(Ffmpeg().av_bsf_get_by_name(filter), &bsf) < 0) {
        throw InputError("no Annex B filter");
      }
      video_.annexB.reset(bsf);
      Ffmpeg().avcodec_parameters_copy(bsf->par_in, &codec);
      bsf->time_base_in = video_.stream->time_base;
      if (Ffmpeg().av_bsf_init(bsf) < 0) throw InputError("the Annex B filter refuses the stream");
      out = bsf->par_out;
    }
    return std::vector<std::uint8_t>(out->extradata, out->extradata + std::max(out->extradata_size, 0));
  }

  // Notes each stream's parser before a read.
  void NoteParsers() {
    parsers_.resize(context_->nb_streams);
    for (unsigned i = 0; i < context_->nb_streams; ++i) {
      parsers_[i] = Ffmpeg().av_stream_get_parser(context_->streams[i]);
    }
  }

  // Whether the read closed a stream's parser.
  bool ParserClosed() const {
    const std::size_t streams = std::min<std::size_t>(parsers_.size(), context_->nb_streams);
    for (std::size_t i = 0; i < streams; ++i) {
      if (parsers_[i] && !Ffmpeg().av_stream_get_parser(context_->streams[i])) return true;
    }
    return false;
  }

  static std::int64_t SteadyUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  // A track whose first packets came without a decoding time (an RTSP
  // camera's, with B-frames, until FFmpeg has seen their order) waits for the
  // first that has one: theirs are counted back from it. So does a packet
  // without any time later on: the first picture of a parser FFmpeg made
  // anew, after a read that timed out closed the last one. The time of the
  // packet before it would lie before the silence that timed the read out.
  bool AwaitsDecodeTimes() const {
    const auto awaits = [](const Track& track) {
      return (track.undated > 0 && !track.dated && track.undated < kMostUndatedPackets) ||
             (track.timeless > 0 && track.timeless < kMostUndatedPackets);
    };
    return awaits(video_) || awaits(audio_);
  }

  // The source gives nothing more (it ended, or the stop was asked): every
  // packet kept goes on, the probing's placed as though the last of them
  // came in as the probing ended.
  void ReleaseAll(InputListener& listener) {
    if (!settled_) settledAt_ = held_.size();
    settled_ = true;
    video_.undated = audio_.undated = 0;
    video_.timeless = audio_.timeless = 0;
    Release(listener);
  }

  // Hands on the packets kept from the probing and those that waited for a
  // decoding time, in their order. The probing's came in as often as the
  // source's clock says, placed by the first packet fresh from the source
  // (settledAt_); without one (the source ended first) the last of them came
  // in as the probing ended.
  void Release(InputListener& listener) {
    std::deque<HeldPacket> held;
    held.swap(held_);
    std::vector<PacketTimes> times(held.size());
    for (Track* track : {&video_, &audio_}) {
      const auto dated = std::find_if(held.begin(), held.end(), [track](const HeldPacket& h) {
        return h.track == track && h.packet->dts != AV_NOPTS_VALUE;
      });
      if (dated == held.end()) continue;
      std::int64_t before = 0;  // the track's packets between this one and the first dated one
      for (auto it = dated; it != held.begin();) {
        --it;
        if (it->track != track) continue;
        ++before;
        it->decodeUs = Micro(*track, dated->packet->dts) - before * FrameUs(*track, held);
      }
    }
    for (std::size_t i = 0; i < held.size(); ++i) {
      times[i] = SniffedTimes(*held[i].track, *held[i].packet, held[i].decodeUs);
      times[i].leftOver = held[i].leftOver;
      // Shown as decoded: nothing tells of a reordering.
      if (held[i].timeless && held[i].decodeUs) times[i].presentUs = *held[i].decodeUs;
    }
    std::optional<std::int64_t> offsetUs;
    if (settledAt_ < held.size()) {
      offsetUs = held[settledAt_].readUs - times[settledAt_].decodeUs;
    } else if (settledAt_ > 0) {
      std::int64_t lastUs = INT64_MIN;
      for (std::size_t i = 0; i < settledAt_; ++i) lastUs = std::max(lastUs, times[i].decodeUs);
      offsetUs = probedUs_ - lastUs;
    }
    for (std::size_t i = 0; i < held.size(); ++i) {
      times[i].arrivalUs =
          i < settledAt_ ? std::clamp(times[i].decodeUs + *offsetUs, openedUs_, probedUs_) : held[i].readUs;
      Sniff(*held[i].track, held[i].track == &video_, *held[i].packet, times[i], listener);
    }
    settledAt_ = 0;
  }

  static std::int64_t Micro(const Track& track, std::int64_t ts) {
    return Ffmpeg().av_rescale_q(ts, track.stream->time_base, AVRational{1, 1000000});
  }

  // A frame's length: by the stream's rate, else the least step between the
  // presentation times at hand.
  static std::int64_t FrameUs(const Track& track, const std::deque<HeldPacket>& held) {
    AVRational rate = track.stream->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) rate = track.stream->r_frame_rate;
    if (rate.num > 0 && rate.den > 0) return Ffmpeg().av_rescale_q(1, AVRational{rate.den, rate.num}, {1, 1000000});
    std::vector<std::int64_t> shown;
    for (const HeldPacket& h : held) {
      if (h.track == &track && h.packet->pts != AV_NOPTS_VALUE) shown.push_back(Micro(track, h.packet->pts));
    }
    std::sort(shown.begin(), shown.end());
    std::int64_t least = 0;
    for (std::size_t i = 1; i < shown.size(); ++i) {
      const std::int64_t step = shown[i] - shown[i - 1];
      if (step > 0 && (least == 0 || step < least)) least = step;
    }
    return least > 0 ? least : 1;
  }

  // FFmpeg gives the first packet of an RTSP stream (its key frame) no time:
  // a packet without one takes the last time of its track, or before there
  // was one the time one frame before the track's first (its start time is
  // that of the first packet that had one, the second frame's). The source's
  // start serves only when the track has none. The decoding and presentation
  // times are the source's (B-frames come before the pictures they refer
  // to), also where they go back: whether that is the disorder of a few
  // packets or the camera's clock set back only the packets after it tell,
  // and the recorder tells them apart. Held just past the last one, the times
  // after a step back would stand still until the source's caught up.
  PacketTimes SniffedTimes(Track& track, const AVPacket& packet, std::optional<std::int64_t> decodeUs) const {
    const AVRational micro{1, 1000000};
    PacketTimes times;
    const std::int64_t ts = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
    if (ts != AV_NOPTS_VALUE) {
      track.lastTimestampUs = Ffmpeg().av_rescale_q(ts, track.stream->time_base, micro);
      times.presentUs = *track.lastTimestampUs;
    } else if (track.lastTimestampUs) {
      times.presentUs = *track.lastTimestampUs;
    } else {
      times.presentUs = TimeBeforeFirst(track);
    }
    times.decodeUs = decodeUs                       ? *decodeUs
                     : packet.dts != AV_NOPTS_VALUE ? Ffmpeg().av_rescale_q(packet.dts, track.stream->time_base, micro)
                                                    : times.presentUs;
    return times;
  }

  std::int64_t TimeBeforeFirst(const Track& track) const {
    const AVRational micro{1, 1000000};
    if (track.stream->start_time != AV_NOPTS_VALUE) {
      const std::int64_t first = Ffmpeg().av_rescale_q(track.stream->start_time, track.stream->time_base, micro);
      AVRational rate = track.stream->avg_frame_rate;
      if (rate.num <= 0 || rate.den <= 0) rate = track.stream->r_frame_rate;
      std::int64_t frame = 0;
      if (track.stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && rate.num > 0 && rate.den > 0) {
        frame = Ffmpeg().av_rescale_q(1, AVRational{rate.den, rate.num}, micro);
      }
      // A source whose times start at 0 does not go below it.
      return first >= 0 ? std::max<std::int64_t>(0, first - frame) : first - frame;
    }
    if (context_->start_time != AV_NOPTS_VALUE) return context_->start_time;
    return 0;
  }

  static void Sniff(Track& track, bool video, const AVPacket& packet, PacketTimes times, InputListener& listener) {
    const bool key = (packet.flags & AV_PKT_FLAG_KEY) != 0;
    // The steady clock places the packets; the wall clock of now names them.
    const std::int64_t arrivalUs = PacketWallUs(times.arrivalUs, ReadSystemClocks());
    if (!track.annexB) {
      listener.OnPacket(video, {packet.data, static_cast<std::size_t>(packet.size), times.presentUs, key,
                                times.decodeUs, arrivalUs, times.leftOver});
      return;
    }
    std::unique_ptr<AVPacket, PacketFreer> copy(Ffmpeg().av_packet_clone(&packet));
    if (!copy || Ffmpeg().av_bsf_send_packet(track.annexB.get(), copy.get()) < 0) return;
    while (Ffmpeg().av_bsf_receive_packet(track.annexB.get(), copy.get()) == 0) {
      listener.OnPacket(video, {copy->data, static_cast<std::size_t>(copy->size), times.presentUs, key, times.decodeUs,
                                arrivalUs, times.leftOver});
      Ffmpeg().av_packet_unref(copy.get());
    }
  }

  void Decode(Track& track, bool video, const AVPacket& packet, InputListener& listener) {
    if (!track.decoder && !track.decoderFailed) OpenDecoder(track);
    if (!track.decoder) return;
    // A packet the decoder refuses (damaged on the way) is skipped: the next
    // key frame brings the pictures back.
    if (Ffmpeg().avcodec_send_packet(track.decoder.get(), &packet) < 0) return;
    Receive(track, video, listener);
  }

  void Drain(Track& track, bool video, InputListener& listener) {
    if (!track.decoder || Ffmpeg().avcodec_send_packet(track.decoder.get(), nullptr) < 0) return;
    Receive(track, video, listener);
  }

  void Receive(Track& track, bool video, InputListener& listener) {
    if (!frame_) frame_.reset(Ffmpeg().av_frame_alloc());
    while (Ffmpeg().avcodec_receive_frame(track.decoder.get(), frame_.get()) == 0) {
      if (video) {
        listener.OnPicture(*frame_);
      } else {
        listener.OnSound(*frame_);
      }
      Ffmpeg().av_frame_unref(frame_.get());
    }
  }

  static void OpenDecoder(Track& track) {
    track.decoderFailed = true;
    const AVCodec* codec = Ffmpeg().avcodec_find_decoder(track.stream->codecpar->codec_id);
    if (!codec) return;
    std::unique_ptr<AVCodecContext, CodecFreer> decoder(Ffmpeg().avcodec_alloc_context3(codec));
    if (!decoder || Ffmpeg().avcodec_parameters_to_context(decoder.get(), track.stream->codecpar) < 0) return;
    // A small picture decodes well within its time on one thread; threads of
    // its own per stream would only crowd the cores that many cameras share.
    const AVCodecParameters& parameters = *track.stream->codecpar;
    const bool small = parameters.codec_type == AVMEDIA_TYPE_VIDEO && parameters.width > 0 && parameters.height > 0 &&
                       parameters.width * parameters.height < kThreadedDecodePixels;
    decoder->thread_count = small ? 1 : PictureWorkThreads();
    decoder->pkt_timebase = track.stream->time_base;
    if (Ffmpeg().avcodec_open2(decoder.get(), codec, nullptr) < 0) return;
    track.decoder = std::move(decoder);
    track.decoderFailed = false;
  }

  const std::string url_;
  const AVInputFormat* const format_;
  AVDictionary* options_;
  const bool sound_;
  const StopSignal& stop_;
  std::unique_ptr<AVFormatContext, FormatCloser> context_;
  std::uint64_t sourceReads_ = 0;  // FFmpeg's questions whether to stop
  std::int64_t openedUs_ = 0;      // steady clock, when the opening began
  std::int64_t probedUs_ = 0;      // and when the probing ended
  bool settled_ = false;           // the arrival of the probing's packets is known
  std::size_t settledAt_ = 0;      // the first of held_ fresh from the source
  std::deque<HeldPacket> held_;
  std::vector<const AVCodecParserContext*> parsers_;  // each stream's before the read
  bool leftOver_ = false;  // the source gave up since it was last read: vs_stream::MediaPacket::leftOver
  Track video_;
  Track audio_;
  FramePtr frame_;
};

// test://: a grey picture with a white box moving across its middle and a
// sine tone. Query: width, height (320 x 240), fps (25), level (peak of the
// tone, 0 to 1; 0.5), tone (its frequency in Hz; 440).
class SyntheticInput : public MediaInput {
 public:
  static constexpr int kSampleRate = 16000;
  static constexpr std::uint8_t kBackground = 64;

  SyntheticInput(const utils::StringPairList& query, bool sound, const StopSignal& stop)
      : stop_(stop), withSound_(sound) {
    width_ = Number(query, "width", 320, 16, 7680) & ~1;
    height_ = Number(query, "height", 240, 16, 4320) & ~1;
    fps_ = Number(query, "fps", 25, 1, 120);
    level_ = std::clamp(Real(query, "level", 0.5), 0.0, 1.0);
    tone_ = std::clamp(Real(query, "tone", 440.0), 1.0, kSampleRate / 2.0);
  }

  vs_stream::StreamDescription Open() override {
    picture_.reset(Ffmpeg().av_frame_alloc());
    sound_.reset(Ffmpeg().av_frame_alloc());
    if (!picture_ || !sound_) throw InputError("out of memory");
    picture_->format = AV_PIX_FMT_RGB24;
    picture_->width = width_;
    picture_->height = height_;
    sound_->format = AV_SAMPLE_FMT_S16;
    sound_->sample_rate = kSampleRate;
    Ffmpeg().av_channel_layout_default(&sound_->ch_layout, 1);
    sound_->nb_samples = kSampleRate / fps_;
    if (Ffmpeg().av_frame_get_buffer(picture_.get(), 0) < 0 || Ffmpeg().av_frame_get_buffer(sound_.get(), 0) < 0) {
      throw InputError("out of memory");
    }
    start_ = std::chrono::steady_clock::now();
    vs_stream::StreamDescription description;
    description.video = {vs_stream::kVideoCodecRaw, width_, height_};
    if (withSound_) description.audio = {vs_stream::kAudioCodecRaw, kSampleRate, 1, 2};
    return description;
  }

  bool ReadNext(InputListener& listener) override {
    const auto due = start_ + std::chrono::microseconds(1000000LL * index_ / fps_);
    if (!stop_.WaitUntil(due)) return false;
    if (listener.WantsPictures()) {
      DrawPicture();
      listener.OnPicture(*picture_);
    }
    if (withSound_ && listener.WantsSound()) {
      FillSound();
      listener.OnSound(*sound_);
    }
    ++index_;
    return true;
  }

 private:
  static int Number(const utils::StringPairList& query, const char* name, int fallback, int low, int high) {
    std::string text;
    if (!query.Value(name, &text)) return fallback;
    try {
      return std::clamp(std::stoi(text), low, high);
    } catch (const std::exception&) {
      return fallback;
    }
  }
  static double Real(const utils::StringPairList& query, const char* name, double fallback) {
    std::string text;
    if (!query.Value(name, &text)) return fallback;
    try {
      return std::stod(text);
    } catch (const std::exception&) {
      return fallback;
    }
  }

  void DrawPicture() {
    Ffmpeg().av_frame_make_writable(picture_.get());
    const int box = std::min(width_, height_) / 4;
    const int travel = width_ - box;
    const int step = std::max(1, box / 4);
    // Back and forth, so that the box never jumps across the picture.
    const int position = static_cast<int>((index_ * step) % (2 * travel));
    const int left = position < travel ? position : 2 * travel - position;
    const int top = (height_ - box) / 2;
    for (int y = 0; y < height_; ++y) {
      std::uint8_t* row = picture_->data[0] + static_cast<std::ptrdiff_t>(y) * picture_->linesize[0];
      std::memset(row, kBackground, static_cast<std::size_t>(width_) * 3);
      if (y >= top && y < top + box) std::memset(row + left * 3, 255, static_cast<std::size_t>(box) * 3);
    }
    picture_->pts = index_;
    picture_->key_frame = 1;
  }

  void FillSound() {
    Ffmpeg().av_frame_make_writable(sound_.get());
    auto* samples = reinterpret_cast<std::int16_t*>(sound_->data[0]);
    const double omega = 2 * M_PI * tone_ / kSampleRate;
    for (int i = 0; i < sound_->nb_samples; ++i) {
      samples[i] =
          static_cast<std::int16_t>(std::lround(32767.0 * level_ * std::sin(omega * static_cast<double>(sample_++))));
    }
  }

  const StopSignal& stop_;
  const bool withSound_;
  int width_ = 0;
  int height_ = 0;
  int fps_ = 0;
  double level_ = 0;
  double tone_ = 0;
  FramePtr picture_;
  FramePtr sound_;
  std::chrono::steady_clock::time_point start_;
  std::int64_t index_ = 0;
  std::int64_t sample_ = 0;
};

std::string QueryValue(const utils::StringPairList& query, const char* name) {
  std::string value;
  query.Value(name, &value);
  return value;
}

}  // namespace

int PictureWorkThreads() {
  constexpr unsigned kMostThreads = 4;
  return static_cast<int>(std::clamp(std::thread::hardware_concurrency() / 2, 1u, kMostThreads));
}

int SampleFormatCode(int avSampleFormat) {
  for (const auto& entry : kSampleFormats) {
    if (entry.format == avSampleFormat) return entry.code;
  }
  return 0;
}

int AvSampleFormat(int code) {
  for (const auto& entry : kSampleFormats) {
    if (entry.code == code) return entry.format;
  }
  return AV_SAMPLE_FMT_NONE;
}

bool IsPackedSampleFormat(int code) {
  return std::any_of(std::begin(kSampleFormats), std::end(kSampleFormats),
                     [code](const auto& entry) { return entry.code == code && !entry.planar; });
}

std::vector<std::pair<std::string, std::string>> NetworkSourceOptions(const std::string& scheme, int rtspTransport) {
  std::vector<std::pair<std::string, std::string>> options;
  if (scheme == "rtsp") {
    if (rtspTransport == 1) options.emplace_back("rtsp_transport", "udp");
    if (rtspTransport == 2) options.emplace_back("rtsp_transport", "tcp");
    options.emplace_back("timeout", "5000000");  // a silent camera is a failed one after 5 s
    // RTP's demuxer unwraps its 32-bit times itself. The generic correction
    // of a wrap takes the first time of the whole input, in that stream's
    // units, as the reference for every stream: a 48 kHz sound packet below a
    // 90 kHz picture's reference gains 2^32 ticks (a day in the future).
    options.emplace_back("correct_ts_overflow", "0");
  } else if (scheme == "http" || scheme == "https") {
    options.emplace_back("rw_timeout", "5000000");
  }
  return options;
}

std::unique_ptr<MediaInput> MakeMediaInput(const std::string& url, int rtspTransport, bool sound,
                                           const StopSignal& stop) {
  utils::Url parsed;
  if (!parsed.Parse(url)) throw InputError("not a URL");
  utils::StringPairList query;
  if (!parsed.DissectQuery(&query)) throw InputError("the query does not parse");
  const std::string scheme = parsed.LowerScheme();
  if (scheme == "test") return std::make_unique<SyntheticInput>(query, sound, stop);
  Ffmpeg();

  AVDictionary* options = nullptr;
  const AVInputFormat* format = nullptr;
  std::string location = url;
  if (scheme == "webcam" || scheme == "audio-input") {
    LoadFfmpegDevices();
    if (scheme == "webcam") {
      format = Ffmpeg().av_find_input_format("video4linux2");
      location = QueryValue(query, "id");
      const std::string width = QueryValue(query, "width");
      const std::string height = QueryValue(query, "height");
      if (!width.empty() && !height.empty() && width != "0" && height != "0") {
        Ffmpeg().av_dict_set(&options, "video_size", (width + "x" + height).c_str(), 0);
      }
    } else {
      format = Ffmpeg().av_find_input_format("alsa");
      const std::string name = QueryValue(query, "name");
      const std::string index = QueryValue(query, "index");
      location = !index.empty() ? "hw:" + index : !name.empty() ? name : "default";
    }
    if (!format) {
      Ffmpeg().av_dict_free(&options);
      throw InputError("no device support for " + scheme);
    }
  } else if (scheme == "file") {
    location = utils::UrlUnescape(parsed.Path().empty() ? std::string() : "/" + parsed.Path());
  } else if (scheme == "rtsp" || scheme == "http" || scheme == "https") {
    for (const auto& [key, value] : NetworkSourceOptions(scheme, rtspTransport)) {
      Ffmpeg().av_dict_set(&options, key.c_str(), value.c_str(), 0);
    }
  } else {
    throw InputError("no source for the scheme " + scheme);
  }
  return std::make_unique<FfmpegInput>(location, format, options, sound, stop);
}

}  // namespace vs_core
