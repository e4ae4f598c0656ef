// The times a recording stores, from real sources over the loopback RTSP
// server: each picture at the wall clock of its arrival, whatever the source
// was probed for first, and a B-frame camera's first pictures in the order
// the camera gives them.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "counted_pictures.h"
#include "ffmpeg_api.h"
#include "loopback_rtsp_server.h"
#include "media_input.h"
#include "platform/local_arc/archive.h"
#include "recording_engine.h"
#include "spin_until.h"
#include "test_paths.h"

namespace {

using vs_core::Ffmpeg;

struct Times {
  std::int64_t decodeUs;
  std::int64_t presentUs;
  bool operator==(const Times& other) const { return decodeUs == other.decodeUs && presentUs == other.presentUs; }
};

// The video packets' times a source hands on, and how many.
class VideoTimes : public vs_core::InputListener {
 public:
  bool WantsPictures() const override { return false; }
  bool WantsSound() const override { return false; }
  void OnPacket(bool video, const vs_stream::MediaPacket& packet) override {
    if (!video) return;
    std::lock_guard<std::mutex> lock(mutex_);
    times_.push_back({packet.DecodeTime(), packet.timestampUs});
  }
  void OnPicture(const AVFrame&) override {}
  void OnSound(const AVFrame&) override {}
  std::vector<Times> Get() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return times_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Times> times_;
};

std::vector<Times> FirstVideoTimes(const std::string& url, std::size_t count) {
  vs_core::StopSignal stop;
  const auto input = vs_core::MakeMediaInput(url, 2, true, stop);
  input->Open();
  VideoTimes times;
  while (times.Get().size() < count && input->ReadNext(times)) {
  }
  std::vector<Times> got = times.Get();
  got.resize(std::min(got.size(), count));
  // As the clip's: from the first picture's presentation.
  const std::int64_t zero = got.empty() ? 0 : got.front().presentUs;
  for (Times& t : got) t = {t.decodeUs - zero, t.presentUs - zero};
  return got;
}

// The camera's first group of pictures has the times the file has: decoding
// times that rise by a frame, presentation times in the camera's order (a
// P picture after the B picture that it precedes in decoding).
TEST(StoredTimes, ABFrameCamerasFirstPicturesKeepTheSourcesTimes) {
  test_support::LoopbackRtspServer rtsp(TROVIX_TEST_BFRAMES_CLIP);
  const std::vector<Times> file = FirstVideoTimes(std::string("file://") + TROVIX_TEST_BFRAMES_CLIP, 30);
  const std::vector<Times> camera = FirstVideoTimes(rtsp.Url(), 30);
  ASSERT_EQ(file.size(), 30u);
  ASSERT_EQ(camera.size(), 30u);
  for (std::size_t i = 0; i < file.size(); ++i) {
    EXPECT_EQ(camera[i].decodeUs, file[i].decodeUs) << "picture " << i;
    EXPECT_EQ(camera[i].presentUs, file[i].presentUs) << "picture " << i;
  }
}

// Counts the video packets that a source hands on.
class CountingInput : public vs_core::MediaInput {
 public:
  CountingInput(std::unique_ptr<vs_core::MediaInput> input, std::shared_ptr<std::atomic<int>> count)
      : input_(std::move(input)), count_(std::move(count)) {}
  vs_stream::StreamDescription Open() override { return input_->Open(); }
  bool ReadNext(vs_core::InputListener& listener) override {
    Counter counter(listener, *count_);
    return input_->ReadNext(counter);
  }

 private:
  class Counter : public vs_core::InputListener {
   public:
    Counter(vs_core::InputListener& next, std::atomic<int>& count) : next_(next), count_(count) {}
    bool WantsPictures() const override { return next_.WantsPictures(); }
    bool WantsSound() const override { return next_.WantsSound(); }
    void OnPacket(bool video, const vs_stream::MediaPacket& packet) override {
      next_.OnPacket(video, packet);
      if (video) ++count_;
    }
    void OnPicture(const AVFrame& frame) override { next_.OnPicture(frame); }
    void OnSound(const AVFrame& frame) override { next_.OnSound(frame); }

   private:
    vs_core::InputListener& next_;
    std::atomic<int>& count_;
  };
  std::unique_ptr<vs_core::MediaInput> input_;
  std::shared_ptr<std::atomic<int>> count_;
};

// A camera whose pictures carry their time (the counter clip: picture n was
// sent at the clip's time n x 40 ms): recorded, the pictures that a range of
// 10 s selects by their stored times start and end with those that the
// camera sent at the range's start and end, within 200 ms and a frame, and
// every picture is stored within 200 ms of its sending. Without the probing's
// packets placed, all ran a second late.
TEST(StoredTimes, APictureIsStoredAtItsArrival) {
  constexpr std::int64_t kFrameUs = 40'000;
  constexpr std::int64_t kToleranceUs = 200'000;
  test_support::LoopbackRtspServer rtsp(TROVIX_TEST_COUNTER_CLIP);
  test_support::TempDir dir;
  const std::string folder = dir.File("archive");
  const utils::EntityId camera = utils::EntityId::FromInt(5);
  const auto count = std::make_shared<std::atomic<int>>(0);
  vs_core::RecordingEngine::Options options;
  options.inputs = [count](const vs_core::SourceUrl& source, const vs_core::StopSignal& stop) {
    return std::make_unique<CountingInput>(vs_core::MakeMediaInput(source.url, 2, source.sound, stop), count);
  };
  {
    vs_core::RecordingEngine engine(std::move(options));
    VideoServer::Settings settings;
    VideoServer::ArchiveSettings archive;
    archive.id = utils::EntityId::FromInt(1);
    archive.path = folder;
    archive.maxFragmentDuration = 5;  // rotations within the range
    archive.cameras = {{camera, kStreamQualityHigh}};
    settings.archives = {archive};
    engine.Configure(settings);
    vs_stream::MediaStreamSettings stream;
    stream.id = utils::StreamId(camera, kStreamQualityHigh, false);
    vs_stream::MediaSourceSettings source;
    source.video.url = rtsp.Url();
    source.video.audio = true;
    engine.AddSource(stream, source);
    engine.SetMode(camera, vs_core::kRecordContinuous);
    engine.Start(nullptr);
    // 13 s of the clip: the range from 2 s to 12 s and a second after it.
    ASSERT_TRUE(test_support::SpinUntil([&] { return *count >= 13 * 25; }, std::chrono::seconds(120)));
  }
  const std::int64_t zeroUs = rtsp.ClipZeroWallUs();
  ASSERT_GT(zeroUs, 0);
  const std::vector<test_support::CountedPicture> pictures =
      test_support::CountedPictures(folder, "5", kStreamQualityHigh);
  ASSERT_GE(pictures.size(), 12u * 25);
  std::int64_t worstUs = 0;
  for (const test_support::CountedPicture& picture : pictures) {
    worstUs = std::max(worstUs, std::abs(picture.storedUs - (zeroUs + picture.number * kFrameUs)));
  }
  EXPECT_LE(worstUs, kToleranceUs);
  RecordProperty("worst_stored_time_error_us", static_cast<int>(worstUs));

  const std::int64_t fromUs = zeroUs + 2'000'000;
  const std::int64_t toUs = fromUs + 10'000'000;
  const auto first = std::find_if(pictures.begin(), pictures.end(),
                                  [&](const test_support::CountedPicture& p) { return p.storedUs >= fromUs; });
  const auto last = std::find_if(pictures.rbegin(), pictures.rend(),
                                 [&](const test_support::CountedPicture& p) { return p.storedUs <= toUs; });
  ASSERT_NE(first, pictures.end());
  ASSERT_NE(last, pictures.rend());
  EXPECT_LE(std::abs(zeroUs + first->number * kFrameUs - fromUs), kToleranceUs + kFrameUs) << first->number;
  EXPECT_LE(std::abs(zeroUs + last->number * kFrameUs - toUs), kToleranceUs + kFrameUs) << last->number;
}

}  // namespace
