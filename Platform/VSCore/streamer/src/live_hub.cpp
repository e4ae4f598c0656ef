#include "platform/vscore/streamer/live_hub.h"

#include <deque>
#include <mutex>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/vscore/fragment_head/fragment_head.h"

namespace streamer {

namespace {

// A source's clock that jumps further than this (a camera that restarted
// its time stamps) is followed by a new base, not by the output's times.
constexpr std::int64_t kJumpBackUs = 1'000'000;
constexpr std::int64_t kJumpAheadUs = 10'000'000;
constexpr std::int64_t kFrameUs = 40'000;

std::size_t Size(const LiveChunk& chunk) { return chunk.bytes ? chunk.bytes->size() : 0; }

}  // namespace

struct LiveHub::Viewer::State {
  std::function<void()> wake;
  mutable std::mutex mutex;
  std::deque<LiveChunk> chunks;
  std::size_t bytes = 0;
  bool waitingForKey = true;
  int skips = 0;
};

class LiveHub::Private {
 public:
  explicit Private(Limits limits) : limits_(limits) {}

  void Begin(const local_arc::FragmentHead& head) {
    End();
    based_ = false;
    for (Kind& kind : kinds_) kind = Kind();
    try {
      muxer_ = std::make_unique<Fmp4Muxer>(head, Fmp4Muxer::Options{limits_.maxSegmentUs, true});
    } catch (const std::runtime_error& e) {
      SetError(e.what());
      throw;
    }
    SetError(std::string());
    PublishInit();
  }

  void Write(const local_arc::Packet& packet) {
    if (!muxer_) return;
    std::int64_t decodeUs = packet.decodeUs;
    Kind& kind = kinds_[packet.video ? 0 : 1];
    // When the camera's clock goes back, the source's input keeps decode
    // times rising a microsecond a packet, which would squeeze whole groups
    // into microseconds; the presentation time, never far behind the decode
    // time otherwise, still follows the camera. It is followed until the
    // decode times are no longer ahead of it: taken up again within the
    // second, the held ones would squeeze the rest.
    if (decodeUs > packet.presentUs + kJumpBackUs) {
      kind.heldDecode = true;
    } else if (decodeUs <= packet.presentUs) {
      kind.heldDecode = false;
    }
    if (kind.heldDecode) decodeUs = packet.presentUs;
    if (!based_) {
      // The hub's time line goes on where it was: a viewer keeps one buffer
      // across a source opened anew.
      shiftUs_ = (lastOutUs_ > 0 ? lastOutUs_ + kFrameUs : 0) - decodeUs;
      based_ = true;
    } else if (kind.any && (decodeUs + shiftUs_ < kind.lastOutUs - kJumpBackUs ||
                            decodeUs + shiftUs_ > kind.lastOutUs + kJumpAheadUs)) {
      // Each kind is measured against its own last packet: a source hands on
      // a picture only once the camera's next begins, so the sound comes
      // ahead of the pictures by one of the camera's intervals, seconds for a
      // slow camera. It goes on from there at its pace; the other kind,
      // whose clock jumped with it, then finds the new base already set.
      shiftUs_ = kind.lastOutUs + (kind.stepUs > 0 ? kind.stepUs : kFrameUs) - decodeUs;
    }
    local_arc::Packet out = packet;
    out.decodeUs = decodeUs + shiftUs_;
    out.presentUs = packet.presentUs + shiftUs_;
    lastOutUs_ = std::max(lastOutUs_, out.decodeUs);
    if (kind.any && out.decodeUs > kind.lastOutUs) kind.stepUs = out.decodeUs - kind.lastOutUs;
    kind.any = true;
    kind.lastOutUs = out.decodeUs;
    std::vector<MediaSegment> done;
    try {
      muxer_->Write(out, done);
    } catch (const std::runtime_error& e) {
      SetError(e.what());
      muxer_.reset();
    }
    if (!initPublished_) PublishInit();
    Publish(done);
  }

  void Cut() {
    if (!muxer_) return;
    std::vector<MediaSegment> done;
    try {
      muxer_->Flush(done);
    } catch (const std::runtime_error& e) {
      SetError(e.what());
      muxer_.reset();
    }
    Publish(done);
  }

  // What still waits (sound since the last picture) is old by the time the
  // source is known to be lost: it is dropped, so that nothing reaches the
  // viewers after the loss.
  void End() {
    muxer_.reset();
    initPublished_ = false;
    std::lock_guard<std::mutex> lock(mutex_);
    hasInit_ = false;
    group_.clear();
    groupBytes_ = 0;
    groupKept_ = false;
  }

  std::shared_ptr<Viewer::State> Join(std::function<void()> wake) {
    auto state = std::make_shared<Viewer::State>();
    state->wake = std::move(wake);
    std::lock_guard<std::mutex> lock(mutex_);
    if (hasInit_) Queue(*state, init_);
    if (hasInit_ && groupKept_ && !group_.empty()) {
      for (const LiveChunk& chunk : group_) Queue(*state, chunk);
      state->waitingForKey = false;
    }
    viewers_.push_back(state);
    return state;
  }

  std::size_t Viewers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t count = 0;
    for (const auto& viewer : viewers_) count += viewer.expired() ? 0 : 1;
    return count;
  }

  std::size_t KeptBytes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return groupBytes_;
  }

  std::string Error() const {
    std::lock_guard<std::mutex> lock(errorMutex_);
    return error_;
  }

 private:
  static void Queue(Viewer::State& state, const LiveChunk& chunk) {
    state.chunks.push_back(chunk);
    state.bytes += Size(chunk);
  }

  void SetError(std::string error) {
    std::lock_guard<std::mutex> lock(errorMutex_);
    error_ = std::move(error);
  }

  void PublishInit() {
    if (!muxer_ || !muxer_->InitSegment()) return;
    initPublished_ = true;
    LiveChunk chunk;
    chunk.kind = LiveChunk::kInit;
    chunk.bytes = muxer_->InitSegment();
    chunk.mimeType = muxer_->MimeType();
    std::vector<std::function<void()>> wakes;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      init_ = chunk;
      hasInit_ = true;
      group_.clear();
      groupBytes_ = 0;
      groupKept_ = false;
      ForEachViewer(wakes, [&](Viewer::State& viewer) {
        Queue(viewer, chunk);
        viewer.waitingForKey = true;
        return true;
      });
    }
    for (const auto& wake : wakes) wake();
  }

  void Publish(const std::vector<MediaSegment>& segments) {
    if (segments.empty()) return;
    std::vector<std::function<void()>> wakes;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (const MediaSegment& segment : segments) {
        LiveChunk chunk;
        chunk.bytes = segment.bytes;
        chunk.keyFrame = segment.keyFrame;
        chunk.startUs = segment.startUs;
        Keep(chunk);
        ForEachViewer(wakes, [&](Viewer::State& viewer) { return Deliver(viewer, chunk); });
      }
    }
    for (const auto& wake : wakes) wake();
  }

  // The current group of pictures, for viewers that join.
  void Keep(const LiveChunk& chunk) {
    if (chunk.keyFrame) {
      group_.clear();
      groupBytes_ = 0;
      groupKept_ = true;
    }
    if (!groupKept_) return;
    group_.push_back(chunk);
    groupBytes_ += Size(chunk);
    if (groupBytes_ > limits_.groupBytes) {
      group_.clear();
      groupBytes_ = 0;
      groupKept_ = false;
    }
  }

  // Queues the segment for a viewer unless it waits for a key frame; a
  // viewer over its limit loses what waits and waits for the next key frame.
  bool Deliver(Viewer::State& viewer, const LiveChunk& chunk) {
    if (viewer.waitingForKey && !chunk.keyFrame) return false;
    if (viewer.bytes + Size(chunk) > limits_.viewerBytes) {
      std::deque<LiveChunk> kept;
      std::size_t bytes = 0;
      for (LiveChunk& waiting : viewer.chunks) {
        if (waiting.kind != LiveChunk::kInit) continue;
        bytes += Size(waiting);
        kept.push_back(std::move(waiting));
      }
      viewer.chunks.swap(kept);
      viewer.bytes = bytes;
      ++viewer.skips;
      viewer.waitingForKey = true;
      if (!chunk.keyFrame) return false;
    }
    Queue(viewer, chunk);
    viewer.waitingForKey = false;
    return true;
  }

  // Calls `deliver` for every viewer under its lock; the wakes of those
  // given something are added to `wakes`, to be called after the hub's lock.
  template <class Deliver>
  void ForEachViewer(std::vector<std::function<void()>>& wakes, Deliver deliver) {
    for (auto it = viewers_.begin(); it != viewers_.end();) {
      std::shared_ptr<Viewer::State> viewer = it->lock();
      if (!viewer) {
        it = viewers_.erase(it);
        continue;
      }
      bool given = false;
      {
        std::lock_guard<std::mutex> lock(viewer->mutex);
        given = deliver(*viewer);
      }
      if (given && viewer->wake) wakes.push_back(viewer->wake);
      ++it;
    }
  }

  const Limits limits_;
  // The camera's thread only.
  std::unique_ptr<Fmp4Muxer> muxer_;
  bool initPublished_ = false;
  bool based_ = false;
  std::int64_t shiftUs_ = 0;
  std::int64_t lastOutUs_ = 0;
  // Per kind (video, sound): where its time line stands, its last step and
  // whether its decode times are held (presentation times followed).
  struct Kind {
    bool any = false;
    std::int64_t lastOutUs = 0;
    std::int64_t stepUs = 0;
    bool heldDecode = false;
  };
  Kind kinds_[2];
  // Under mutex_.
  mutable std::mutex mutex_;
  std::vector<std::weak_ptr<Viewer::State>> viewers_;
  LiveChunk init_;
  bool hasInit_ = false;
  std::vector<LiveChunk> group_;
  std::size_t groupBytes_ = 0;
  bool groupKept_ = false;
  // Apart: a viewer that found nothing waiting asks for it, and must not
  // wait while the camera's thread hands a segment to every viewer.
  mutable std::mutex errorMutex_;
  std::string error_;
};

LiveHub::Viewer::Viewer(std::shared_ptr<State> state) : state_(std::move(state)) {}
LiveHub::Viewer::~Viewer() = default;

bool LiveHub::Viewer::Take(LiveChunk& chunk) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (state_->chunks.empty()) return false;
  chunk = std::move(state_->chunks.front());
  state_->chunks.pop_front();
  state_->bytes -= Size(chunk);
  return true;
}

std::size_t LiveHub::Viewer::WaitingBytes() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->bytes;
}

int LiveHub::Viewer::Skips() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->skips;
}

LiveHub::LiveHub(Limits limits) : d_(std::make_shared<Private>(limits)) {}
LiveHub::~LiveHub() = default;
void LiveHub::Begin(const local_arc::FragmentHead& head) { d_->Begin(head); }
void LiveHub::Write(const local_arc::Packet& packet) { d_->Write(packet); }
void LiveHub::Cut() { d_->Cut(); }
void LiveHub::End() { d_->End(); }
std::unique_ptr<LiveHub::Viewer> LiveHub::Join(std::function<void()> wake) {
  return std::unique_ptr<Viewer>(new Viewer(d_->Join(std::move(wake))));
}
std::size_t LiveHub::Viewers() const { return d_->Viewers(); }
std::size_t LiveHub::KeptBytes() const { return d_->KeptBytes(); }
std::string LiveHub::Error() const { return d_->Error(); }

namespace {

// The packet's decode time where the core gives one, else its time stamp.
template <class P, class = void>
struct HasDecodeTime : std::false_type {};
template <class P>
struct HasDecodeTime<P, std::void_t<decltype(std::declval<const P&>().DecodeTime())>> : std::true_type {};
template <class P>
std::int64_t DecodeTimeOf(const P& packet) {
  if constexpr (HasDecodeTime<P>::value) {
    return packet.DecodeTime();
  } else {
    return packet.timestampUs;
  }
}

}  // namespace

LiveHubSink::LiveHubSink(std::shared_ptr<LiveHub> hub, std::string camera, int quality)
    : hub_(std::move(hub)), camera_(std::move(camera)), quality_(quality) {}

LiveHubSink::~LiveHubSink() { hub_->End(); }

void LiveHubSink::OnStreamDescription(const vs_stream::StreamDescription& description) {
  const local_arc::FragmentHead head = vs_core::MakeFragmentHead(camera_, quality_, description);
  try {
    hub_->Begin(head);
  } catch (const std::runtime_error&) {
    // The hub keeps the reason for its viewers; the camera's thread goes on.
  }
}

void LiveHubSink::OnSourceLost() { hub_->End(); }
void LiveHubSink::OnCaughtUp() { hub_->Cut(); }

void LiveHubSink::OnVideoPacket(const vs_stream::MediaPacket& packet) { Write(true, packet); }
void LiveHubSink::OnAudioPacket(const vs_stream::MediaPacket& packet) { Write(false, packet); }

void LiveHubSink::Write(bool video, const vs_stream::MediaPacket& packet) {
  // What the source's reader kept and hands on only as the source gives up
  // came a timeout ago: shown now, an old picture would pass for a live one.
  if (packet.leftOver) return;
  local_arc::Packet out;
  out.video = video;
  out.keyFrame = packet.keyFrame || !video;
  out.decodeUs = DecodeTimeOf(packet);
  out.presentUs = packet.timestampUs;
  out.data = packet.data;
  out.size = packet.size;
  hub_->Write(out);
}

}  // namespace streamer
