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
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "json_text.h"
#include "local_view_client.h"
#include "loopback_rtsp_server.h"
#include "platform/local_arc/archive.h"
#include "platform/vscore/localview/local_view_password.h"
#include "process.h"
#include "refused_port.h"
#include "sanitized_build.h"
#include "spin_until.h"
#include "test_paths.h"
#include "wait_for_writes.h"

namespace {

// A sanitizer build makes each accept, close and login several times dearer
// (and the other sanitized tests beside it load the machine); there the
// flood's bounds must still catch a busy loop (a whole core) and an owner
// kept waiting behind the flood, not the instrumentation.
constexpr int kInstrumentationCost = test_support::kSanitizedBuild ? 5 : 1;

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

std::int64_t NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The CPU time a process has used, from /proc/PID/stat (utime and stime).
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // After the command's name, which may hold spaces: state is field 3,
  // utime and stime fields 14 and 15.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  unsigned long long user = 0;
  unsigned long long system = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) user = std::stoull(field);
    if (i == 15) system = std::stoull(field);
  }
  return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

struct OpenFileLimits {
  unsigned long long soft = 0;
  unsigned long long hard = 0;
};

OpenFileLimits OpenFileLimitsOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/limits");
  OpenFileLimits limits;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Max open files", 0) != 0) continue;
    std::istringstream values(line.substr(std::strlen("Max open files")));
    values >> limits.soft >> limits.hard;
  }
  return limits;
}

// A connection to the server from a loopback address; -1 when it fails. The
// connect is bounded, so a server that stops accepting fails the test.
int Connect(int port, const std::string& from) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const timeval bound{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
  sockaddr_in source{};
  source.sin_family = AF_INET;
  ::inet_pton(AF_INET, from.c_str(), &source.sin_addr);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&source), sizeof source) != 0 ||
      ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// What the call gives, and how long it took.
template <class Call>
auto Timed(Call call) {
  const auto start = std::chrono::steady_clock::now();
  auto result = call();
  return std::make_pair(std::move(result), std::chrono::steady_clock::now() - start);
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
  // come up. `ulimit`: the shell's ulimit options it starts under.
  bool Start(const std::string& ulimit = "") {
    const std::vector<std::string> env{"TROVIX_CORE_RECORDING=on",
                                       "KORVANE_DUMPS_PATH=", "KORVANE_STATE_DIR=" + dir_.Path(), "HOME=" + dir_.Path(),
                                       "TZ=UTC"};
    if (ulimit.empty()) {
      server_.emplace(VIDEOSERVERD_EXECUTABLE, std::vector<std::string>{"--config-filename", config_}, env);
    } else {
      // The shell becomes the server: its pid is the server's.
      server_.emplace("/bin/sh",
                      std::vector<std::string>{"-c", "ulimit " + ulimit + " && exec \"$0\" \"$@\"",
                                               VIDEOSERVERD_EXECUTABLE, "--config-filename", config_},
                      env);
    }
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
    std::optional<local_arc::FragmentInfo> found;
    test_support::WaitForWrites(
        archive_,
        [&] {
          for (const local_arc::FragmentInfo& row : Fragments()) {
            if (wanted(row)) found = row;
          }
          return found.has_value();
        },
        [this] { return Ended(); }, kBound);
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
  // Few iterations: a login's check is quick, and what the flood test
  // measures is the flood's cost, not the hash's.
  const std::string hash_ = local_view::HashPassword(kPassword, 10000);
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
  // Started with a soft open-file limit below the hard one, it takes the hard one.
  ASSERT_TRUE(Start("-S -n 512"));
  {
    const OpenFileLimits limits = OpenFileLimitsOf(server_->Pid());
    EXPECT_EQ(limits.soft, limits.hard) << LogText();
    EXPECT_GT(limits.soft, 512u);
  }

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

// Reads what a stream sends until the server closes it, or the bound: a live
// stream that is never closed goes on for as long as the camera sends.
void ReadUntilClosedOrBound(LocalViewSocket& socket) {
  const auto giveUp = std::chrono::steady_clock::now() + kBound;
  std::vector<LocalViewSocket::Message> messages;
  socket.ReadUntil(messages, [&](const LocalViewSocket::Message&) {
    messages.clear();
    return std::chrono::steady_clock::now() > giveUp;
  });
}

// How often the log says so.
std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
  return count;
}

// A new password reaches the running server with SIGHUP, as the desktop's
// save sends it: every session ends, its stream closed with 1008 "password
// changed", and only the new password logs in; a SIGHUP that finds the same
// password ends nothing. A stop closes the streams still open with 1001.
TEST_F(LocalViewRun, SighupTakesANewPasswordAndAStopSaysGoingAway) {
  constexpr char kNewPassword[] = "garden-gate-7";
  const std::string reloaded = "Logging settings have successfully been updated!";
  ASSERT_NE(port_, 0);
  ASSERT_TRUE(Start());
  LocalViewSocket live(client_, "/api/live?camera=1", cookie_);
  ASSERT_EQ(live.Status(), 101) << live.Refusal();
  LocalViewSocket::Message message;
  ASSERT_TRUE(live.Read(message)) << live.Ended();

  // The same password: twice, so that the first reload has ended when the
  // second one's line is there.
  for (std::size_t hangups = 1; hangups <= 2; ++hangups) {
    server_->Signal(SIGHUP);
    ASSERT_TRUE(test_support::SpinUntil([&] { return Count(LogText(), reloaded) == hangups || Ended(); }, kBound))
        << LogText();
  }
  EXPECT_EQ(client_.Get("/api/cameras", cookie_).status, 200);

  const std::string newHash = local_view::HashPassword(kNewPassword, 10000);
  std::string config = test_support::ReadFile(config_);
  ASSERT_NE(config.find(hash_), std::string::npos);
  config.replace(config.find(hash_), hash_.size(), newHash);
  std::ofstream(config_, std::ios::trunc) << config;
  server_->Signal(SIGHUP);
  ReadUntilClosedOrBound(live);
  EXPECT_EQ(live.Ended(), "closed");
  EXPECT_EQ(live.CloseCode(), 1008);
  EXPECT_EQ(live.CloseReason(), "password changed");
  EXPECT_EQ(client_.Get("/api/cameras", cookie_).status, 401);
  EXPECT_TRUE(client_.LogIn(kPassword).empty());
  const std::string cookie = client_.LogIn(kNewPassword);
  ASSERT_FALSE(cookie.empty());

  LocalViewSocket again(client_, "/api/live?camera=1", cookie);
  ASSERT_EQ(again.Status(), 101) << again.Refusal();
  ASSERT_TRUE(again.Read(message)) << again.Ended();
  server_->Signal(SIGTERM);
  ReadUntilClosedOrBound(again);
  EXPECT_EQ(again.Ended(), "closed");
  EXPECT_EQ(again.CloseCode(), 1001);
  EXPECT_EQ(again.CloseReason(), "going away");
  EXPECT_EQ(server_->Wait(), 0);
  const std::string log = LogText();
  for (const std::string& secret : {std::string(kPassword), std::string(kNewPassword), hash_, newHash})
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

// A named pipe at a path that gives each opening `first` until the turns
// start, then the next of the files in turn: a file replaced between any
// two reads, at once. Owns its writer, which it stops.
class FilesInTurn {
 public:
  FilesInTurn(const std::string& path, std::string first, std::vector<std::string> files)
      : path_(path), first_(std::move(first)), files_(std::move(files)) {
    ::unlink(path_.c_str());
    made_ = ::mkfifo(path_.c_str(), 0600) == 0;
    if (made_) writer_ = std::thread([this] { Serve(); });
  }
  ~FilesInTurn() {
    if (!made_) return;
    stop_ = true;
    // Ends the writer's wait, for a reader or for its close.
    const int reader = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (reader >= 0) ::close(reader);
    writer_.join();
  }
  bool Made() const { return made_; }
  void StartTurns() { turning_ = true; }

 private:
  void Serve() {
    // A reader that lingers after its end of file would take the next file
    // into its own: the next one waits until the reader has closed.
    const int closes = ::inotify_init1(IN_CLOEXEC);
    ::inotify_add_watch(closes, path_.c_str(), IN_CLOSE_NOWRITE);
    std::size_t next = 0;
    while (!stop_) {
      const int writer = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
      if (writer < 0 || stop_) {
        if (writer >= 0) ::close(writer);
        break;
      }
      const std::string& file = turning_ ? files_[next++ % files_.size()] : first_;
      for (std::size_t done = 0; done < file.size();) {
        const ssize_t n = ::write(writer, file.data() + done, file.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      ::close(writer);
      char events[4096];
      while (::read(closes, events, sizeof events) < 0 && errno == EINTR) {
      }
    }
    ::close(closes);
  }

  const std::string path_;
  const std::string first_;
  const std::vector<std::string> files_;
  bool made_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<bool> turning_{false};
  std::thread writer_;
};

// A reload reads the configuration once and takes only what it checked:
// here the file is replaced between any two reads, in turn by one the start
// would refuse (a new password in it beside a value out of range) and the
// file in use. Whichever reload gets which, the refused file's password
// never logs in, and the password in use always does.
TEST_F(LocalViewRun, AReloadTakesTheFileItCheckedAndNoOther) {
  constexpr char kRefusedPassword[] = "garden-gate-7";
  ASSERT_NE(port_, 0);
  const std::string sound = test_support::ReadFile(config_);
  std::string refused = sound;
  refused.replace(refused.find(hash_), hash_.size(), local_view::HashPassword(kRefusedPassword, 10000));
  const std::string duration = "\"maxFragmentDuration\": 2";
  ASSERT_NE(refused.find(duration), std::string::npos);
  refused.replace(refused.find(duration), duration.size(), "\"maxFragmentDuration\": -5");
  FilesInTurn files(config_, sound, {refused, sound});
  ASSERT_TRUE(files.Made()) << std::strerror(errno);
  ASSERT_TRUE(Start());
  files.StartTurns();
  const auto logIn = [&](const char* password) {
    return client_.Fetch(boost::beast::http::verb::post, "/login", std::string("password=") + password).status;
  };
  // Each reload's line is logged before it takes the password: the one
  // before it has ended once the next one's line is there.
  const auto reload = [&](std::size_t reloads) {
    server_->Signal(SIGHUP);
    return test_support::SpinUntil(
        [&] {
          const std::string log = LogText();
          return Count(log, "Logging settings have successfully been updated!") +
                         Count(log, "Failed to update logging settings: ") ==
                     reloads ||
                 Ended();
        },
        kBound);
  };
  ASSERT_TRUE(reload(1)) << LogText();
  for (std::size_t reloads = 2; reloads <= 7; ++reloads) {
    SCOPED_TRACE(reloads);
    ASSERT_TRUE(reload(reloads)) << LogText();
    EXPECT_EQ(logIn(kRefusedPassword), 401);
    EXPECT_EQ(logIn(kPassword), 303);
  }
  const std::string log = LogText();
  EXPECT_EQ(Count(log, "Failed to update logging settings: "), 4u) << log;
  EXPECT_EQ(Count(log, "`archives[0].maxFragmentDuration' is -5"), 4u) << log;
  StopCleanly();
}

std::int64_t WallNowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The seconds from the first to the last picture of a media file, and one
// picture's more; 0 when FFmpeg cannot read it. A pause in the recording
// (a server the machine held up for seconds is tied to the wall clock anew)
// does not shorten it: what the range holds is what counts.
double CoveredSeconds(const std::string& file) {
  const test_support::ProcessResult probe = test_support::RunProcess(
      "ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts_time", "-of", "csv=p=0", file});
  if (!probe.exited || probe.exit_code != 0) return 0;
  std::istringstream lines(probe.out);
  double first = 0;
  double last = 0;
  int count = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    const double at = std::atof(line.c_str());
    first = count == 0 ? at : std::min(first, at);
    last = count == 0 ? at : std::max(last, at);
    ++count;
  }
  return count == 0 ? 0 : last - first + 0.04;
}

// What the camera recorded a moment ago can be watched and exported while
// it records, its fragment still open (far longer than the test): the index
// follows the open fragment, and once it holds a moment an export (another
// process), a download and the timeline hold the 10 s before it. Each step
// waits for the index rather than for a time: how long the disk takes to
// sync what was written is the machine's, not the server's.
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
  const std::int64_t openedUs = row->startUs;

  // The row of the open fragment reaches each later moment.
  for (int i = 0; i < 3; ++i) {
    const std::int64_t momentUs = WallNowUs();
    row = WaitForFragment([momentUs](const local_arc::FragmentInfo& r) { return r.endUs >= momentUs; });
    ASSERT_TRUE(row) << LogText();
    EXPECT_EQ(row->startUs, openedUs) << "the fragment was closed";
  }

  const std::int64_t toUs = WallNowUs();
  const std::int64_t fromUs = toUs - 10 * kSecondUs;
  ASSERT_TRUE(WaitForFragment([toUs](const local_arc::FragmentInfo& r) { return r.endUs >= toUs; })) << LogText();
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
    // Whole seconds: from the key frame at or before the start to the end.
    EXPECT_GE(CoveredSeconds(file), 9.5);
  }
  {
    SCOPED_TRACE("download");
    const test_support::LocalViewReply reply = client_.Get(
        "/api/download?camera=1&from=" + std::to_string(fromUs / 1000) + "&to=" + std::to_string(toUs / 1000), cookie_);
    ASSERT_EQ(reply.status, 200) << reply.body;
    const std::string file = dir_.File("download.mp4");
    std::ofstream(file, std::ios::binary) << reply.body;
    EXPECT_GE(CoveredSeconds(file), 9.5);
  }
  {
    SCOPED_TRACE("timeline");
    const test_support::LocalViewReply reply = client_.Get("/api/timeline?camera=1&day=" + UtcDay(toUs), cookie_);
    ASSERT_EQ(reply.status, 200) << reply.body;
    const Json::Value spans = ParseJson(reply.body)["spans"];
    ASSERT_FALSE(spans.empty()) << reply.body;
    EXPECT_GE(spans[spans.size() - 1]["end"].asInt64(), toUs / 1000) << reply.body;
  }
  StopCleanly();
}

// The text messages of a stream up to the first for which `last` holds
// (included); empty when the stream ends first.
std::vector<Json::Value> TextsUntil(LocalViewSocket& socket, const std::function<bool(const Json::Value&)>& last) {
  std::vector<Json::Value> texts;
  std::vector<LocalViewSocket::Message> messages;
  const bool found = socket.ReadUntil(messages, [&](const LocalViewSocket::Message& message) {
    if (message.binary) return false;
    texts.push_back(ParseJson(message.data));
    return last(texts.back());
  });
  if (!found) texts.clear();
  return texts;
}

std::vector<Json::Value> TextsUntil(LocalViewSocket& socket, const std::string& type) {
  return TextsUntil(socket, [&type](const Json::Value& text) { return text["type"].asString() == type; });
}

// The types of the texts, in order.
std::string Told(const std::vector<Json::Value>& texts) {
  std::string told;
  for (const Json::Value& text : texts) told += text["type"].asString() + " ";
  return told;
}

// Holds the test for the given time of the real clock: how long the camera
// stays away is what the test makes.
void Hold(std::chrono::milliseconds time) {
  std::mutex mutex;
  std::condition_variable never;
  std::unique_lock<std::mutex> lock(mutex);
  never.wait_for(lock, time, [] { return false; });
}

// Playback that follows the recording while its camera goes away (as a
// camera that reboots or a network that breaks leaves it) for longer than a
// recording that stopped growing was once followed (5 s), and comes back:
// never ended while the camera is recorded. It is told where the recording
// stopped, and so is a playback opened then, the recording's newest packet
// long past; once the camera is back it goes on across the gap and follows
// the recording again.
TEST_F(LocalViewRun, PlaybackFollowsTheRecordingWhileTheCameraIsAwayAndGoesOnWhenItIsBack) {
  std::optional<test_support::LoopbackRtspServer> camera;
  camera.emplace(LOCAL_VIEW_CLIP, std::string(), std::string(), test_support::LoopbackRtspServer::kTcpOnly);
  const int cameraPort = camera->Port();
  std::string config = test_support::ReadFile(config_);
  ASSERT_NE(config.find(camera_.Url()), std::string::npos);
  config.replace(config.find(camera_.Url()), camera_.Url().size(), camera->Url());
  std::ofstream(config_, std::ios::trunc) << config;
  ASSERT_NE(port_, 0);
  ASSERT_TRUE(Start());
  const std::optional<local_arc::FragmentInfo> row =
      WaitForFragment([](const local_arc::FragmentInfo& r) { return r.endUs > r.startUs; });
  ASSERT_TRUE(row) << LogText();

  LocalViewSocket following(client_, "/api/play?camera=1&from=" + std::to_string(row->startUs / 1000), cookie_);
  ASSERT_EQ(following.Status(), 101) << following.Refusal();
  following.SendText("{\"want\": 86400000}");
  ASSERT_FALSE(TextsUntil(following, "live").empty()) << following.Ended();

  // The camera goes: told where the recording stopped (after what the
  // recorder still wrote), never the end.
  camera.reset();
  std::vector<Json::Value> texts = TextsUntil(following, "paused");
  ASSERT_FALSE(texts.empty()) << following.Ended() << "\n" << LogText();
  const std::int64_t stoppedMs = texts.back()["wall"].asInt64();
  EXPECT_GT(stoppedMs, row->endUs / 1000);
  EXPECT_LE(stoppedMs, WallNowUs() / 1000);
  // Read on meanwhile (its pings answered) until it follows the recording
  // made after the camera came back: the recorder may write again (which
  // "live" says) before the first of it can be read.
  std::vector<Json::Value> resumed;
  std::thread reader([&] {
    resumed = TextsUntil(following, [&](const Json::Value& text) {
      return text["type"].asString() == "media" && text["wall"].asInt64() > stoppedMs + 6000;
    });
    if (resumed.empty()) return;
    const std::vector<Json::Value> more = TextsUntil(following, "live");
    resumed.insert(resumed.end(), more.begin(), more.end());
    if (more.empty()) resumed.clear();
  });
  // A test that fails before the camera is back stops the server, which
  // ends the stream the reader waits on.
  struct Join {
    ~Join() {
      if (!thread.joinable()) return;
      server.Signal(SIGTERM);
      thread.join();
    }
    std::thread& thread;
    test_support::ChildProcess& server;
  } join{reader, *server_};

  // Opened once the recording's newest packet is 6 s old: played to where
  // it stopped, and told so.
  Hold(std::chrono::milliseconds(stoppedMs + 6000 - WallNowUs() / 1000));
  {
    LocalViewSocket late(client_, "/api/play?camera=1&from=" + std::to_string(stoppedMs - 3000), cookie_);
    ASSERT_EQ(late.Status(), 101) << late.Refusal();
    late.SendText("{\"want\": 86400000}");
    const std::vector<Json::Value> told = TextsUntil(late, "paused");
    ASSERT_FALSE(told.empty()) << late.Ended();
    EXPECT_GE(told.back()["wall"].asInt64(), stoppedMs);
  }

  // Back where it was: playback goes on across the gap and follows again.
  camera.emplace(LOCAL_VIEW_CLIP, std::string(), std::string(), test_support::LoopbackRtspServer::kTcpOnly, cameraPort);
  reader.join();
  ASSERT_FALSE(resumed.empty()) << following.Ended() << "\n" << LogText();
  // The gap from where the recording stopped to where it went on.
  bool gap = false;
  for (const Json::Value& text : resumed) {
    EXPECT_NE(text["type"].asString(), "end");
    if (text["type"].asString() != "gap") continue;
    gap = true;
    EXPECT_GE(text["wall"].asInt64(), stoppedMs - 2000) << text.toStyledString();
    EXPECT_GT(text["end"].asInt64(), stoppedMs + 6000) << text.toStyledString();
  }
  EXPECT_TRUE(gap) << Told(resumed);
  StopCleanly();
}

// 3,000 idle connections and then 1,100 abandoned logins, from many
// addresses, against a server whose open-file limit is 1,024 (soft and hard,
// as a service's default): the camera records on without a gap, the server
// spends little CPU on the flood, and the owner still logs in at once.
TEST_F(LocalViewRun, AFloodOfIdleConnectionsAndAbandonedLoginsStopsNeitherTheRecordingNorTheOwner) {
  constexpr int kIdle = 3000;
  constexpr int kAbandoned = 1100;
  // An address holds five: below the few an address may hold before it logs
  // in, so that the bound of all connections is what is tried.
  constexpr int kPerAddress = 5;
  // This process holds the flood's sockets: its own limit must allow them.
  rlimit files{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
  const rlim_t needed = kIdle + kAbandoned + 1024;
  if (files.rlim_max != RLIM_INFINITY && files.rlim_max < needed)
    GTEST_SKIP() << "the hard open-file limit (" << files.rlim_max << ") is too low for the flood";
  const rlimit before = files;
  files.rlim_cur = std::max(files.rlim_cur, needed);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);
  struct Restore {
    ~Restore() { ::setrlimit(RLIMIT_NOFILE, &limit); }
    rlimit limit;
  } restore{before};

  ASSERT_NE(port_, 0);
  ASSERT_TRUE(Start("-n 1024"));
  EXPECT_EQ(OpenFileLimitsOf(server_->Pid()).soft, 1024u);
  // 1,024 less 128 for the server, less 32 for its camera.
  EXPECT_NE(LogText().find("Local view: at most 864 connections at once"), std::string::npos) << LogText();
  // The flood starts once the camera has recorded a few seconds: a source
  // that settles after its first connection is not the flood's doing.
  const std::optional<local_arc::FragmentInfo> first =
      WaitForFragment([](const local_arc::FragmentInfo&) { return true; });
  ASSERT_TRUE(first) << LogText();
  ASSERT_TRUE(WaitForFragment([&](const local_arc::FragmentInfo& r) { return r.endUs >= first->startUs + 5'000'000; }))
      << LogText();
  ASSERT_EQ(CameraState(), "recording");
  // A login before the flood: what this machine's load allows.
  const auto quiet = Timed([&] { return client_.LogIn(kPassword); });
  ASSERT_FALSE(quiet.first.empty());

  const std::size_t logBefore = LogText().size();
  const double cpuBefore = CpuSeconds(server_->Pid());
  const auto floodStart = std::chrono::steady_clock::now();
  const std::int64_t floodUs = NowUs();
  std::vector<int> flood;
  struct CloseAll {
    ~CloseAll() {
      for (const int fd : *fds) ::close(fd);
    }
    std::vector<int>* fds;
  } closeAll{&flood};
  const std::string abandoned =
      "POST /login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
      "Content-Length: 64\r\n\r\npassword=";
  for (int i = 0; i < kIdle + kAbandoned; ++i) {
    const bool idle = i < kIdle;
    const int n = (idle ? i : i - kIdle) / kPerAddress;
    const std::string from =
        std::string(idle ? "127.1." : "127.2.") + std::to_string(n / 250) + "." + std::to_string(n % 250 + 1);
    const int fd = Connect(port_, from);
    ASSERT_GE(fd, 0) << "connection " << i << " from " << from << ": " << std::strerror(errno);
    flood.push_back(fd);
    if (!idle) {
      // The server may have let it go already for a newer one.
      ::send(fd, abandoned.data(), abandoned.size(), MSG_NOSIGNAL);
    }
  }

  // The owner, meanwhile: within a second, or within four times the quiet
  // login when the machine is so loaded that one takes more than a quarter
  // of that.
  const auto owner = Timed([&] { return client_.LogIn(kPassword); });
  EXPECT_FALSE(owner.first.empty());
  EXPECT_LT(owner.second, std::max<std::chrono::steady_clock::duration>(kInstrumentationCost * std::chrono::seconds(1),
                                                                        4 * quiet.second))
      << "the quiet login took " << std::chrono::duration_cast<std::chrono::milliseconds>(quiet.second).count()
      << " ms";
  EXPECT_EQ(client_.Get("/api/cameras", owner.first).status, 200);

  // The flood holds while the recorder rotates its fragment five times: the
  // fragments begun after it came close meanwhile.
  std::int64_t lastUs = NowUs();
  for (int rotation = 0; rotation < 5; ++rotation) {
    const auto next = WaitForFragment([&](const local_arc::FragmentInfo& r) { return r.startUs > lastUs; });
    ASSERT_TRUE(next) << "rotation " << rotation << "\n" << LogText();
    lastUs = next->startUs;
  }
  EXPECT_EQ(CameraState(), "recording");
  const double cpu = CpuSeconds(server_->Pid()) - cpuBefore;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - floodStart).count();
  // CPU time over the flood's wall time: load only lengthens the wall time.
  EXPECT_LT(cpu / wall, 0.1 * kInstrumentationCost) << cpu << " s of CPU in " << wall << " s";
  std::cout << "server CPU " << cpu << " s in " << wall << " s; quiet login "
            << std::chrono::duration_cast<std::chrono::milliseconds>(quiet.second).count() << " ms, during the flood "
            << std::chrono::duration_cast<std::chrono::milliseconds>(owner.second).count() << " ms\n";
  const std::int64_t floodEndUs = NowUs();
  for (const int fd : flood) ::close(fd);
  flood.clear();

  // The recording, read back across the flood: no gap over a second.
  ASSERT_TRUE(WaitForFragment([&](const local_arc::FragmentInfo& r) { return r.startUs > floodEndUs; })) << LogText();
  std::vector<local_arc::FragmentInfo> rows = Fragments();
  std::sort(rows.begin(), rows.end(),
            [](const local_arc::FragmentInfo& a, const local_arc::FragmentInfo& b) { return a.startUs < b.startUs; });
  for (std::size_t i = 1; i < rows.size(); ++i) {
    if (rows[i].startUs < floodUs - 5'000'000) continue;
    EXPECT_LE(rows[i].startUs - rows[i - 1].endUs, 1'000'000) << "gap before the fragment at " << rows[i].startUs;
  }
  const std::string during = LogText().substr(logBefore);
  EXPECT_EQ(during.find("Too many open files"), std::string::npos) << during;
  EXPECT_EQ(during.find("cannot create a fragment"), std::string::npos) << during;
  EXPECT_EQ(during.find("source unreachable"), std::string::npos) << during;
  StopCleanly();
}

}  // namespace
