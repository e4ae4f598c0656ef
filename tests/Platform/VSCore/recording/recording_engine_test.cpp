// The engine's stop of many cameras (every camera asked before any is waited
// for, the fragments closed side by side, whatever the ticker is doing) and
// its archives that come back while it runs, against scripted sources and
// archives and a test clock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include "media_input.h"
#include "recorder.h"
#include "recorder_test_clock.h"
#include "recording_engine.h"
#include "spin_until.h"

namespace {

// Holds each arriving thread until all have arrived. One that waits beyond
// the generous bound breaks it: no one waits any more, and the test fails
// instead of hanging.
class Barrier {
 public:
  explicit Barrier(int parties) : parties_(parties) {}

  void ArriveAndWait() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++arrived_;
    changed_.notify_all();
    if (!changed_.wait_for(lock, std::chrono::seconds(20), [this] { return broken_ || arrived_ >= parties_; })) {
      broken_ = true;
      changed_.notify_all();
    }
  }
  bool Broken() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return broken_;
  }

 private:
  const int parties_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int arrived_ = 0;
  bool broken_ = false;
};

// Holds whoever passes it at the place it is closed for, until it is opened
// again (or a generous bound has passed, so that a fault fails the test
// instead of hanging it).
class Gate {
 public:
  void CloseAt(std::string place) {
    std::lock_guard<std::mutex> lock(mutex_);
    place_ = std::move(place);
    held_ = false;
  }
  void Pass(const std::string& place) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (place != place_) return;
    held_ = true;
    changed_.notify_all();
    changed_.wait_for(lock, std::chrono::seconds(20), [this] { return place_.empty(); });
  }
  // Until someone is held.
  bool WaitHeld() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [this] { return held_; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    place_.clear();
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string place_;
  bool held_ = false;
};

// What the scripted sources and archives saw.
struct Seen {
  std::mutex mutex;
  std::map<std::string, int> opens;    // per source URL
  std::map<std::string, int> written;  // packets per "archive camera/quality"
  std::map<std::string, int> ended;    // fragments closed, the same way
  std::map<std::string, int> archiveOpens;
  std::set<std::string> mounted;  // the archive paths that open
  std::set<std::string> gone;     // the archive paths whose folder is no longer the archive
  std::atomic<int> stopped{0};    // the sources that saw their stop
  // Held at "limits <path>" and "end <path> <camera>/<quality>".
  Gate gate;
  // Where set, a source that sees its stop and a fragment's close wait for
  // the others'.
  std::unique_ptr<Barrier> stops;
  std::unique_ptr<Barrier> closes;

  int Written(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex);
    return written[key];
  }
};

// A camera: describes itself, hands over a key frame and a picture a
// little over a second later (so that the recorder has tied the camera's
// clock and writes them), and then waits for its stop.
class Source : public vs_core::MediaInput {
 public:
  Source(std::string url, std::shared_ptr<Seen> seen, const vs_core::StopSignal& stop)
      : url_(std::move(url)), seen_(std::move(seen)), stop_(stop) {}

  vs_stream::StreamDescription Open() override {
    std::lock_guard<std::mutex> lock(seen_->mutex);
    ++seen_->opens[url_];
    vs_stream::StreamDescription description;
    description.video = {vs_stream::kVideoCodecH264, 640, 360};
    description.videoConfig = {0, 0, 0, 1, 0x67};
    return description;
  }

  bool ReadNext(vs_core::InputListener& listener) override {
    if (sent_ < 2) {
      constexpr std::int64_t kApartUs = 1'100'000;
      const std::uint8_t byte = 0;
      listener.OnPacket(true, {&byte, 1, sent_ * kApartUs, sent_ == 0, vs_stream::MediaPacket::kNoTime,
                               1'700'000'000'000'000 + sent_ * kApartUs});
      ++sent_;
      return true;
    }
    stop_.WaitUntil(std::chrono::steady_clock::now() + std::chrono::hours(1));
    ++seen_->stopped;
    if (seen_->stops) seen_->stops->ArriveAndWait();
    return false;
  }

 private:
  const std::string url_;
  const std::shared_ptr<Seen> seen_;
  const vs_core::StopSignal& stop_;
  std::int64_t sent_ = 0;
};

class Output : public vs_core::FragmentOutput {
 public:
  Output(std::string key, std::shared_ptr<Seen> seen) : key_(std::move(key)), seen_(std::move(seen)) {}
  void Begin(const local_arc::FragmentHead&) override {}
  void Write(const vs_core::StoredPacket&, std::int64_t) override {
    std::lock_guard<std::mutex> lock(seen_->mutex);
    ++seen_->written[key_];
  }
  // As a disk would, closing waits: here for the other fragments' closes.
  void End() override {
    seen_->gate.Pass("end " + key_);
    if (seen_->closes) seen_->closes->ArriveAndWait();
    std::lock_guard<std::mutex> lock(seen_->mutex);
    ++seen_->ended[key_];
  }

 private:
  const std::string key_;
  const std::shared_ptr<Seen> seen_;
};

class Archive : public vs_core::RecordingArchive {
 public:
  Archive(std::string path, std::shared_ptr<Seen> seen) : path_(std::move(path)), seen_(std::move(seen)) {}
  std::unique_ptr<vs_core::FragmentOutput> Output(const std::string& camera, int quality) override {
    return std::make_unique<::Output>(path_ + " " + camera + "/" + std::to_string(quality), seen_);
  }
  void EnforceLimits(std::int64_t) override { seen_->gate.Pass("limits " + path_); }
  void Check() override {
    std::lock_guard<std::mutex> lock(seen_->mutex);
    if (seen_->gone.count(path_)) throw local_arc::NotTheArchiveError(path_, local_arc::kFolderEmpty);
  }

 private:
  const std::string path_;
  const std::shared_ptr<Seen> seen_;
};

class EngineArchives : public ::testing::Test {
 protected:
  EngineArchives() { MakeEngine(false); }

  // The engine, with a ticker of its own or ticked by the test.
  void MakeEngine(bool ticker) {
    engine_.reset();
    vs_core::RecordingEngine::Options options;
    options.clock = clock_;
    options.ticker = ticker;
    options.archives = [seen = seen_](const VideoServer::ArchiveSettings& settings) {
      std::lock_guard<std::mutex> lock(seen->mutex);
      ++seen->archiveOpens[settings.path];
      if (!seen->mounted.count(settings.path))
        throw local_arc::NotTheArchiveError(settings.path, local_arc::kFolderEmpty);
      return std::make_shared<Archive>(settings.path, seen);
    };
    options.inputs = [seen = seen_](const vs_core::SourceUrl& source, const vs_core::StopSignal& stop) {
      return std::make_unique<Source>(source.url, seen, stop);
    };
    engine_ = std::make_unique<vs_core::RecordingEngine>(std::move(options));
  }

  // Archives by path, each with its cameras and the qualities they record
  // into it; every camera records continuously from sources "<id>/<quality>".
  void Configure(const std::map<std::string, std::map<int, int>>& archives) {
    VideoServer::Settings settings;
    std::set<std::pair<int, int>> sources;
    for (const auto& [path, cameras] : archives) {
      VideoServer::ArchiveSettings archive;
      archive.path = path;
      for (const auto& [camera, qualities] : cameras) {
        archive.cameras.push_back({utils::EntityId::FromInt(camera), qualities});
        for (const int quality : {kStreamQualityHigh, kStreamQualityLow}) {
          if (qualities & quality) sources.emplace(camera, quality);
        }
      }
      settings.archives.push_back(archive);
    }
    engine_->Configure(settings);
    for (const auto& [camera, quality] : sources) {
      vs_stream::MediaStreamSettings stream;
      stream.id = utils::StreamId(utils::EntityId::FromInt(camera), static_cast<unsigned>(quality), false);
      vs_stream::MediaSourceSettings source;
      source.video.url = std::to_string(camera) + "/" + std::to_string(quality);
      engine_->AddSource(stream, source);
      engine_->SetMode(utils::EntityId::FromInt(camera), vs_core::kRecordContinuous);
    }
  }

  vs_core::RecordingState_t State(int camera) { return engine_->States().at(utils::EntityId::FromInt(camera)); }

  std::shared_ptr<test_support::RecorderTestClock> clock_ = std::make_shared<test_support::RecorderTestClock>();
  std::shared_ptr<Seen> seen_ = std::make_shared<Seen>();
  std::unique_ptr<vs_core::RecordingEngine> engine_;
};

// Every camera's stop is asked before any is waited for, and each closes
// its fragment on its own thread: a large installation stops in about the
// time of its slowest camera, not the sum of all. Each source holds its
// thread until all have been asked, and each close until all are closing:
// a stop that waits for one camera before it asks the next never gets there.
TEST_F(EngineArchives, StopAsksEveryCameraFirstAndTheyCloseTheirFragmentsSideBySide) {
  constexpr int kCameras = 4;
  seen_->mounted = {"/archive"};
  std::map<int, int> cameras;
  for (int camera = 1; camera <= kCameras; ++camera) cameras[camera] = kStreamQualityHigh;
  Configure({{"/archive", cameras}});
  seen_->stops = std::make_unique<Barrier>(kCameras);
  seen_->closes = std::make_unique<Barrier>(kCameras);
  engine_->Start(nullptr);
  for (int camera = 1; camera <= kCameras; ++camera) {
    ASSERT_TRUE(
        test_support::SpinUntil([&] { return seen_->Written("/archive " + std::to_string(camera) + "/1") == 2; }));
  }

  engine_->Stop();

  EXPECT_FALSE(seen_->stops->Broken()) << "a camera was waited for before the others were asked to stop";
  EXPECT_FALSE(seen_->closes->Broken()) << "the fragments were closed one after another";
  std::lock_guard<std::mutex> lock(seen_->mutex);
  for (int camera = 1; camera <= kCameras; ++camera) {
    EXPECT_EQ(seen_->ended["/archive " + std::to_string(camera) + "/1"], 1) << camera;
  }
}

// The stop asks every camera at once whatever the ticker is doing, which on a
// starved machine or with a slow disk may take long: keeping an archive's
// limits with the engine's lock held, or closing the fragments of an archive
// whose disk went (each of its streams waited for in turn). The ticker is
// held there until every source has seen its stop: a stop that waits for the
// ticker, or for a stream the ticker is stopping, before it asks the others
// never gets there.
TEST_F(EngineArchives, TheStopAsksEveryCameraAtOnceWhateverTheTickerIsDoing) {
  const struct {
    const char* name;
    std::int64_t advanceUs;  // brings the ticker to the place
    const char* gone;        // the archive whose disk went, if any
    const char* place;
  } cases[] = {
      {"keeping an archive's limits", 10'000'000, "", "limits /b"},
      {"closing the fragment of an archive whose disk went", 5'000'000, "/a", "end /a 1/1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    seen_ = std::make_shared<Seen>();
    MakeEngine(true);
    seen_->mounted = {"/a", "/b"};
    Configure({{"/a", {{1, kStreamQualityHigh}}}, {"/b", {{2, kStreamQualityHigh}, {3, kStreamQualityHigh}}}});
    engine_->Start(nullptr);
    for (const char* key : {"/a 1/1", "/b 2/1", "/b 3/1"}) {
      ASSERT_TRUE(test_support::SpinUntil([&] { return seen_->Written(key) == 2; })) << key;
    }
    seen_->gate.CloseAt(c.place);
    {
      std::lock_guard<std::mutex> lock(seen_->mutex);
      if (*c.gone) seen_->gone.insert(c.gone);
    }
    clock_->Advance(c.advanceUs);
    const bool held = seen_->gate.WaitHeld();  // at the ticker's next wake
    std::thread stopping([this] { engine_->Stop(); });
    const bool asked = test_support::SpinUntil([&] { return seen_->stopped == 3; });
    seen_->gate.Open();
    stopping.join();
    EXPECT_TRUE(held) << "the ticker never got there";
    EXPECT_TRUE(asked) << "the stop waited for the ticker before it asked every camera";
  }
}

// An archive that cannot be opened at the start is tried again every 10 s
// of the clock; its cameras are "archive unavailable" until it opens (with
// why, for a folder that is not the archive), then record. A camera that records another stream into an archive that
// was open all along goes on recording it undisturbed.
TEST_F(EngineArchives, AnArchiveThatCouldNotBeOpenedIsTriedAgainEveryTenSeconds) {
  seen_->mounted = {"/internal"};
  Configure({{"/usb", {{1, kStreamQualityHigh}, {2, kStreamQualityLow}}}, {"/internal", {{2, kStreamQualityHigh}}}});
  engine_->Start(nullptr);
  ASSERT_TRUE(test_support::SpinUntil([&] { return seen_->Written("/internal 2/1") == 2; }));
  EXPECT_EQ(State(1), vs_core::kRecordingArchiveUnavailable);
  EXPECT_EQ(State(2), vs_core::kRecordingArchiveUnavailable);  // its substream is not recorded
  // A folder that is not the archive says why, to be mounted.
  const std::string notTheArchive =
      std::string("archive unavailable: ") + local_arc::NotTheArchiveText(local_arc::kFolderEmpty);
  EXPECT_EQ(engine_->StateTexts().at(utils::EntityId::FromInt(1)), notTheArchive);
  EXPECT_EQ(engine_->StateTexts().at(utils::EntityId::FromInt(2)), notTheArchive);

  {
    std::lock_guard<std::mutex> lock(seen_->mutex);
    seen_->mounted.insert("/usb");
  }
  clock_->Advance(9'999'999);
  engine_->Tick();
  EXPECT_EQ(State(1), vs_core::kRecordingArchiveUnavailable);
  EXPECT_EQ(engine_->StateTexts().at(utils::EntityId::FromInt(1)), notTheArchive);
  clock_->Advance(1);
  engine_->Tick();

  ASSERT_TRUE(test_support::SpinUntil([&] { return seen_->Written("/usb 1/1") == 2; }));
  ASSERT_TRUE(test_support::SpinUntil([&] { return seen_->Written("/usb 2/4") == 2; }));
  EXPECT_TRUE(test_support::SpinUntil([&] { return State(1) == vs_core::kRecordingOn; }));
  EXPECT_EQ(engine_->StateTexts().at(utils::EntityId::FromInt(1)), "recording");
  // Its main stream has been silent for the test clock's 10 s: lost, no
  // longer unavailable.
  EXPECT_EQ(State(2), vs_core::kRecordingSourceLost);
  {
    std::lock_guard<std::mutex> lock(seen_->mutex);
    EXPECT_EQ(seen_->archiveOpens["/usb"], 2);
    EXPECT_EQ(seen_->archiveOpens["/internal"], 1);
    EXPECT_EQ(seen_->opens["2/1"], 1);            // not opened again
    EXPECT_EQ(seen_->ended["/internal 2/1"], 0);  // its fragment goes on
  }

  // Open now: no further attempt.
  clock_->Advance(10'000'000);
  engine_->Tick();
  engine_->Stop();
  std::lock_guard<std::mutex> lock(seen_->mutex);
  EXPECT_EQ(seen_->archiveOpens["/usb"], 2);
  EXPECT_EQ(seen_->ended["/usb 1/1"], 1);
  EXPECT_EQ(seen_->ended["/internal 2/1"], 1);
}

}  // namespace
