// The server recording cameras, against ffmpeg recording the same streams.
//
// GStreamer RTSP servers on the loopback serve a camera-like clip (1080p
// H.264 at about 4 Mbit/s with AAC sound, and its 640x360 substream) to every
// client in real time. videoserverd runs as a child process with a
// configuration of N cameras recording into one archive; at the same time
// ffmpeg child processes record the same streams, one each:
//   ffmpeg -rtsp_transport tcp -i URL -c copy -f segment -segment_time 300 ...
// The server reaches each camera's main stream through a relay of the
// benchmark that counts the bytes the camera sent on that socket. Both sides
// are stopped together after the same time; the CPU time of each is its own
// (getrusage of the reaped child), the resident memory the server's VmRSS
// less that of the same server without cameras.
//
// Prints:
// A case in which any camera did not record half the time asked (a machine
// that cannot keep up), by its fragments or by ffmpeg's files, says which and
// how many and prints no figure: a mean would hide the cameras that recorded
// little or nothing. The CPU ratios are given in
// the steady state (from a third of the run to the stop, read from outside)
// beside the whole life's, which counts ffmpeg's start-up.
// - continuous recording of 16 streams: CPU ours / ffmpeg (goal <= 0.8),
//   resident memory per camera (goal <= 4 MiB plus its pre-record buffer),
//   bytes on disk / payload recorded (goal <= 1.01: the fragments' and the
//   index's overhead; the payload is read back from the fragments);
// - detection on the substream with the main stream recorded: CPU ours /
//   (ffmpeg decoding the substream + ffmpeg copying the main) (goal <= 1.1);
// - 1, 16, 64 and 128 streams: the cost per stream, which should stay flat;
// - the stop at 1, 16, 64 and 128 streams, from SIGTERM to the server's exit
//   (goal: 128 streams in at most 3 s), also while another process keeps the
//   disk busy with synced writes; the fragments on disk against the index's
//   rows after it; and each camera, not the mean: the least-recorded camera,
//   and the payload it recorded against the bytes its socket received.
//
// BENCH_RECORDING_SECONDS sets the recording time of the 16-stream runs
// (60 by default), BENCH_RECORDING_SCALE_SECONDS that of the table's runs
// (20 by default), BENCH_RECORDING_STREAMS the table's stream counts ("1,16,
// 64,128" by default; e.g. "256" with --benchmark_filter=busy/256 for a
// larger stop) and BENCH_RECORDING_FRAGMENT_SECONDS the archive's
// "maxFragmentDuration" (300 by default). The work folders go under TMPDIR
// (/tmp by default): the busy-disk case means something only where syncs
// reach a disk.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "loopback_rtsp_server.h"
#include "platform/local_arc/archive.h"
#include "run_program.h"

namespace {

constexpr double kMiB = 1024.0 * 1024.0;
// Clients of one RTSP server: its main loop sends every client's packets.
constexpr int kClientsPerServer = 8;

// Ends the run where the benchmark itself cannot go on, saying why.
[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", what.c_str(), std::strerror(errno));
  std::abort();
}

int SecondsFromEnvironment(const char* name, int fallback) {
  const char* value = std::getenv(name);
  const int seconds = value != nullptr ? std::atoi(value) : 0;
  return seconds > 0 ? seconds : fallback;
}

// The stream counts of the table's runs: BENCH_RECORDING_STREAMS, numbers
// joined by commas.
const std::vector<int>& TableStreams() {
  static const std::vector<int> streams = [] {
    std::vector<int> read;
    const char* value = std::getenv("BENCH_RECORDING_STREAMS");
    std::istringstream list(value != nullptr ? value : "");
    for (std::string number; std::getline(list, number, ',');) {
      if (std::atoi(number.c_str()) > 0) read.push_back(std::atoi(number.c_str()));
    }
    return read.empty() ? std::vector<int>{1, 16, 64, 128} : read;
  }();
  return streams;
}

std::string TempRoot() {
  const char* root = std::getenv("TMPDIR");
  return root != nullptr && *root != '\0' ? root : "/tmp";
}

std::string MakeTempDir() {
  std::string pattern = TempRoot() + "/bench-recording-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) Fail("cannot make " + pattern);
  return pattern;
}

void RemoveTree(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

// The files below a folder, with their sizes.
void ListFiles(const std::string& folder, std::vector<std::pair<std::string, std::int64_t>>& files) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = folder + "/" + name;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      ListFiles(path, files);
    } else if (S_ISREG(info.st_mode)) {
      files.emplace_back(path, info.st_size);
    }
  }
  ::closedir(dir);
}

long ResidentKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

// The CPU seconds a running process has used so far, its threads included.
double CpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  // The fields after the command, which may hold spaces, in parentheses.
  const std::string::size_type close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long user = 0;
  unsigned long long system = 0;
  // State is field 3, utime 14 and stime 15.
  for (int number = 3; number <= 15 && fields >> field; ++number) {
    if (number == 14) user = std::strtoull(field.c_str(), nullptr, 10);
    if (number == 15) system = std::strtoull(field.c_str(), nullptr, 10);
  }
  return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Reaps a child: its CPU seconds.
double Reap(pid_t pid) {
  int status = 0;
  struct rusage usage {};
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Stops a child with the signal and reaps it: its CPU seconds.
double StopAndReap(pid_t pid, int signal) {
  ::kill(pid, signal);
  return Reap(pid);
}

// Relays each camera's RTSP connection from the server to its source, and
// counts the bytes the source sent the server on it: what reached the
// camera's socket, framing included. One thread per camera, so that a
// camera whose reader stalls stalls alone, as on a network.
class CountingRelay {
 public:
  explicit CountingRelay(std::vector<int> sourcePorts)
      : wake_(::eventfd(0, EFD_CLOEXEC)), cameras_(sourcePorts.size()) {
    if (wake_ < 0) Fail("relay: eventfd");
    for (std::size_t i = 0; i < cameras_.size(); ++i) {
      Camera& camera = cameras_[i];
      camera.sourcePort = sourcePorts[i];
      camera.listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in address = Loopback(0);
      socklen_t size = sizeof address;
      if (camera.listener < 0 || ::bind(camera.listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
          ::listen(camera.listener, 4) != 0 ||
          ::getsockname(camera.listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        std::perror("relay");
        std::abort();
      }
      camera.port = ntohs(address.sin_port);
      camera.thread = std::thread([this, &camera] { Serve(camera); });
    }
  }
  ~CountingRelay() {
    const std::uint64_t one = 1;
    if (::write(wake_, &one, sizeof one) != sizeof one) Fail("relay: cannot wake its threads");
    for (Camera& camera : cameras_) {
      camera.thread.join();
      ::close(camera.listener);
    }
    ::close(wake_);
  }
  CountingRelay(const CountingRelay&) = delete;
  CountingRelay& operator=(const CountingRelay&) = delete;

  std::string Url(int camera) const {
    return "rtsp://127.0.0.1:" + std::to_string(cameras_[static_cast<std::size_t>(camera)].port) + "/clip";
  }
  std::int64_t Received(int camera) const { return cameras_[static_cast<std::size_t>(camera)].received; }

 private:
  struct Camera {
    int sourcePort = 0;
    int listener = -1;
    int port = 0;
    std::atomic<std::int64_t> received{0};
    std::thread thread;
  };

  static sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
  }

  static bool WriteAll(int fd, const char* data, ssize_t size) {
    while (size > 0) {
      const ssize_t written = ::send(fd, data, static_cast<std::size_t>(size), MSG_NOSIGNAL);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return false;
      data += written;
      size -= written;
    }
    return true;
  }

  // Until the relay stops: one connection of the server at a time.
  void Serve(Camera& camera) {
    std::vector<char> buffer(1 << 16);
    for (;;) {
      pollfd waiting[2] = {{wake_, POLLIN, 0}, {camera.listener, POLLIN, 0}};
      if (::poll(waiting, 2, -1) < 0 && errno != EINTR) return;
      if (waiting[0].revents != 0) return;
      if (waiting[1].revents == 0) continue;
      const int server = ::accept4(camera.listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (server < 0) continue;
      const int source = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      const sockaddr_in address = Loopback(camera.sourcePort);
      if (source >= 0 && ::connect(source, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        bool open = true;
        while (open) {
          pollfd ends[3] = {{wake_, POLLIN, 0}, {server, POLLIN, 0}, {source, POLLIN, 0}};
          if (::poll(ends, 3, -1) < 0 && errno != EINTR) break;
          if (ends[0].revents != 0) break;
          for (int end = 1; end <= 2 && open; ++end) {
            if (ends[end].revents == 0) continue;
            const ssize_t got = ::recv(ends[end].fd, buffer.data(), buffer.size(), 0);
            if (got < 0 && errno == EINTR) continue;
            const int to = end == 1 ? source : server;
            open = got > 0 && WriteAll(to, buffer.data(), got);
            if (open && end == 2) camera.received += got;
          }
        }
      }
      if (source >= 0) ::close(source);
      ::close(server);
    }
  }

  const int wake_;
  std::vector<Camera> cameras_;
};

// A process that keeps the disk busy with synced writes: a 1 MiB block
// written and fdatasynced in a loop over a file of 64 MiB, until killed.
pid_t StartDiskLoad(const std::string& folder) {
  const std::string path = folder + "/disk-load";
  const std::vector<char> block(1 << 20, 'x');  // before the fork: the child only makes system calls
  const pid_t child = ::fork();
  if (child < 0) Fail("cannot fork the disk load");
  if (child > 0) return child;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) ::_exit(1);
  for (off_t at = 0;; at = (at + static_cast<off_t>(block.size())) % (64 << 20)) {
    if (::pwrite(fd, block.data(), block.size(), at) < 0 || ::fdatasync(fd) != 0) ::_exit(1);
  }
}

// What the benchmark cannot see where it writes.
std::string FolderCaveat(const std::string& folder) {
  struct statfs info {};
  if (::statfs(folder.c_str(), &info) != 0) return "the file system of " + folder + " is unknown";
  if (info.f_type == TMPFS_MAGIC) {
    return folder + " is a tmpfs: syncs cost nothing there, the busy-disk case shows nothing (set TMPDIR)";
  }
  return "";
}
struct Clips {
  std::string main;
  std::string sub;
  double mainBitsPerSecond = 0;
};

const Clips& TheClips() {
  static const Clips clips = [] {
    Clips made{CLIP_MAIN, CLIP_SUB, 0};
    struct stat info {};
    if (::stat(made.main.c_str(), &info) == 0) {
      made.mainBitsPerSecond = static_cast<double>(info.st_size) * 8 / CLIP_SECONDS;
    }
    return made;
  }();
  return clips;
}

// RTSP servers enough for the cameras, each serving the clip.
class Sources {
 public:
  Sources(const std::string& clip, int cameras) {
    for (int i = 0; i < (cameras + kClientsPerServer - 1) / kClientsPerServer; ++i) {
      servers_.push_back(std::make_unique<test_support::LoopbackRtspServer>(clip));
    }
  }
  std::string Url(int camera) const { return servers_[camera / kClientsPerServer]->Url(); }
  int Port(int camera) const { return servers_[camera / kClientsPerServer]->Port(); }

 private:
  std::vector<std::unique_ptr<test_support::LoopbackRtspServer>> servers_;
};

struct Scenario {
  int cameras = 16;
  bool detection = false;  // on detection in the substream, else continuous
  int seconds = 60;
  bool reference = true;  // ffmpeg records the same streams meanwhile
  bool busyDisk = false;  // another process syncs writes to the disk all along
};

// One camera's record, from its fragments and its socket.
struct CameraRecord {
  double recordedSeconds = 0;       // by its fragments' video
  std::int64_t referenceBytes = 0;  // ffmpeg's files of the same camera
  std::int64_t payloadBytes = 0;    // the packets in its fragments
  std::int64_t receivedBytes = 0;   // on its socket, framing included
};

struct Result {
  Scenario scenario;
  double oursCpu = 0;
  double referenceCpu = 0;
  // In the steady state: the CPU both sides used from a third of the run to
  // its stop, read from outside, so that neither side's start-up (ffmpeg's
  // probing of each stream, the server's) counts.
  double oursSteadyCpu = 0;
  double referenceSteadyCpu = 0;
  int steadyFromSecond = 0;
  double residentMiB = 0;           // the server's, once settled
  double oursResidentMiB = 0;       // per camera, over the server without cameras
  std::int64_t diskBytes = 0;       // fragments and index
  std::int64_t payloadBytes = 0;    // the packets in the fragments
  std::int64_t referenceBytes = 0;  // ffmpeg's files
  double recordedSeconds = 0;       // per camera, by the fragments' video
  double stopSeconds = 0;           // from the stop signal to the server's exit
  std::size_t fragments = 0;
  std::size_t indexed = 0;           // the index's rows after the stop
  std::map<int, CameraRecord> each;  // by camera id
};

std::string ServerConfig(const std::string& work, const std::string& archive, const Scenario& scenario,
                         const CountingRelay* main, const Sources* sub) {
  std::ostringstream config;
  // The server's data directory (where it remembers its archives) is the
  // work folder, not the one the benchmark runs in.
  config << R"({"system": {"cloudConfig": false, "cwd": ")" << work << R"("},
  "logging": {"path": ")"
         << work << R"(/server.log", "rtspPath": ")" << work << R"(/rtsp.log"},
  "archives": [{"id": 1, "name": "Bench", "path": ")"
         << archive << R"(", "useArchive": true, "maxFragmentDuration": )"
         << SecondsFromEnvironment("BENCH_RECORDING_FRAGMENT_SECONDS", 300) << R"(}],
  "cameras": [)";
  for (int i = 0; main != nullptr && i < scenario.cameras; ++i) {
    config
        << (i == 0 ? "" : ",") << R"({"id": )" << i + 1 << R"(, "name": "Camera )" << i + 1
        << R"(", "useCamera": true, "archiveId": 1, "recordQuality": "high", "useSound": true, "rtspTransport": "tcp", "urlHigh": ")"
        << main->Url(i) << '"';
    if (scenario.detection) {
      config << R"(, "recordType": "motion", "useMotionDetector": true, "urlLow": ")" << sub->Url(i) << '"';
    } else {
      config << R"(, "recordType": "continuous")";
    }
    config << "}";
  }
  config << "]}\n";
  return config.str();
}

std::vector<std::string> ServerEnvironment(const std::string& work) {
  return {"HOME=" + work, "KORVANE_DUMPS_PATH=", "PATH=/usr/bin:/bin", "TZ=UTC"};
}

pid_t StartServer(const std::string& work, const std::string& config) {
  const std::string path = work + "/videoserverd.config";
  std::ofstream(path) << config;
  return StartProgram({VIDEOSERVERD_EXECUTABLE, "--config-filename", path}, ServerEnvironment(work));
}

pid_t StartFfmpeg(const std::vector<std::string>& arguments) {
  std::vector<std::string> all{FFMPEG_PROGRAM, "-nostdin", "-v", "error", "-rtsp_transport", "tcp"};
  all.insert(all.end(), arguments.begin(), arguments.end());
  return StartProgram(all, {"PATH=/usr/bin:/bin"});
}

// The server's resident memory with no camera at all.
double BaselineResidentMiB() {
  static const double baseline = [] {
    const std::string work = MakeTempDir();
    const pid_t server = StartServer(work, ServerConfig(work, work + "/archive", Scenario{}, nullptr, nullptr));
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const double resident = static_cast<double>(ResidentKb(server)) / 1024;
    StopAndReap(server, SIGTERM);
    RemoveTree(work);
    return resident;
  }();
  return baseline;
}

// The camera of a fragment: the first folder below the archive's.
int CameraOf(const std::string& archive, const std::string& path) {
  return std::atoi(path.c_str() + archive.size() + 1);
}

void MeasureArchive(const std::string& archive, Result& result) {
  std::vector<std::pair<std::string, std::int64_t>> files;
  ListFiles(archive, files);
  for (int camera = 1; camera <= result.scenario.cameras; ++camera) result.each[camera];
  for (const auto& [path, size] : files) {
    const bool fragment = path.size() > 5 && path.compare(path.size() - 5, 5, ".daxo") == 0;
    const bool index = path.find("/archive.db") != std::string::npos;
    if (!fragment && !index) continue;
    result.diskBytes += size;
    if (!fragment) continue;
    ++result.fragments;
    CameraRecord& camera = result.each[CameraOf(archive, path)];
    try {
      local_arc::FragmentReader reader(path);
      local_arc::Packet packet;
      std::int64_t first = -1;
      std::int64_t last = -1;
      while (reader.Next(packet)) {
        result.payloadBytes += static_cast<std::int64_t>(packet.size);
        camera.payloadBytes += static_cast<std::int64_t>(packet.size);
        if (!packet.video) continue;
        if (first < 0) first = packet.decodeUs;
        last = packet.decodeUs;
      }
      if (first >= 0) camera.recordedSeconds += static_cast<double>(last - first) / 1e6 + 0.04;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
    }
  }
  double videoSeconds = 0;
  for (const auto& [id, camera] : result.each) videoSeconds += camera.recordedSeconds;
  result.recordedSeconds = videoSeconds / result.scenario.cameras;
  // The rows the server committed, read as an export reads them (no lock, no
  // recovery): a fragment closed but not indexed shows here.
  try {
    local_arc::ArchiveLimits limits;
    limits.readOnly = true;
    const local_arc::Archive index(archive, limits);
    for (int camera = 1; camera <= result.scenario.cameras; ++camera) {
      result.indexed += index.Fragments(std::to_string(camera), 1, 0, std::numeric_limits<std::int64_t>::max()).size();
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "the index cannot be read: %s\n", e.what());
  }
}

Result RunScenario(const Scenario& scenario) {
  const Clips& clips = TheClips();
  Result result;
  result.scenario = scenario;
  const std::string work = MakeTempDir();
  const std::string archive = work + "/archive";
  const std::string reference = work + "/reference";
  ::mkdir(archive.c_str(), 0755);
  ::mkdir(reference.c_str(), 0755);
  {
    const Sources main(clips.main, scenario.cameras);
    std::unique_ptr<Sources> sub;
    if (scenario.detection) sub = std::make_unique<Sources>(clips.sub, scenario.cameras);
    // ffmpeg has sources of its own: a server's loop serves kClientsPerServer
    // clients, not twice as many.
    std::unique_ptr<Sources> referenceMain;
    std::unique_ptr<Sources> referenceSub;
    if (scenario.reference) {
      referenceMain = std::make_unique<Sources>(clips.main, scenario.cameras);
      if (scenario.detection) referenceSub = std::make_unique<Sources>(clips.sub, scenario.cameras);
    }
    std::vector<int> ports;
    for (int i = 0; i < scenario.cameras; ++i) ports.push_back(main.Port(i));
    CountingRelay relay(ports);
    const pid_t load = scenario.busyDisk ? StartDiskLoad(work) : -1;

    const pid_t server = StartServer(work, ServerConfig(work, archive, scenario, &relay, sub.get()));
    std::vector<pid_t> ffmpegs;
    for (int i = 0; scenario.reference && i < scenario.cameras; ++i) {
      const std::string out = reference + "/" + std::to_string(i + 1) + "_%03d.mkv";
      ffmpegs.push_back(
          StartFfmpeg({"-i", referenceMain->Url(i), "-c", "copy", "-f", "segment", "-segment_time", "300", out}));
      if (scenario.detection) ffmpegs.push_back(StartFfmpeg({"-i", referenceSub->Url(i), "-an", "-f", "null", "-"}));
    }
    // The server's memory once it has settled, sampled over the last third.
    const auto start = std::chrono::steady_clock::now();
    long residentKb = 0;
    int samples = 0;
    result.steadyFromSecond = std::max(1, scenario.seconds / 3);
    const auto cpuOf = [&ffmpegs, server](double* oursCpu, double* referenceCpu) {
      *oursCpu = CpuSeconds(server);
      *referenceCpu = 0;
      for (const pid_t ffmpeg : ffmpegs) *referenceCpu += CpuSeconds(ffmpeg);
    };
    double oursAtSteady = 0;
    double referenceAtSteady = 0;
    for (int second = 1; second <= scenario.seconds; ++second) {
      std::this_thread::sleep_until(start + std::chrono::seconds(second));
      if (second == result.steadyFromSecond) cpuOf(&oursAtSteady, &referenceAtSteady);
      if (second * 3 >= scenario.seconds * 2) {
        residentKb += ResidentKb(server);
        ++samples;
      }
    }
    cpuOf(&result.oursSteadyCpu, &result.referenceSteadyCpu);
    result.oursSteadyCpu -= oursAtSteady;
    result.referenceSteadyCpu -= referenceAtSteady;
    // Both sides stop together, so that neither records while the other
    // stops; the disk stays busy until the server has exited.
    const auto stop = std::chrono::steady_clock::now();
    ::kill(server, SIGTERM);
    for (const pid_t ffmpeg : ffmpegs) ::kill(ffmpeg, SIGINT);
    result.oursCpu = Reap(server);
    result.stopSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - stop).count();
    for (const pid_t ffmpeg : ffmpegs) result.referenceCpu += Reap(ffmpeg);
    if (load > 0) StopAndReap(load, SIGKILL);
    result.residentMiB = samples > 0 ? static_cast<double>(residentKb) / samples / 1024 : 0;
    result.oursResidentMiB = (result.residentMiB - BaselineResidentMiB()) / scenario.cameras;
    for (int i = 0; i < scenario.cameras; ++i) result.each[i + 1].receivedBytes = relay.Received(i);
  }
  MeasureArchive(archive, result);
  std::vector<std::pair<std::string, std::int64_t>> files;
  ListFiles(reference, files);
  for (const auto& [path, size] : files) {
    result.referenceBytes += size;
    // ffmpeg's files are named by the camera's id.
    result.each[CameraOf(reference, path)].referenceBytes += size;
  }
  RemoveTree(work);
  return result;
}

// The server's resident memory recording one camera: what a camera beyond
// the first adds is measured from here, since the first camera also maps
// FFmpeg's libraries into the process.
double OneCameraResidentMiB() {
  static const double resident = RunScenario({1, false, 15, false}).residentMiB;
  return resident;
}

std::map<std::string, Result>& Results() {
  static std::map<std::string, Result> results;
  return results;
}

// CPU milliseconds per second of a stream recorded: a loaded machine may
// start some streams late, so the time each recorded, not the time asked,
// divides. ffmpeg's recorded time is its files' bytes at the clip's rate.
double ReferenceRecordedSeconds(const Result& r) {
  return static_cast<double>(r.referenceBytes) * 8 / TheClips().mainBitsPerSecond / r.scenario.cameras;
}

double ReferenceRecordedSeconds(const CameraRecord& camera) {
  return static_cast<double>(camera.referenceBytes) * 8 / TheClips().mainBitsPerSecond;
}

// The cameras that recorded less than half the time asked, by their own
// seconds; the least of all in *least (camera, seconds).
std::vector<int> ShortCameras(const Result& r, const std::function<double(const CameraRecord&)>& seconds,
                              std::pair<int, double>* least) {
  std::vector<int> cameras;
  *least = {0, std::numeric_limits<double>::max()};
  for (const auto& [id, camera] : r.each) {
    const double recorded = seconds(camera);
    if (recorded < least->second) *least = {id, recorded};
    if (recorded * 2 < r.scenario.seconds) cameras.push_back(id);
  }
  return cameras;
}

std::vector<int> OursShort(const Result& r, std::pair<int, double>* least) {
  return ShortCameras(
      r, [](const CameraRecord& camera) { return camera.recordedSeconds; }, least);
}

std::vector<int> ReferenceShort(const Result& r, std::pair<int, double>* least) {
  if (!r.scenario.reference) {
    *least = {0, 0};
    return {};
  }
  return ShortCameras(
      r, [](const CameraRecord& camera) { return ReferenceRecordedSeconds(camera); }, least);
}

// Whether every camera recorded at least half the time asked, ours and,
// where it ran, ffmpeg's: a machine that cannot keep up measures something
// else (a start that never ended, a stop of nothing), and such a case prints
// no figure, only that. Each camera counts: a mean would let half the cameras
// record nothing.
bool Recorded(const Result& r) {
  std::pair<int, double> least;
  return OursShort(r, &least).empty() && ReferenceShort(r, &least).empty();
}

std::string Which(const std::vector<int>& cameras, const std::pair<int, double>& least, int of) {
  std::string text = std::to_string(cameras.size()) + " of " + std::to_string(of);
  if (!cameras.empty()) {
    text += " (";
    for (std::size_t i = 0; i < cameras.size(); ++i) text += (i == 0 ? "" : " ") + std::to_string(cameras[i]);
    char figure[64];
    std::snprintf(figure, sizeof figure, "; the least %d: %.1f s", least.first, least.second);
    text += std::string(figure) + ")";
  }
  return text;
}

std::string NotRecorded(const Result& r) {
  std::pair<int, double> oursLeast;
  std::pair<int, double> referenceLeast;
  const std::vector<int> ours = OursShort(r, &oursLeast);
  const std::vector<int> reference = ReferenceShort(r, &referenceLeast);
  std::string text = "the cameras did not record: " + Which(ours, oursLeast, r.scenario.cameras) +
                     " recorded less than half of the " + std::to_string(r.scenario.seconds) + " s asked";
  if (r.scenario.reference) text += " (ffmpeg's: " + Which(reference, referenceLeast, r.scenario.cameras) + ")";
  return text;
}

double Ratio(double ours, double reference) { return reference > 0 ? ours / reference : 0.0; }

void Register(const std::string& name, const Scenario& scenario) {
  benchmark::RegisterBenchmark(name.c_str(),
                               [name, scenario](benchmark::State& state) {
                                 Result result;
                                 for (auto _ : state) result = RunScenario(scenario);
                                 state.counters["recorded_s"] = result.recordedSeconds;
                                 if (Recorded(result)) {
                                   if (scenario.reference) {
                                     state.counters["cpu_ratio"] = Ratio(result.oursCpu, result.referenceCpu);
                                     state.counters["steady_cpu_ratio"] =
                                         Ratio(result.oursSteadyCpu, result.referenceSteadyCpu);
                                   }
                                   state.counters["rss_MiB_per_camera"] = result.oursResidentMiB;
                                 } else {
                                   state.SetLabel(NotRecorded(result));
                                 }
                                 Results()[name] = result;
                               })
      ->Iterations(1)
      ->Unit(benchmark::kSecond)
      ->UseRealTime();
}

double OursPerStreamMs(const Result& r) {
  return r.recordedSeconds > 0 ? r.oursCpu * 1000 / r.scenario.cameras / r.recordedSeconds : 0;
}
double ReferencePerStreamMs(const Result& r) {
  const double seconds = ReferenceRecordedSeconds(r);
  return seconds > 0 ? r.referenceCpu * 1000 / r.scenario.cameras / seconds : 0;
}

// Each camera, where a mean hides one that recorded little or nothing: the
// least-recorded camera, and the least payload recorded for the bytes its
// socket received (RTSP and RTP framing make every camera's a little below
// 1; a camera that lost packets falls below the others).
void PrintStops() {
  const auto& results = Results();
  bool header = false;
  for (const char* kind : {"scale", "busy"}) {
    for (const int cameras : TableStreams()) {
      const auto found = results.find(std::string(kind) + "/" + std::to_string(cameras));
      if (found == results.end()) continue;
      const Result& r = found->second;
      if (!header) {
        std::printf(
            "stop, from SIGTERM to the server's exit (goal at 128 streams <= 3 s), and each camera's record "
            "(continuous, %d s, fragments of at most %d s):\n",
            r.scenario.seconds, SecondsFromEnvironment("BENCH_RECORDING_FRAGMENT_SECONDS", 300));
        std::printf("%8s %10s %8s %18s %20s %26s %22s\n", "streams", "disk", "stop s", "mean recorded s",
                    "least recorded s (#)", "recorded/received min (#)", "fragments / indexed");
        header = true;
      }
      const auto least = std::min_element(r.each.begin(), r.each.end(), [](const auto& a, const auto& b) {
        return a.second.recordedSeconds < b.second.recordedSeconds;
      });
      double lowestShare = std::numeric_limits<double>::max();
      int lowestCamera = 0;
      for (const auto& [id, camera] : r.each) {
        const double share =
            camera.receivedBytes > 0 ? static_cast<double>(camera.payloadBytes) / camera.receivedBytes : 0.0;
        if (share < lowestShare) {
          lowestShare = share;
          lowestCamera = id;
        }
      }
      if (!Recorded(r)) {
        std::printf("%8d %10s   %s: no stop time\n", cameras, r.scenario.busyDisk ? "busy" : "idle",
                    NotRecorded(r).c_str());
        continue;
      }
      std::printf("%8d %10s %8.2f %18.1f %14.1f (%3d) %19.4f (%3d) %12zu / %zu\n", cameras,
                  r.scenario.busyDisk ? "busy" : "idle", r.stopSeconds, r.recordedSeconds,
                  least != r.each.end() ? least->second.recordedSeconds : 0.0, least != r.each.end() ? least->first : 0,
                  lowestCamera != 0 ? lowestShare : 0.0, lowestCamera, r.fragments, r.indexed);
    }
  }
  if (header) {
    const std::string caveat = FolderCaveat(TempRoot());
    if (!caveat.empty()) std::printf("%s\n", caveat.c_str());
  }
}

void PrintSummary() {
  const auto& results = Results();
  const double preRecordMiB = 4.0 * TheClips().mainBitsPerSecond / 8 / kMiB;  // 4 s, the core's default
  if (const auto found = results.find("continuous/16"); found != results.end()) {
    const Result& r = found->second;
    std::printf("continuous, 16 streams, %d s (recorded %.1f s per camera in %zu fragments):\n", r.scenario.seconds,
                r.recordedSeconds, r.fragments);
    if (!Recorded(r)) {
      std::printf("%s: no ratio\n", NotRecorded(r).c_str());
    } else {
      std::printf(
          "ratio cpu (videoserverd / ffmpeg -c copy): %.3f in the steady state (from %d s on: %.2f s / %.2f s), "
          "%.3f over the whole life (%.2f s / %.2f s, ffmpeg's start-up included); goal <= 0.8\n",
          Ratio(r.oursSteadyCpu, r.referenceSteadyCpu), r.steadyFromSecond, r.oursSteadyCpu, r.referenceSteadyCpu,
          Ratio(r.oursCpu, r.referenceCpu), r.oursCpu, r.referenceCpu);
      const double added = (r.residentMiB - OneCameraResidentMiB()) / (r.scenario.cameras - 1);
      std::printf(
          "resident memory per camera: %.2f MiB per camera beyond the first, %.2f MiB over the server "
          "without cameras (FFmpeg's libraries included)  (goal <= 4 MiB + %.2f MiB of pre-record buffer)\n",
          added, r.oursResidentMiB, preRecordMiB);
      std::printf(
          "ratio bytes on disk / payload recorded: %.4f  (%lld / %lld; goal <= 1.01; the payload is read back from "
          "our own fragments, so a packet lost before them cannot show here; ffmpeg's files: %lld)\n",
          r.payloadBytes > 0 ? static_cast<double>(r.diskBytes) / r.payloadBytes : 0.0,
          static_cast<long long>(r.diskBytes), static_cast<long long>(r.payloadBytes),
          static_cast<long long>(r.referenceBytes));
    }
  }
  if (const auto found = results.find("detection/16"); found != results.end()) {
    const Result& r = found->second;
    std::printf("detection on the 640x360 substream, 1080p main recorded, 16 cameras, %d s (recorded %.1f s):\n",
                r.scenario.seconds, r.recordedSeconds);
    if (!Recorded(r)) {
      std::printf("%s: no ratio\n", NotRecorded(r).c_str());
    } else {
      std::printf(
          "ratio cpu (videoserverd / ffmpeg decoding the substream + copying the main): %.3f in the steady state "
          "(from %d s on: %.2f s / %.2f s), %.3f over the whole life (%.2f s / %.2f s); goal <= 1.1\n",
          Ratio(r.oursSteadyCpu, r.referenceSteadyCpu), r.steadyFromSecond, r.oursSteadyCpu, r.referenceSteadyCpu,
          Ratio(r.oursCpu, r.referenceCpu), r.oursCpu, r.referenceCpu);
    }
  }
  bool header = false;
  for (const int cameras : TableStreams()) {
    const auto found = results.find("scale/" + std::to_string(cameras));
    if (found == results.end()) continue;
    const Result& r = found->second;
    if (!header) {
      std::printf("cost per stream (continuous, %d s):\n", r.scenario.seconds);
      std::printf(
          "(cpu per second recorded of each stream; recorded seconds per camera: ours by the fragments, "
          "ffmpeg's by its files)\n");
      std::printf("%8s %14s %16s %10s %13s %14s %18s %14s %12s\n", "streams", "ours cpu ms/s", "ffmpeg cpu ms/s",
                  "ratio", "steady ratio", "ours rss MiB", "ours recorded s", "ffmpeg rec. s", "ours stop s");
      header = true;
    }
    if (!Recorded(r)) {
      std::printf("%8d   %s: no figures\n", cameras, NotRecorded(r).c_str());
      continue;
    }
    const double ours = OursPerStreamMs(r);
    const double reference = ReferencePerStreamMs(r);
    std::printf("%8d %14.2f %16.2f %10.3f %13.3f %14.2f %18.1f %14.1f %12.1f\n", cameras, ours, reference,
                Ratio(ours, reference), Ratio(r.oursSteadyCpu, r.referenceSteadyCpu), r.oursResidentMiB,
                r.recordedSeconds, ReferenceRecordedSeconds(r), r.stopSeconds);
  }
  PrintStops();
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  benchmark::Initialize(&argc, argv);
  const int seconds = SecondsFromEnvironment("BENCH_RECORDING_SECONDS", 60);
  const int scaleSeconds = SecondsFromEnvironment("BENCH_RECORDING_SCALE_SECONDS", 20);
  // Missing clips end the run with a word on how to make them, not a crash.
  for (const char* clip : {CLIP_MAIN, CLIP_SUB}) {
    if (::access(clip, R_OK) != 0) {
      std::fprintf(stderr, "the benchmark's clip %s is missing: build the target bench_recording_clips\n", clip);
      return 1;
    }
  }
  if (seconds + 10 > CLIP_SECONDS || scaleSeconds + 10 > CLIP_SECONDS) {
    std::fprintf(stderr, "the clips last %d s: record at most %d s\n", CLIP_SECONDS, CLIP_SECONDS - 10);
    return 1;
  }
  Register("continuous/16", {16, false, seconds});
  Register("detection/16", {16, true, seconds});
  for (const int cameras : TableStreams()) {
    Register("scale/" + std::to_string(cameras), {cameras, false, scaleSeconds});
  }
  // The stop while the disk is busy; ffmpeg is not needed for it.
  for (const int cameras : TableStreams()) {
    Register("busy/" + std::to_string(cameras), {cameras, false, scaleSeconds, false, true});
  }
  benchmark::RunSpecifiedBenchmarks();
  PrintSummary();
  benchmark::Shutdown();
  return 0;
}
