#include "live_stream.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "ffmpeg_api.h"
#include "media_input.h"
#include "motion_detector.h"
#include "platform/vscore/utils/url.h"
#include "platform/vscore/utils/utils_log.h"

namespace vs_core {

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned kDefaultGridColumns = MotionDetector::kGridColumns;

// The stream one of whose calls (to a sink, a preview, a tap or a listener)
// the thread makes; a sink may come or go from within such a call.
thread_local const void* tDelivering = nullptr;
// Set on the threads that read a stream's source.
thread_local bool tReading = false;

// Marks the thread as making one of the stream's calls.
class Delivering {
 public:
  explicit Delivering(const void* stream) : previous_(tDelivering) { tDelivering = stream; }
  ~Delivering() { tDelivering = previous_; }
  Delivering(const Delivering&) = delete;
  Delivering& operator=(const Delivering&) = delete;

 private:
  const void* const previous_;
};

// A stream's lock held for a delivery to its previews, the thread marked as
// making it.
class DeliveryLock {
 public:
  DeliveryLock(std::mutex& mutex, const void* stream) : lock_(mutex), previous_(tDelivering) { tDelivering = stream; }
  ~DeliveryLock() { tDelivering = previous_; }
  DeliveryLock(const DeliveryLock&) = delete;
  DeliveryLock& operator=(const DeliveryLock&) = delete;

 private:
  std::lock_guard<std::mutex> lock_;
  const void* const previous_;
};

struct SwrFreer {
  void operator()(SwrContext* context) const { Ffmpeg().swr_free(&context); }
};
using SwrPtr = std::unique_ptr<SwrContext, SwrFreer>;

// Converts sound to one output format, following changes of the input's.
class Resampler {
 public:
  Resampler(int rate, int channels, AVSampleFormat format) : rate_(rate), channels_(channels), format_(format) {}

  // The converted sound of the frame; empty when it cannot be converted.
  const std::vector<std::uint8_t>& Convert(const AVFrame& frame) {
    out_.clear();
    if (!Configure(frame)) return out_;
    const int room = Ffmpeg().swr_get_out_samples(swr_.get(), frame.nb_samples);
    if (room <= 0) return out_;
    const int bytesPerSample = Ffmpeg().av_get_bytes_per_sample(format_) * channels_;
    out_.resize(static_cast<std::size_t>(room) * static_cast<std::size_t>(bytesPerSample));
    std::uint8_t* planes[1] = {out_.data()};
    const int got = Ffmpeg().swr_convert(swr_.get(), planes, room,
                                         const_cast<const std::uint8_t**>(frame.extended_data), frame.nb_samples);
    out_.resize(got > 0 ? static_cast<std::size_t>(got) * static_cast<std::size_t>(bytesPerSample) : 0);
    return out_;
  }

 private:
  bool Configure(const AVFrame& frame) {
    if (swr_ && frame.format == inFormat_ && frame.sample_rate == inRate_ &&
        Ffmpeg().av_channel_layout_compare(&frame.ch_layout, &inLayout_) == 0) {
      return true;
    }
    swr_.reset();
    Ffmpeg().av_channel_layout_uninit(&inLayout_);
    AVChannelLayout outLayout;
    Ffmpeg().av_channel_layout_default(&outLayout, channels_);
    SwrContext* swr = nullptr;
    const bool ok =
        Ffmpeg().swr_alloc_set_opts2(&swr, &outLayout, format_, rate_, const_cast<AVChannelLayout*>(&frame.ch_layout),
                                     static_cast<AVSampleFormat>(frame.format), frame.sample_rate, 0, nullptr) == 0 &&
        Ffmpeg().swr_init(swr) == 0;
    Ffmpeg().av_channel_layout_uninit(&outLayout);
    if (!ok) {
      Ffmpeg().swr_free(&swr);
      return false;
    }
    swr_.reset(swr);
    inFormat_ = frame.format;
    inRate_ = frame.sample_rate;
    Ffmpeg().av_channel_layout_copy(&inLayout_, &frame.ch_layout);
    return true;
  }

  const int rate_;
  const int channels_;
  const AVSampleFormat format_;
  SwrPtr swr_;
  int inFormat_ = -1;
  int inRate_ = 0;
  AVChannelLayout inLayout_{};
  std::vector<std::uint8_t> out_;
};

// Converts decoded pictures to RGB888 rows. A large picture is converted by
// a few threads of the scaler's own (it owns and ends them).
class RgbConverter {
 public:
  RgbConverter() = default;
  ~RgbConverter() {
    if (sws_) Ffmpeg().sws_freeContext(sws_);
  }
  RgbConverter(const RgbConverter&) = delete;
  RgbConverter& operator=(const RgbConverter&) = delete;

  // Writes the picture's rows into `out`, bytesPerLine apart (at least
  // width * 3); false when the picture cannot be converted.
  bool Convert(const AVFrame& frame, std::uint8_t* out, int bytesPerLine) {
    const std::size_t row = static_cast<std::size_t>(frame.width) * 3;
    if (frame.format == AV_PIX_FMT_RGB24) {
      for (int y = 0; y < frame.height; ++y) {
        std::memcpy(out + static_cast<std::ptrdiff_t>(y) * bytesPerLine,
                    frame.data[0] + static_cast<std::ptrdiff_t>(y) * frame.linesize[0], row);
      }
      return true;
    }
    if (!Configure(frame)) return false;
    // The threaded conversion takes frames that own their bytes; the
    // destination's "owner" frees nothing, the bytes stay the caller's.
    if (frame.buf[0] != nullptr) {
      const std::size_t size = static_cast<std::size_t>(bytesPerLine) * static_cast<std::size_t>(frame.height);
      AVBufferRef* bytes = Ffmpeg().av_buffer_create(
          out, size, [](void*, std::uint8_t*) {}, nullptr, 0);
      if (bytes == nullptr) return false;
      target_->buf[0] = bytes;
      target_->data[0] = out;
      target_->linesize[0] = bytesPerLine;
      const int converted = Ffmpeg().sws_scale_frame(sws_, target_.get(), &frame);
      Ffmpeg().av_buffer_unref(&target_->buf[0]);
      return converted >= 0;
    }
    std::uint8_t* planes[1] = {out};
    const int strides[1] = {bytesPerLine};
    return Ffmpeg().sws_scale(sws_, frame.data, frame.linesize, 0, frame.height, planes, strides) == frame.height;
  }

 private:
  // Smaller pictures are not worth the threads' hand-over.
  static constexpr int kThreadedPixels = 1280 * 720;

  bool Configure(const AVFrame& frame) {
    if (sws_ && frame.width == width_ && frame.height == height_ && frame.format == format_) return true;
    if (sws_) Ffmpeg().sws_freeContext(sws_);
    sws_ = Ffmpeg().sws_alloc_context();
    if (!sws_) return false;
    const bool threaded = frame.width * frame.height >= kThreadedPixels;
    const bool set = Ffmpeg().av_opt_set_int(sws_, "srcw", frame.width, 0) >= 0 &&
                     Ffmpeg().av_opt_set_int(sws_, "srch", frame.height, 0) >= 0 &&
                     Ffmpeg().av_opt_set_int(sws_, "src_format", frame.format, 0) >= 0 &&
                     Ffmpeg().av_opt_set_int(sws_, "dstw", frame.width, 0) >= 0 &&
                     Ffmpeg().av_opt_set_int(sws_, "dsth", frame.height, 0) >= 0 &&
                     Ffmpeg().av_opt_set_int(sws_, "dst_format", AV_PIX_FMT_RGB24, 0) >= 0 &&
                     Ffmpeg().av_opt_set_int(sws_, "sws_flags", SWS_BILINEAR, 0) >= 0 &&
                     Ffmpeg().av_opt_set_int(sws_, "threads", threaded ? PictureWorkThreads() : 1, 0) >= 0;
    if (!set || Ffmpeg().sws_init_context(sws_, nullptr, nullptr) < 0) {
      Ffmpeg().sws_freeContext(sws_);
      sws_ = nullptr;
      return false;
    }
    if (!target_) target_.reset(Ffmpeg().av_frame_alloc());
    if (!target_) return false;
    target_->format = AV_PIX_FMT_RGB24;
    target_->width = frame.width;
    target_->height = frame.height;
    width_ = frame.width;
    height_ = frame.height;
    format_ = frame.format;
    return true;
  }

  struct FrameFreer {
    void operator()(AVFrame* frame) const { Ffmpeg().av_frame_free(&frame); }
  };

  SwsContext* sws_ = nullptr;
  std::unique_ptr<AVFrame, FrameFreer> target_;  // the destination, its bytes lent per picture
  int width_ = 0;
  int height_ = 0;
  int format_ = -1;
};

class SteadyReopenClock : public ReopenClock {
 public:
  Clock::time_point Now() const override { return Clock::now(); }
  bool WaitUntil(const StopSignal& stop, Clock::time_point time) const override { return stop.WaitUntil(time); }
};

struct Preview {
  int id = 0;
  PreviewRequest request;
  std::unique_ptr<Resampler> resampler;  // null: no sound
  bool announced = false;
  bool soundAnnounced = false;  // the announced format was not zeros
  unsigned rows = 0;
  std::vector<std::uint8_t> grid;
  std::vector<Clock::time_point> cellSeen;  // when each cell last saw motion
  std::vector<std::uint8_t> moved;          // the cells that saw it in the last picture
};

}  // namespace

std::chrono::milliseconds ReopenDelay(int failedAttempts) {
  constexpr std::chrono::milliseconds kFirst(1000);
  constexpr std::chrono::milliseconds kLongest(5000);
  std::chrono::milliseconds delay = kFirst;
  for (int i = 0; i < failedAttempts && delay < kLongest; ++i) delay *= 2;
  return std::min(delay, kLongest);
}

bool OnStreamThread() { return tReading; }

ulxlog::Logger& MediaLogger() {
  static ulxlog::Logger logger("media", true);
  return logger;
}

class LiveStream::Private : public InputListener {
  // One sink and the lock its calls run under: its calls come one at a time
  // and in order, while a sink busy with a call (a recorder syncing its
  // file) holds up no other sink's joining, leaving or calls from elsewhere.
  struct SinkSlot {
    explicit SinkSlot(std::shared_ptr<vs_stream::PacketSink> joining) : key(joining.get()), sink(std::move(joining)) {}
    const vs_stream::PacketSink* const key;       // the sink it was made for
    std::mutex calls;                             // held over each call of the sink
    std::shared_ptr<vs_stream::PacketSink> sink;  // under calls; null once let go
    std::atomic<bool> leaving{false};             // no call follows
  };
  // Replaced, never changed, so that a delivery walks the list it took
  // without the lock.
  using SinkList = std::vector<std::shared_ptr<SinkSlot>>;

 public:
  Private(utils::StreamId id, SourceUrl video, std::optional<SourceUrl> sound, DetectorSettings detectors,
          std::shared_ptr<const std::atomic<unsigned>> holdMs, InputFactory inputs,
          std::shared_ptr<const ReopenClock> reopenClock)
      : id_(id),
        video_(std::move(video)),
        sound_(std::move(sound)),
        detectors_(std::move(detectors)),
        holdMs_(std::move(holdMs)),
        inputs_(std::move(inputs)),
        reopenClock_(reopenClock ? std::move(reopenClock) : std::make_shared<SteadyReopenClock>()) {
    detector_.SetSensitivity(detectors_.sensitivity);
    detector_.SetZones(detectors_.zones);
  }

  // --- the reading threads ---
  // Reads one source until stopped, opening it again after a failure. The
  // separate sound source hands only its sound on.
  void Loop(const StopSignal& stop, const SourceUrl& source, bool soundOnly) {
    tReading = true;
    const std::string loggedUrl = utils::PrepareUrlForLogging(source.url);
    SoundOnly soundListener(*this);
    InputListener& listener = soundOnly ? static_cast<InputListener&>(soundListener) : *this;
    std::string lastError;
    int failedAttempts = 0;
    const Clock::time_point started = reopenClock_->Now();
    bool answered = false;  // since the stream started
    while (!stop.Requested()) {
      std::string error;
      bool opened = false;
      Opening(soundOnly);
      try {
        std::unique_ptr<MediaInput> input =
            inputs_ ? inputs_(source, stop) : MakeMediaInput(source.url, source.rtspTransport, source.sound, stop);
        const vs_stream::StreamDescription description = input->Open();
        utils::LogOnChannel(MediaLogger(), ulxlog::kInfo,
                            "Stream " + std::to_string(id_.AsInt()) + " opened " + loggedUrl + ": " +
                                vs_stream::VideoCodecName(description.video.codec) + " " +
                                std::to_string(description.video.width) + "x" +
                                std::to_string(description.video.height) + ", sound " +
                                vs_stream::AudioCodecName(description.audio.codec));
        lastError.clear();
        opened = true;
        Opened(description, soundOnly);
        // Once a stop is asked the input reads nothing new from the source,
        // but what it read before still goes to the sinks: a clean stop
        // writes everything that reached the server.
        while (input->ReadNext(listener)) {
        }
        error = "the source ended";
      } catch (const std::exception& e) {
        error = e.what();
      }
      if (stop.Requested()) break;
      // A camera that stays away is reported once, not at every attempt.
      if (error != lastError) {
        utils::LogOnChannel(MediaLogger(), ulxlog::kWarn,
                            "Stream " + std::to_string(id_.AsInt()) + " cannot read " + loggedUrl + ": " + error);
        lastError = error;
      }
      Closed(soundOnly);
      failedAttempts = opened ? 0 : failedAttempts + 1;
      answered = answered || opened;
      const Clock::time_point now = reopenClock_->Now();
      const bool connecting = !answered && now - started < kConnectingTime;
      if (!reopenClock_->WaitUntil(stop, now + (connecting ? kConnectingReopenDelay : ReopenDelay(failedAttempts)))) {
        break;
      }
    }
  }

  bool WantsPictures() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return !previews_.empty() || motionRunning_ || !taps_.empty();
  }

  bool WantsSound() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (soundRunning_) return true;
    return std::any_of(previews_.begin(), previews_.end(), [](const Preview& p) { return p.resampler != nullptr; });
  }

  void OnPacket(bool video, const vs_stream::MediaPacket& packet) override {
    std::shared_ptr<const SinkList> sinks;
    {
      std::lock_guard<std::mutex> lock(sinksMutex_);
      // Kept before the delivery, with the sinks it goes to: a sink that
      // joins during it gets this packet from the group, not twice.
      Keep(video, packet);
      sinks = sinks_;
    }
    if (video) {
      ToSinks(*sinks, [&packet](vs_stream::PacketSink& sink) { sink.OnVideoPacket(packet); });
    } else {
      ToSinks(*sinks, [&packet](vs_stream::PacketSink& sink) { sink.OnAudioPacket(packet); });
    }
  }

  void OnPicture(const AVFrame& frame) override {
    DeliveryLock lock(mutex_, this);
    if (previews_.empty() && !motionRunning_ && taps_.empty()) return;
    if (frame.width <= 0 || frame.height <= 0) return;
    const bool resized = frame.width != width_ || frame.height != height_;
    // The detector reads the brightness from the luma plane where the picture
    // has one; only the previews and the taps need the RGB picture.
    const bool luma = HasLumaPlane(frame.format);
    if (luma && previews_.empty() && taps_.empty()) {
      if (resized) Resized(frame);
      if (detector_.Take(LumaPlane(frame), Now()) && motionListener_ && detector_.Moved()) motionListener_();
      return;
    }
    // The picture is written straight into a buffer the last preview that
    // takes it lends, when it lends one; the others copy it from there
    // before it gets it.
    Preview* lender = resized ? nullptr : LastTaker(frame.key_frame != 0);
    vs_stream::RgbBuffer out =
        lender ? lender->request.callback->PictureBuffer(frame.width, frame.height) : vs_stream::RgbBuffer();
    if (out.data == nullptr || out.bytesPerLine < frame.width * 3) {
      lender = nullptr;
      rgb_.resize(static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height) * 3);
      out = {rgb_.data(), frame.width * 3};
    }
    if (!converter_.Convert(frame, out.data, out.bytesPerLine)) return;
    if (resized) Resized(frame);
    const bool motion =
        motionRunning_ &&
        detector_.Take(luma ? LumaPlane(frame)
                            : BrightnessPlane{out.data, width_, height_, out.bytesPerLine, BrightnessPlane::kRgb24},
                       Now());
    if (motion && motionListener_ && detector_.Moved()) motionListener_();
    const vs_stream::RgbFrame picture{out.data,
                                      static_cast<std::size_t>(out.bytesPerLine) * static_cast<std::size_t>(height_),
                                      width_, height_, out.bytesPerLine};
    for (const PictureTap& tap : taps_) tap(picture);
    for (Preview& preview : previews_) {
      if (&preview != lender) Deliver(preview, picture, frame.key_frame != 0, motion);
    }
    if (lender) Deliver(*lender, picture, frame.key_frame != 0, motion);
  }

  void OnSound(const AVFrame& frame) override {
    DeliveryLock lock(mutex_, this);
    for (Preview& preview : previews_) {
      if (!preview.announced || !preview.soundAnnounced) continue;
      const std::vector<std::uint8_t>& pcm = preview.resampler->Convert(frame);
      if (!pcm.empty()) preview.request.callback->OnPreviewAudioFrame(pcm.data(), pcm.size());
    }
    if (soundRunning_) MeasureSound(frame);
  }

  // --- the owner's side ---
  void Opening(bool soundOnly) {
    if (soundOnly) return;
    std::shared_ptr<const SinkList> sinks;
    {
      std::lock_guard<std::mutex> sinksLock(sinksMutex_);
      opening_ = true;
      sinks = sinks_;
    }
    ToSinks(*sinks, [](vs_stream::PacketSink& sink) { sink.OnSourceOpening(); });
  }

  void Opened(const vs_stream::StreamDescription& description, bool soundOnly) {
    std::shared_ptr<const SinkList> sinks;
    {
      DeliveryLock lock(mutex_, this);
      if (soundOnly) {
        // The previews learn of the sound with their next picture.
        soundSource_ = description.audio;
        for (Preview& preview : previews_) preview.announced = false;
        return;
      }
      std::lock_guard<std::mutex> sinksLock(sinksMutex_);
      description_ = description;
      described_ = true;
      opening_ = false;
      DropGroup();
      sinks = sinks_;
    }
    ToSinks(*sinks, [&description](vs_stream::PacketSink& sink) { sink.OnStreamDescription(description); });
  }

  void Closed(bool soundOnly) {
    std::shared_ptr<const SinkList> sinks;
    {
      DeliveryLock lock(mutex_, this);
      levelSamples_ = 0;
      levelSum_ = 0;
      if (soundOnly) {
        soundSource_.reset();
        return;
      }
      detector_.Reset();
      std::lock_guard<std::mutex> sinksLock(sinksMutex_);
      described_ = false;
      opening_ = false;
      DropGroup();
      sinks = sinks_;
    }
    ToSinks(*sinks, [](vs_stream::PacketSink& sink) { sink.OnSourceLost(); });
  }

  // Once the reading has ended: each sink goes once its call under way (a
  // joiner's) is over, and on the calling thread, outside the locks, so that
  // the streams stopped together close what they wrote side by side instead
  // of one after another on the stopping thread.
  void LetSinksGo() {
    std::shared_ptr<const SinkList> sinks = std::make_shared<const SinkList>();
    {
      std::lock_guard<std::mutex> lock(sinksMutex_);
      described_ = false;
      opening_ = false;
      DropGroup();
      sinks.swap(sinks_);
    }
    std::vector<std::shared_ptr<vs_stream::PacketSink>> gone;
    for (const std::shared_ptr<SinkSlot>& slot : *sinks) {
      slot->leaving = true;
      std::lock_guard<std::mutex> calls(slot->calls);
      gone.push_back(std::move(slot->sink));
    }
    gone.clear();
  }

  // A sink that joins an open source learns of it first, then gets the
  // current group of pictures, so that a viewer sees a picture at once
  // instead of at the camera's next key frame, and then that it caught up,
  // so that it need not hold the group's end back for the camera's next
  // packet. Its calls' lock is taken before it is listed and kept over that
  // hand-over, so that no new packet reaches it before; the stream's lock is
  // held only to copy the group, so that a sink busy with a call (a recorder
  // syncing its file) holds up neither the joiner nor the hand-over.
  void Join(std::shared_ptr<vs_stream::PacketSink> sink) {
    const bool wantsGroup = sink->WantsCurrentGroup();
    const auto slot = std::make_shared<SinkSlot>(std::move(sink));
    std::shared_ptr<const SinkList> before;  // let go outside the locks
    std::unique_lock<std::mutex> calls(slot->calls);
    std::optional<vs_stream::StreamDescription> description;
    std::vector<KeptPacket> group;
    bool opening = false;
    {
      std::lock_guard<std::mutex> lock(sinksMutex_);
      opening = opening_;
      if (described_) {
        description = description_;
        if (wantsGroup) group.assign(group_.begin(), group_.begin() + static_cast<std::ptrdiff_t>(groupCount_));
      }
      auto sinks = std::make_shared<SinkList>(*sinks_);
      sinks->push_back(slot);
      before = std::exchange(sinks_, std::move(sinks));
    }
    if (opening) {
      CallHeld(*slot, [](vs_stream::PacketSink& joined) { joined.OnSourceOpening(); });
      return;
    }
    if (!description) return;
    if (!CallHeld(*slot, [&description](vs_stream::PacketSink& joined) { joined.OnStreamDescription(*description); }))
      return;
    for (const KeptPacket& kept : group) {
      vs_stream::MediaPacket packet{kept.data.data(), kept.data.size(), kept.timestampUs, kept.keyFrame, kept.decodeUs};
      packet.arrivalUs = kept.arrivalUs;
      const bool goesOn =
          kept.video ? CallHeld(*slot, [&packet](vs_stream::PacketSink& joined) { joined.OnVideoPacket(packet); })
                     : CallHeld(*slot, [&packet](vs_stream::PacketSink& joined) { joined.OnAudioPacket(packet); });
      if (!goesOn) return;  // it failed, or left from within its call
    }
    CallHeld(*slot, [](vs_stream::PacketSink& joined) { joined.OnCaughtUp(); });
  }

  // Takes the first slot that matches off the list; no delivery that starts
  // later reaches it. The slot, or null when none matched.
  template <class Match>
  std::shared_ptr<SinkSlot> Unlist(const Match& match) {
    std::shared_ptr<SinkSlot> found;
    std::shared_ptr<const SinkList> before;  // let go outside the lock
    std::lock_guard<std::mutex> lock(sinksMutex_);
    const auto at = std::find_if(sinks_->begin(), sinks_->end(),
                                 [&match](const std::shared_ptr<SinkSlot>& slot) { return match(*slot); });
    if (at == sinks_->end()) return nullptr;
    found = *at;
    auto sinks = std::make_shared<SinkList>();
    sinks->reserve(sinks_->size() - 1);
    for (const std::shared_ptr<SinkSlot>& slot : *sinks_) {
      if (slot != found) sinks->push_back(slot);
    }
    before = std::exchange(sinks_, std::move(sinks));
    return found;
  }

  // Once it returns, no call of the sink runs or follows; from within one of
  // the stream's calls, none follows.
  void Remove(const vs_stream::PacketSink* sink) {
    const std::shared_ptr<SinkSlot> slot = Unlist([sink](const SinkSlot& listed) { return listed.key == sink; });
    if (!slot) return;
    slot->leaving = true;
    // This thread may hold the sink's calls (or wait for the call it makes
    // to end): the sink goes with its slot after the call.
    if (tDelivering == this) return;
    std::shared_ptr<vs_stream::PacketSink> gone;  // let go after the sink's lock
    std::lock_guard<std::mutex> calls(slot->calls);
    gone = std::move(slot->sink);
  }

  int AddPreview(const PreviewRequest& request) {
    Preview preview;
    preview.request = request;
    if (preview.request.gridColumns == 0) preview.request.gridColumns = kDefaultGridColumns;
    if (request.format.sampleRate > 0 && request.format.channels > 0 &&
        IsPackedSampleFormat(request.format.sampleFormat)) {
      preview.resampler =
          std::make_unique<Resampler>(request.format.sampleRate, request.format.channels,
                                      static_cast<AVSampleFormat>(AvSampleFormat(request.format.sampleFormat)));
    }
    std::lock_guard<std::mutex> lock(mutex_);
    preview.id = ++lastPreviewId_;
    previews_.push_back(std::move(preview));
    return lastPreviewId_;
  }

  void RemovePreview(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = std::find_if(previews_.begin(), previews_.end(), [id](const Preview& p) { return p.id == id; });
    if (found == previews_.end()) return;
    if (detectors_.soundCallback == found->request.callback) detectors_.soundCallback = nullptr;
    previews_.erase(found);
  }

  // The previews', taps' and detectors' state; their deliveries run under
  // it. Taken before sinksMutex_ where both are.
  mutable std::mutex mutex_;
  const utils::StreamId id_;
  const SourceUrl video_;
  const std::optional<SourceUrl> sound_;  // a source of the sound of its own
  DetectorSettings detectors_;
  MotionDetector detector_;  // follows detectors_
  bool motionRunning_ = false;
  bool soundRunning_ = false;
  const std::shared_ptr<const std::atomic<unsigned>> holdMs_;
  std::vector<PictureTap> taps_;
  MotionListener motionListener_;
  SoundLevelListener soundLevelListener_;
  const InputFactory inputs_;
  const std::shared_ptr<const ReopenClock> reopenClock_;

  // The sinks, the description and the group a joiner is handed. Never held
  // over a call of a sink; a sink's calls' lock is taken before it.
  std::mutex sinksMutex_;
  std::shared_ptr<const SinkList> sinks_ = std::make_shared<const SinkList>();
  bool described_ = false;  // the source is open and described
  bool opening_ = false;    // an attempt to open it is under way

  std::mutex runMutex_;  // the threads; held while they are joined
  std::thread thread_;
  std::thread soundThread_;
  // The threads' stop signal, under signalMutex_ as well: a stop may be asked
  // while another waits for the threads.
  std::mutex signalMutex_;
  std::unique_ptr<StopSignal> stop_;

 private:
  class SoundOnly : public InputListener {
   public:
    explicit SoundOnly(Private& stream) : stream_(stream) {}
    bool WantsPictures() const override { return false; }
    bool WantsSound() const override { return stream_.WantsSound(); }
    void OnPacket(bool, const vs_stream::MediaPacket&) override {}
    void OnPicture(const AVFrame&) override {}
    void OnSound(const AVFrame& frame) override { stream_.OnSound(frame); }

   private:
    Private& stream_;
  };

  struct KeptPacket {
    bool video = true;
    bool keyFrame = false;
    std::int64_t timestampUs = 0;
    std::int64_t decodeUs = vs_stream::MediaPacket::kNoTime;
    std::int64_t arrivalUs = vs_stream::MediaPacket::kNoTime;  // a replayed packet keeps when it came
    std::vector<std::uint8_t> data;
  };

  // Under sinksMutex_. The packets since the last video key frame, copied into
  // the buffers of the group before, as every stream pays this whether
  // watched or not (fresh buffers cost several times the copy). A group past
  // the bound is given up until the next key frame, so that a stream without
  // key frames, or with huge ones, holds no more than that.
  void Keep(bool video, const vs_stream::MediaPacket& packet) {
    if (video && packet.keyFrame) {
      groupCount_ = 0;
      groupBytes_ = 0;
      // Buffers grown by the groups before are given back past the bound,
      // so that they hold at most twice the bound.
      if (groupCapacity_ > kJoinGroupBytes) DropGroup();
      keeping_ = true;
    }
    if (!keeping_) return;
    groupBytes_ += packet.size;
    if (groupBytes_ > kJoinGroupBytes) {
      DropGroup();
      return;
    }
    if (groupCount_ == group_.size()) group_.emplace_back();
    KeptPacket& kept = group_[groupCount_++];
    kept.video = video;
    kept.keyFrame = packet.keyFrame;
    kept.timestampUs = packet.timestampUs;
    kept.decodeUs = packet.decodeUs;
    kept.arrivalUs = packet.arrivalUs;
    groupCapacity_ -= kept.data.capacity();
    kept.data.assign(packet.data, packet.data + packet.size);
    groupCapacity_ += kept.data.capacity();
  }

  // Also gives the buffers back.
  void DropGroup() {
    group_ = std::vector<KeptPacket>();
    groupCount_ = 0;
    groupBytes_ = 0;
    groupCapacity_ = 0;
    keeping_ = false;
  }

  // Calls every sink of the list; one that throws is let go and the others
  // go on (a viewer's failure must not cost the recording).
  template <class Call>
  void ToSinks(const SinkList& sinks, const Call& call) {
    for (const std::shared_ptr<SinkSlot>& slot : sinks) {
      std::lock_guard<std::mutex> calls(slot->calls);
      CallHeld(*slot, call);
    }
  }

  // With the sink's calls' lock held: calls it unless it left; false when it
  // left, or failed and was let go.
  template <class Call>
  bool CallHeld(SinkSlot& slot, const Call& call) {
    if (slot.leaving || !slot.sink) return false;
    std::optional<std::string> failure;
    try {
      Delivering delivering(this);
      call(*slot.sink);
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
      failure = "an unknown failure";
    }
    if (slot.leaving) return false;
    if (!failure) return true;
    utils::LogOnChannel(MediaLogger(), ulxlog::kError,
                        "Stream " + std::to_string(id_.AsInt()) + " lets a sink go that failed: " + *failure);
    slot.leaving = true;
    Unlist([&slot](const SinkSlot& listed) { return &listed == &slot; });
    return false;
  }

  // The last preview that takes a picture already announced to it.
  Preview* LastTaker(bool keyFrame) {
    for (auto preview = previews_.rbegin(); preview != previews_.rend(); ++preview) {
      if (!preview->announced) continue;
      if (!preview->request.keyFramesOnly || keyFrame) return &*preview;
    }
    return nullptr;
  }

  void Deliver(Preview& preview, const vs_stream::RgbFrame& picture, bool keyFrame, bool motion) {
    if (!preview.announced) Announce(preview);
    if (preview.request.keyFramesOnly && !keyFrame) return;
    if (motion) {
      FillGrid(preview);
      preview.request.callback->OnPreviewVideoFrame(picture, preview.grid.data(), preview.request.gridColumns,
                                                    preview.rows);
    } else {
      preview.request.callback->OnPreviewVideoFrame(picture, nullptr, 0, 0);
    }
  }

  void Announce(Preview& preview) {
    const vs_stream::AudioParams audio = soundSource_ ? *soundSource_ : description_.audio;
    const bool sound = preview.resampler && audio.codec != vs_stream::kAudioCodecNone;
    preview.soundAnnounced = sound;
    preview.request.callback->OnPreviewAudioFormat(sound ? preview.request.format : AUDIO_FORMAT());
    vs_stream::VideoParams video = description_.video;
    if (video.width <= 0 || video.height <= 0) {
      video.width = width_;
      video.height = height_;
    }
    preview.request.callback->OnPreviewStreamInfo({vs_stream::kVideoCodecRaw, width_, height_}, video, audio);
    preview.announced = true;
    preview.rows = std::max(
        1u, static_cast<unsigned>(std::lround(static_cast<double>(preview.request.gridColumns) * height_ / width_)));
    const std::size_t cells = static_cast<std::size_t>(preview.request.gridColumns) * preview.rows;
    preview.grid.assign(cells, 0);
    preview.cellSeen.assign(cells, Clock::time_point());
  }

  void Resized(const AVFrame& frame) {
    width_ = frame.width;
    height_ = frame.height;
    for (Preview& preview : previews_) preview.announced = false;
  }

  // Whether the picture's first plane is its 8-bit brightness.
  static bool HasLumaPlane(int format) {
    switch (format) {
      case AV_PIX_FMT_YUV420P:
      case AV_PIX_FMT_YUVJ420P:
      case AV_PIX_FMT_YUV422P:
      case AV_PIX_FMT_YUVJ422P:
      case AV_PIX_FMT_YUV444P:
      case AV_PIX_FMT_YUVJ444P:
      case AV_PIX_FMT_YUV440P:
      case AV_PIX_FMT_YUVJ440P:
      case AV_PIX_FMT_YUV411P:
      case AV_PIX_FMT_YUV410P:
      case AV_PIX_FMT_NV12:
      case AV_PIX_FMT_NV21:
      case AV_PIX_FMT_GRAY8: return true;
      default: return false;
    }
  }

  // The picture's luma plane, as the detector reads it: a limited-range
  // luma spans 16 to 235.
  static BrightnessPlane LumaPlane(const AVFrame& frame) {
    const bool full = frame.color_range == AVCOL_RANGE_JPEG || frame.format == AV_PIX_FMT_YUVJ420P ||
                      frame.format == AV_PIX_FMT_YUVJ422P || frame.format == AV_PIX_FMT_YUVJ444P ||
                      frame.format == AV_PIX_FMT_YUVJ440P || frame.format == AV_PIX_FMT_GRAY8;
    return {frame.data[0], frame.width, frame.height, frame.linesize[0],
            full ? BrightnessPlane::kFullLuma : BrightnessPlane::kLimitedLuma};
  }

  // The detector's clock: when the picture reached it.
  static std::int64_t Now() {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
  }

  // The preview's grid: each cell that saw motion in the last picture, and
  // those that saw it within the hold before.
  void FillGrid(Preview& preview) {
    detector_.MovedCells(preview.request.gridColumns, preview.rows, preview.moved);
    const auto now = Clock::now();
    const auto hold = std::chrono::milliseconds(holdMs_->load());
    for (std::size_t cell = 0; cell < preview.grid.size(); ++cell) {
      if (preview.moved[cell]) preview.cellSeen[cell] = now;
      const bool seen = preview.cellSeen[cell] != Clock::time_point();
      preview.grid[cell] = seen && (preview.cellSeen[cell] == now || now - preview.cellSeen[cell] <= hold) ? 1 : 0;
    }
  }

  // The RMS of the sound, ten times a second of it.
  void MeasureSound(const AVFrame& frame) {
    if (frame.sample_rate <= 0) return;
    if (!levelResampler_ || levelRate_ != frame.sample_rate) {
      levelRate_ = frame.sample_rate;
      levelResampler_ = std::make_unique<Resampler>(levelRate_, 1, AV_SAMPLE_FMT_FLT);
      levelSamples_ = 0;
      levelSum_ = 0;
    }
    const std::vector<std::uint8_t>& pcm = levelResampler_->Convert(frame);
    const std::size_t count = pcm.size() / sizeof(float);
    const int window = std::max(1, levelRate_ / 10);
    for (std::size_t i = 0; i < count; ++i) {
      float sample;
      std::memcpy(&sample, pcm.data() + i * sizeof(float), sizeof sample);
      levelSum_ += static_cast<double>(sample) * sample;
      if (++levelSamples_ < window) continue;
      const double level = std::min(1.0, std::sqrt(levelSum_ / levelSamples_));
      levelSamples_ = 0;
      levelSum_ = 0;
      if (soundLevelListener_) soundLevelListener_(level);
      if (detectors_.soundCallback) {
        detectors_.soundCallback->OnPreviewAudioDetection(level, std::clamp(detectors_.threshold, 0, 100) / 100.0);
      }
    }
  }

  vs_stream::StreamDescription description_;  // set under both locks, read under either
  // Under sinksMutex_.
  std::vector<KeptPacket> group_;  // the current group of pictures, for the sinks that join
  std::size_t groupCount_ = 0;     // the entries of group_ in use; the others keep their buffers
  std::size_t groupBytes_ = 0;
  std::size_t groupCapacity_ = 0;                      // the bytes group_'s buffers hold
  bool keeping_ = false;                               // group_ starts at a key frame and is within the bound
  std::optional<vs_stream::AudioParams> soundSource_;  // while the separate sound source is open
  std::vector<Preview> previews_;
  int lastPreviewId_ = 0;
  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint8_t> rgb_;  // the picture when no preview lends a buffer
  RgbConverter converter_;
  std::unique_ptr<Resampler> levelResampler_;
  int levelRate_ = 0;
  int levelSamples_ = 0;
  double levelSum_ = 0;
};

LiveStream::LiveStream(utils::StreamId id, SourceUrl video, std::optional<SourceUrl> sound, DetectorSettings detectors,
                       std::shared_ptr<const std::atomic<unsigned>> holdMs, InputFactory inputs,
                       std::shared_ptr<const ReopenClock> reopenClock)
    : d_(std::make_unique<Private>(id, std::move(video), std::move(sound), std::move(detectors), std::move(holdMs),
                                   std::move(inputs), std::move(reopenClock))) {}

LiveStream::~LiveStream() { Stop(); }

void LiveStream::Run() {
  std::lock_guard<std::mutex> lock(d_->runMutex_);
  if (d_->thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> signal(d_->signalMutex_);
    d_->stop_ = std::make_unique<StopSignal>();
  }
  d_->thread_ = std::thread([this, stop = d_->stop_.get()] {
    d_->Loop(*stop, d_->video_, false);
    d_->LetSinksGo();
  });
  if (d_->sound_) {
    d_->soundThread_ = std::thread([this, stop = d_->stop_.get()] { d_->Loop(*stop, *d_->sound_, true); });
  }
}

void LiveStream::RequestStop() {
  std::lock_guard<std::mutex> lock(d_->signalMutex_);
  if (d_->stop_) d_->stop_->Request();
}

void LiveStream::Stop() {
  std::lock_guard<std::mutex> lock(d_->runMutex_);
  if (!d_->thread_.joinable()) return;
  RequestStop();
  d_->thread_.join();
  if (d_->soundThread_.joinable()) d_->soundThread_.join();
  // A sink added while the reading ended goes too.
  d_->LetSinksGo();
  std::lock_guard<std::mutex> delivery(d_->mutex_);
  d_->taps_.clear();
  d_->motionListener_ = nullptr;
  d_->soundLevelListener_ = nullptr;
}

int LiveStream::AddPreview(const PreviewRequest& request) { return d_->AddPreview(request); }

void LiveStream::RemovePreview(int id) { d_->RemovePreview(id); }

void LiveStream::AddSink(std::shared_ptr<vs_stream::PacketSink> sink) {
  if (sink) d_->Join(std::move(sink));
}

void LiveStream::RemoveSink(const std::shared_ptr<vs_stream::PacketSink>& sink) {
  if (sink) d_->Remove(sink.get());
}

void LiveStream::AddPictureTap(PictureTap tap) {
  std::lock_guard<std::mutex> lock(d_->mutex_);
  d_->taps_.push_back(std::move(tap));
}

void LiveStream::StartMotionDetector() {
  std::lock_guard<std::mutex> lock(d_->mutex_);
  d_->motionRunning_ = true;
}

void LiveStream::StartSoundDetector() {
  std::lock_guard<std::mutex> lock(d_->mutex_);
  d_->soundRunning_ = true;
}

void LiveStream::SetSensitivity(int sensitivity) {
  std::lock_guard<std::mutex> lock(d_->mutex_);
  d_->detectors_.sensitivity = sensitivity;
  d_->detector_.SetSensitivity(sensitivity);
}

void LiveStream::SetExcludeZones(const std::vector<vid_db::motion_detector::Rectangle>& zones) {
  std::lock_guard<std::mutex> lock(d_->mutex_);
  d_->detectors_.zones = zones;
  d_->detector_.SetZones(zones);
}

void LiveStream::SetMotionListener(MotionListener listener) {
  std::lock_guard<std::mutex> lock(d_->mutex_);
  d_->motionListener_ = std::move(listener);
}

void LiveStream::SetSoundLevelListener(SoundLevelListener listener) {
  std::lock_guard<std::mutex> lock(d_->mutex_);
  d_->soundLevelListener_ = std::move(listener);
}

void LiveStream::SetSoundDetector(int threshold, CPreviewStreamCallback* callback) {
  std::lock_guard<std::mutex> lock(d_->mutex_);
  if (threshold >= 0) d_->detectors_.threshold = threshold;
  d_->detectors_.soundCallback = callback;
}

}  // namespace vs_core
