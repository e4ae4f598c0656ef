// A sink that joins a stream already open: what it is handed at once, from a
// camera the test drives packet by packet.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "live_stream.h"
#include "media_input.h"
#include "watcher_sink.h"

namespace {

using Events = std::vector<std::string>;

// Only a bound on a wait for a condition, on a loaded machine.
constexpr auto kWait = std::chrono::seconds(120);

// The camera: each input hands over what the test gives, one packet per
// read, and otherwise waits; an input opens once the test allows it, and its
// source fails when the test says so.
class Camera {
 public:
  struct Packet {
    bool video = true;
    bool key = false;
    std::int64_t ms = 0;
    std::size_t size = 1;
  };

  void Give(std::vector<Packet> packets) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Packet& packet : packets) queue_.push_back(packet);
    changed_.notify_all();
  }
  void Lose() {
    std::lock_guard<std::mutex> lock(mutex_);
    lose_ = true;
    changed_.notify_all();
  }
  void AllowOpen() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++allowedOpens_;
    changed_.notify_all();
  }
  // Ends every wait of the inputs, so that the stream can stop.
  void Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }

  // Until the stream has handed on all it was given and reads again.
  bool WaitIdle() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kWait, [this] { return reading_ && queue_.empty(); });
  }
  // Until an input waits to be opened once more than it was allowed.
  bool WaitOpening() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kWait, [this] { return opening_; });
  }

  class Input : public vs_core::MediaInput {
   public:
    explicit Input(Camera& camera) : camera_(camera) {}
    vs_stream::StreamDescription Open() override {
      std::unique_lock<std::mutex> lock(camera_.mutex_);
      camera_.opening_ = camera_.opens_ == camera_.allowedOpens_;
      camera_.changed_.notify_all();
      camera_.changed_.wait(lock, [this] { return camera_.closed_ || camera_.opens_ < camera_.allowedOpens_; });
      camera_.opening_ = false;
      if (camera_.closed_) throw vs_core::InputError("closed");
      ++camera_.opens_;
      vs_stream::StreamDescription description;
      description.video.codec = vs_stream::kVideoCodecH264;
      description.audio.codec = vs_stream::kAudioCodecAac;
      return description;
    }
    bool ReadNext(vs_core::InputListener& listener) override {
      Packet next;
      {
        std::unique_lock<std::mutex> lock(camera_.mutex_);
        camera_.reading_ = true;
        camera_.changed_.notify_all();
        camera_.changed_.wait(lock, [this] { return camera_.closed_ || camera_.lose_ || !camera_.queue_.empty(); });
        camera_.reading_ = false;
        if (camera_.closed_) return false;
        if (camera_.lose_) {
          camera_.lose_ = false;
          return false;
        }
        next = camera_.queue_.front();
        camera_.queue_.pop_front();
      }
      const std::vector<std::uint8_t> data(next.size, 0);
      listener.OnPacket(next.video, {data.data(), data.size(), next.ms * 1000, next.key});
      return true;
    }

   private:
    Camera& camera_;
  };

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Packet> queue_;
  bool lose_ = false;
  bool closed_ = false;
  bool reading_ = false;
  bool opening_ = false;
  int opens_ = 0;
  int allowedOpens_ = 1;
};

Camera::Packet Key(std::int64_t ms, std::size_t size = 1) { return {true, true, ms, size}; }
Camera::Packet Picture(std::int64_t ms, std::size_t size = 1) { return {true, false, ms, size}; }
Camera::Packet Sound(std::int64_t ms) { return {false, false, ms, 1}; }

// A watcher that declines the group that came before it.
class LateWriter : public media_test::CatchingUpSink {
 public:
  bool WantsCurrentGroup() const override { return false; }
};

// A writer that runs something from within its first video packet's call.
class HookedSink : public LateWriter {
 public:
  explicit HookedSink(std::function<void()> hook) : hook_(std::move(hook)) {}
  void OnVideoPacket(const vs_stream::MediaPacket& packet) override {
    WatcherSink::OnVideoPacket(packet);
    if (hook_) std::exchange(hook_, nullptr)();
  }

 private:
  std::function<void()> hook_;
};

// A watcher whose video packets' calls wait while the test holds them, as a
// recorder's sync to a slow disk would.
class HeldSink : public media_test::WatcherSink {
 public:
  void Hold() {
    std::lock_guard<std::mutex> lock(holdMutex_);
    held_ = true;
  }
  void Release() {
    std::lock_guard<std::mutex> lock(holdMutex_);
    held_ = false;
    holdChanged_.notify_all();
  }
  // Until a call waits in the hold.
  bool WaitHeld() {
    std::unique_lock<std::mutex> lock(holdMutex_);
    return holdChanged_.wait_for(lock, kWait, [this] { return waiting_; });
  }

  void OnVideoPacket(const vs_stream::MediaPacket& packet) override {
    {
      std::unique_lock<std::mutex> lock(holdMutex_);
      waiting_ = held_;
      holdChanged_.notify_all();
      // Outlasts the test's waits, so that a test that fails reports it
      // before the hold ends; a hold a failed test left still ends.
      holdChanged_.wait_for(lock, 2 * kWait, [this] { return !held_; });
      waiting_ = false;
    }
    WatcherSink::OnVideoPacket(packet);
  }

 private:
  std::mutex holdMutex_;
  std::condition_variable holdChanged_;
  bool held_ = false;
  bool waiting_ = false;
};

class Joining : public ::testing::Test {
 protected:
  Joining()
      : stream_(std::make_unique<vs_core::LiveStream>(
            utils::StreamId(utils::EntityId::FromInt(3), 1, false), vs_core::SourceUrl{"camera"}, std::nullopt,
            vs_core::DetectorSettings(), std::make_shared<std::atomic<unsigned>>(0u),
            [this](const vs_core::SourceUrl&, const vs_core::StopSignal&) {
              return std::make_unique<Camera::Input>(camera_);
            })) {
    stream_->AddSink(first_);
    stream_->Run();
  }
  ~Joining() override {
    stream_->RequestStop();
    camera_.Close();
    stream_.reset();
  }

  // Adds a watcher and returns what it was handed within the call.
  Events Join(const std::shared_ptr<media_test::WatcherSink>& sink) {
    stream_->AddSink(sink);
    return sink->Events();
  }

  Camera camera_;
  const std::shared_ptr<media_test::WatcherSink> first_ = std::make_shared<media_test::CatchingUpSink>();
  std::unique_ptr<vs_core::LiveStream> stream_;
};

// A watcher that joins is handed the description and the packets since the
// last key frame, sound included, in order, and is told it caught up, before
// any new packet; a writer that declines them waits for new ones; one that
// joins from within a delivery gets that packet once. A sink there from the
// start is never told it caught up.
TEST_F(Joining, AJoinerGetsTheCurrentGroupAtOnceAndInOrder) {
  ASSERT_TRUE(camera_.WaitIdle());
  camera_.Give({Picture(960), Key(1000), Sound(1010), Picture(1040), Picture(1080)});
  ASSERT_TRUE(camera_.WaitIdle());

  const auto late = std::make_shared<media_test::CatchingUpSink>();
  EXPECT_EQ(Join(late), (Events{"description", "k1000", "a1010", "v1040", "v1080", "caught up"}));
  const auto writer = std::make_shared<LateWriter>();
  EXPECT_EQ(Join(writer), (Events{"description", "caught up"}));

  // Joins from within the first watcher's call of v1120.
  const auto within = std::make_shared<media_test::CatchingUpSink>();
  const auto hooked = std::make_shared<HookedSink>([this, within] { stream_->AddSink(within); });
  stream_->AddSink(hooked);
  camera_.Give({Picture(1120), Key(2000), Picture(2040)});
  ASSERT_TRUE(camera_.WaitIdle());
  EXPECT_EQ(late->Events(),
            (Events{"description", "k1000", "a1010", "v1040", "v1080", "caught up", "v1120", "k2000", "v2040"}));
  EXPECT_EQ(writer->Events(), (Events{"description", "caught up", "v1120", "k2000", "v2040"}));
  EXPECT_EQ(within->Events(),
            (Events{"description", "k1000", "a1010", "v1040", "v1080", "v1120", "caught up", "k2000", "v2040"}));
  EXPECT_EQ(first_->Events(),
            (Events{"description", "v960", "k1000", "a1010", "v1040", "v1080", "v1120", "k2000", "v2040"}));

  // The group starts anew at each key frame.
  EXPECT_EQ(Join(std::make_shared<media_test::WatcherSink>()), (Events{"description", "k2000", "v2040"}));
}

// Nothing from before a loss: a watcher that joins while the source is away
// gets nothing, and one that joins the source opened anew only its new
// description, until the camera's next packets.
TEST_F(Joining, AJoinerGetsNoPictureFromBeforeTheSourceWasLost) {
  ASSERT_TRUE(camera_.WaitIdle());
  camera_.Give({Key(0), Picture(40), Picture(80)});
  ASSERT_TRUE(camera_.WaitIdle());
  camera_.Lose();
  ASSERT_TRUE(camera_.WaitOpening());
  const auto whileLost = std::make_shared<media_test::WatcherSink>();
  EXPECT_EQ(Join(whileLost), Events());

  camera_.AllowOpen();
  ASSERT_TRUE(camera_.WaitIdle());
  const auto reopened = std::make_shared<media_test::WatcherSink>();
  EXPECT_EQ(Join(reopened), Events{"description"});
  camera_.Give({Picture(120)});
  ASSERT_TRUE(camera_.WaitIdle());
  EXPECT_EQ(whileLost->Events(), (Events{"description", "v120"}));
  EXPECT_EQ(reopened->Events(), (Events{"description", "v120"}));
  EXPECT_EQ(first_->Events(), (Events{"description", "k0", "v40", "v80", "lost", "description", "v120"}));
}

// A watcher that also notes each attempt to open the source it hears of.
class OpeningSink : public media_test::WatcherSink {
 public:
  void OnSourceOpening() override { Record("opening"); }
};

// Each attempt to open the source is told between the loss before it and
// its description, and a sink that joins during one hears of it on joining:
// a recorder tells a slow camera from an unreachable one by it.
TEST_F(Joining, EveryAttemptToOpenTheSourceIsToldAlsoToAJoinerDuringIt) {
  ASSERT_TRUE(camera_.WaitIdle());
  const auto steady = std::make_shared<OpeningSink>();
  EXPECT_EQ(Join(steady), Events{"description"});
  camera_.Lose();
  ASSERT_TRUE(camera_.WaitOpening());
  const auto duringOpening = std::make_shared<OpeningSink>();
  EXPECT_EQ(Join(duringOpening), Events{"opening"});

  camera_.AllowOpen();
  ASSERT_TRUE(camera_.WaitIdle());
  EXPECT_EQ(Join(std::make_shared<OpeningSink>()), Events{"description"});
  camera_.Give({Key(0)});
  ASSERT_TRUE(camera_.WaitIdle());
  EXPECT_EQ(steady->Events(), (Events{"description", "lost", "opening", "description", "k0"}));
  EXPECT_EQ(duringOpening->Events(), (Events{"opening", "description", "k0"}));
}

// The stream keeps at most its bound of a group: past it, a joiner gets only
// the description until the next key frame starts a group again.
TEST_F(Joining, AGroupPastTheBoundIsNotKept) {
  const std::size_t half = vs_core::kJoinGroupBytes / 2;
  ASSERT_TRUE(camera_.WaitIdle());
  camera_.Give({Key(0, half), Picture(40, half)});
  ASSERT_TRUE(camera_.WaitIdle());
  EXPECT_EQ(Join(std::make_shared<media_test::WatcherSink>()), (Events{"description", "k0", "v40"}));

  camera_.Give({Picture(80), Picture(120)});
  ASSERT_TRUE(camera_.WaitIdle());
  EXPECT_EQ(Join(std::make_shared<media_test::WatcherSink>()), Events{"description"});

  camera_.Give({Key(1000), Sound(1010), Picture(1040)});
  ASSERT_TRUE(camera_.WaitIdle());
  EXPECT_EQ(Join(std::make_shared<media_test::WatcherSink>()), (Events{"description", "k1000", "a1010", "v1040"}));
}

// A sink that joins, or leaves, while another is held in its call is handed
// its description and group, or taken off, at once; once the held one goes
// on, every sink that stayed has had every packet in order.
TEST_F(Joining, ASinkHeldInItsCallHoldsUpNeitherAJoinerNorALeaver) {
  ASSERT_TRUE(camera_.WaitIdle());
  const auto held = std::make_shared<HeldSink>();
  const auto leaver = std::make_shared<media_test::WatcherSink>();
  stream_->AddSink(held);
  stream_->AddSink(leaver);
  camera_.Give({Key(0), Picture(40)});
  ASSERT_TRUE(camera_.WaitIdle());
  held->Hold();
  camera_.Give({Picture(80)});
  ASSERT_TRUE(held->WaitHeld());

  const auto joiner = std::make_shared<media_test::WatcherSink>();
  std::promise<Events> joined;
  std::future<Events> handed = joined.get_future();
  std::thread viewer([&] {
    stream_->AddSink(joiner);
    stream_->RemoveSink(leaver);
    joined.set_value(joiner->Events());
  });
  const bool done = handed.wait_for(kWait) == std::future_status::ready;
  EXPECT_TRUE(done) << "the join or the leave waited for the held sink";
  EXPECT_EQ(held->Events(), (Events{"description", "k0", "v40"}));
  held->Release();
  viewer.join();
  EXPECT_EQ(handed.get(), (Events{"description", "k0", "v40", "v80"}));

  camera_.Give({Picture(120), Sound(130), Key(1000), Picture(1040)});
  ASSERT_TRUE(camera_.WaitIdle());
  const Events all{"description", "k0", "v40", "v80", "v120", "a130", "k1000", "v1040"};
  EXPECT_EQ(held->Events(), all);
  EXPECT_EQ(joiner->Events(), all);
  EXPECT_EQ(first_->Events(), all);
  EXPECT_EQ(leaver->Events(), (Events{"description", "k0", "v40"}));
}

}  // namespace
