// The built videoserverd in its run mode with the local view on, as a child
// process: one camera from the loopback RTSP server recorded continuously
// into short fragments, watched live, played back, downloaded, and a storm of
// connections that must neither stop the recording nor the service.
//
// The clip is served in real time and is longer than any test runs, so the
// camera never ends and comes back meanwhile. Waits are for conditions: the
// archive's folder is watched for the recorder's writes.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "json_text.h"
#include "local_view_client.h"
#include "loopback_rtsp_server.h"
#include "platform/videoarchive/archive.h"
#include "platform/vscore/local_view_password.h"
#include "process.h"
#include "refused_port.h"
#include "spin_until.h"
#include "test_paths.h"

namespace {

using test_support::FreeLoopbackPort;
using test_support::LocalViewClient;
using test_support::LocalViewSocket;
using test_support::ParseJson;

constexpr char kPassword[] = "porch-light-42";
// A bound for a loaded machine (and the sanitizers), below ctest's timeout.
constexpr std::chrono::seconds kBound{120};

// Whether the process has ended (it is left to be reaped).
bool HasEnded(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid;
}

// The UTC date of a moment, as the page asks for a day (the server runs in UTC).
std::string UtcDay(std::int64_t us) {
  const std::time_t seconds = static_cast<std::time_t>(us / 1'000'000);
  std::tm day{};
  gmtime_r(&seconds, &day);
  char text[16] = {};
  std::strftime(text, sizeof text, "%Y-%m-%d", &day);
  return text;
}

std::string UtcStamp(std::int64_t ms) {
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm moment{};
  gmtime_r(&seconds, &moment);
  char text[32] = {};
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &moment);
  return text;
}

bool IsType(const LocalViewSocket::Message& message, const std::string& type) {
  return !message.binary && ParseJson(message.data)["type"].asString() == type;
}

// What came, for a failure's message: the texts, and the sizes of the binary messages.
std::string Describe(const std::vector<LocalViewSocket::Message>& messages) {
  std::string text;
  for (const LocalViewSocket::Message& message : messages) {
    text += message.binary ? "[" + std::to_string(message.data.size()) + " bytes]\n" : message.data + "\n";
  }
  return text;
}

// Whether the bytes hold the box type (an MP4 box's four-letter name).
bool HasBox(const std::string& bytes, const char* type) { return bytes.find(type) != std::string::npos; }

class LocalViewRun : public ::testing::Test {
 protected:
  LocalViewRun() {
    ::mkdir(archive_.c_str(), 0755);
    std::ofstream(config_) << R"({"system": {"cloudConfig": false, "timezone": "UTC"},
      "logging": {"path": ")"
                           << log_ << R"(", "rtspPath": ")" << dir_.File("rtsp.log") << R"("},
      "archives": [{"id": 1, "name": "Main", "path": ")"
                           << archive_ << R"(", "useArchive": true, "maxFragmentDuration": 2}],
      "cameras": [{"id": 1, "name": "Porch", "useCamera": true, "archiveId": 1, "recordType": "continuous",
                   "recordQuality": "high", "rtspTransport": "tcp", "urlHigh": ")"
                           << camera_.Url() << R"("},
                  {"id": 2, "name": "Shed", "useCamera": false, "archiveId": 1, "recordType": "continuous",
                   "recordQuality": "high", "urlHigh": "rtsp://127.0.0.1:9/high"}],
      "localView": {"useLocalView": true, "streamerPort": )"
                           << port_ << R"(, "passwordHash": ")" << hash_ << R"("}})";
  }

  // Starts the server and logs in; false (with a failure) when it does not
  // come up.
  bool Start() {
    server_.emplace(VIDEOSERVERD_EXECUTABLE, std::vector<std::string>{"--config-filename", config_},
                    std::vector<std::string>{"TROVIX_CORE_RECORDING=on", "KORVANE_DUMPS_PATH=",
                                             "KORVANE_STATE_DIR=" + dir_.Path(), "HOME=" + dir_.Path(), "TZ=UTC"});
    const std::string listening = "Local view listens on 127.0.0.1:" + std::to_string(port_);
    if (!test_support::SpinUntil([&] { return LogText().find(listening) != std::string::npos || Ended(); }, kBound) ||
        Ended()) {
      ADD_FAILURE() << "the local view did not start:\n" << LogText();
      return false;
    }
    cookie_ = client_.LogIn(kPassword);
    EXPECT_FALSE(cookie_.empty());
    return !cookie_.empty();
  }

  bool Ended() const { return HasEnded(server_->Pid()); }
  std::string LogText() const { return test_support::ReadFile(log_); }

  // The camera's closed fragments, oldest first; none while the archive has
  // no index yet.
  std::vector<local_arc::FragmentInfo> Fragments() const {
    try {
      local_arc::ArchiveLimits limits;
      limits.readOnly = true;
      return local_arc::Archive(archive_, limits).Fragments("1", 1, 0, INT64_MAX);
    } catch (const local_arc::ArchiveError&) {
      return {};
    }
  }

  // Waits until a closed fragment satisfies the condition, looking again
  // whenever the recorder writes into the archive's folder (the index is
  // written when a fragment closes); the fragment, or none when the server
  // ended or the bound passed first.
  std::optional<local_arc::FragmentInfo> WaitForFragment(
      const std::function<bool(const local_arc::FragmentInfo&)>& wanted) const {
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch < 0 || ::inotify_add_watch(watch, archive_.c_str(), IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE) < 0) {
      ADD_FAILURE() << "cannot watch " << archive_;
      if (watch >= 0) ::close(watch);
      return std::nullopt;
    }
    const auto giveUp = std::chrono::steady_clock::now() + kBound;
    std::optional<local_arc::FragmentInfo> found;
    for (;;) {
      // The watch is set before the first look, so no write goes unseen.
      for (const local_arc::FragmentInfo& row : Fragments()) {
        if (wanted(row)) found = row;
      }
      if (found || Ended() || std::chrono::steady_clock::now() > giveUp) break;
      // A second at most, to see the server end even when it writes nothing.
      pollfd ready{watch, POLLIN, 0};
      if (::poll(&ready, 1, 1000) > 0) {
        char events[4096];
        while (::read(watch, events, sizeof events) > 0) {
        }
      }
    }
    ::close(watch);
    return found;
  }

  // Camera 1's state as the camera list gives it.
  std::string CameraState() const {
    const test_support::LocalViewReply reply = client_.Get("/api/cameras", cookie_);
    EXPECT_EQ(reply.status, 200) << reply.body;
    const Json::Value list = ParseJson(reply.body);
    for (const Json::Value& camera : list["cameras"]) {
      if (camera["id"].asString() == "1") return camera["state"].isString() ? camera["state"].asString() : "null";
    }
    return "not listed";
  }

  // Stops the server: it must still run and end cleanly, and its log must
  // hold neither the password nor its hash.
  void StopCleanly() {
    ASSERT_FALSE(Ended()) << LogText();
    server_->Signal(SIGTERM);
    EXPECT_EQ(server_->Wait(), 0);
    const std::string log = LogText();
    EXPECT_EQ(log.find(kPassword), std::string::npos);
    EXPECT_EQ(log.find(hash_), std::string::npos);
  }

  test_support::TempDir dir_;
  const std::string config_ = dir_.File("server.config");
  const std::string log_ = dir_.File("server.log");
  const std::string archive_ = dir_.File("archive");
  const std::string hash_ = local_view::HashPassword(kPassword);
  const int port_ = FreeLoopbackPort();
  const test_support::LoopbackRtspServer camera_{LOCAL_VIEW_CLIP, std::string(), std::string(),
                                                 test_support::LoopbackRtspServer::kTcpOnly};
  const LocalViewClient client_{static_cast<std::uint16_t>(port_)};
  std::optional<test_support::ChildProcess> server_;
  std::string cookie_;
};

// What the page does, end to end: the camera list, the live stream, the
// day's timeline, playback from a recorded moment and the download of a
// range, which FFmpeg reads.
TEST_F(LocalViewRun, ServesTheCameraLiveRecordedAndDownloaded) {
  ASSERT_NE(port_, 0);
  ASSERT_TRUE(Start());

  {
    SCOPED_TRACE("live");
    LocalViewSocket live(client_, "/api/live?camera=1", cookie_);
    ASSERT_EQ(live.Status(), 101) << live.Refusal();
    std::vector<LocalViewSocket::Message> messages;
    // The init, its segment, and the first media segment.
    ASSERT_TRUE(live.ReadUntil(messages, [&](const LocalViewSocket::Message&) { return messages.size() == 3; }))
        << live.Ended() << "\n"
        << Describe(messages);
    ASSERT_TRUE(IsType(messages[0], "init")) << messages[0].data;
    EXPECT_EQ(ParseJson(messages[0].data)["mime"].asString().rfind("video/mp4; codecs=\"avc1.", 0), 0u)
        << messages[0].data;
    EXPECT_TRUE(messages[1].binary && HasBox(messages[1].data, "ftyp") && HasBox(messages[1].data, "moov"));
    EXPECT_TRUE(messages[2].binary && HasBox(messages[2].data, "moof") && HasBox(messages[2].data, "mdat"));
  }

  // A fragment of a single day, closed and indexed.
  const std::optional<local_arc::FragmentInfo> row = WaitForFragment(
      [](const local_arc::FragmentInfo& r) { return r.endUs > r.startUs && UtcDay(r.startUs) == UtcDay(r.endUs); });
  ASSERT_TRUE(row) << LogText();
  EXPECT_EQ(CameraState(), "recording");
  const std::int64_t startMs = row->startUs / 1000;
  const std::int64_t endMs = row->endUs / 1000;

  {
    SCOPED_TRACE("timeline");
    const test_support::LocalViewReply reply =
        client_.Get("/api/timeline?camera=1&day=" + UtcDay(row->startUs), cookie_);
    ASSERT_EQ(reply.status, 200) << reply.body;
    const Json::Value timeline = ParseJson(reply.body);
    EXPECT_EQ(timeline["camera"].asString(), "1");
    bool covered = false;
    for (const Json::Value& span : timeline["spans"]) {
      covered = covered || (span["start"].asInt64() <= startMs && span["end"].asInt64() >= endMs);
    }
    EXPECT_TRUE(covered) << "fragment " << startMs << " to " << endMs << " in " << reply.body;
  }

  {
    SCOPED_TRACE("playback");
    const std::int64_t fromMs = (startMs + endMs) / 2;
    LocalViewSocket play(client_, "/api/play?camera=1&from=" + std::to_string(fromMs), cookie_);
    ASSERT_EQ(play.Status(), 101) << play.Refusal();
    std::vector<LocalViewSocket::Message> messages;
    // Unasked, the service sends the start, the init and the first media segment.
    ASSERT_TRUE(play.ReadUntil(messages, [&](const LocalViewSocket::Message&) { return messages.size() == 5; }))
        << play.Ended() << "\n"
        << Describe(messages);
    ASSERT_TRUE(IsType(messages[0], "start")) << messages[0].data;
    const Json::Value start = ParseJson(messages[0].data);
    EXPECT_LE(start["start"].asInt64(), fromMs);
    EXPECT_NEAR(static_cast<double>(start["start"].asInt64() + start["offset"].asInt64()), static_cast<double>(fromMs),
                1.0);
    EXPECT_TRUE(IsType(messages[1], "init")) << messages[1].data;
    EXPECT_TRUE(messages[2].binary && HasBox(messages[2].data, "moov"));
    ASSERT_TRUE(IsType(messages[3], "media")) << messages[3].data;
    EXPECT_LE(ParseJson(messages[3].data)["wall"].asInt64(), fromMs);
    EXPECT_TRUE(messages[4].binary && HasBox(messages[4].data, "moof"));
  }

  {
    SCOPED_TRACE("download");
    const test_support::LocalViewReply reply = client_.Get(
        "/api/download?camera=1&from=" + std::to_string(startMs) + "&to=" + std::to_string(endMs + 1), cookie_);
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.Header("Content-Type"), "video/mp4");
    EXPECT_EQ(reply.Header("Content-Disposition"), "attachment; filename=\"1-" + UtcStamp(startMs) + ".mp4\"");
    const std::string file = dir_.File("download.mp4");
    std::ofstream(file, std::ios::binary) << reply.body;
    const test_support::ProcessResult probe = test_support::RunProcess(
        "ffprobe", {"-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0", file});
    EXPECT_TRUE(probe.exited && probe.exit_code == 0) << probe.err;
    EXPECT_NE(probe.out.find("h264"), std::string::npos) << probe.out;
  }

  // A camera not in use and one that does not exist are not there, on every route.
  for (const char* camera : {"2", "9"}) {
    SCOPED_TRACE(std::string("camera ") + camera);
    const std::string range = "&from=" + std::to_string(startMs) + "&to=" + std::to_string(endMs);
    EXPECT_EQ(
        client_.Get(std::string("/api/timeline?camera=") + camera + "&day=" + UtcDay(row->startUs), cookie_).status,
        404);
    EXPECT_EQ(client_.Get(std::string("/api/download?camera=") + camera + range, cookie_).status, 404);
    for (const std::string& target : {std::string("/api/live?camera=") + camera,
                                      std::string("/api/play?camera=") + camera + "&from=" + std::to_string(startMs)}) {
      EXPECT_EQ(LocalViewSocket(client_, target, cookie_).Status(), 404) << target;
    }
  }
  StopCleanly();
}

std::int64_t WallNowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The playable length of a media file, in seconds; 0 when FFmpeg cannot
// read it.
double PlayableSeconds(const std::string& file) {
  const test_support::ProcessResult probe =
      test_support::RunProcess("ffprobe", {"-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries",
                                           "stream=nb_read_packets,r_frame_rate", "-of", "csv=p=0", file});
  if (!probe.exited || probe.exit_code != 0) return 0;
  // "25/1,250"
  int num = 0;
  int den = 1;
  long packets = 0;
  if (std::sscanf(probe.out.c_str(), "%d/%d,%ld", &num, &den, &packets) != 3 || num <= 0 || den <= 0) return 0;
  return static_cast<double>(packets) * den / num;
}

// What the camera recorded a moment ago can be watched and exported while
// it records, its fragment still open (far longer than the test): the
// index follows the recording at most 2 s behind, and an export (another
// process) and a download of the last 10 s hold those seconds.
TEST_F(LocalViewRun, TheLastSecondsCanBeExportedWhileTheyAreRecorded) {
  constexpr std::int64_t kSecondUs = 1'000'000;
  std::string config = test_support::ReadFile(config_);
  const std::string shortFragments = "\"maxFragmentDuration\": 2";
  ASSERT_NE(config.find(shortFragments), std::string::npos);
  config.replace(config.find(shortFragments), shortFragments.size(), "\"maxFragmentDuration\": 600");
  std::ofstream(config_, std::ios::trunc) << config;
  ASSERT_NE(port_, 0);
  ASSERT_TRUE(Start());
  std::optional<local_arc::FragmentInfo> row =
      WaitForFragment([](const local_arc::FragmentInfo& r) { return r.endUs - r.startUs >= 12 * kSecondUs; });
  ASSERT_TRUE(row) << LogText();

  // How far behind live the index is, at a few of its writes.
  for (int i = 0; i < 3; ++i) {
    const std::int64_t nowUs = WallNowUs();
    const std::vector<local_arc::FragmentInfo> rows = Fragments();
    ASSERT_FALSE(rows.empty());
    EXPECT_LE(nowUs - rows.back().endUs, 2 * kSecondUs) << "behind live";
    const std::int64_t seenUs = rows.back().endUs;
    row = WaitForFragment([seenUs](const local_arc::FragmentInfo& r) { return r.endUs > seenUs; });
    ASSERT_TRUE(row) << LogText();
  }

  const std::int64_t toUs = WallNowUs();
  const std::int64_t fromUs = toUs - 10 * kSecondUs;
  {
    SCOPED_TRACE("export");
    const std::string file = dir_.File("last.mp4");
    const test_support::ProcessResult run = test_support::RunProcess(
        VIDEOSERVERD_EXECUTABLE,
        {"--export", file, "-c", config_, "--export-cam-id", "1", "--export-from", std::to_string(fromUs / kSecondUs),
         "--export-to", std::to_string(toUs / kSecondUs)},
        {"KORVANE_DUMPS_PATH=", "HOME=" + dir_.Path(), "KORVANE_STATE_DIR=" + dir_.Path(), "TZ=UTC"});
    ASSERT_TRUE(run.exited);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // The range less how far behind live the recording is.
    EXPECT_GE(PlayableSeconds(file), 7.5);
  }
  {
    SCOPED_TRACE("download");
    const test_support::LocalViewReply reply = client_.Get(
        "/api/download?camera=1&from=" + std::to_string(fromUs / 1000) + "&to=" + std::to_string(toUs / 1000), cookie_);
    ASSERT_EQ(reply.status, 200) << reply.body;
    const std::string file = dir_.File("download.mp4");
    std::ofstream(file, std::ios::binary) << reply.body;
    EXPECT_GE(PlayableSeconds(file), 7.5);
  }
  {
    SCOPED_TRACE("timeline");
    const std::int64_t askedUs = WallNowUs();
    const test_support::LocalViewReply reply = client_.Get("/api/timeline?camera=1&day=" + UtcDay(askedUs), cookie_);
    ASSERT_EQ(reply.status, 200) << reply.body;
    const Json::Value spans = ParseJson(reply.body)["spans"];
    ASSERT_FALSE(spans.empty()) << reply.body;
    EXPECT_GE(spans[spans.size() - 1]["end"].asInt64(), askedUs / 1000 - 2000) << reply.body;
  }
  StopCleanly();
}

// A thousand connections at once, idle or with half a request, take every
// connection but a few: the camera records on, the service answers the next
// request, and nothing crashes.
TEST_F(LocalViewRun, AStormOfConnectionsStopsNeitherTheRecordingNorTheService) {
  constexpr int kStorm = 1000;
  // The server inherits the test's bound on open files; both need the storm's.
  rlimit files{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
  if (files.rlim_max != RLIM_INFINITY && files.rlim_max < 2 * kStorm + 256) {
    GTEST_SKIP() << "the open-file bound (" << files.rlim_max << ") is too low for the storm";
  }
  const rlimit before = files;
  files.rlim_cur = files.rlim_max == RLIM_INFINITY ? 4 * kStorm : files.rlim_max;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);
  struct Restore {
    ~Restore() { ::setrlimit(RLIMIT_NOFILE, &limit); }
    rlimit limit;
  } restore{before};

  ASSERT_NE(port_, 0);
  ASSERT_TRUE(Start());
  ASSERT_TRUE(WaitForFragment([](const local_arc::FragmentInfo&) { return true; })) << LogText();
  ASSERT_EQ(CameraState(), "recording");
  const std::size_t logBefore = LogText().size();
  const std::int64_t stormUs =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();

  std::vector<int> storm;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port_));
  const std::string halfRequest = "GET /api/cameras HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: ";
  for (int i = 0; i < kStorm; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0) << "socket " << i;
    storm.push_back(fd);
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << "connection " << i;
    if (i % 2 == 1) {
      ASSERT_EQ(::send(fd, halfRequest.data(), halfRequest.size(), MSG_NOSIGNAL),
                static_cast<ssize_t>(halfRequest.size()));
    }
  }
  struct CloseAll {
    ~CloseAll() {
      for (const int fd : *fds) ::close(fd);
    }
    std::vector<int>* fds;
  } closeAll{&storm};

  // A fragment begun after the storm came closes while it still holds.
  EXPECT_TRUE(WaitForFragment([&](const local_arc::FragmentInfo& r) { return r.startUs > stormUs; })) << LogText();
  EXPECT_EQ(CameraState(), "recording");
  for (const int fd : storm) ::close(fd);
  storm.clear();
  EXPECT_EQ(CameraState(), "recording");
  // The camera was never lost meanwhile.
  const std::string during = LogText().substr(logBefore);
  EXPECT_EQ(during.find("source unreachable"), std::string::npos) << during;
  EXPECT_EQ(during.find("cannot read"), std::string::npos) << during;
  StopCleanly();
}

}  // namespace
