// Recording for real: the loopback RTSP server's clip into an archive folder,
// read back fragment by fragment.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <mutex>
#include <vector>

#include "log_capture.h"
#include "loopback_rtsp_server.h"
#include "media_input.h"
#include "platform/local_arc/archive.h"
#include "platform/vscore/media/main_app.h"
#include "platform/vscore/recording/archive_recording.h"
#include "recorded_stream.h"
#include "recording_engine.h"
#include "spin_until.h"
#include "test_paths.h"
#include "watcher_sink.h"

namespace {

using test_support::RecordedPacket;

// Notes every packet that the source hands on, as it hands it on.
class TeeInput : public vs_core::MediaInput {
 public:
  struct Seen {
    std::mutex mutex;
    std::vector<RecordedPacket> packets;
    std::vector<std::size_t> opens;  // the number of packets seen at each open source
  };
  TeeInput(std::unique_ptr<vs_core::MediaInput> input, std::shared_ptr<Seen> seen)
      : input_(std::move(input)), seen_(std::move(seen)) {}
  vs_stream::StreamDescription Open() override {
    vs_stream::StreamDescription description = input_->Open();
    std::lock_guard<std::mutex> lock(seen_->mutex);
    seen_->opens.push_back(seen_->packets.size());
    return description;
  }
  bool ReadNext(vs_core::InputListener& listener) override {
    Tee tee(listener, *seen_);
    return input_->ReadNext(tee);
  }

 private:
  class Tee : public vs_core::InputListener {
   public:
    Tee(vs_core::InputListener& next, Seen& seen) : next_(next), seen_(seen) {}
    bool WantsPictures() const override { return next_.WantsPictures(); }
    bool WantsSound() const override { return next_.WantsSound(); }
    void OnPacket(bool video, const vs_stream::MediaPacket& packet) override {
      {
        std::lock_guard<std::mutex> lock(seen_.mutex);
        seen_.packets.push_back({video, video && packet.keyFrame, packet.DecodeTime(), packet.timestampUs,
                                 std::string(reinterpret_cast<const char*>(packet.data), packet.size)});
      }
      next_.OnPacket(video, packet);
    }
    void OnPicture(const AVFrame& frame) override { next_.OnPicture(frame); }
    void OnSound(const AVFrame& frame) override { next_.OnSound(frame); }

   private:
    vs_core::InputListener& next_;
    Seen& seen_;
  };

  std::unique_ptr<vs_core::MediaInput> input_;
  std::shared_ptr<Seen> seen_;
};

VideoServer::ArchiveSettings ArchiveOf(const std::string& folder, utils::EntityId camera) {
  VideoServer::ArchiveSettings archive;
  archive.id = utils::EntityId::FromInt(1);
  archive.path = folder;
  archive.maxFragmentDuration = 2;  // rotations within the clip
  archive.cameras = {{camera, kStreamQualityHigh}};
  return archive;
}

// Configures the core to record the camera's main stream, read from the URL,
// into an archive in the folder.
bool AddRecordedCamera(CMainApp& core, const std::string& folder, utils::EntityId camera, const std::string& url) {
  VideoServer::Settings settings;
  settings.archives = {ArchiveOf(folder, camera)};
  if (!core.Configure(settings, nullptr)) return false;
  vs_stream::MediaStreamSettings stream;
  stream.id = utils::StreamId(camera, kStreamQualityHigh, false);
  vs_stream::MediaSourceSettings source;
  source.video.url = url;
  return core.AddVideoInputDevice(stream, source);
}

// Whether a fragment was written into the folder (it is open once its first
// packet is in it).
bool HasFragment(const std::string& folder) {
  std::error_code error;
  for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (it->path().extension() == ".daxo") return true;
  }
  return false;
}

std::vector<RecordedPacket> ArchivedPackets(const local_arc::Archive& archive, const std::string& camera) {
  std::vector<RecordedPacket> packets;
  for (const local_arc::FragmentInfo& fragment : archive.Fragments(camera, kStreamQualityHigh, 0, INT64_MAX)) {
    for (RecordedPacket& packet : test_support::ReadFragmentPackets(archive.Folder() + "/" + fragment.path)) {
      packets.push_back(std::move(packet));
    }
  }
  return packets;
}

// Whether a recording of a connection holds what the source gave from its
// opening on: its pictures from the first key frame on, in order, and a run
// of its sound in order that goes on to the last it gave and starts no later
// than the first it gave after that key frame (sound that a camera sends
// just ahead of the pictures of the same moment goes with them); each packet
// bit for bit.
::testing::AssertionResult HoldsTheConnection(const std::vector<RecordedPacket>& archived,
                                              const std::vector<RecordedPacket>& given) {
  const auto key =
      std::find_if(given.begin(), given.end(), [](const RecordedPacket& p) { return p.video && p.keyFrame; });
  if (key == given.end()) return ::testing::AssertionFailure() << "the source gave no key frame";
  std::vector<const RecordedPacket*> pictures;
  std::vector<const RecordedPacket*> sound;
  std::size_t soundBeforeKey = 0;
  for (auto it = given.begin(); it != given.end(); ++it) {
    if (it->video && it >= key) pictures.push_back(&*it);
    if (!it->video) {
      sound.push_back(&*it);
      if (it < key) ++soundBeforeKey;
    }
  }
  std::vector<const RecordedPacket*> storedPictures;
  std::vector<const RecordedPacket*> storedSound;
  for (const RecordedPacket& p : archived) (p.video ? storedPictures : storedSound).push_back(&p);
  if (storedPictures.size() != pictures.size()) {
    return ::testing::AssertionFailure() << storedPictures.size() << " pictures stored of " << pictures.size();
  }
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    if (!test_support::SamePacketPlaced(*storedPictures[i], *pictures[i])) {
      return ::testing::AssertionFailure() << "picture " << i << " differs";
    }
  }
  if (storedSound.size() > sound.size() || sound.size() - storedSound.size() > soundBeforeKey) {
    return ::testing::AssertionFailure() << storedSound.size() << " sound packets stored of " << sound.size() << ", "
                                         << sound.size() - soundBeforeKey << " of them after the key frame";
  }
  const std::size_t from = sound.size() - storedSound.size();
  for (std::size_t i = 0; i < storedSound.size(); ++i) {
    if (!test_support::SamePacketPlaced(*storedSound[i], *sound[from + i])) {
      return ::testing::AssertionFailure() << "sound packet " << from + i << " differs";
    }
  }
  return ::testing::AssertionSuccess();
}

// The fragments hold the source's packets from its first key frame on, each
// once, bit for bit, with their presentation against their decoding as the
// source gave it (the recorder places them on the wall clock), across rotations and a
// reconnection: a camera, and a clip with B-frames (whose presentation times
// run backwards) read again after each end.
TEST(RecordingFromRtsp, FragmentsConcatenateToTheSourcesPackets) {
  test_support::LoopbackRtspServer rtsp(test_support::TestClipPath());
  struct Case {
    std::string url;
    std::size_t videoPackets;  // recorded before the stop
  };
  const Case cases[] = {{rtsp.Url(), 112}, {std::string("file://") + TROVIX_TEST_BFRAMES_CLIP, 120}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    test_support::TempDir dir;
    const std::string folder = dir.File("archive");
    const utils::EntityId camera = utils::EntityId::FromInt(5);
    const auto seen = std::make_shared<TeeInput::Seen>();
    vs_core::RecordingEngine::Options options;
    options.inputs = [seen](const vs_core::SourceUrl& source, const vs_core::StopSignal& stop) {
      return std::make_unique<TeeInput>(vs_core::MakeMediaInput(source.url, 2, source.sound, stop), seen);
    };
    {
      vs_core::RecordingEngine engine(std::move(options));
      VideoServer::Settings settings;
      settings.archives = {ArchiveOf(folder, camera)};
      engine.Configure(settings);
      vs_stream::MediaStreamSettings stream;
      stream.id = utils::StreamId(camera, kStreamQualityHigh, false);
      vs_stream::MediaSourceSettings source;
      source.video.url = c.url;
      source.video.audio = true;
      engine.AddSource(stream, source);
      engine.SetMode(camera, vs_core::kRecordContinuous);
      engine.Start(nullptr);
      ASSERT_TRUE(test_support::SpinUntil(
          [&] {
            std::lock_guard<std::mutex> lock(seen->mutex);
            return static_cast<std::size_t>(std::count_if(seen->packets.begin(), seen->packets.end(),
                                                          [](const RecordedPacket& p) { return p.video; })) >=
                   c.videoPackets;
          },
          std::chrono::seconds(60)));
    }  // stopped: every fragment closed and indexed

    std::vector<RecordedPacket> given;
    {
      std::lock_guard<std::mutex> lock(seen->mutex);
      given = seen->packets;
    }
    local_arc::Archive archive(folder, local_arc::ArchiveLimits());
    EXPECT_GE(archive.Fragments("5", kStreamQualityHigh, 0, INT64_MAX).size(), 2u);
    const std::vector<RecordedPacket> archived = ArchivedPackets(archive, "5");
    ASSERT_TRUE(HoldsTheConnection(archived, given));
    bool backwards = false;
    std::int64_t lastShown = INT64_MIN;
    for (std::size_t i = 0; i < archived.size(); ++i) {
      if (!archived[i].video) continue;
      backwards = backwards || archived[i].presentUs < lastShown;
      lastShown = archived[i].presentUs;
    }
    EXPECT_EQ(backwards, c.url.rfind("file:", 0) == 0);
  }
}

std::size_t VideoPacketsFrom(const std::vector<RecordedPacket>& packets, std::size_t first) {
  return static_cast<std::size_t>(std::count_if(packets.begin() + static_cast<std::ptrdiff_t>(first), packets.end(),
                                                [](const RecordedPacket& p) { return p.video; }));
}

// A camera that goes away (its server closes every connection and stops
// listening) and comes back on the same address: what was recorded before is
// closed and indexed while the camera is away, the recording goes on in a new
// fragment, bit for bit, and the camera's state and the log say each change
// once.
TEST(RecordingFromRtsp, ACameraThatLeavesAndReturnsGoesOnInANewFragment) {
  test_support::LogCapture logs;
  auto rtsp = std::make_unique<test_support::LoopbackRtspServer>(test_support::TestClipPath());
  const int port = rtsp->Port();
  test_support::TempDir dir;
  const std::string folder = dir.File("archive");
  const utils::EntityId camera = utils::EntityId::FromInt(5);
  const auto seen = std::make_shared<TeeInput::Seen>();
  const auto videoSeen = [&seen](std::size_t connection) {
    std::lock_guard<std::mutex> lock(seen->mutex);
    return seen->opens.size() <= connection ? 0 : VideoPacketsFrom(seen->packets, seen->opens[connection]);
  };
  const auto stateLines = [&logs] {
    std::vector<std::string> lines;
    for (const std::string& message : logs.Messages("media")) {
      if (message.rfind("Camera 5 recording: ", 0) == 0) lines.push_back(message.substr(20));
    }
    // Until its first packet the camera is connecting; whether the first
    // tick comes before it depends on the machine.
    if (!lines.empty() && lines.front() == "connecting") lines.erase(lines.begin());
    return lines;
  };
  vs_core::RecordingEngine::Options options;
  options.inputs = [seen](const vs_core::SourceUrl& source, const vs_core::StopSignal& stop) {
    return std::make_unique<TeeInput>(vs_core::MakeMediaInput(source.url, 2, source.sound, stop), seen);
  };
  std::size_t lostAt = 0;
  std::vector<local_arc::FragmentInfo> indexedWhileAway;
  {
    vs_core::RecordingEngine engine(std::move(options));
    VideoServer::Settings settings;
    VideoServer::ArchiveSettings archive = ArchiveOf(folder, camera);
    archive.maxFragmentDuration = 60;  // only the loss ends a fragment
    settings.archives = {archive};
    engine.Configure(settings);
    vs_stream::MediaStreamSettings stream;
    stream.id = utils::StreamId(camera, kStreamQualityHigh, false);
    vs_stream::MediaSourceSettings source;
    source.video.url = rtsp->Url();
    source.video.audio = true;
    engine.AddSource(stream, source);
    engine.SetMode(camera, vs_core::kRecordContinuous);
    engine.Start(nullptr);
    // Well within the clip, so that only the server's going ends the connection.
    ASSERT_TRUE(
        test_support::SpinUntil([&] { return videoSeen(0) >= 30 && engine.States()[camera] == vs_core::kRecordingOn; },
                                std::chrono::seconds(60)));

    // Logged once a second: the loss is seen once the recording was.
    ASSERT_TRUE(test_support::SpinUntil([&] { return stateLines().size() == 1; }, std::chrono::seconds(60)));
    rtsp.reset();
    ASSERT_TRUE(test_support::SpinUntil([&] { return stateLines().size() == 2; }, std::chrono::seconds(60)));
    EXPECT_EQ(engine.States()[camera], vs_core::kRecordingSourceLost);
    {
      std::lock_guard<std::mutex> lock(seen->mutex);
      lostAt = seen->packets.size();
    }
    local_arc::ArchiveLimits readOnly;
    readOnly.readOnly = true;
    indexedWhileAway = local_arc::Archive(folder, readOnly).Fragments("5", kStreamQualityHigh, 0, INT64_MAX);

    rtsp = std::make_unique<test_support::LoopbackRtspServer>(test_support::TestClipPath(), "", "",
                                                              test_support::LoopbackRtspServer::kUdpOrTcp, port);
    ASSERT_TRUE(
        test_support::SpinUntil([&] { return videoSeen(1) >= 30 && engine.States()[camera] == vs_core::kRecordingOn; },
                                std::chrono::seconds(60)));
    ASSERT_TRUE(test_support::SpinUntil([&] { return stateLines().size() == 3; }, std::chrono::seconds(60)));
  }  // stopped: every fragment closed and indexed

  std::vector<RecordedPacket> first;
  std::vector<RecordedPacket> second;
  {
    std::lock_guard<std::mutex> lock(seen->mutex);
    ASSERT_GE(seen->opens.size(), 2u);
    // Attempts while the server was away opened nothing.
    EXPECT_EQ(seen->opens[1], lostAt);
    const auto from = [&seen](std::size_t begin, std::size_t end) {
      return std::vector<RecordedPacket>(seen->packets.begin() + static_cast<std::ptrdiff_t>(begin),
                                         seen->packets.begin() + static_cast<std::ptrdiff_t>(end));
    };
    first = from(seen->opens[0], seen->opens[1]);
    second = from(seen->opens[1], seen->opens.size() > 2 ? seen->opens[2] : seen->packets.size());
  }
  local_arc::Archive archive(folder, local_arc::ArchiveLimits());
  const std::vector<local_arc::FragmentInfo> fragments = archive.Fragments("5", kStreamQualityHigh, 0, INT64_MAX);
  ASSERT_GE(fragments.size(), 2u);
  // The fragment of the first connection was closed and indexed at the loss,
  // with every packet of that connection.
  ASSERT_EQ(indexedWhileAway.size(), 1u);
  EXPECT_EQ(indexedWhileAway[0].path, fragments[0].path);
  const std::vector<RecordedPacket> closed = test_support::ReadFragmentPackets(folder + "/" + fragments[0].path);
  EXPECT_TRUE(HoldsTheConnection(closed, first));
  // The second connection starts a fragment of its own, at its key frame.
  std::vector<RecordedPacket> resumed;
  for (std::size_t i = 1; i < fragments.size(); ++i) {
    for (RecordedPacket& packet : test_support::ReadFragmentPackets(folder + "/" + fragments[i].path)) {
      resumed.push_back(std::move(packet));
    }
  }
  ASSERT_FALSE(resumed.empty());
  EXPECT_TRUE(resumed.front().video && resumed.front().keyFrame);
  EXPECT_TRUE(HoldsTheConnection(resumed, second));

  // Each change once, not at every attempt while the camera was away.
  EXPECT_EQ(stateLines(), (std::vector<std::string>{"recording", "source unreachable", "recording"}));
  std::vector<std::string> failures;
  for (const std::string& message : logs.Messages("media")) {
    if (message.find(" cannot read ") != std::string::npos) failures.push_back(message);
  }
  EXPECT_FALSE(failures.empty());
  EXPECT_TRUE(std::adjacent_find(failures.begin(), failures.end()) == failures.end());
}

// The core records when asked to, every call still journaled; and it
// publishes what each camera does.
TEST(RecordingFromRtsp, TheCoreRecordsWhenAskedTo) {
  test_support::LoopbackRtspServer rtsp(test_support::TestClipPath());
  test_support::TempDir dir;
  const std::string folder = dir.File("archive");
  const utils::EntityId camera = utils::EntityId::FromInt(5);
  CMainApp::Params params;
  params.recording = true;
  params.recorder = [] { return vs_core::MakeArchiveRecording(std::string()); };
  {
    CMainApp core(params);
    ASSERT_TRUE(AddRecordedCamera(core, folder, camera, rtsp.Url()));
    ASSERT_TRUE(core.StartVideoServer(0, ""));
    ASSERT_TRUE(core.SetRecordStateContinuous(utils::StreamId(camera)));
    ASSERT_TRUE(test_support::SpinUntil([&] { return core.RecordingStates()[camera] == "recording"; },
                                        std::chrono::seconds(60)));
    ASSERT_TRUE(test_support::SpinUntil([&] { return HasFragment(folder); }, std::chrono::seconds(60)));
    ASSERT_TRUE(core.StopVideoServer());
    EXPECT_EQ(core.RecordingStates()[camera], "off");
    EXPECT_TRUE(core.WaitForCall("SetRecordStateContinuous", 1, std::chrono::milliseconds(0)));
  }
  local_arc::Archive archive(folder, local_arc::ArchiveLimits());
  const auto fragments = archive.Fragments("5", kStreamQualityHigh, 0, INT64_MAX);
  ASSERT_FALSE(fragments.empty());
  EXPECT_GT(fragments.front().size, 0);
}

// The core hands a watcher the stream it records from the camera, described
// as the camera gives it, while the recording goes on; none without
// recording, before the start or of a camera it does not know; the stop lets
// the watcher go, and the handle may outlive the core.
TEST(RecordingFromRtsp, TheCoreHandsAWatcherTheStreamItRecords) {
  const utils::EntityId camera = utils::EntityId::FromInt(5);
  const auto watcher = std::make_shared<media_test::WatcherSink>();
  {
    CMainApp::Params params;
    params.recording = false;
    CMainApp journalOnly(params);
    ASSERT_TRUE(journalOnly.StartVideoServer(0, ""));
    EXPECT_FALSE(journalOnly.WatchLive(camera, watcher));
    EXPECT_TRUE(journalOnly.WaitForCall("WatchLive", 1, std::chrono::milliseconds(0)));
  }
  test_support::LoopbackRtspServer rtsp(test_support::TestClipPath());
  test_support::TempDir dir;
  const std::string folder = dir.File("archive");
  std::shared_ptr<void> watch;
  {
    CMainApp::Params params;
    params.recording = true;
    params.recorder = [] { return vs_core::MakeArchiveRecording(std::string()); };
    CMainApp core(params);
    ASSERT_TRUE(AddRecordedCamera(core, folder, camera, rtsp.Url()));
    EXPECT_FALSE(core.WatchLive(camera, watcher));
    ASSERT_TRUE(core.StartVideoServer(0, ""));
    ASSERT_TRUE(core.SetRecordStateContinuous(utils::StreamId(camera)));
    EXPECT_FALSE(core.WatchLive(utils::EntityId::FromInt(9), watcher));
    watch = core.WatchLive(camera, watcher);
    ASSERT_TRUE(watch);
    ASSERT_TRUE(test_support::SpinUntil([&] { return watcher->Packets() >= 50; }, std::chrono::seconds(60)));
    EXPECT_EQ(watcher->Events().front(), "description");
    const vs_stream::StreamDescription description = watcher->Description();
    EXPECT_EQ(description.video.codec, vs_stream::kVideoCodecH264);
    EXPECT_EQ(description.video.width, 1280);
    EXPECT_EQ(description.video.height, 720);
    ASSERT_TRUE(test_support::SpinUntil([&] { return HasFragment(folder); }, std::chrono::seconds(60)));
    EXPECT_EQ(core.RecordingStates()[camera], "recording");
    ASSERT_TRUE(core.StopVideoServer());
    EXPECT_EQ(watcher.use_count(), 1);
    EXPECT_FALSE(core.WatchLive(camera, watcher));
  }
  watch.reset();
  local_arc::Archive archive(folder, local_arc::ArchiveLimits());
  EXPECT_FALSE(archive.Fragments("5", kStreamQualityHigh, 0, INT64_MAX).empty());
}

}  // namespace
