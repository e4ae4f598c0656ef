// The built videoserverd in its run mode as a child process: started on a
// temporary configuration, driven by signals, its core's journal, log file,
// published state and cloud uploads read back; also with a device behind its
// pemu endpoint, and started and stopped by the service script.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "env_guard.h"
#include "fake_cloud_server.h"
#include "json_text.h"
#include "platform/vscore/utils/file.h"
#include "process.h"
#include "refused_port.h"
#include "spin_until.h"
#include "test_paths.h"
#include "utils/file_security.h"
#include "utils/http_client.h"

namespace {

using test_support::ChildProcess;
using test_support::FakeCloudServer;
using test_support::FreeLoopbackPort;
using test_support::ParseJson;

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

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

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
    Write(path,
          "{\"system\": {\"cloudConfig\": false, \"timezone\": \"UTC\"},\n"
          " \"logging\": {\"path\": \"" +
              log_ + "\", \"rtspPath\": \"" + rtspLog_ +
              "\"},\n"
              " \"cameras\": [{\"id\": 1, \"name\": \"Door\", \"useCamera\": true,"
              " \"urlHigh\": \"rtsp://127.0.0.1:9/high\"}]}\n");
  }
  // The configuration with the members of more put over the top-level ones;
  // the document written.
  Json::Value WriteConfigWith(const Json::Value& more) {
    Json::Value document = ParseJson(Read(config_));
    for (const std::string& name : more.getMemberNames()) document[name] = more[name];
    Write(config_, document.toStyledString());
    return document;
  }
  // The server publishes its online state into the test's folder, not into
  // the one every other server on the machine writes.
  std::vector<std::string> Environment() const {
    return {"TROVIX_CORE_JOURNAL=" + journal_, "KORVANE_DUMPS_PATH=", "KORVANE_STATE_DIR=" + dir_.Path(),
            "HOME=" + dir_.Path()};
  }
  bool LogHas(const std::string& text) const {
    return test_support::SpinUntil([&] { return Read(log_).find(text) != std::string::npos; });
  }

  test_support::TempDir dir_;
  const std::string config_ = dir_.File("server.config");
  const std::string log_ = dir_.File("server.log");
  const std::string rtspLog_ = dir_.File("rtsp.log");
  const std::string journal_ = dir_.File("core.journal");
  // Where this process reads the published state.
  const test_support::EnvGuard stateDir_{"KORVANE_STATE_DIR", dir_.Path()};
};

TEST_F(RunMode, SignalsReloadTheLoggingAndStopTheServer) {
  ChildProcess server(VIDEOSERVERD_EXECUTABLE, {"-c", config_}, Environment());
  ASSERT_TRUE(LogHas("Video server is started."));
  // Every thread, the core's too, leaves the stop signals to the wait.
  EXPECT_TRUE(EveryOtherThreadBlocks(server.Pid(), SIGTERM));
  EXPECT_TRUE(EveryOtherThreadBlocks(server.Pid(), SIGHUP));

  server.Signal(SIGHUP);
  ASSERT_TRUE(LogHas("Logging settings have successfully been updated!"));

  Write(config_, "{\"logging\": ");
  server.Signal(SIGHUP);
  ASSERT_TRUE(LogHas("Failed to update logging settings: "));
  EXPECT_NE(Read(log_).find("Failed to update logging settings: configuration file syntax error: * Line 1, Column 13"),
            std::string::npos)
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

// A reload that finds a value the start would refuse takes nothing of the
// file: one ERROR names the value and says the running settings are kept.
// A reload of a sound file says what it took.
TEST_F(RunMode, AReloadTakesNothingOfAFileTheStartWouldRefuseAndSaysWhatItTakes) {
  const Json::Value sound = ParseJson(Read(config_));
  ChildProcess server(VIDEOSERVERD_EXECUTABLE, {"-c", config_}, Environment());
  ASSERT_TRUE(LogHas("Video server is started."));
  const std::string moved = dir_.File("moved.log");
  const Json::Value movedLogging = ParseJson(R"({"path": ")" + moved + R"(", "rtspPath": ")" + rtspLog_ + R"("})");
  const struct {
    const char* edit;
    std::string named;
  } cases[] = {
      {R"({"archive": {"path": "archive", "criticalAvailDiskSpace": -5}})",
       "`archive.criticalAvailDiskSpace' is -5, out of range: expected an integer from -1 to 2147483647"},
      {R"({"archive": {"path": "archive", "sizeLimit": "abc"}})",
       "`archive.sizeLimit' is a string, expected an integer from 0 to 2147483647"},
      {R"({"logging": {"rtspPath": 5}})", "`logging.rtspPath' is 5, expected a text"},
  };
  const std::string failed = "Failed to update logging settings: ";
  std::size_t refused = 0;
  for (const auto& test : cases) {
    SCOPED_TRACE(test.edit);
    Json::Value edit = ParseJson(test.edit);
    // Were the file taken, the log would move.
    if (!edit.isMember("logging")) edit["logging"] = movedLogging;
    WriteConfigWith(edit);
    server.Signal(SIGHUP);
    ++refused;
    ASSERT_TRUE(test_support::SpinUntil([&] { return Count(Read(log_), failed) == refused; })) << Read(log_);
    EXPECT_NE(Read(log_).find(failed + "configuration file `" + config_ + "': " + test.named +
                              " (the running settings are kept)\n"),
              std::string::npos)
        << Read(log_);
    EXPECT_FALSE(utils::IsFileExists(moved));
    Write(config_, sound.toStyledString());
  }
  WriteConfigWith(ParseJson(R"({"logging": )" + movedLogging.toStyledString() + "}"));
  server.Signal(SIGHUP);
  EXPECT_TRUE(test_support::SpinUntil([&] {
    return Read(moved).find("Logging settings have successfully been updated! From `" + config_ +
                            "': \"logging\": the log `" + moved + "', the RTSP log `" + rtspLog_ + "'") !=
           std::string::npos;
  })) << Read(moved);
  server.Signal(SIGTERM);
  EXPECT_EQ(server.Wait(), 0);
}

// The local view runs with the server on loopback, asks for the login, and
// stops with it; without a password it stays off and the server runs on.
TEST_F(RunMode, TheLocalViewRunsWithTheServerOnlyWithAPassword) {
  for (const bool withPassword : {true, false}) {
    SCOPED_TRACE(withPassword ? "password" : "no password");
    const int port = FreeLoopbackPort();
    ASSERT_NE(port, 0);
    WriteConfigWith(ParseJson("{\"localView\": {\"useLocalView\": true, \"streamerPort\": " + std::to_string(port) +
                              (withPassword ? ", \"password\": \"door-secret\"" : "") + "}}"));
    ChildProcess server(VIDEOSERVERD_EXECUTABLE, {"-c", config_}, Environment());
    ASSERT_TRUE(LogHas("Video server is started."));
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    std::string body;
    if (withPassword) {
      ASSERT_TRUE(LogHas("Local view listens on 127.0.0.1:" + std::to_string(port)));
      EXPECT_EQ(utils::HttpGet(base + "/login", &body, nullptr, 10000, false, utils::kConnectionModeAny), 200);
      EXPECT_EQ(utils::HttpGet(base + "/api/cameras", &body, nullptr, 10000, false, utils::kConnectionModeAny), 401);
    } else {
      ASSERT_TRUE(LogHas("Local view is not started: no local-view password is set"));
      EXPECT_EQ(utils::HttpGet(base + "/login", &body, nullptr, 10000, false, utils::kConnectionModeAny), -1);
    }
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(), 0);
    EXPECT_EQ(Read(log_).find("door-secret"), std::string::npos);
    if (withPassword) {
      EXPECT_NE(Read(log_).find("Local view stopped"), std::string::npos);
    }
    Write(log_, "");
  }
}

TEST_F(RunMode, TheLoggingReloadReadsTheWritableConfiguration) {
  const std::string writable = dir_.File("rw.config");
  Write(writable, "{\"logging\": {\"path\": \"" + dir_.File("second.log") + "\", \"rtspPath\": \"" + rtspLog_ + "\"}}");
  Write(config_, "{\"system\": {\"cloudConfig\": false, \"pathToRwConfig\": \"" + writable +
                     "\"},\n"
                     " \"logging\": {\"path\": \"" +
                     log_ + "\", \"rtspPath\": \"" + rtspLog_ + "\"}}\n");
  ChildProcess server(VIDEOSERVERD_EXECUTABLE, {"-c", config_}, Environment());
  ASSERT_TRUE(LogHas("Video server is started."));
  server.Signal(SIGHUP);
  EXPECT_TRUE(test_support::SpinUntil([&] {
    return Read(dir_.File("second.log")).find("Logging settings have successfully been updated!") != std::string::npos;
  }));
  server.Signal(SIGINT);
  EXPECT_EQ(server.Wait(), 0);
  EXPECT_NE(Read(dir_.File("second.log")).find("Video server is stopped."), std::string::npos);
}

TEST_F(RunMode, UploadsTheConfigurationOncePerStart) {
  FakeCloudServer cloud;
  cloud.On("PUT", "servers/77/configuration", FakeCloudServer::Success(Json::Value()));
  Json::Value more = ParseJson(R"({"system": {"cloudConfig": true}, "account": {"uin": 77, "password": "server-pw"}})");
  more["network"]["korvaneApiUrl"] = cloud.BaseUrl();
  const Json::Value document = WriteConfigWith(more);

  for (std::size_t start = 1; start <= 2; ++start) {
    SCOPED_TRACE(start);
    ChildProcess server(VIDEOSERVERD_EXECUTABLE, {"-c", config_}, Environment());
    ASSERT_TRUE(cloud.WaitForRequests(start));
    // Nothing the running server does, a logging reload included, uploads again.
    server.Signal(SIGHUP);
    ASSERT_TRUE(LogHas("Logging settings have successfully been updated!"));
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(), 0);
    ASSERT_EQ(cloud.Requests().size(), start);
    Write(log_, "");
  }
  for (const test_support::CloudRequest& request : cloud.Requests()) {
    EXPECT_EQ(request.method, "PUT");
    std::string password, content;
    EXPECT_TRUE(request.form.Value("password", &password));
    EXPECT_TRUE(request.form.Value("content", &content));
    EXPECT_EQ(password, "server-pw");
    // The loaded document: what the file holds, and the sections the loader
    // knows as null where the file has none.
    const Json::Value uploaded = ParseJson(content);
    for (const std::string& name : document.getMemberNames()) EXPECT_EQ(uploaded[name], document[name]) << name;
  }
}

TEST_F(RunMode, PublishesTheOnlineStateEverySecondWhileRunning) {
  const auto launched = std::chrono::steady_clock::now();
  ChildProcess server(VIDEOSERVERD_EXECUTABLE, {"-c", config_}, Environment());
  const auto polls = [&] { return LinesStarting(Read(journal_), "IsConnectedToKorvane(").size(); };
  ASSERT_TRUE(test_support::SpinUntil([&] { return polls() >= 3; }));
  // The first poll comes after the launch and each next one a period later.
  EXPECT_GE(std::chrono::steady_clock::now() - launched, std::chrono::seconds(2));
  // In the test's folder, where no other server writes, under the name of
  // the server's configuration.
  const std::string name = utils::ServerStateName(config_);
  const std::string file = dir_.File(name);
  EXPECT_TRUE(utils::IsFileExists(file));
  std::string state;
  EXPECT_EQ(utils::ReadSharedStateFile(name, utils::kServerStateMaxPayload, state), 1);
  EXPECT_EQ(state, "offline");  // the simulated core is never connected

  server.Signal(SIGTERM);
  EXPECT_EQ(server.Wait(), 0);
  EXPECT_FALSE(utils::IsFileExists(file));
  EXPECT_EQ(utils::ReadSharedStateFile(name, utils::kServerStateMaxPayload, state), -1);
}

// "--log-file-path" logs the run when the configuration sets no logging of
// its own.
TEST_F(RunMode, TheCommandLinesLogFileTakesTheRunWhenTheConfigurationSetsNoLogging) {
  Write(config_,
        "{\"system\": {\"cloudConfig\": false},\n"
        " \"cameras\": [{\"id\": 1, \"name\": \"Door\", \"useCamera\": true,"
        " \"urlHigh\": \"rtsp://127.0.0.1:9/high\"}]}\n");
  ChildProcess server(VIDEOSERVERD_EXECUTABLE, {"-c", config_, "-l", log_}, Environment());
  ASSERT_TRUE(LogHas("Video server is started.")) << Read(log_);
  server.Signal(SIGTERM);
  EXPECT_EQ(server.Wait(), 0);
  EXPECT_NE(Read(log_).find("Add camera: name=`Door'"), std::string::npos) << Read(log_);
  EXPECT_NE(Read(log_).find("Video server is stopped."), std::string::npos) << Read(log_);
}

// The README's example: its configuration is the fixture, word for word, and
// its command, run from a directory laid out like the checkout, starts the
// server with the camera and writes the log file the configuration names.
TEST(ReadmeExample, RunsAsTheReadmeShows) {
  const std::string example = Read(test_support::DataPath("headless/example.config"));
  const std::string readme = Read(TROVIX_README);
  ASSERT_FALSE(example.empty());
  EXPECT_NE(readme.find("```json\n" + example + "```\n"), std::string::npos)
      << "the README does not quote tests/data/headless/example.config";
  const std::string program = "build/bin/videoserverd";
  const std::vector<std::string> commands = LinesStarting(readme, program + " ");
  ASSERT_EQ(commands.size(), 1u) << "the README shows one command that runs the example";
  std::vector<std::string> args;
  std::istringstream words(commands.front());
  for (std::string word; words >> word;) args.push_back(word);

  test_support::TempDir checkout;
  for (const char* dir : {"build", "tests", "tests/data", "tests/data/headless"}) {
    ASSERT_EQ(::mkdir(checkout.File(dir).c_str(), 0755), 0) << dir;
  }
  Write(checkout.File("tests/data/headless/example.config"), example);
  const std::string log = checkout.File(ParseJson(example)["logging"]["path"].asString());
  test_support::CurrentDirGuard cwd(checkout.Path());
  ChildProcess server(VIDEOSERVERD_EXECUTABLE, args, {"KORVANE_DUMPS_PATH=", "KORVANE_STATE_DIR=" + checkout.Path()});
  ASSERT_TRUE(test_support::SpinUntil([&] { return Read(log).find("Video server is started.") != std::string::npos; }))
      << Read(log);
  server.Signal(SIGTERM);
  EXPECT_EQ(server.Wait(), 0);
  EXPECT_NE(Read(log).find("Add camera: name=`Front door'"), std::string::npos) << Read(log);
  EXPECT_EQ(Read(log).find(" ERROR "), std::string::npos) << Read(log);
  EXPECT_NE(Read(log).find("Video server is stopped."), std::string::npos) << Read(log);
}

// videoserverd with a scripted device behind the endpoint "pemu://device".
class PemuRunMode : public RunMode {
 protected:
  PemuRunMode() {
    Json::Value fixture;
    fixture["system.get_info"]["responses"].append(ParseJson(R"({
      "vendor": "Acme", "model": "X1", "fw_version": "2.0", "serial": "SN1",
      "targets": {"gate": {"live": {"profiles": ["hi", "lo"]}}, "yard": {"live": {}}}})"));
    fixture["persistent_data.get"]["responses"][0]["data"]["$bin"] = "{}";
    Write(fixture_, fixture.toStyledString());
  }
  static constexpr const char* kProgram = VIDEOSERVERD_PEMU_PEER;
  const std::string fixture_ = dir_.File("device.json");
};

TEST_F(PemuRunMode, TheDeviceBehindTheEndpointGivesTheCameras) {
  WriteConfigWith(ParseJson(R"({"pemu": {"url": "pemu://device/api"}})"));
  ChildProcess server(kProgram, {"pemu://device", fixture_, "-c", config_}, Environment());
  ASSERT_TRUE(LogHas("Video server is started."));
  server.Signal(SIGTERM);
  EXPECT_EQ(server.Wait(), 0);

  // The device's targets replace the configured camera: channels of one DVR,
  // a stream per profile.
  std::vector<std::string> urls;
  for (const std::string& add : LinesStarting(Read(journal_), "AddVideoInputDevice(")) {
    const std::size_t at = add.find("url=`");
    urls.push_back(at == std::string::npos ? add : add.substr(at + 5, add.find('\'', at) - at - 5));
  }
  EXPECT_EQ(urls, (std::vector<std::string>{"pemu://device/api?target=gate&profile=hi",
                                            "pemu://device/api?target=gate&profile=lo",
                                            "pemu://device/api?target=yard&profile=0"}))
      << Read(journal_);
}

TEST_F(PemuRunMode, AnEndpointWithoutADeviceStopsTheStart) {
  WriteConfigWith(ParseJson(R"({"pemu": {"url": "pemu://elsewhere/api"}})"));
  ChildProcess server(kProgram, {"pemu://device", fixture_, "-c", config_}, Environment());
  EXPECT_EQ(server.Wait(), 1);
  EXPECT_NE(Read(log_).find("Failed to load settings via pemu: no pemu endpoint for pemu://elsewhere/api"),
            std::string::npos)
      << Read(log_);
  EXPECT_EQ(Read(log_).find("Video server is started."), std::string::npos);
  EXPECT_FALSE(utils::IsFileExists(journal_));  // no core was made
}

// The service script starts this videoserverd in the background from the
// service's record and stops it again.
TEST(ServiceScript, StartsTheServerAndStopsIt) {
  test_support::TempDir dir;
  const std::string home = dir.File("home");
  const std::string data = home + "/.KorvaneServer";
  const std::string records = dir.File("root/etc/korvane-server");
  for (const std::string& path : {home, data, dir.File("root"), dir.File("root/etc"), records}) {
    ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), 0755), 0) << path;  // whatever the umask: only a safe record is used
  }
  const std::string config = data + "/videoserverd.config";
  const std::string log = data + "/server.log";
  Write(config, "{\"system\": {\"cloudConfig\": false}, \"logging\": {\"path\": \"" + log + "\", \"rtspPath\": \"" +
                    data + "/rtsp.log\"}}\n");
  const std::string record = records + "/korvane-server.conf";
  Write(record,
        "user=" + std::string(::getpwuid(::getuid())->pw_name) + "\nconfig=" + config + "\ndumps=" + data + "/dumps\n");
  ASSERT_EQ(::chmod(record.c_str(), 0644), 0);
  const auto run = [&](const std::string& command) {
    ChildProcess script(
        SERVERCTL_SCRIPT, {command},
        {"HOME=" + home, "KORVANE_SERVICE_ROOT=" + dir.File("root"), "KORVANE_STATE_DIR=" + dir.Path()});
    return script.Wait();
  };
  // The process of the pid file while it is a videoserverd.
  const auto server = [&]() -> pid_t {
    const std::string pid = Read(data + "/videoserverd.pid");
    if (pid.empty()) return -1;
    const std::string command = Read("/proc/" + std::to_string(std::stol(pid)) + "/cmdline");
    const std::string program = command.substr(0, command.find('\0'));
    const std::string name = "/videoserverd";
    return program.size() > name.size() && program.compare(program.size() - name.size(), name.size(), name) == 0
               ? std::stol(pid)
               : -1;
  };

  ASSERT_EQ(run("start"), 0);
  const pid_t started = server();
  ASSERT_GT(started, 0);
  EXPECT_TRUE(test_support::SpinUntil([&] { return Read(log).find("Video server is started.") != std::string::npos; }));
  EXPECT_EQ(run("status"), 0);

  EXPECT_EQ(run("stop"), 0);
  EXPECT_EQ(server(), -1);
  EXPECT_NE(Read(log).find("Video server is stopped."), std::string::npos) << Read(log);
  EXPECT_EQ(run("status"), 3);
  if (server() > 0) ::kill(started, SIGKILL);  // a failed stop leaves nothing behind
}

}  // namespace
