// videoserverd run by a benchmark: a folder of its own with a configuration
// that records the cameras given into one archive there and serves the local
// view on a free loopback port, and a client of it, logged in.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "local_view_client.h"
#include "refused_port.h"
#include "run_program.h"

namespace bench_media {

class ServedVideoServer {
 public:
  // name: the folder's prefix in /tmp; cameras: the elements of the
  // configuration's "cameras", as JSON text, each with "archiveId": 1.
  // Aborts when the server does not let the client log in within `bound`.
  ServedVideoServer(const std::string& name, const std::string& cameras, const std::string& password,
                    std::chrono::seconds bound) {
    std::string pattern = "/tmp/" + name + ".XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    work_ = pattern;
    const std::string config = work_ + "/videoserverd.config";
    std::ofstream(config) << R"({"system": {"cloudConfig": false},
  "logging": {"path": ")" << work_
                          << R"(/server.log", "rtspPath": ")" << work_ << R"(/rtsp.log"},
  "archives": [{"id": 1, "name": "Bench", "path": ")"
                          << Archive() << R"(", "useArchive": true, "maxFragmentDuration": 4}],
  "cameras": [
)" << cameras << R"(],
  "localView": {"useLocalView": true, "streamerPort": )"
                          << client_.Port() << R"(, "password": ")" << password << R"("}}
)";
    pid_ = StartProgram({VIDEOSERVERD_EXECUTABLE, "--config-filename", config},
                        {"HOME=" + work_, "KORVANE_DUMPS_PATH=", "PATH=/usr/bin:/bin", "TZ=UTC"});
    const auto giveUp = std::chrono::steady_clock::now() + bound;
    while (cookie_.empty() && std::chrono::steady_clock::now() < giveUp) {
      try {
        cookie_ = client_.LogIn(password);
      } catch (const std::exception&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    }
    if (cookie_.empty()) Fail("did not serve the local view");
  }
  ~ServedVideoServer() {
    Stop();
    std::error_code error;
    std::filesystem::remove_all(work_, error);
  }
  ServedVideoServer(const ServedVideoServer&) = delete;
  ServedVideoServer& operator=(const ServedVideoServer&) = delete;

  const test_support::LocalViewClient& Client() const { return client_; }
  const std::string& Cookie() const { return cookie_; }
  pid_t Pid() const { return pid_; }
  std::string Archive() const { return work_ + "/archive"; }

  // Stops the server, names the server's log, and aborts.
  [[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "videoserverd %s (see %s/server.log)\n", what.c_str(), work_.c_str());
    Stop();
    std::abort();
  }

 private:
  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    WaitForProgram(pid_);
    pid_ = -1;
  }

  std::string work_;
  test_support::LocalViewClient client_{test_support::FreeLoopbackPort(), std::string(), std::chrono::seconds(30)};
  pid_t pid_ = -1;
  std::string cookie_;
};

}  // namespace bench_media
