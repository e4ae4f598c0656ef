// Streams-only mode with real sources: the core's test pictures and tone, a
// clip file and the loopback RTSP server.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <set>

#include "json_text.h"
#include "log_capture.h"
#include "loopback_rtsp_server.h"
#include "platform/vscore/media/main_app.h"
#include "refused_port.h"

namespace {

using vid_db::motion_detector::Rectangle;
// Only a bound on a wait for a condition: a sanitizer build on a loaded
// machine plays the clip far slower than real time, and ctest's own limit is
// 300 s.
constexpr auto kWait = std::chrono::seconds(120);
const AUDIO_FORMAT kPreviewFormat{8000, 1, 2};

// Keeps what the core delivers to one preview.
class Recorder : public CPreviewStreamCallback {
 public:
  struct Grid {
    std::vector<std::uint8_t> cells;
    unsigned cols = 0;
    unsigned rows = 0;
  };

  void OnPreviewStreamInfo(const vs_stream::VideoParams& output, const vs_stream::VideoParams& video,
                           const vs_stream::AudioParams& audio) override {
    Add("info", [&] {
      output_ = output;
      video_ = video;
      audio_ = audio;
    });
  }
  void OnPreviewAudioFormat(const AUDIO_FORMAT& format) override {
    Add("format", [&] { format_ = format; });
  }
  void OnPreviewVideoFrame(const vs_stream::RgbFrame& frame, const std::uint8_t* grid, unsigned cols,
                           unsigned rows) override {
    Add("frame", [&] {
      ++frames_;
      lastFrame_ = frame;
      lastFrame_.data = nullptr;
      // Reads every byte, so that a frame shorter than it says shows under ASan.
      firstPixel_ = {frame.data[0], frame.data[1], frame.data[2]};
      picture_.assign(frame.data, frame.data + frame.size);
      lastByte_ = frame.data[frame.size - 1];
      if (grid) grids_.push_back({std::vector<std::uint8_t>(grid, grid + cols * rows), cols, rows});
    });
  }
  void OnPreviewAudioFrame(const void* data, std::size_t size) override {
    Add("sound", [&] {
      soundBytes_ += size;
      const auto* samples = static_cast<const std::int16_t*>(data);
      for (std::size_t i = 0; i < size / 2; ++i) peak_ = std::max(peak_, std::abs(static_cast<int>(samples[i])));
    });
  }
  void OnPreviewAudioDetection(double level, double threshold) override {
    Add("detection", [&] { detections_.emplace_back(level, threshold); });
  }

  bool WaitFor(const std::function<bool(const Recorder&)>& condition) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kWait, [&] { return condition(*this); });
  }
  template <class T>
  T Read(const std::function<T(const Recorder&)>& read) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return read(*this);
  }

  // The kinds of calls in their order, repeats of the last one left out.
  std::vector<std::string> order_;
  vs_stream::VideoParams output_, video_;
  vs_stream::AudioParams audio_;
  AUDIO_FORMAT format_{-1, -1, -1};
  std::size_t frames_ = 0;
  vs_stream::RgbFrame lastFrame_;
  std::vector<std::uint8_t> firstPixel_;
  std::vector<std::uint8_t> picture_;  // the last one
  std::uint8_t lastByte_ = 0;
  std::vector<Grid> grids_;
  std::size_t soundBytes_ = 0;
  int peak_ = 0;
  std::vector<std::pair<double, double>> detections_;

 private:
  void Add(const std::string& kind, const std::function<void()>& update) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (order_.empty() || order_.back() != kind) order_.push_back(kind);
      update();
    }
    changed_.notify_all();
  }
  mutable std::mutex mutex_;
  std::condition_variable changed_;
};

// A preview that lends the core buffers whose rows are longer than the
// picture's (as a QImage's are) and checks each picture in them: written
// there, row by row where the buffer says and nothing past a row's end, a
// grey top row (the test pictures and the clip have their box in the
// middle) and a white box in the middle row.
class LendingRecorder : public Recorder {
 public:
  static constexpr int kPadding = 7;
  static constexpr std::uint8_t kUntouched = 0xab;

  vs_stream::RgbBuffer PictureBuffer(int width, int height) override {
    std::lock_guard<std::mutex> lock(lendMutex_);
    stride_ = width * 3 + kPadding;
    buffer_.assign(static_cast<std::size_t>(stride_) * static_cast<std::size_t>(height), kUntouched);
    return {buffer_.data(), stride_};
  }

  void OnPreviewVideoFrame(const vs_stream::RgbFrame& frame, const std::uint8_t* grid, unsigned cols,
                           unsigned rows) override {
    {
      std::lock_guard<std::mutex> lock(lendMutex_);
      if (frame.data != buffer_.data() || frame.bytesPerLine != stride_) {
        ++notLent_;
      } else if (!Inspect(frame)) {
        ++wrong_;
      }
    }
    Recorder::OnPreviewVideoFrame(frame, grid, cols, rows);
  }

  std::size_t NotLent() const {
    std::lock_guard<std::mutex> lock(lendMutex_);
    return notLent_;
  }
  std::size_t Wrong() const {
    std::lock_guard<std::mutex> lock(lendMutex_);
    return wrong_;
  }

 private:
  bool Inspect(const vs_stream::RgbFrame& frame) const {
    const std::size_t row = static_cast<std::size_t>(frame.width) * 3;
    for (int y = 0; y < frame.height; ++y) {
      const std::uint8_t* line = frame.data + static_cast<std::ptrdiff_t>(y) * frame.bytesPerLine;
      if (std::any_of(line + row, line + frame.bytesPerLine, [](std::uint8_t b) { return b != kUntouched; })) {
        return false;
      }
    }
    const bool grey = std::all_of(frame.data, frame.data + row, [](std::uint8_t b) { return std::abs(b - 64) <= 4; });
    const std::uint8_t* middle = frame.data + static_cast<std::ptrdiff_t>(frame.height / 2) * frame.bytesPerLine;
    const bool white = std::any_of(middle, middle + row, [](std::uint8_t b) { return b >= 250; });
    return grey && white;
  }

  mutable std::mutex lendMutex_;
  std::vector<std::uint8_t> buffer_;
  int stride_ = 0;
  std::size_t notLent_ = 0;
  std::size_t wrong_ = 0;
};

const utils::EntityId kCamera = utils::EntityId::FromInt(7);

class LiveStreams : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(core_->InitOnlyStreams()); }
  void TearDown() override {
    if (core_) core_->StopOnlyStreams();
  }

  void AddSource(const std::string& url, int transport = 0) {
    vs_stream::MediaStreamSettings stream;
    stream.id = utils::StreamId(kCamera, kStreamQualityHigh);
    vs_stream::MediaSourceSettings source;
    source.video.url = url;
    source.video.rtspTransport = transport;
    ASSERT_TRUE(core_->AddVideoInputDevice(stream, source));
  }
  std::unique_ptr<CPreviewHandle> Preview(Recorder& recorder, unsigned grid = 16) {
    return core_->StartPreview(utils::StreamId(kCamera), kStreamQualityHigh, false, grid, &kPreviewFormat, &recorder);
  }

  std::shared_ptr<CMainApp> core_ = std::make_shared<CMainApp>(CMainApp::Params());
};

TEST_F(LiveStreams, TestSourceDeliversFormatAndInformationBeforePicturesAndSound) {
  AddSource("test://?width=66&height=48&fps=50&level=0.5");
  Recorder recorder;
  auto handle = Preview(recorder);
  ASSERT_NE(handle, nullptr);
  ASSERT_TRUE(recorder.WaitFor([](const Recorder& r) { return r.frames_ >= 3 && r.soundBytes_ > 0; }));
  handle->Stop();

  ASSERT_GE(recorder.order_.size(), 3u);
  EXPECT_EQ(recorder.order_[0], "format");
  EXPECT_EQ(recorder.order_[1], "info");
  EXPECT_EQ(recorder.format_.sampleRate, 8000);
  EXPECT_EQ(recorder.format_.channels, 1);
  EXPECT_EQ(recorder.format_.sampleFormat, 2);
  EXPECT_EQ(recorder.output_.codec, vs_stream::kVideoCodecRaw);
  EXPECT_EQ(recorder.video_.codec, vs_stream::kVideoCodecRaw);
  EXPECT_EQ(recorder.audio_.codec, vs_stream::kAudioCodecRaw);
  // A width that is no multiple of 4 still gives tightly packed rows.
  EXPECT_EQ(recorder.output_.width, 66);
  EXPECT_EQ(recorder.lastFrame_.width, 66);
  EXPECT_EQ(recorder.lastFrame_.height, 48);
  EXPECT_EQ(recorder.lastFrame_.bytesPerLine, 66 * 3);
  EXPECT_EQ(recorder.lastFrame_.size, 66u * 3 * 48);
  EXPECT_EQ(recorder.firstPixel_, (std::vector<std::uint8_t>{64, 64, 64}));
  // The tone at half of full scale, as 16-bit samples.
  EXPECT_NEAR(recorder.peak_, 16384, 200);
  EXPECT_EQ(recorder.soundBytes_ % 2, 0u);
}

TEST_F(LiveStreams, SoundOfASeparateSourceReplacesThePictureSourceSound) {
  vs_stream::MediaStreamSettings stream;
  stream.id = utils::StreamId(kCamera, kStreamQualityHigh);
  vs_stream::MediaSourceSettings source;
  source.video.url = "test://?width=32&height=32&fps=50&level=0.9";
  source.video.audio = false;
  source.audio.emplace();
  source.audio->url = "audio-test://?width=16&height=16&level=0.25";
  ASSERT_TRUE(core_->AddVideoInputDevice(stream, source));
  Recorder recorder;
  auto handle = Preview(recorder);
  ASSERT_TRUE(recorder.WaitFor([](const Recorder& r) { return r.soundBytes_ >= 1600; }));
  handle.reset();
  EXPECT_EQ(recorder.format_.sampleRate, 8000);
  EXPECT_EQ(recorder.audio_.codec, vs_stream::kAudioCodecRaw);
  EXPECT_EQ(recorder.lastFrame_.width, 32);
  EXPECT_NEAR(recorder.peak_, 8192, 200);
}

TEST_F(LiveStreams, MotionOnlyInTheBoxCellsAndNoneInsideAZone) {
  // 320 x 240 in a 16 x 12 grid: cells of 20 points; the 60-point box moves
  // along rows 90 to 149, the cell rows 4 to 7.
  AddSource("test://?width=320&height=240&fps=100");
  core_->SetDetectorCachedPeriod(0);
  Recorder recorder;
  auto handle = Preview(recorder);
  ASSERT_TRUE(core_->MotionDetectorStart(utils::StreamId(kCamera)));
  ASSERT_TRUE(core_->UpdateMotionDetectorSensitivity(utils::StreamId(kCamera), 100));
  ASSERT_TRUE(recorder.WaitFor([](const Recorder& r) { return r.grids_.size() >= 40; }));

  auto markedCells = [&](std::size_t from) {
    return recorder.Read<std::set<std::pair<unsigned, unsigned>>>([from](const Recorder& r) {
      std::set<std::pair<unsigned, unsigned>> marked;
      for (std::size_t i = from; i < r.grids_.size(); ++i) {
        EXPECT_EQ(r.grids_[i].cols, 16u);
        EXPECT_EQ(r.grids_[i].rows, 12u);
        for (unsigned cell = 0; cell < r.grids_[i].cells.size(); ++cell) {
          if (r.grids_[i].cells[cell]) marked.insert({cell % 16, cell / 16});
        }
      }
      return marked;
    });
  };
  const auto marked = markedCells(0);
  ASSERT_FALSE(marked.empty());
  for (const auto& [col, row] : marked) {
    EXPECT_GE(row, 4u);
    EXPECT_LE(row, 7u);
  }
  EXPECT_EQ(marked.count({0, 3}), 0u);

  // The left half excluded: its cells never show motion again.
  ASSERT_TRUE(core_->UpdateMotionDetectorExculudeZone(utils::StreamId(kCamera), {Rectangle{0, 0, 5000, 10000}}));
  const std::size_t from = recorder.Read<std::size_t>([](const Recorder& r) { return r.grids_.size(); });
  ASSERT_TRUE(recorder.WaitFor([from](const Recorder& r) { return r.grids_.size() >= from + 80; }));
  const auto afterZone = markedCells(from);
  ASSERT_FALSE(afterZone.empty());
  for (const auto& cell : afterZone) EXPECT_GE(cell.first, 8u);
}

TEST_F(LiveStreams, SoundLevelIsTheRmsOfTheTone) {
  const struct {
    const char* level;
    double rms;
  } cases[] = {{"0.5", 0.5 / std::sqrt(2.0)}, {"0.9", 0.9 / std::sqrt(2.0)}, {"0", 0.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    AddSource(std::string("test://?width=32&height=32&fps=50&level=") + c.level);
    Recorder recorder;
    auto handle = Preview(recorder);
    ASSERT_TRUE(core_->SetupSoundDetector(utils::StreamId(kCamera), 30, &recorder));
    ASSERT_TRUE(core_->StartSoundDetector(utils::StreamId(kCamera)));
    ASSERT_TRUE(recorder.WaitFor([](const Recorder& r) { return r.detections_.size() >= 3; }));
    handle.reset();
    for (const auto& [level, threshold] : recorder.detections_) {
      EXPECT_NEAR(level, c.rms, c.rms * 0.02);
      EXPECT_DOUBLE_EQ(threshold, 0.3);
    }
    core_->StopOnlyStreams();
  }
}

TEST_F(LiveStreams, StoppedPreviewGetsNothingMoreWhileAnotherGoesOn) {
  AddSource("test://?width=32&height=32&fps=100");
  Recorder stopped, witness;
  auto first = Preview(stopped);
  auto second = Preview(witness);
  ASSERT_TRUE(core_->SetupSoundDetector(utils::StreamId(kCamera), 10, &stopped));
  ASSERT_TRUE(core_->StartSoundDetector(utils::StreamId(kCamera)));
  ASSERT_TRUE(stopped.WaitFor([](const Recorder& r) { return r.frames_ >= 2 && !r.detections_.empty(); }));
  first->Stop();
  const std::size_t frames = stopped.Read<std::size_t>([](const Recorder& r) { return r.frames_; });
  const std::size_t detections = stopped.Read<std::size_t>([](const Recorder& r) { return r.detections_.size(); });
  const std::size_t seen = witness.Read<std::size_t>([](const Recorder& r) { return r.frames_; });
  ASSERT_TRUE(witness.WaitFor([seen](const Recorder& r) { return r.frames_ >= seen + 30; }));
  EXPECT_EQ(stopped.Read<std::size_t>([](const Recorder& r) { return r.frames_; }), frames);
  EXPECT_EQ(stopped.Read<std::size_t>([](const Recorder& r) { return r.detections_.size(); }), detections);

  // The handle outlives the core: its stop is harmless then.
  core_->StopOnlyStreams();
  core_.reset();
  second->Stop();
  second.reset();
}

// The core's own pictures are copied into the lent buffer, a decoded
// clip's converted into it; a second preview that lends none gets the
// same picture.
TEST_F(LiveStreams, PicturesAreWrittenIntoTheBufferAPreviewLends) {
  std::vector<std::string> urls = {"test://?width=66&height=48&fps=100"};
  if (!test_support::TestClipPath().empty()) urls.push_back("file://" + test_support::TestClipPath());
  for (const std::string& url : urls) {
    SCOPED_TRACE(url);
    AddSource(url);
    LendingRecorder lender;
    Recorder witness;
    auto watching = Preview(witness);
    auto lending = Preview(lender);
    ASSERT_TRUE(lender.WaitFor([](const Recorder& r) { return r.frames_ >= 10; }));
    // The witness goes first: its last picture came while the lender took them.
    watching.reset();
    lending.reset();
    EXPECT_EQ(lender.Wrong(), 0u);
    // Only a picture of a size not yet announced comes in the core's buffer.
    EXPECT_LE(lender.NotLent(), 1u);
    EXPECT_GT(witness.Read<std::size_t>([](const Recorder& r) { return r.frames_; }), 0u);
    EXPECT_EQ(witness.firstPixel_, lender.firstPixel_);
    EXPECT_EQ(witness.lastFrame_.bytesPerLine, witness.lastFrame_.width * 3 + LendingRecorder::kPadding);
    core_->StopOnlyStreams();
  }
}

TEST_F(LiveStreams, RefusedWithoutASourceOrACallback) {
  Recorder recorder;
  EXPECT_EQ(Preview(recorder), nullptr);  // nothing added
  AddSource("test://");
  EXPECT_EQ(core_->StartPreview(utils::StreamId(kCamera), kStreamQualityHigh, false, 16, nullptr, nullptr), nullptr);
  EXPECT_EQ(core_->StartPreview(utils::StreamId(kCamera), kStreamQualityLow, false, 16, nullptr, &recorder), nullptr);
  core_->ScriptResults("StartPreview", {false});
  EXPECT_EQ(Preview(recorder), nullptr);
  EXPECT_NE(Preview(recorder), nullptr);
}

// The tampering module is simulated: a camera whose URL is "viewport://" and
// which the module names as its debug overlay's output shows the analysed
// camera's pictures inside a 4-point border of the overlay's font colour.
TEST_F(LiveStreams, TamperingOverlayFramesTheAnalysedPicturesInTheViewportCamera) {
  struct Case {
    const char* overlay;  // the module's "debug_osd"
    std::vector<std::uint8_t> colour;
    const char* name;
  };
  const Case cases[] = {
      {R"({"settings": {"font_color": "white"}})", {255, 255, 255}, "white"},
      {"null", {255, 255, 0}, "yellow"},
      {R"({"settings": {"font_color": "red"}, "detectors": {"font_color": "white"}})", {255, 255, 0}, "red"},
  };
  const utils::EntityId viewport = utils::EntityId::FromInt(3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.overlay);
    test_support::LogCapture log;
    auto core = std::make_shared<CMainApp>(CMainApp::Params());
    ASSERT_TRUE(core->InitOnlyStreams());
    for (const auto& [camera, url] :
         {std::pair{kCamera, "test://?width=64&height=48&fps=50"}, std::pair{viewport, "viewport://"}}) {
      vs_stream::MediaStreamSettings stream;
      stream.id = utils::StreamId(camera, kStreamQualityHigh);
      vs_stream::MediaSourceSettings source;
      source.video.url = url;
      ASSERT_TRUE(core->AddVideoInputDevice(stream, source));
    }
    vs_vca::ModuleSettings module;
    module.name = "tampering";
    module.streamId = utils::StreamId(kCamera);
    module.settings = test_support::ParseJson(R"({"enabled": true, "core": {"outputs": {"debug_osd": 3}}})");
    module.settings["debug_osd"] = test_support::ParseJson(c.overlay);
    ASSERT_TRUE(core->AddAnalyticsProcessor(module));
    ASSERT_TRUE(core->StartOnlyStreams());

    Recorder recorder;
    auto handle = core->StartPreview(utils::StreamId(viewport), kStreamQualityHigh, false, 16, nullptr, &recorder);
    ASSERT_NE(handle, nullptr);
    ASSERT_TRUE(recorder.WaitFor([](const Recorder& r) { return r.frames_ >= 2; }));
    handle->Stop();
    const std::vector<std::uint8_t> picture = recorder.Read<std::vector<std::uint8_t>>([](const Recorder& r) {
      EXPECT_EQ(r.output_.width, 64);
      EXPECT_EQ(r.output_.height, 48);
      return r.picture_;
    });
    ASSERT_EQ(picture.size(), 64u * 48 * 3);
    auto pixel = [&](int x, int y) {
      const auto* point = &picture[static_cast<std::size_t>(y * 64 + x) * 3];
      return std::vector<std::uint8_t>{point[0], point[1], point[2]};
    };
    const std::vector<std::uint8_t> grey{64, 64, 64};
    for (const auto& [x, y] : {std::pair{0, 0}, {3, 3}, {63, 47}, {60, 10}, {10, 44}}) {
      EXPECT_EQ(pixel(x, y), c.colour) << x << "," << y;
    }
    for (const auto& [x, y] : {std::pair{4, 10}, {59, 10}, {10, 4}, {10, 43}})
      EXPECT_EQ(pixel(x, y), grey) << x << "," << y;
    core->StopOnlyStreams();
    EXPECT_TRUE(
        log.Contains("Analytics module \"tampering\" of camera 7 is simulated: it detects nothing; camera 3 "
                     "shows its pictures inside a " +
                     std::string(c.name) + " border"));
  }
}

// Without a viewport camera to draw into, the module only says it is simulated.
TEST_F(LiveStreams, TamperingWithoutAViewportCameraDrawsNothing) {
  test_support::LogCapture log;
  AddSource("test://?width=32&height=32&fps=50");
  vs_vca::ModuleSettings module;
  module.name = "tampering";
  module.streamId = utils::StreamId(kCamera);
  module.settings = test_support::ParseJson(R"({"core": {"outputs": {"debug_osd": 7}}})");
  ASSERT_TRUE(core_->AddAnalyticsProcessor(module));
  module.settings = Json::Value(5);  // a hand-edited object of the wrong kind
  ASSERT_TRUE(core_->AddAnalyticsProcessor(module));
  ASSERT_TRUE(core_->StartOnlyStreams());
  EXPECT_EQ(log.Messages("media"),
            (std::vector<std::string>{"Analytics module \"tampering\" of camera 7 is simulated: it detects nothing",
                                      "Analytics module \"tampering\" of camera 7 is simulated: it detects nothing"}));
}

class RtspStreams : public LiveStreams {
 protected:
  void SetUp() override {
    if (test_support::TestClipPath().empty()) GTEST_SKIP() << "no test clip (run through ctest)";
    LiveStreams::SetUp();
  }
};

TEST_F(RtspStreams, PicturesAndSoundOfTheLoopbackCamera) {
  for (const int transport : {0, 2}) {
    SCOPED_TRACE(transport);
    test_support::LoopbackRtspServer server(test_support::TestClipPath(), "viewer", "secret");
    AddSource(server.Url("viewer", "secret"), transport);
    Recorder recorder;
    auto handle = Preview(recorder);
    ASSERT_NE(handle, nullptr);
    ASSERT_TRUE(recorder.WaitFor([](const Recorder& r) { return r.frames_ >= 5 && r.soundBytes_ >= 1600; }));
    handle.reset();
    EXPECT_EQ(recorder.video_.codec, vs_stream::kVideoCodecH264);
    EXPECT_EQ(recorder.video_.width, 1280);
    EXPECT_EQ(recorder.video_.height, 720);
    EXPECT_EQ(recorder.audio_.codec, vs_stream::kAudioCodecAac);
    EXPECT_EQ(recorder.output_.width, 1280);
    EXPECT_EQ(recorder.lastFrame_.size, 1280u * 720 * 3);
    EXPECT_EQ(recorder.format_.sampleRate, 8000);
    EXPECT_GT(recorder.peak_, 1000);
    core_->StopOnlyStreams();
  }
}

// The pictures the decoder still holds at the end of a file are delivered
// before the stream reports the end (6 s at 25 pictures a second).
TEST_F(RtspStreams, EveryPictureOfAClipFileArrivesBeforeItsEnd) {
  test_support::LogCapture log;
  AddSource("file://" + test_support::TestClipPath());
  Recorder recorder;
  std::mutex mutex;
  std::condition_variable ended;
  std::optional<std::size_t> framesAtEnd;
  // On the stream's thread, before it opens the file again.
  log.SetObserver([&](const test_support::CapturedRecord& record) {
    if (record.message.find("the source ended") == std::string::npos) return;
    const std::size_t frames = recorder.Read<std::size_t>([](const Recorder& r) { return r.frames_; });
    std::lock_guard<std::mutex> lock(mutex);
    if (!framesAtEnd) framesAtEnd = frames;
    ended.notify_all();
  });
  auto handle = Preview(recorder);
  {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(ended.wait_for(lock, kWait, [&] { return framesAtEnd.has_value(); }));
  }
  handle.reset();
  log.SetObserver({});
  EXPECT_EQ(*framesAtEnd, 150u);
}

TEST_F(RtspStreams, WrongLoginOrClosedPortGivesNoStreamAndALogLineWithoutThePassword) {
  test_support::LoopbackRtspServer server(test_support::TestClipPath(), "viewer", "right");
  test_support::RefusedPort refused;
  const std::string urls[] = {server.Url("viewer", "wrong"),
                              "rtsp://viewer:wrong@127.0.0.1:" + std::to_string(refused.Port()) + "/clip"};
  for (const std::string& url : urls) {
    SCOPED_TRACE(url);
    test_support::LogCapture log;
    AddSource(url, 2);
    Recorder recorder;
    auto handle = Preview(recorder);
    ASSERT_NE(handle, nullptr);
    ASSERT_TRUE(log.WaitForRecords(1));
    handle.reset();
    EXPECT_TRUE(recorder.order_.empty());
    const auto messages = log.Messages("media");
    ASSERT_FALSE(messages.empty());
    EXPECT_NE(messages.front().find("cannot read rtsp://viewer@127.0.0.1"), std::string::npos) << messages.front();
    for (const auto& message : messages) EXPECT_EQ(message.find("wrong"), std::string::npos);
    core_->StopOnlyStreams();
  }
}

// Keeps what a sniffer's sink receives.
class SinkRecorder : public vs_stream::PacketSink {
 public:
  void OnStreamDescription(const vs_stream::StreamDescription& description) override {
    std::lock_guard<std::mutex> lock(mutex);
    descriptions.push_back(description);
  }
  void OnVideoPacket(const vs_stream::MediaPacket& packet) override {
    std::lock_guard<std::mutex> lock(mutex);
    video.emplace_back(packet.data, packet.data + packet.size);
    keys.push_back(packet.keyFrame);
    timestamps.push_back(packet.timestampUs);
    changed.notify_all();
  }
  void OnAudioPacket(const vs_stream::MediaPacket& packet) override {
    std::lock_guard<std::mutex> lock(mutex);
    ++audio;
    audioTimestamps.push_back(packet.timestampUs);
    changed.notify_all();
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<vs_stream::StreamDescription> descriptions;
  std::vector<std::vector<std::uint8_t>> video;
  std::vector<bool> keys;
  std::vector<std::int64_t> timestamps;
  std::vector<std::int64_t> audioTimestamps;
  std::size_t audio = 0;
};

bool StartsWithStartCode(const std::vector<std::uint8_t>& bytes) {
  return (bytes.size() > 4 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 1) ||
         (bytes.size() > 3 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 1);
}

TEST_F(RtspStreams, SniffersGetTheDescriptionThenAnnexBPackets) {
  AddSource("file://" + test_support::TestClipPath());
  auto sink = std::make_shared<SinkRecorder>();
  Json::Value settings;
  settings["path"] = "archive";
  std::vector<std::pair<utils::StreamId, Json::Value>> made;
  core_->SetStreamSnifferSinkFactory([&](const utils::StreamId& stream, const Json::Value& given) {
    made.emplace_back(stream, given);
    return sink;
  });
  ASSERT_TRUE(core_->AddStreamSniffer(utils::StreamId(kCamera), kStreamQualityHigh, settings));
  ASSERT_TRUE(core_->StartOnlyStreams());
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].second, settings);
  {
    std::unique_lock<std::mutex> lock(sink->mutex);
    ASSERT_TRUE(sink->changed.wait_for(lock, kWait, [&] { return sink->video.size() >= 30 && sink->audio >= 10; }));
  }
  core_->StopOnlyStreams();
  EXPECT_EQ(sink.use_count(), 1);  // the core let it go

  ASSERT_FALSE(sink->descriptions.empty());
  const auto& description = sink->descriptions.front();
  EXPECT_EQ(description.video.codec, vs_stream::kVideoCodecH264);
  EXPECT_EQ(description.video.width, 1280);
  EXPECT_EQ(description.audio.codec, vs_stream::kAudioCodecAac);
  EXPECT_EQ(description.audio.sampleRate, 48000);
  EXPECT_TRUE(StartsWithStartCode(description.videoConfig));
  EXPECT_FALSE(description.audioConfig.empty());
  EXPECT_TRUE(sink->keys.front());
  for (const auto& packet : sink->video) EXPECT_TRUE(StartsWithStartCode(packet));
  EXPECT_EQ(sink->timestamps[0], 0);
  EXPECT_EQ(sink->timestamps[25], 1000000);
}

// FFmpeg gives the first packet of an RTSP stream, its key frame, no time:
// it has the source's first time, before the next picture's.
TEST_F(RtspStreams, SniffedPacketsAllHaveATimeFromTheKeyFrameOn) {
  test_support::LoopbackRtspServer server(test_support::TestClipPath());
  AddSource(server.Url());
  auto sink = std::make_shared<SinkRecorder>();
  core_->SetStreamSnifferSinkFactory([&](const utils::StreamId&, const Json::Value&) { return sink; });
  ASSERT_TRUE(core_->AddStreamSniffer(utils::StreamId(kCamera), kStreamQualityHigh, Json::Value()));
  ASSERT_TRUE(core_->StartOnlyStreams());
  {
    std::unique_lock<std::mutex> lock(sink->mutex);
    ASSERT_TRUE(sink->changed.wait_for(lock, kWait, [&] { return sink->video.size() >= 10 && sink->audio >= 10; }));
  }
  core_->StopOnlyStreams();

  std::lock_guard<std::mutex> lock(sink->mutex);
  EXPECT_TRUE(sink->keys.front());
  EXPECT_GE(sink->timestamps.front(), 0);
  EXPECT_LT(sink->timestamps[0], sink->timestamps[1]);
  EXPECT_TRUE(std::is_sorted(sink->timestamps.begin(), sink->timestamps.end()));
  for (const std::int64_t timestamp : sink->audioTimestamps) EXPECT_GE(timestamp, 0);
}

}  // namespace
