#include "platform/vscore/streamer/fmp4_muxer.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <vector>

#include "codec_string.h"
#include "platform/vscore/ffmpeg/ffmpeg_api.h"
#include "platform/vscore/streamer/head_streams.h"

namespace streamer {

namespace {

constexpr AVRational kMicroseconds{1, 1'000'000};
constexpr std::int64_t kDefaultFrameUs = 40'000;
// A stream without pictures still comes in pieces a browser can play.
constexpr std::int64_t kSoundSegmentUs = 1'000'000;
// At once: a step this long, and four of the stream's, is a hole in what
// the camera sent, not its pace.
constexpr std::int64_t kHoleUs = 2'000'000;
constexpr int kIoBufferBytes = 64 * 1024;
// Sound that stopped while the pictures go on (lost on the way, a camera
// that sends none for a while) is covered by silence once the pictures are
// this far ahead of it: a browser plays only where both are buffered, and
// would stand for good at the last sound with the pictures buffered ahead.
constexpr std::int64_t kSoundLagUs = 1'000'000;
// The samples of a frame of AAC (without SBR).
constexpr std::int64_t kAacFrameSamples = 1024;

// A frame of AAC that decodes to silence for the stream's channels (its
// AudioSpecificConfig says how many): one element whose window has no
// bands (max_sfb 0, so no spectral data), then the end. Empty for other
// than one or two channels.
std::vector<std::uint8_t> SilentAacFrame(const std::vector<std::uint8_t>& audioConfig) {
  std::size_t bit = 0;
  const auto read = [&](int bits) {
    std::uint32_t value = 0;
    for (int i = 0; i < bits; ++i, ++bit) {
      const std::size_t byte = bit / 8;
      value = value << 1 | (byte < audioConfig.size() ? (audioConfig[byte] >> (7 - bit % 8)) & 1 : 0);
    }
    return value;
  };
  if (read(5) == 31) read(6);   // the object type, and its escape
  if (read(4) == 15) read(24);  // the sampling frequency index, and an explicit rate
  switch (read(4)) {            // the channel configuration
    // A single channel element: tag, global gain, ics_info with max_sfb 0,
    // no pulse, TNS or gain control; then END.
    case 1: return {0x00, 0x00, 0x00, 0x07};
    // A channel pair element without a common window, its two channels so.
    case 2: return {0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0e};
    default: return {};
  }
}

bool MseVideo(const local_arc::FragmentHead& head) { return head.codecs.videoCodec == "h264" || IsHevc(head); }

bool MseAudio(const local_arc::FragmentHead& head) {
  return head.codecs.audioCodec == "aac" && !head.audioConfig.empty() && head.codecs.sampleRate > 0;
}

// A packet waiting for the next of its kind, which gives its duration.
// Times are kept twice: in microseconds as the caller gave them (what the
// segments report) and in the track's own ticks (what the file says). The
// file's decode times come from the ticks alone, each sample's duration
// being the step to the next, so that the time a fragment starts at, which
// the MP4 muxer sums from the durations before it, is the sample's own (the
// first after a flush starts where the flushed one ends).
struct Track {
  int index = -1;
  bool held = false;
  bool key = false;
  std::int64_t dts = 0;  // microseconds
  std::int64_t ticks = 0;
  std::int64_t ptsTicks = 0;
  std::vector<std::uint8_t> data;
  bool any = false;  // a packet came since the start
  std::int64_t lastDts = 0;
  std::int64_t lastTicks = 0;
  std::int64_t lastDurationTicks = 0;
  // The last packet that went to the muxer: what the times go on from
  // when the one waiting is left out.
  bool sent = false;
  std::int64_t sentDts = 0;
  std::int64_t sentTicks = 0;
  // After a flush: the end of the last sample, before which nothing may start.
  bool flushed = false;
  std::int64_t flushedEndTicks = 0;
  // At once: whether a packet was placed, the own time of the last one, its
  // step from the one before (the stream's pace) and where it ends, in ticks.
  bool placed = false;
  std::int64_t ownTicks = 0;
  std::int64_t paceTicks = 0;
  std::int64_t endTicks = 0;
};

// The muxer and its memory output.
struct Output {
  AVFormatContext* context = nullptr;
  AVIOContext* io = nullptr;
  AVPacket* packet = nullptr;
  bool header = false;

  Output() = default;
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output() {
    const vs_core::FfmpegApi& ffmpeg = vs_core::Ffmpeg();
    // Releases the muxer's buffers; what it writes then is not wanted.
    if (header) ffmpeg.av_write_trailer(context);
    if (io != nullptr) {
      ffmpeg.av_free(io->buffer);
      ffmpeg.avio_context_free(&io);
    }
    if (context != nullptr) ffmpeg.avformat_free_context(context);
    if (packet != nullptr) ffmpeg.av_packet_free(&packet);
  }
};

}  // namespace

class Fmp4Muxer::Private {
 public:
  Private(const local_arc::FragmentHead& head, Options options)
      : head_(head), options_(options), video_(HeadHasVideo(head)), audio_(MseAudio(head)) {
    if (video_ && !MseVideo(head)) {
      throw std::runtime_error("a browser cannot play the camera's " + head.codecs.videoCodec +
                               " video without transcoding");
    }
    if (!video_ && !audio_) throw std::runtime_error("the stream has neither video nor AAC sound to show");
    if (audio_) silence_ = SilentAacFrame(head.audioConfig);
    if (!video_ || !head.videoConfig.empty()) Open(nullptr, 0);
  }

  // The muxer's last words (its trailer) still reach out_: it goes first.
  ~Private() { output_.reset(); }
  Private(const Private&) = delete;
  Private& operator=(const Private&) = delete;

  void Open(const std::uint8_t* picture, std::size_t size) {
    auto output = std::make_unique<Output>();
    OpenInto(*output, picture, size);
    output_ = std::move(output);
  }

  void OpenInto(Output& output, const std::uint8_t* picture, std::size_t size) {
    const vs_core::FfmpegApi& ffmpeg = vs_core::Ffmpeg();
    AVFormatContext*& context = output.context;
    AVIOContext*& io = output.io;
    output.packet = ffmpeg.av_packet_alloc();
    if (output.packet == nullptr) throw std::runtime_error("out of memory");
    const int made = ffmpeg.avformat_alloc_output_context2(&context, nullptr, "mp4", nullptr);
    if (made < 0 || context == nullptr) Fail("cannot make an MP4 muxer", made);
    const HeadStreams streams = AddHeadStreams(context, head_, audio_, picture, size);
    tracks_[0].index = streams.video;
    tracks_[1].index = streams.audio;
    std::string codecs;
    if (video_) {
      AVStream* stream = context->streams[streams.video];
      if (stream->codecpar->extradata_size == 0) {
        throw std::runtime_error("the camera's " + head_.codecs.videoCodec +
                                 " stream gives no parameter sets, neither in its description nor at a key frame");
      }
      stream->time_base = AVRational{1, 90'000};
      const std::vector<std::uint8_t> sets(stream->codecpar->extradata,
                                           stream->codecpar->extradata + stream->codecpar->extradata_size);
      codecs = IsHevc(head_) ? HevcCodecString(sets) : AvcCodecString(sets);
    }
    if (audio_) {
      AVStream* stream = context->streams[streams.audio];
      stream->time_base = AVRational{1, stream->codecpar->sample_rate};
      codecs += (codecs.empty() ? "" : ", ") + AacCodecString(head_.audioConfig);
    }
    auto* buffer = static_cast<unsigned char*>(ffmpeg.av_malloc(kIoBufferBytes));
    if (buffer == nullptr) throw std::runtime_error("out of memory");
    io = ffmpeg.avio_alloc_context(buffer, kIoBufferBytes, 1, this, nullptr, &Private::Collect, nullptr);
    if (io == nullptr) {
      ffmpeg.av_free(buffer);
      throw std::runtime_error("out of memory");
    }
    context->pb = io;
    context->flags |= AVFMT_FLAG_CUSTOM_IO;
    // The caller's times stand as they are: a muxer made for a new head
    // continues the time line of the one before.
    context->avoid_negative_ts = AVFMT_AVOID_NEG_TS_DISABLED;
    AVDictionary* settings = nullptr;
    ffmpeg.av_dict_set(&settings, "movflags", "frag_custom+empty_moov+default_base_moof+frag_discont", 0);
    ffmpeg.av_dict_set(&settings, "use_editlist", "0", 0);
    const int written = ffmpeg.avformat_write_header(context, &settings);
    ffmpeg.av_dict_free(&settings);
    if (written < 0) Fail("cannot start the MP4 muxer", written);
    output.header = true;
    ffmpeg.avio_flush(io);
    init_ = std::make_shared<const std::vector<std::uint8_t>>(std::move(out_));
    out_.clear();
    codecs_ = codecs;
  }

  void Write(const local_arc::Packet& packet, std::vector<MediaSegment>& done) {
    if (packet.video && !video_) return;
    if (!packet.video && !audio_) return;
    if (!output_) {
      if (!packet.video || !packet.keyFrame) return;
      Open(packet.data, packet.size);
    }
    if (video_ && !started_ && !(packet.video && packet.keyFrame)) return;
    if (!started_) startUs_ = packet.decodeUs;
    started_ = true;
    Track& track = tracks_[packet.video ? 0 : 1];
    const vs_core::FfmpegApi& ffmpeg = vs_core::Ffmpeg();
    const AVRational timeBase = output_->context->streams[track.index]->time_base;
    std::int64_t dts = packet.decodeUs;
    // Damaged times must not stop the stream: decode times only rise, in
    // the caller's microseconds and in the file's ticks alike.
    if (track.any && dts <= track.lastDts) dts = track.lastDts + 1;
    std::int64_t ticks = ffmpeg.av_rescale_q(dts, kMicroseconds, timeBase);
    if (track.any && ticks <= track.lastTicks) ticks = track.lastTicks + 1;
    std::int64_t ptsTicks = std::max(ticks, ffmpeg.av_rescale_q(packet.presentUs, kMicroseconds, timeBase));
    // After a flush the time line goes on where the flushed packet ended,
    // whether the next comes sooner or later than the duration it was
    // given: the MP4 muxer places the next fragment where the durations
    // before it end (nothing marks it discontinuous, which would leave a
    // hole a browser stops at for good, with what follows buffered ahead).
    // The packet's times here go there too, so that the segment reports
    // where the file puts it: the page maps media times to the wall clock
    // by that.
    if (track.flushed) {
      ptsTicks += track.flushedEndTicks - ticks;
      ticks = track.flushedEndTicks;
      dts = ffmpeg.av_rescale_q(ticks, timeBase, kMicroseconds);
    }
    track.flushed = false;
    track.any = true;
    track.lastDts = dts;
    track.lastTicks = ticks;
    if (options_.atOnce) return WriteAtOnce(track, packet, ticks, ptsTicks, done);
    // Sound that comes long after the last (not the jitter of its times):
    // silence between.
    if (!packet.video && video_ && track.held && dts - track.dts > kSoundLagUs) {
      FillSound(ticks);
    }
    if (track.held) Submit(track, ticks - track.ticks, dts - track.dts);
    const bool leads = packet.video || !video_;
    if (leads && segmentPackets_ > 0) {
      const std::int64_t limit = video_ ? options_.maxSegmentUs : std::max(options_.maxSegmentUs, kSoundSegmentUs);
      const bool cut = (packet.video && packet.keyFrame) || (limit > 0 && dts - segmentStartUs_ >= limit);
      if (cut) {
        CoverSound(dts, true);
        Cut(done);
      }
    }
    track.held = true;
    track.key = packet.keyFrame || !packet.video;
    track.dts = dts;
    track.ticks = ticks;
    track.ptsTicks = ptsTicks;
    track.data.assign(packet.data, packet.data + packet.size);
  }

  void Flush(std::vector<MediaSegment>& done) {
    if (!output_) return;
    // At once nothing waits but sound that is not cut yet, and the time
    // line goes on as it was.
    if (options_.atOnce) {
      if (segmentPackets_ > 0) Cut(done);
      return;
    }
    const vs_core::FfmpegApi& ffmpeg = vs_core::Ffmpeg();
    std::optional<std::int64_t> picturesEndUs;
    for (Track& track : tracks_) {
      const bool video = &track == &tracks_[0];
      // Sound that stopped a while before the pictures' end reaches it.
      if (!video && picturesEndUs) CoverSound(*picturesEndUs, false);
      if (!track.held) continue;
      const AVRational timeBase = output_->context->streams[track.index]->time_base;
      std::int64_t durationTicks = track.lastDurationTicks;
      if (durationTicks <= 0) {
        const std::int64_t durationUs =
            video ? kDefaultFrameUs : 1024 * 1'000'000 / std::max(1u, head_.codecs.sampleRate);
        durationTicks = std::max<std::int64_t>(1, ffmpeg.av_rescale_q(durationUs, kMicroseconds, timeBase));
      }
      const std::int64_t durationUs = ffmpeg.av_rescale_q(durationTicks, timeBase, kMicroseconds);
      Submit(track, durationTicks, durationUs);
      track.flushed = true;
      track.flushedEndTicks = track.ticks + durationTicks;
      if (video) picturesEndUs = track.dts + durationUs;
    }
    if (segmentPackets_ > 0) Cut(done);
  }

  bool DropWaitingPicture() {
    Track& track = tracks_[0];
    if (!track.held) return false;
    track.held = false;
    track.any = track.sent;
    track.lastDts = track.sentDts;
    track.lastTicks = track.sentTicks;
    return true;
  }

  Bytes Init() const { return init_; }
  const std::string& Codecs() const { return codecs_; }
  bool HasAudio() const { return audio_; }

 private:
  // The packet goes into the file now, where the last of its kind ended, for
  // the stream's pace, drawn back towards its own time by up to half of it
  // (a duration stays within half and twice the pace). A picture is cut into
  // a segment at once, a key frame's alone (what came before it goes
  // first), and sound once it spans the longest segment.
  void WriteAtOnce(Track& track, const local_arc::Packet& packet, std::int64_t ticks, std::int64_t ptsTicks,
                   std::vector<MediaSegment>& done) {
    const vs_core::FfmpegApi& ffmpeg = vs_core::Ffmpeg();
    const AVRational timeBase = output_->context->streams[track.index]->time_base;
    // A track starts no earlier than the file: MP4 times are unsigned, and a
    // camera's first picture may lie a moment before the sound that began
    // the stream's time line.
    std::int64_t at = std::max<std::int64_t>(ticks, 0);
    bool hole = false;
    if (track.placed) {
      const std::int64_t step = ticks - track.ownTicks;
      hole = track.paceTicks > 0 &&
             step > std::max(ffmpeg.av_rescale_q(kHoleUs, kMicroseconds, timeBase), 4 * track.paceTicks);
      at = hole ? std::max(ticks, track.endTicks) : track.endTicks;
      if (!hole) track.paceTicks = step;
    }
    std::int64_t pace = track.paceTicks;
    if (pace <= 0) {
      pace = packet.video ? ffmpeg.av_rescale_q(kDefaultFrameUs, kMicroseconds, timeBase) : 1024;
    }
    const std::int64_t durationTicks =
        std::clamp(ticks + pace - at, std::max<std::int64_t>(1, pace / 2), std::max<std::int64_t>(1, 2 * pace));
    if (segmentPackets_ > 0 && (hole || (packet.video && packet.keyFrame))) Cut(done);
    // After a hole the fragment starts at its own time, not where the
    // durations before it end.
    if (hole) MarkBreak();
    track.key = packet.keyFrame || !packet.video;
    track.dts = ffmpeg.av_rescale_q(at, timeBase, kMicroseconds);
    track.ticks = at;
    track.ptsTicks = at + (ptsTicks - ticks);
    track.data.assign(packet.data, packet.data + packet.size);
    Submit(track, durationTicks, ffmpeg.av_rescale_q(durationTicks, timeBase, kMicroseconds));
    track.placed = true;
    track.ownTicks = ticks;
    track.endTicks = at + durationTicks;
    const std::int64_t limit = options_.maxSegmentUs;
    if (packet.video || limit <= 0 || segmentEndUs_ - segmentStartUs_ >= limit) Cut(done);
  }

  // Where the pictures reach untilUs (a segment's cut, or their end at a
  // flush), sound that lags them by more than kSoundLagUs is given out up
  // to there (FillSound), silence standing in from where it ends. At a cut
  // the last frame of silence waits, to reach the next sound or be covered
  // on at the next cut; at a flush the sound ends with the pictures.
  void CoverSound(std::int64_t untilUs, bool goOn) {
    Track& track = tracks_[1];
    if (!video_ || !audio_ || !output_) return;
    const vs_core::FfmpegApi& ffmpeg = vs_core::Ffmpeg();
    const AVRational timeBase = output_->context->streams[track.index]->time_base;
    const std::int64_t untilTicks = ffmpeg.av_rescale_q(untilUs, kMicroseconds, timeBase);
    std::int64_t endTicks = 0;
    if (track.held) {
      endTicks = track.ticks;
    } else if (track.flushed) {
      endTicks = track.flushedEndTicks;
    } else if (track.sent) {
      endTicks = track.sentTicks + track.lastDurationTicks;
    } else {
      endTicks = ffmpeg.av_rescale_q(startUs_, kMicroseconds, timeBase);
    }
    if (untilTicks - endTicks <= ffmpeg.av_rescale_q(kSoundLagUs, kMicroseconds, timeBase)) return;
    const std::vector<std::uint8_t> filler = Filler();
    if (filler.empty()) return;
    if (!track.held) Hold(track, endTicks, filler);
    FillSound(untilTicks);
    if (goOn) {
      track.flushed = false;
      return;
    }
    Submit(track, untilTicks - track.ticks, untilUs - track.dts);
    track.flushed = true;
    track.flushedEndTicks = untilTicks;
  }

  // The sound that waits is given out up to untilTicks at AAC's pace: it
  // goes with one frame's step, and silence follows it a frame at a time,
  // the last frame waiting in its place. A browser plays no frame of sound
  // longer than it decodes to: one stretched across a stretch without sound
  // would stand still there, and pictures play only where sound is
  // buffered too.
  void FillSound(std::int64_t untilTicks) {
    Track& track = tracks_[1];
    const std::vector<std::uint8_t> filler = Filler();
    if (filler.empty()) return;
    const AVRational timeBase = output_->context->streams[track.index]->time_base;
    const std::int64_t stepUs = vs_core::Ffmpeg().av_rescale_q(kAacFrameSamples, timeBase, kMicroseconds);
    while (track.held && untilTicks - track.ticks > kAacFrameSamples) {
      const std::int64_t next = track.ticks + kAacFrameSamples;
      Submit(track, kAacFrameSamples, stepUs);
      Hold(track, next, filler);
    }
  }

  // Silence in the stream's sound; where its channels are such that none can
  // be made, the last sound heard; empty before any.
  std::vector<std::uint8_t> Filler() const { return silence_.empty() ? tracks_[1].data : silence_; }

  // A packet of sound of our own making waits at `ticks`.
  void Hold(Track& track, std::int64_t ticks, std::vector<std::uint8_t> data) {
    const AVRational timeBase = output_->context->streams[track.index]->time_base;
    track.held = true;
    track.key = true;
    track.ticks = ticks;
    track.ptsTicks = ticks;
    track.dts = vs_core::Ffmpeg().av_rescale_q(ticks, timeBase, kMicroseconds);
    track.data = std::move(data);
    track.any = true;
    track.lastDts = track.dts;
    track.lastTicks = ticks;
  }

  // The next fragment starts at its first packet's own time.
  void MarkBreak() {
    const int set = vs_core::Ffmpeg().av_opt_set(output_->context->priv_data, "movflags", "+frag_discont", 0);
    if (set < 0) Fail("cannot mark a break in the MP4 time line", set);
  }

  static int Collect(void* opaque, std::uint8_t* data, int size) {
    auto* self = static_cast<Private*>(opaque);
    self->out_.insert(self->out_.end(), data, data + size);
    return size;
  }

  void Submit(Track& track, std::int64_t durationTicks, std::int64_t durationUs) {
    const vs_core::FfmpegApi& ffmpeg = vs_core::Ffmpeg();
    AVFormatContext* context = output_->context;
    AVPacket* avPacket = output_->packet;
    avPacket->data = track.data.data();
    avPacket->size = static_cast<int>(track.data.size());
    avPacket->stream_index = track.index;
    avPacket->flags = track.key ? AV_PKT_FLAG_KEY : 0;
    avPacket->dts = track.ticks;
    avPacket->pts = track.ptsTicks;
    avPacket->duration = durationTicks;
    const int written = ffmpeg.av_write_frame(context, avPacket);
    avPacket->data = nullptr;
    avPacket->size = 0;
    if (written < 0) Fail("cannot write a packet into MP4", written);
    track.held = false;
    track.lastDurationTicks = durationTicks;
    track.sent = true;
    track.sentDts = track.dts;
    track.sentTicks = track.ticks;
    const bool video = &track == &tracks_[0];
    if (segmentPackets_ == 0 || (video && !segmentHasVideo_)) {
      if (video || !video_) {
        segmentKey_ = track.key;
        segmentStartUs_ = track.dts;
        segmentHasVideo_ = video;
      } else if (segmentPackets_ == 0) {
        segmentStartUs_ = track.dts;
      }
    }
    segmentEndUs_ = std::max(segmentEndUs_, track.dts + durationUs);
    ++segmentPackets_;
  }

  void Cut(std::vector<MediaSegment>& done) {
    const vs_core::FfmpegApi& ffmpeg = vs_core::Ffmpeg();
    const int flushed = ffmpeg.av_write_frame(output_->context, nullptr);
    if (flushed < 0) Fail("cannot end an MP4 fragment", flushed);
    ffmpeg.avio_flush(output_->io);
    MediaSegment segment;
    segment.bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(out_));
    out_.clear();
    segment.keyFrame = segmentKey_;
    segment.startUs = segmentStartUs_;
    segment.endUs = segmentEndUs_;
    done.push_back(std::move(segment));
    segmentPackets_ = 0;
    segmentHasVideo_ = false;
    segmentKey_ = false;
    segmentEndUs_ = 0;
  }

  [[noreturn]] static void Fail(const std::string& what, int error) {
    throw std::runtime_error(what + ": " + vs_core::AvErrorText(error));
  }

  local_arc::FragmentHead head_;
  Options options_;
  bool video_;
  bool audio_;
  std::unique_ptr<Output> output_;
  std::vector<std::uint8_t> out_;
  Bytes init_;
  std::string codecs_;
  bool started_ = false;
  std::int64_t startUs_ = 0;  // the first packet's decode time
  // A frame of silence in the stream's sound (empty: none can be made).
  std::vector<std::uint8_t> silence_;
  Track tracks_[2];  // video, sound
  int segmentPackets_ = 0;
  bool segmentHasVideo_ = false;
  bool segmentKey_ = false;
  std::int64_t segmentStartUs_ = 0;
  std::int64_t segmentEndUs_ = 0;
};

Fmp4Muxer::Fmp4Muxer(const local_arc::FragmentHead& head, Options options)
    : d_(std::make_unique<Private>(head, options)) {}
Fmp4Muxer::~Fmp4Muxer() = default;
bool Fmp4Muxer::HasAudio() const { return d_->HasAudio(); }
Bytes Fmp4Muxer::InitSegment() const { return d_->Init(); }
const std::string& Fmp4Muxer::Codecs() const { return d_->Codecs(); }
std::string Fmp4Muxer::MimeType() const { return "video/mp4; codecs=\"" + d_->Codecs() + "\""; }
void Fmp4Muxer::Write(const local_arc::Packet& packet, std::vector<MediaSegment>& done) { d_->Write(packet, done); }
void Fmp4Muxer::Flush(std::vector<MediaSegment>& done) { d_->Flush(done); }
bool Fmp4Muxer::DropWaitingPicture() { return d_->DropWaitingPicture(); }

bool SameCodecs(const local_arc::FragmentHead& a, const local_arc::FragmentHead& b) {
  return a.codecs.videoCodec == b.codecs.videoCodec && a.codecs.audioCodec == b.codecs.audioCodec &&
         a.codecs.sampleRate == b.codecs.sampleRate && a.codecs.channels == b.codecs.channels && a.width == b.width &&
         a.height == b.height && a.videoConfig == b.videoConfig && a.audioConfig == b.audioConfig;
}

}  // namespace streamer
