// The built videoserverd in its export mode as a child process: the test clip,
// recorded into an archive in fragments, comes out as a file FFmpeg reads,
// with the recorded packets unchanged; bad input fails and leaves no file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "clip_fragments.h"
#include "loopback_rtsp_server.h"
#include "platform/local_arc/archive.h"
#include "process.h"
#include "recorded_stream.h"
#include "spin_until.h"
#include "test_paths.h"

namespace {

constexpr std::int64_t kSecondUs = 1'000'000;
// Where the recording starts: half a second into a second, so that a range
// given in whole seconds starts between two key frames of the clip.
constexpr std::int64_t kWallStartSeconds = 1'800'000'000;
constexpr std::int64_t kWallStartUs = kWallStartSeconds * kSecondUs + kSecondUs / 2;

// One packet of FFmpeg's framemd5 listing, its times in microseconds.
struct FramePacket {
  std::int64_t dtsUs = 0;
  std::int64_t ptsUs = 0;
  std::string size;
  std::string md5;
};

// The packets of a file by stream, and the precision of each stream's times
// in microseconds.
struct FrameList {
  std::map<int, std::vector<FramePacket>> streams;
  std::map<int, std::int64_t> tickUs;
};

FrameList FrameMd5(const std::string& path) {
  const test_support::ProcessResult run =
      test_support::RunProcess("ffmpeg", {"-nostdin", "-v", "error", "-i", path, "-c", "copy", "-f", "framemd5", "-"});
  EXPECT_TRUE(run.exited && run.exit_code == 0) << run.err;
  FrameList list;
  std::map<int, std::pair<long long, long long>> bases;
  std::istringstream in(run.out);
  for (std::string line; std::getline(in, line);) {
    int stream = 0;
    long long num = 0;
    long long den = 0;
    if (std::sscanf(line.c_str(), "#tb %d: %lld/%lld", &stream, &num, &den) == 3) {
      bases[stream] = {num, den};
      list.tickUs[stream] = (num * kSecondUs + den - 1) / den;
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::vector<std::string> cells;
    for (std::string cell; std::getline(fields, cell, ',');) cells.push_back(cell.substr(cell.find_first_not_of(' ')));
    if (cells.size() < 6) continue;
    stream = std::stoi(cells[0]);
    const auto [n, d] = bases[stream];
    const auto toUs = [n = n, d = d](const std::string& t) { return std::stoll(t) * n * kSecondUs / d; };
    list.streams[stream].push_back({toUs(cells[1]), toUs(cells[2]), cells[4], cells[5]});
  }
  return list;
}

// The earliest time of a listing.
std::int64_t StartOf(const std::map<int, std::vector<FramePacket>>& streams) {
  std::int64_t start = INT64_MAX;
  for (const auto& entry : streams) {
    if (!entry.second.empty()) start = std::min(start, entry.second.front().dtsUs);
  }
  return start;
}

// The export holds exactly the source's packets of the times [fromUs, toUs)
// of the clip, stream by stream: the same sizes and digests, and the same
// times after the start to the precision of both files.
void ExpectSamePackets(const FrameList& source, const FrameList& exported, std::int64_t fromUs, std::int64_t toUs) {
  ASSERT_EQ(exported.streams.size(), 2u);
  std::map<int, std::vector<FramePacket>> expected;
  for (const auto& [stream, packets] : source.streams) {
    for (const FramePacket& packet : packets) {
      if (packet.dtsUs >= fromUs && packet.dtsUs < toUs) expected[stream].push_back(packet);
    }
  }
  const std::int64_t sourceStart = StartOf(expected);
  const std::int64_t exportStart = StartOf(exported.streams);
  for (const auto& [stream, packets] : expected) {
    SCOPED_TRACE("stream " + std::to_string(stream));
    const std::vector<FramePacket>& got = exported.streams.at(stream);
    ASSERT_EQ(got.size(), packets.size());
    const std::int64_t tolerance = std::max(source.tickUs.at(stream), exported.tickUs.at(stream));
    for (std::size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE("packet " + std::to_string(i));
      EXPECT_EQ(got[i].size, packets[i].size);
      EXPECT_EQ(got[i].md5, packets[i].md5);
      EXPECT_NEAR(got[i].dtsUs - exportStart, packets[i].dtsUs - sourceStart, tolerance);
      EXPECT_NEAR(got[i].ptsUs - exportStart, packets[i].ptsUs - sourceStart, tolerance);
    }
  }
}

// A clip's listing as a recording holds it: from the first picture on.
FrameList RecordedFrames(const std::string& clip) {
  FrameList list = FrameMd5(clip);
  const std::int64_t first = list.streams[0].empty() ? 0 : list.streams[0].front().dtsUs;
  std::vector<FramePacket>& sound = list.streams[1];
  while (!sound.empty() && sound.front().dtsUs < first) sound.erase(sound.begin());
  return list;
}

std::vector<std::string> FolderEntries(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(path.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  return names;
}

class Export : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    clips_ = new test_support::TempDir;
    // A clip with B-frames: its pictures are stored out of the order they
    // are shown in, so the presentation times must survive the export.
    const std::string bFrames = clips_->File("b_frames.mp4");
    const test_support::ProcessResult made = test_support::RunProcess("ffmpeg", {"-nostdin",
                                                                                 "-v",
                                                                                 "error",
                                                                                 "-f",
                                                                                 "lavfi",
                                                                                 "-i",
                                                                                 "testsrc2=s=320x240:r=25",
                                                                                 "-f",
                                                                                 "lavfi",
                                                                                 "-i",
                                                                                 "sine=frequency=300:sample_rate=44100",
                                                                                 "-t",
                                                                                 "3",
                                                                                 "-c:v",
                                                                                 "libx264",
                                                                                 "-preset",
                                                                                 "veryfast",
                                                                                 "-pix_fmt",
                                                                                 "yuv420p",
                                                                                 "-g",
                                                                                 "25",
                                                                                 "-bf",
                                                                                 "2",
                                                                                 "-c:a",
                                                                                 "aac",
                                                                                 "-b:a",
                                                                                 "64k",
                                                                                 bFrames});
    ASSERT_TRUE(made.exited && made.exit_code == 0) << made.err;
    clip_ = new test_support::SourceClip(test_support::ReadSourceClip(test_support::TestClipPath()));
    clipFrames_ = new FrameList(RecordedFrames(test_support::TestClipPath()));
    bFrameClip_ = new test_support::SourceClip(test_support::ReadSourceClip(bFrames));
    bFrameFrames_ = new FrameList(RecordedFrames(bFrames));
  }
  static void TearDownTestSuite() {
    delete clip_;
    delete clipFrames_;
    delete bFrameClip_;
    delete bFrameFrames_;
    delete clips_;
  }

  // The clip recorded as camera 5's high stream in two-second fragments,
  // the B-frame clip as camera 6's, and a configuration naming the cameras
  // and their archive.
  void SetUp() override {
    ASSERT_TRUE(clip_ && bFrameClip_);
    local_arc::ArchiveLimits limits;
    limits.maxFragmentDurationUs = 2 * kSecondUs;
    const auto archive = std::make_shared<local_arc::Archive>(archive_, limits);
    test_support::RecordClip(archive, "5", 1, *clip_, kWallStartUs);
    test_support::RecordClip(archive, "6", 1, *bFrameClip_, kWallStartUs);
    // From a whole second: a range in whole seconds starts and ends exactly
    // on pictures.
    test_support::RecordClip(archive, "8", 1, *clip_, kWallStartSeconds * kSecondUs);
    std::ofstream(config_) << R"({"logging": {"path": ")" << dir_.File("server.log") << R"("},
        "archives": [{"id": 1, "name": "Main", "path": ")"
                           << archive_ << R"(", "useArchive": true}],
        "cameras": [{"id": 5, "name": "Gate", "useCamera": true, "archiveId": 1,
                     "urlHigh": "rtsp://127.0.0.1:9/high"},
                    {"id": 6, "name": "Yard", "useCamera": true, "archiveId": 1,
                     "urlHigh": "rtsp://127.0.0.1:9/yard"},
                    {"id": 7, "name": "Old", "useCamera": true, "archiveId": 1,
                     "urlHigh": "rtsp://127.0.0.1:9/old"},
                    {"id": 8, "name": "Lane", "useCamera": true, "archiveId": 1,
                     "urlHigh": "rtsp://127.0.0.1:9/lane"}]})";
    ASSERT_TRUE(::mkdir(out_.c_str(), 0755) == 0);
  }

  // The export's arguments of a camera and a range in seconds after the
  // recording's start.
  std::vector<std::string> Args(const std::string& file, int camera, double from, double to) const {
    const auto at = [](double seconds) { return std::to_string(kWallStartSeconds + static_cast<long long>(seconds)); };
    return {"--export",      file,     "-c",          config_, "--export-cam-id", std::to_string(camera),
            "--export-from", at(from), "--export-to", at(to)};
  }

  test_support::ProcessResult Run(const std::vector<std::string>& args,
                                  const std::vector<std::string>& env = {}) const {
    std::vector<std::string> all{"KORVANE_DUMPS_PATH=", "HOME=" + dir_.Path()};
    all.insert(all.end(), env.begin(), env.end());
    return test_support::RunProcess(VIDEOSERVERD_EXECUTABLE, args, all);
  }

  static test_support::TempDir* clips_;
  static test_support::SourceClip* clip_;
  static FrameList* clipFrames_;
  static test_support::SourceClip* bFrameClip_;
  static FrameList* bFrameFrames_;
  test_support::TempDir dir_;
  const std::string archive_ = dir_.File("archive");
  const std::string config_ = dir_.File("server.config");
  const std::string out_ = dir_.File("out");
};

test_support::TempDir* Export::clips_ = nullptr;
test_support::SourceClip* Export::clip_ = nullptr;
FrameList* Export::clipFrames_ = nullptr;
test_support::SourceClip* Export::bFrameClip_ = nullptr;
FrameList* Export::bFrameFrames_ = nullptr;

// Across fragment boundaries, into either format, whole or from a key frame:
// the packets are the recorded ones, bit for bit, and FFmpeg decodes the file
// without a complaint.
TEST_F(Export, CopiesTheRecordedPacketsUnchanged) {
  constexpr std::int64_t kAll = 3600 * kSecondUs;
  struct Case {
    std::string file;
    int camera;
    double from, to;                    // seconds after the recording's start
    std::int64_t clipFromUs, clipToUs;  // the clip's times the file must hold
  };
  const Case cases[] = {
      {"whole.mp4", 5, -60, 60, -kAll, kAll},
      {"whole.mkv", 5, -60, 60, -kAll, kAll},
      {"b_frames.mp4", 6, -60, 60, -kAll, kAll},
      {"b_frames.mkv", 6, -60, 60, -kAll, kAll},
      // 2.5 s into the clip: from the key frame at 2 s before it, through a
      // fragment boundary at 4 s, to 4.5 s.
      {"part.mp4", 5, 3, 5, 2 * kSecondUs, 4 * kSecondUs + kSecondUs / 2},
      // The range is [from, to): it starts with the key frame exactly at
      // 2 s and leaves out the key frame exactly at 3 s, inside a fragment.
      {"edges.mp4", 8, 2, 3, 2 * kSecondUs, 3 * kSecondUs},
      {"edges.mkv", 8, 2, 3, 2 * kSecondUs, 3 * kSecondUs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string file = out_ + "/" + c.file;
    const test_support::ProcessResult run = Run(Args(file, c.camera, c.from, c.to));
    ASSERT_TRUE(run.exited);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.err.find("(100%)"), std::string::npos) << run.err;
    ExpectSamePackets(c.camera == 6 ? *bFrameFrames_ : *clipFrames_, FrameMd5(file), c.clipFromUs, c.clipToUs);

    const test_support::ProcessResult probe =
        test_support::RunProcess("ffprobe", {"-v", "error", "-show_streams", "-show_format", file});
    EXPECT_TRUE(probe.exited && probe.exit_code == 0 && probe.err.empty()) << probe.err;
    const test_support::ProcessResult decode =
        test_support::RunProcess("ffmpeg", {"-nostdin", "-v", "error", "-i", file, "-f", "null", "-"});
    EXPECT_TRUE(decode.exited && decode.exit_code == 0 && decode.err.empty()) << decode.err;
  }
  EXPECT_EQ(FolderEntries(out_).size(), std::size(cases));
}

// Two recordings ten seconds apart (the camera was lost in between) keep
// their distance in the file, each with its packets unchanged.
TEST_F(Export, KeepsTheTimeBetweenRecordings) {
  test_support::RecordClip(std::make_shared<local_arc::Archive>(archive_, local_arc::ArchiveLimits()), "5", 1, *clip_,
                           kWallStartUs + 10 * kSecondUs);
  const std::string file = out_ + "/twice.mp4";
  const test_support::ProcessResult run = Run(Args(file, 5, -60, 60));
  ASSERT_TRUE(run.exited);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const FrameList exported = FrameMd5(file);
  const std::int64_t start = StartOf(exported.streams);
  for (const auto& [stream, packets] : clipFrames_->streams) {
    SCOPED_TRACE("stream " + std::to_string(stream));
    const std::vector<FramePacket>& got = exported.streams.at(stream);
    ASSERT_EQ(got.size(), 2 * packets.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].md5, packets[i % packets.size()].md5) << i;
    const FramePacket& second = got[packets.size()];
    EXPECT_NEAR(second.dtsUs - start, 10 * kSecondUs + packets.front().dtsUs - StartOf(clipFrames_->streams),
                exported.tickUs.at(stream));
  }
}

// Each stream's packet times as the file stores them, in the stream's own
// time base, read with ffprobe.
std::map<int, std::vector<std::int64_t>> StoredDecodeTimes(const std::string& path) {
  const test_support::ProcessResult run = test_support::RunProcess(
      "ffprobe", {"-v", "error", "-show_entries", "packet=stream_index,dts", "-of", "csv=p=0", path});
  EXPECT_TRUE(run.exited && run.exit_code == 0 && run.err.empty()) << run.err;
  std::map<int, std::vector<std::int64_t>> times;
  std::istringstream in(run.out);
  for (std::string line; std::getline(in, line);) {
    int stream = 0;
    long long dts = 0;
    if (std::sscanf(line.c_str(), "%d,%lld", &stream, &dts) == 2) times[stream].push_back(dts);
  }
  return times;
}

// A camera's recording across reconnections and server restarts, as its
// source times come: video at 90 kHz, sound in frames of 1024 samples at the
// rate's own clock, its first frames after a reconnection a little older than
// the key frame they follow. Each connection is two seconds of a clip, written
// as the recorder writes one.
struct Connection {
  std::int64_t wallUs;       // when its first picture arrived
  std::int64_t videoTicks;   // the source's time of its first picture, 90 kHz
  std::int64_t soundLeadUs;  // how much older its first sound is
};

// A two-second clip whose sound is at the rate: its packets as a camera
// gives them.
test_support::SourceClip MakeClip(const test_support::TempDir& dir, int sampleRate) {
  const std::string path = dir.File("sound_" + std::to_string(sampleRate) + ".mp4");
  const test_support::ProcessResult made =
      test_support::RunProcess("ffmpeg", {"-nostdin",
                                          "-v",
                                          "error",
                                          "-f",
                                          "lavfi",
                                          "-i",
                                          "testsrc2=s=320x240:r=25",
                                          "-f",
                                          "lavfi",
                                          "-i",
                                          "sine=frequency=300:sample_rate=" + std::to_string(sampleRate),
                                          "-t",
                                          "2.2",
                                          "-c:v",
                                          "libx264",
                                          "-preset",
                                          "veryfast",
                                          "-pix_fmt",
                                          "yuv420p",
                                          "-g",
                                          "25",
                                          "-bf",
                                          "0",
                                          "-c:a",
                                          "aac",
                                          "-ac",
                                          "1",
                                          path});
  if (!made.exited || made.exit_code != 0) throw std::runtime_error(made.err);
  return test_support::ReadSourceClip(path);
}

std::size_t RecordConnections(const std::shared_ptr<local_arc::Archive>& archive, const std::string& camera,
                              const test_support::SourceClip& clip, const std::vector<Connection>& connections,
                              std::size_t* sounds) {
  const std::int64_t sampleRate = clip.head.codecs.sampleRate;
  std::vector<std::string> frames;
  for (const test_support::SourcePacket& packet : clip.packets) {
    if (!packet.video) frames.push_back(packet.data);
  }
  std::size_t pictures = 0;
  *sounds = 0;
  for (const Connection& connection : connections) {
    local_arc::FragmentHead head = clip.head;
    head.camera = camera;
    const auto videoUs = [](std::int64_t ticks) { return ticks * kSecondUs / 90'000; };
    const std::int64_t firstUs = videoUs(connection.videoTicks);
    const std::int64_t soundTicks = (firstUs - connection.soundLeadUs) * sampleRate / kSecondUs;
    const auto soundUs = [sampleRate](std::int64_t ticks) { return ticks * kSecondUs / sampleRate; };
    head.startUs = connection.wallUs;
    head.originUs = firstUs;
    local_arc::StreamWriter writer(archive, camera, 1);
    writer.Begin(head);
    std::int64_t frame = 0;
    int picture = 0;
    for (const test_support::SourcePacket& source : clip.packets) {
      if (!source.video) continue;
      if (picture == 50) break;
      test_support::SourcePacket packet = source;
      packet.decodeUs = packet.presentUs = videoUs(connection.videoTicks + 3600LL * picture++);
      writer.Write(packet.View(), connection.wallUs + packet.decodeUs - firstUs);
      ++pictures;
      // The sound up to the next picture; a reconnection's older sound
      // arrives after its first picture.
      for (; soundUs(soundTicks + 1024 * frame) < packet.decodeUs + 40'000; ++frame) {
        test_support::SourcePacket sound;
        sound.video = false;
        sound.keyFrame = false;
        sound.decodeUs = sound.presentUs = soundUs(soundTicks + 1024 * frame);
        sound.data = frames[static_cast<std::size_t>(frame) % frames.size()];
        writer.Write(sound.View(), connection.wallUs + packet.decodeUs - firstUs);
        ++*sounds;
      }
    }
    writer.End();
  }
  return pictures;
}

// A range over reconnections (the source's times start again), restarts
// whose recording overlaps the one before (a clock set back), gaps and
// fragment rotations exports whole, in either format and at every sound
// clock, with each stream's times strictly rising in its own time base.
TEST_F(Export, SpansReconnectionsAndRestarts) {
  const std::vector<Connection> connections = {
      {kWallStartUs, 900'000, 0},
      // The camera came back 3 s later with its clock started again.
      {kWallStartUs + 5 * kSecondUs, 18'000, 60'000},
      // The server restarted, its clock 0.5 s behind: the recordings overlap.
      {kWallStartUs + 6'500'000, 9'000, 45'000},
      // The source's clock ran on, but the server lost 1.5 s of it.
      {kWallStartUs + 10 * kSecondUs, 9'000 + 50 * 3600, 30'000},
  };
  local_arc::ArchiveLimits limits;
  limits.maxFragmentDurationUs = kSecondUs;
  const auto archive = std::make_shared<local_arc::Archive>(archive_, limits);
  const struct {
    int camera;
    int rate;
  } cameras[] = {{15, 8000}, {16, 16000}, {17, 48000}};
  for (const auto& c : cameras) {
    const std::string camera = std::to_string(c.camera);
    std::size_t sounds = 0;
    const std::size_t pictures = RecordConnections(archive, camera, MakeClip(dir_, c.rate), connections, &sounds);
    std::ofstream(config_) << R"({"archives": [{"id": 1, "path": ")" << archive_ << R"("}], "cameras": [{"id": )"
                           << camera << R"(, "useCamera": true, "archiveId": 1}]})";
    for (const std::string format : {".mp4", ".mkv"}) {
      const std::string file = out_ + "/" + camera + format;
      SCOPED_TRACE(file + " at " + std::to_string(c.rate) + " Hz");
      const test_support::ProcessResult run = Run(Args(file, c.camera, -60, 60));
      ASSERT_TRUE(run.exited);
      ASSERT_EQ(run.exit_code, 0) << run.err;
      const std::map<int, std::vector<std::int64_t>> times = StoredDecodeTimes(file);
      ASSERT_EQ(times.size(), 2u);
      EXPECT_EQ(times.at(0).size(), pictures);
      EXPECT_EQ(times.at(1).size(), sounds);
      for (const auto& [stream, stored] : times) {
        for (std::size_t i = 1; i < stored.size(); ++i) {
          EXPECT_GT(stored[i], stored[i - 1]) << "stream " << stream << ", packet " << i;
        }
      }
    }
  }
}

// The local-time form names the same moments as the seconds.
TEST_F(Export, TakesLocalTimes) {
  const std::string file = out_ + "/local.mkv";
  std::vector<std::string> args = Args(file, 5, 0, 0);
  std::time_t from = kWallStartSeconds + 2;
  std::time_t to = kWallStartSeconds + 5;
  char fromText[32] = {};
  char toText[32] = {};
  std::tm tm{};
  std::strftime(fromText, sizeof fromText, "%Y-%m-%d %H:%M:%S", gmtime_r(&from, &tm));
  std::strftime(toText, sizeof toText, "%Y-%m-%dT%H:%M:%S", gmtime_r(&to, &tm));
  args[7] = fromText;
  args[9] = toText;
  const test_support::ProcessResult run = Run(args, {"TZ=UTC"});
  ASSERT_TRUE(run.exited);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  ExpectSamePackets(*clipFrames_, FrameMd5(file), kSecondUs, 4 * kSecondUs + kSecondUs / 2);
}

// A relative output names a file in the folder the command was started in,
// not in the folder the configuration's "cwd" moves the server to.
TEST_F(Export, TheOutputIsTheCallersPath) {
  const std::string caller = dir_.File("caller");
  const std::string elsewhere = dir_.File("elsewhere");
  for (const std::string& folder : {caller, caller + "/export", elsewhere}) ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  std::ofstream(config_) << R"({"system": {"cwd": ")" << elsewhere << R"("}, "archives": [{"id": 1, "path": ")"
                         << archive_ << R"("}], "cameras": [{"id": 5, "useCamera": true, "archiveId": 1}]})";
  for (const std::string name : {"gate.mp4", "export/gate.mkv"}) {
    SCOPED_TRACE(name);
    std::vector<std::string> args = {"-c", "cd \"$0\" && exec \"$@\"", caller, VIDEOSERVERD_EXECUTABLE};
    const std::vector<std::string> exportArgs = Args(name, 5, 0, 2);
    args.insert(args.end(), exportArgs.begin(), exportArgs.end());
    const test_support::ProcessResult run =
        test_support::RunProcess("sh", args, {"KORVANE_DUMPS_PATH=", "HOME=" + dir_.Path()});
    ASSERT_TRUE(run.exited);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_FALSE(FrameMd5(caller + "/" + name).streams.empty());
  }
  EXPECT_EQ(FolderEntries(elsewhere), std::vector<std::string>{});
}

// Every failure says what went wrong, exits with 1 and leaves nothing
// behind: no file under the output's name (an older one stays as it was),
// no temporary file beside it.
TEST_F(Export, BadInputFailsAndLeavesNoFile) {
  const std::string old = out_ + "/old.mp4";
  std::ofstream(old) << "an older export";
  std::ofstream(dir_.File("plain")) << "a file, not a folder";

  // A fragment in the middle of the range loses bytes inside a packet.
  const auto damage = [this] {
    std::vector<local_arc::FragmentInfo> rows =
        local_arc::Archive(archive_, {}).Fragments("5", 1, kWallStartUs, kWallStartUs + 60 * kSecondUs);
    ASSERT_GE(rows.size(), 3u);
    const std::string path = archive_ + "/" + rows[1].path;
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    std::string bytes = test_support::ReadFile(path);
    bytes.erase(bytes.size() / 2, 7);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  };
  // Camera 7 sent a codec that no file takes.
  const auto foreignCodec = [this] {
    test_support::StreamShape shape;
    local_arc::FragmentHead head = test_support::MakeRecordedHead("7", 1, kWallStartUs, shape);
    head.codecs.videoCodec = "xvide";
    local_arc::StreamWriter writer(std::make_shared<local_arc::Archive>(archive_, local_arc::ArchiveLimits()), "7", 1);
    writer.Begin(head);
    for (const test_support::RecordedPacket& packet : test_support::MakeRecordedStream(2, shape)) {
      writer.Write(packet.View(), kWallStartUs + packet.decodeUs - shape.originUs);
    }
    writer.End();
  };
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string message;
    std::function<void()> prepare;
  };
  const Case cases[] = {
      {"unknown camera", Args(out_ + "/a.mp4", 9, 0, 10), "camera 9 is not in the configuration file", nullptr},
      {"range before the recording", Args(out_ + "/a.mp4", 5, -100, -10),
       "nothing of camera 5's high stream is recorded", nullptr},
      {"range after the recording", Args(out_ + "/a.mkv", 5, 7, 100), "nothing of camera 5's high stream is recorded",
       nullptr},
      {"stream not recorded",
       [this] {
         std::vector<std::string> args = Args(out_ + "/a.mp4", 5, 0, 10);
         args.insert(args.end(), {"--export-cam-stream", "low"});
         return args;
       }(),
       "nothing of camera 5's low stream is recorded", nullptr},
      {"missing output folder", Args(out_ + "/none/a.mp4", 5, 0, 10), "cannot write " + out_ + "/none/a.mp4", nullptr},
      {"output folder is a file", Args(dir_.File("plain") + "/a.mp4", 5, 0, 10), "cannot write", nullptr},
      {"codec no file takes", Args(out_ + "/a.mkv", 7, 0, 10), "the recorded video (\"xvide\") cannot go into",
       foreignCodec},
      {"damaged fragment", Args(old, 5, 0, 10), "the recording cannot be read: damaged fragment " + archive_ + "/5/1/",
       damage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.prepare) c.prepare();
    const test_support::ProcessResult run = Run(c.args);
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(FolderEntries(out_), std::vector<std::string>{"old.mp4"});
    EXPECT_EQ(test_support::ReadFile(old), "an older export");
  }
}

// A disk that fills up while the file is written: the partial file goes.
TEST_F(Export, AFullDiskLeavesNoFile) {
  const std::string small = dir_.File("small");
  ASSERT_EQ(::mkdir(small.c_str(), 0755), 0);
  if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=16k") != 0) {
    GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
  }
  struct Unmount {
    ~Unmount() { ::umount(path.c_str()); }
    std::string path;
  } unmount{small};
  const test_support::ProcessResult run = Run(Args(small + "/a.mp4", 5, -60, 60));
  EXPECT_TRUE(run.exited && run.exit_code == 1);
  EXPECT_NE(run.err.find("a.mp4"), std::string::npos) << run.err;
  EXPECT_EQ(FolderEntries(small), std::vector<std::string>{});
}

// What the server itself recorded from the loopback RTSP camera exports
// into a file that FFmpeg reads and decodes, holding every recorded picture.
TEST_F(Export, TheServersOwnRecordingPlays) {
  const test_support::LoopbackRtspServer camera(test_support::TestClipPath());
  const std::string recorded = dir_.File("recorded");
  const std::string config = dir_.File("recording.config");
  std::ofstream(config) << R"({"logging": {"path": ")" << dir_.File("recording.log") << R"("},
      "archives": [{"id": 1, "name": "Main", "path": ")"
                        << recorded << R"(", "useArchive": true, "maxFragmentDuration": 2}],
      "cameras": [{"id": 5, "name": "Gate", "useCamera": true, "archiveId": 1, "recordType": "continuous",
                   "recordQuality": "high", "urlHigh": ")"
                        << camera.Url() << R"("}]})";
  const auto fragments = [&recorded] {
    try {
      local_arc::ArchiveLimits limits;
      limits.readOnly = true;
      return local_arc::Archive(recorded, limits).Fragments("5", 1, 0, INT64_MAX);
    } catch (const local_arc::ArchiveError&) {
      return std::vector<local_arc::FragmentInfo>();
    }
  };
  {
    test_support::ChildProcess server(VIDEOSERVERD_EXECUTABLE, {"--config-filename", config},
                                      {"TROVIX_CORE_RECORDING=on", "KORVANE_DUMPS_PATH=", "HOME=" + dir_.Path()});
    // A closed fragment and the next begun: the export crosses a rotation.
    // Stopped then, well before the 6-s clip ends: a camera whose stream
    // ends may leave half an access unit behind. A bound for a loaded
    // machine, below ctest's 300 s.
    EXPECT_TRUE(test_support::SpinUntil([&] { return fragments().size() >= 2; }, std::chrono::seconds(120)));
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(), 0);
  }
  const std::vector<local_arc::FragmentInfo> rows = fragments();
  ASSERT_GE(rows.size(), 2u);
  std::size_t pictures = 0;
  for (const local_arc::FragmentInfo& row : rows) {
    local_arc::FragmentReader reader(recorded + "/" + row.path);
    local_arc::Packet packet;
    while (reader.Next(packet)) pictures += packet.video ? 1 : 0;
  }

  std::ofstream(config_) << R"({"archives": [{"id": 1, "path": ")" << recorded
                         << R"("}], "cameras": [{"id": 5, "useCamera": true, "archiveId": 1}]})";
  const std::string file = out_ + "/recorded.mp4";
  const test_support::ProcessResult run = Run({"--export", file, "-c", config_, "--export-cam-id", "5", "--export-from",
                                               std::to_string(rows.front().startUs / kSecondUs), "--export-to",
                                               std::to_string(rows.back().endUs / kSecondUs + 1)});
  ASSERT_TRUE(run.exited);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(FrameMd5(file).streams[0].size(), pictures);
  // Decoded at the file's own times: a camera's pictures, as the recorder
  // places them, are not on a grid of 25 a second.
  const test_support::ProcessResult decode = test_support::RunProcess(
      "ffmpeg", {"-nostdin", "-v", "error", "-i", file, "-enc_time_base:v", "-1", "-f", "null", "-"});
  EXPECT_TRUE(decode.exited && decode.exit_code == 0 && decode.err.empty()) << decode.err;
}

}  // namespace
