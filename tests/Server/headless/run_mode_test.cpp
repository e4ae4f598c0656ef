// The built videoserverd in its run mode as a child process: started on a
// temporary configuration, driven by signals, its core's journal and log file
// read back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/vscore/file.h"
#include "spin_until.h"
#include "test_paths.h"

namespace {

std::string Read(const std::string& path) {
  std::string text;
  utils::ReadFile(path, &text);
  return text;
}

void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The lines of the text that start with the prefix, without it.
std::vector<std::string> LinesStarting(const std::string& text, const std::string& prefix) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(prefix, 0) == 0) lines.push_back(line.substr(prefix.size()));
  }
  return lines;
}

// One videoserverd process; killed and reaped when still running at the end.
class ServerProcess {
 public:
  ServerProcess(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    std::vector<char*> argv{const_cast<char*>(VIDEOSERVERD_EXECUTABLE)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      for (const std::string& entry : env) ::putenv(const_cast<char*>(entry.c_str()));
      ::execv(VIDEOSERVERD_EXECUTABLE, argv.data());
      ::_exit(127);
    }
  }
  ~ServerProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
  }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  pid_t Pid() const { return pid_; }
  void Signal(int signal) const { ::kill(pid_, signal); }
  // The exit status, or -1 when it did not exit.
  int Wait() {
    int status = 0;
    const pid_t reaped = ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return reaped > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
};

// Whether every thread of the process but the main one has the signal
// blocked. The main thread waits for the signals, and while it waits the
// kernel shows them unblocked there.
bool EveryOtherThreadBlocks(pid_t pid, int signal) {
  std::vector<std::string> tasks;
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  utils::GetDirectoryContents(dir, &tasks);
  if (tasks.size() < 2) return false;
  for (const std::string& task : tasks) {
    if (task == std::to_string(pid)) continue;
    const std::vector<std::string> blocked = LinesStarting(Read(dir + "/" + task + "/status"), "SigBlk:");
    if (blocked.size() != 1) return false;
    const unsigned long long mask = std::stoull(blocked.front(), nullptr, 16);
    if ((mask & (1ULL << (signal - 1))) == 0) return false;
  }
  return true;
}

class RunMode : public ::testing::Test {
 protected:
  RunMode() { WriteConfig(config_); }
  void WriteConfig(const std::string& path) {
    Write(path, "{\"system\": {\"cloudConfig\": false, \"timezone\": \"UTC\"},\n"
                " \"logging\": {\"path\": \"" + log_ + "\", \"rtspPath\": \"" + rtspLog_ + "\"},\n"
                " \"cameras\": [{\"id\": 1, \"name\": \"Door\", \"useCamera\": true,"
                " \"urlHigh\": \"rtsp://127.0.0.1:9/high\"}]}\n");
  }
  bool LogHas(const std::string& text) const {
    return test_support::SpinUntil([&] { return Read(log_).find(text) != std::string::npos; });
  }

  test_support::TempDir dir_;
  const std::string config_ = dir_.File("server.config");
  const std::string log_ = dir_.File("server.log");
  const std::string rtspLog_ = dir_.File("rtsp.log");
  const std::string journal_ = dir_.File("core.journal");
};

TEST_F(RunMode, SignalsReloadTheLoggingAndStopTheServer) {
  ServerProcess server({"-c", config_}, {"TROVIX_CORE_JOURNAL=" + journal_, "KORVANE_DUMPS_PATH=", "HOME=" + dir_.Path()});
  ASSERT_TRUE(LogHas("Video server is started."));
  // Every thread, the core's too, leaves the stop signals to the wait.
  EXPECT_TRUE(EveryOtherThreadBlocks(server.Pid(), SIGTERM));
  EXPECT_TRUE(EveryOtherThreadBlocks(server.Pid(), SIGHUP));

  server.Signal(SIGHUP);
  ASSERT_TRUE(LogHas("Logging settings have successfully been updated!"));

  Write(config_, "{\"logging\": ");
  server.Signal(SIGHUP);
  ASSERT_TRUE(LogHas("Failed to update logging settings: "));
  EXPECT_NE(Read(log_).find("Failed to update logging settings: configuration file syntax error: * Line 1, Column 13"), std::string::npos)
      << Read(log_);

  server.Signal(SIGTERM);
  EXPECT_EQ(server.Wait(), 0);
  EXPECT_NE(Read(log_).find("Video server is stopped."), std::string::npos);

  const std::string journal = Read(journal_);
  const std::vector<std::string> adds = LinesStarting(journal, "AddVideoInputDevice(");
  ASSERT_EQ(adds.size(), 1u) << journal;
  EXPECT_NE(adds.front().find("url=`rtsp://127.0.0.1:9/high'"), std::string::npos);
  // The stop undoes the start in reverse order.
  std::vector<std::string> lifecycle;
  std::istringstream lines(journal);
  for (std::string line; std::getline(lines, line);) {
    for (const char* operation : {"Create(", "StartVideoServer(", "StopVideoServer(", "Destroy("}) {
      if (line.rfind(operation, 0) == 0) lifecycle.push_back(line.substr(0, line.find('(')));
    }
  }
  EXPECT_EQ(lifecycle, (std::vector<std::string>{"Create", "StartVideoServer", "StopVideoServer", "Destroy"}));
}

TEST_F(RunMode, TheLoggingReloadReadsTheWritableConfiguration) {
  const std::string writable = dir_.File("rw.config");
  Write(writable, "{\"logging\": {\"path\": \"" + dir_.File("second.log") + "\", \"rtspPath\": \"" + rtspLog_ +
                      "\"}}");
  Write(config_, "{\"system\": {\"cloudConfig\": false, \"pathToRwConfig\": \"" + writable + "\"},\n"
                 " \"logging\": {\"path\": \"" + log_ + "\", \"rtspPath\": \"" + rtspLog_ + "\"}}\n");
  ServerProcess server({"-c", config_}, {"TROVIX_CORE_JOURNAL=" + journal_, "KORVANE_DUMPS_PATH=", "HOME=" + dir_.Path()});
  ASSERT_TRUE(LogHas("Video server is started."));
  server.Signal(SIGHUP);
  EXPECT_TRUE(test_support::SpinUntil([&] {
    return Read(dir_.File("second.log")).find("Logging settings have successfully been updated!") !=
           std::string::npos;
  }));
  server.Signal(SIGINT);
  EXPECT_EQ(server.Wait(), 0);
  EXPECT_NE(Read(dir_.File("second.log")).find("Video server is stopped."), std::string::npos);
}

}  // namespace
