// Recording on detection end to end: a clip of a box that moves for 20 s, read
// from its file as a camera's only stream, watched by the core's motion
// detector and recorded into an archive folder, then read back picture by
// picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "media_input.h"
#include "platform/local_arc/archive.h"
#include "recorded_stream.h"
#include "recording_engine.h"
#include "test_paths.h"

namespace {

// The clip (tests/support/make_motion_clip.sh): 25 pictures a second, a key
// frame every 25, the box in pictures 75 to 574 of 675.
constexpr int kFirstMoving = 75;
constexpr int kLastMoving = 574;
constexpr int kPicturesPerSecond = 25;

// The recorder's clocks at the clip's time: the time of the last packet the
// source gave. Read as fast as it decodes, the clip is recorded as it would be
// in real time, on any machine.
class ClipClock : public vs_core::RecorderClock {
 public:
  std::int64_t WallUs() const override { return 1'700'000'000'000'000 + now_; }
  std::int64_t MonotonicUs() const override { return 1'000'000 + now_; }
  void Set(std::int64_t us) { now_ = std::max<std::int64_t>(now_, us); }

 private:
  std::atomic<std::int64_t> now_{0};
};

// The clip, once: each video packet sets the clock to its time and is noted
// by its bytes (every picture differs: it carries its number); at its end
// the camera is gone.
class ClipOnce : public vs_core::MediaInput {
 public:
  struct Seen {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, int> pictures;  // the numbers of the packets' pictures by their bytes
    bool ended = false;
  };

  ClipOnce(std::unique_ptr<vs_core::MediaInput> input, std::shared_ptr<ClipClock> clock, std::shared_ptr<Seen> seen)
      : input_(std::move(input)), clock_(std::move(clock)), seen_(std::move(seen)) {}

  vs_stream::StreamDescription Open() override {
    {
      std::lock_guard<std::mutex> lock(seen_->mutex);
      if (seen_->ended) throw vs_core::InputError("the clip was read");
    }
    return input_->Open();
  }

  bool ReadNext(vs_core::InputListener& listener) override {
    Tee tee(listener, *this);
    if (input_->ReadNext(tee)) return true;
    {
      std::lock_guard<std::mutex> lock(seen_->mutex);
      seen_->ended = true;
    }
    seen_->changed.notify_all();
    return false;
  }

 private:
  class Tee : public vs_core::InputListener {
   public:
    Tee(vs_core::InputListener& next, ClipOnce& input) : next_(next), input_(input) {}
    bool WantsPictures() const override { return next_.WantsPictures(); }
    bool WantsSound() const override { return next_.WantsSound(); }
    void OnPacket(bool video, const vs_stream::MediaPacket& packet) override {
      if (video) {
        input_.clock_->Set(packet.DecodeTime());
        std::lock_guard<std::mutex> lock(input_.seen_->mutex);
        const std::string bytes(reinterpret_cast<const char*>(packet.data), packet.size);
        input_.seen_->pictures.emplace(bytes, input_.next_++);
      }
      next_.OnPacket(video, packet);
    }
    void OnPicture(const AVFrame& frame) override { next_.OnPicture(frame); }
    void OnSound(const AVFrame& frame) override { next_.OnSound(frame); }

   private:
    vs_core::InputListener& next_;
    ClipOnce& input_;
  };

  std::unique_ptr<vs_core::MediaInput> input_;
  std::shared_ptr<ClipClock> clock_;
  std::shared_ptr<Seen> seen_;
  int next_ = 0;
};

// Detection at the default sensitivity, with the pictures' numbers in a zone,
// records the box from its first to its last movement, with the pre- and
// post-record around it, in one piece, and stops once the scene is still.
TEST(RecordingOnMotion, AMovingBoxIsRecordedWhileItMovesWithoutAGap) {
  test_support::TempDir dir;
  const std::string folder = dir.File("archive");
  const utils::EntityId camera = utils::EntityId::FromInt(5);
  const auto clock = std::make_shared<ClipClock>();
  const auto seen = std::make_shared<ClipOnce::Seen>();
  constexpr int kPrePostSeconds = 2;
  {
    vs_core::RecordingEngine::Options options;
    options.clock = clock;
    options.ticker = false;
    options.inputs = [clock, seen](const vs_core::SourceUrl& source, const vs_core::StopSignal& stop) {
      return std::make_unique<ClipOnce>(vs_core::MakeMediaInput(source.url, 0, false, stop), clock, seen);
    };
    vs_core::RecordingEngine engine(std::move(options));
    VideoServer::Settings settings;
    settings.preRecordTime = kPrePostSeconds * 1000;
    settings.postRecordTime = kPrePostSeconds * 1000;
    VideoServer::ArchiveSettings archive;
    archive.id = utils::EntityId::FromInt(1);
    archive.path = folder;
    archive.cameras = {{camera, kStreamQualityHigh}};
    settings.archives = {archive};
    engine.Configure(settings);
    vs_stream::MediaStreamSettings stream;
    stream.id = utils::StreamId(camera, kStreamQualityHigh, false);
    vs_stream::MediaSourceSettings source;
    source.video.url = std::string("file://") + TROVIX_TEST_MOTION_CLIP;
    source.video.audio = false;
    engine.AddSource(stream, source);
    engine.SetExcludeZones(camera, {{0, 0, 1500, 500}});
    engine.SetMode(camera, vs_core::kRecordOnDetection);
    engine.Start(nullptr);
    std::unique_lock<std::mutex> lock(seen->mutex);
    ASSERT_TRUE(seen->changed.wait_for(lock, std::chrono::seconds(120), [&] { return seen->ended; }));
  }  // stopped: every fragment closed and indexed

  // The recorded pictures by their numbers in the clip.
  local_arc::Archive archive(folder, local_arc::ArchiveLimits());
  std::vector<int> recorded;
  for (const local_arc::FragmentInfo& fragment : archive.Fragments("5", kStreamQualityHigh, 0, INT64_MAX)) {
    for (const test_support::RecordedPacket& packet :
         test_support::ReadFragmentPackets(archive.Folder() + "/" + fragment.path)) {
      if (!packet.video) continue;
      const auto found = seen->pictures.find(packet.data);
      ASSERT_NE(found, seen->pictures.end()) << "a packet the clip does not hold";
      recorded.push_back(found->second);
    }
  }
  ASSERT_EQ(seen->pictures.size(), 675u);
  ASSERT_FALSE(recorded.empty());
  std::vector<std::pair<int, int>> runs;  // first and last picture of each recorded piece
  for (const int picture : recorded) {
    if (runs.empty() || picture != runs.back().second + 1) {
      runs.emplace_back(picture, picture);
    } else {
      runs.back().second = picture;
    }
  }
  ASSERT_EQ(runs.size(), 1u) << ::testing::PrintToString(runs);
  constexpr int kPrePost = kPrePostSeconds * kPicturesPerSecond;
  EXPECT_LE(runs[0].first, kFirstMoving - kPrePost);
  EXPECT_GE(runs[0].second, kLastMoving + kPrePost);
  // The post-record ends at the next key frame: the still scene after it is
  // not recorded.
  EXPECT_LT(runs[0].second, kLastMoving + kPrePost + kPicturesPerSecond + 1);
}

}  // namespace
