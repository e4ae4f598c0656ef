// The built videoserverd in its run mode, recording the loopback RTSP
// server, is stopped (SIGSTOP) for three seconds and let go on (SIGCONT): the
// camera's packets wait meanwhile and reach the server in a burst. No
// fragment closed after that holds a packet stored later than the moment the
// server last wrote its file: the stored time of its last packet (its index
// row's end) is at most 200 ms after the file's modification time. Before,
// the tie taken from the burst left every later fragment stored about 2.8 s
// after its writing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "loopback_rtsp_server.h"
#include "platform/local_arc/archive.h"
#include "process.h"
#include "test_paths.h"
#include "wait_for_writes.h"

namespace {

constexpr std::chrono::seconds kBound(120);

bool HasEnded(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid;
}

// The file's last modification, microseconds since the epoch.
std::int64_t ModifiedUs(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return INT64_MIN;
  return std::int64_t{status.st_mtim.tv_sec} * 1'000'000 + status.st_mtim.tv_nsec / 1000;
}

class StoredTimesRun : public ::testing::Test {
 protected:
  StoredTimesRun() {
    ::mkdir(archive_.c_str(), 0755);
    std::ofstream(config_) << R"({"system": {"cloudConfig": false, "timezone": "UTC"},
      "logging": {"path": ")"
                           << dir_.File("server.log") << R"("},
      "archives": [{"id": 1, "name": "Main", "path": ")"
                           << archive_ << R"(", "useArchive": true, "maxFragmentDuration": 2}],
      "cameras": [{"id": 1, "name": "Porch", "useCamera": true, "archiveId": 1, "recordType": "continuous",
                   "recordQuality": "high", "rtspTransport": "tcp", "urlHigh": ")"
                           << camera_.Url() << R"("}]})";
  }

  // The camera's closed fragments, oldest first.
  std::vector<local_arc::FragmentInfo> Fragments() const {
    try {
      local_arc::ArchiveLimits limits;
      limits.readOnly = true;
      return local_arc::Archive(archive_, limits).Fragments("1", 1, 0, INT64_MAX);
    } catch (const local_arc::ArchiveError&) {
      return {};
    }
  }

  // Waits until the archive holds that many rows, looking again whenever the
  // recorder writes into its folder; false when the server ended or the
  // bound passed first.
  bool WaitForRows(pid_t server, std::size_t rows) const {
    return test_support::WaitForWrites(
        archive_, [&] { return Fragments().size() >= rows; }, [server] { return HasEnded(server); }, kBound);
  }

  test_support::TempDir dir_;
  const std::string config_ = dir_.File("server.config");
  const std::string archive_ = dir_.File("archive");
  const test_support::LoopbackRtspServer camera_{STORED_TIMES_CLIP, std::string(), std::string(),
                                                 test_support::LoopbackRtspServer::kTcpOnly};
};

TEST_F(StoredTimesRun, AServerStoppedForThreeSecondsStoresNothingAfterItsWriting) {
  test_support::ChildProcess server(VIDEOSERVERD_EXECUTABLE, {"--config-filename", config_},
                                    {"TROVIX_CORE_RECORDING=on", "KORVANE_DUMPS_PATH=",
                                     "KORVANE_STATE_DIR=" + dir_.Path(), "HOME=" + dir_.Path(), "TZ=UTC"});
  ASSERT_TRUE(WaitForRows(server.Pid(), 2)) << "no fragment was recorded";
  server.Signal(SIGSTOP);
  // The stop is what the test makes: three seconds of the real clock during
  // which the server runs nothing, while the camera goes on sending.
  {
    std::mutex mutex;
    std::condition_variable never;
    std::unique_lock<std::mutex> lock(mutex);
    never.wait_for(lock, std::chrono::seconds(3), [] { return false; });
  }
  server.Signal(SIGCONT);
  const std::size_t before = Fragments().size();
  ASSERT_TRUE(WaitForRows(server.Pid(), before + 6)) << "the recording did not go on";
  server.Signal(SIGTERM);
  EXPECT_EQ(server.Wait(), 0);

  const std::vector<local_arc::FragmentInfo> rows = Fragments();
  ASSERT_GE(rows.size(), before + 6);
  std::vector<std::int64_t> afterWritingUs;
  for (std::size_t i = before - 1; i < rows.size(); ++i) {
    const std::int64_t writtenUs = ModifiedUs(archive_ + "/" + rows[i].path);
    ASSERT_NE(writtenUs, INT64_MIN) << rows[i].path;
    afterWritingUs.push_back(rows[i].endUs - writtenUs);
    EXPECT_LE(rows[i].endUs - writtenUs, 200'000) << rows[i].path;
  }
  std::sort(afterWritingUs.begin(), afterWritingUs.end());
  RecordProperty("stored_less_written_median_us", static_cast<int>(afterWritingUs[afterWritingUs.size() / 2]));
  RecordProperty("stored_less_written_max_us", static_cast<int>(afterWritingUs.back()));
}

}  // namespace
