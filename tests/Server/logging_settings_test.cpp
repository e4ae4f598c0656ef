// The server's logging: which form wins, what each writes where.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "loader_test.h"
#include "udp_receiver.h"
#include "ulxlog/log.h"
#include "video_server_lite/config_loader.h"
#include "video_server_lite/logging_settings.h"
#include "video_server_lite/video_server_error.h"

// A channel of the media core's RTSP client, for the tests only.
ULXLOG_DEFINE_CHANNEL(test_rtsp, "rtsp")

namespace {

using test_support::ParseJson;
using test_support::ReadFile;
using video_server_lite::Settings;

// The configurations below name their files without a folder, and File and Exists look for them in
// dir_, so these tests depend on dir_ being the working folder.
class ServerLogging : public server_test::LoaderTest {
 protected:
  // Reading the settings also puts them into effect in the process-wide log core, replacing what
  // an earlier call set up. A test can thus apply several configurations in turn and log after
  // each.
  Settings Apply(const std::string& text) {
    Settings settings;
    video_server_lite::ReadLoggingSettings(ParseJson(text), settings);
    return settings;
  }
  void LogLines() {
    ULX_INFO(vslite) << "main line";
    ULX_DEBUG(vslite) << "debug line";
    ULX_INFO(test_rtsp) << "rtsp line";
    // Without the flush the lines might not be in the files yet when a test reads them.
    ulxlog::LogCore::Get().Flush();
  }
  std::string File(const std::string& name) const { return ReadFile(dir_.File(name)); }
  bool Exists(const std::string& name) const { return std::filesystem::exists(dir_.File(name)); }
};

TEST_F(ServerLogging, PlainFormWritesTheMainFileAndTheRtspFile) {
  const Settings settings = Apply(R"({"logging": {"path": "main.log", "isTruncate": true, "sizeKb": 64}})");
  EXPECT_EQ(settings.logging.path, "main.log");
  EXPECT_EQ(settings.logging.rtspPath, "RTSPClientDll.log");
  EXPECT_TRUE(settings.logging.isTruncate);
  EXPECT_EQ(settings.logging.sizeKb, 64u);
  LogLines();
  const std::string main = File("main.log");
  EXPECT_NE(main.find("[vslite] "), std::string::npos);
  EXPECT_NE(main.find("main line"), std::string::npos);
  EXPECT_NE(main.find("debug line"), std::string::npos);
  // The separation is checked both ways: the RTSP channel stays out of the main file, and the main
  // channel out of the RTSP file.
  EXPECT_EQ(main.find("rtsp line"), std::string::npos);
  const std::string rtsp = File("RTSPClientDll.log");
  EXPECT_NE(rtsp.find("rtsp line"), std::string::npos);
  EXPECT_EQ(rtsp.find("main line"), std::string::npos);
}

TEST_F(ServerLogging, PathAndFilename) {
  const struct {
    const char* json;
    const char* file;
    const char* rtsp;
  } cases[] = {
      {R"({"logging": {"filename": "by_filename.log"}})", "by_filename.log", "RTSPClientDll.log"},
      {R"({"logging": {"filename": "ignored.log", "path": ".//by_path.log", "rtspPath": "rtsp.log"}})", "by_path.log",
       "rtsp.log"},
  };
  // In the second case "path" wins over "filename", and ".//by_path.log" is stored tidied as
  // "by_path.log".
  for (const auto& c : cases) {
    const Settings settings = Apply(c.json);
    EXPECT_EQ(settings.logging.path, c.file) << c.json;
    EXPECT_EQ(settings.logging.rtspPath, c.rtsp) << c.json;
    LogLines();
    EXPECT_NE(File(c.file).find("main line"), std::string::npos) << c.json;
    EXPECT_NE(File(c.rtsp).find("rtsp line"), std::string::npos) << c.json;
  }
  EXPECT_FALSE(Exists("ignored.log"));
}

// The RTSP log of "logging" without "rtspPath" lies beside the log, not in
// the folder the server runs in, and only its first line makes it.
TEST_F(ServerLogging, TheRtspLogLiesBesideTheLogAndComesWithItsFirstLine) {
  ASSERT_TRUE(std::filesystem::create_directory(dir_.File("logs")));
  const Settings settings = Apply(R"({"logging": {"path": ")" + dir_.File("logs/main.log") + R"("}})");
  // The folder is taken from the log's path and the default name put in it: "logs/main.log" gives
  // "logs/RTSPClientDll.log".
  EXPECT_EQ(settings.logging.rtspPath, dir_.File("logs/RTSPClientDll.log"));
  ULX_INFO(vslite) << "main line";
  ulxlog::LogCore::Get().Flush();
  EXPECT_NE(File("logs/main.log").find("main line"), std::string::npos);
  EXPECT_FALSE(Exists("logs/RTSPClientDll.log"));
  ULX_INFO(test_rtsp) << "rtsp line";
  ulxlog::LogCore::Get().Flush();
  EXPECT_NE(File("logs/RTSPClientDll.log").find("rtsp line"), std::string::npos);
  EXPECT_FALSE(Exists("RTSPClientDll.log"));
}

TEST_F(ServerLogging, FilesRollAtHalfTheConfiguredSize) {
  const struct {
    unsigned sizeKb;
    std::uintmax_t limit;
  } cases[] = {{1024, 512 * 1024}, {1, 1024}, {0, 1024}};
  // 1024 KB gives a limit of 524288 bytes. Half of 1 KB would be 512, but 1024 is expected for
  // both 1 and 0, so the limit has a floor of 1024 bytes.
  for (const auto& c : cases) {
    const std::string name = "size" + std::to_string(c.sizeKb) + ".log";
    Settings settings;
    settings.logging.path = dir_.File(name);
    settings.logging.sizeKb = c.sizeKb;
    video_server_lite::ApplyLoggingSettings(settings.logging);
    const std::string filler(200, 'x');
    // Half as much again as the limit, so the file has to roll. For a limit of 1024 that is 1536,
    // reached with 8 lines of 200 characters, not counting what the log adds to each.
    const std::uintmax_t total = c.limit * 3 / 2;
    for (std::uintmax_t written = 0; written < total; written += filler.size()) ULX_INFO(vslite) << filler;
    ulxlog::LogCore::Get().Flush();
    ASSERT_TRUE(Exists(name + ".1")) << c.sizeKb;
    EXPECT_FALSE(Exists(name + ".2")) << c.sizeKb;  // one backup
    const auto rolled = std::filesystem::file_size(dir_.File(name + ".1"));
    EXPECT_LE(rolled, c.limit) << c.sizeKb;
    // A file rolls when the next line no longer fits, so it ends less than one line short of the
    // limit; 400 leaves room for the filler and its prefix.
    EXPECT_GT(rolled, c.limit - 400) << c.sizeKb;
  }
}

TEST_F(ServerLogging, ProfilesWinOverTheOlderForms) {
  const std::string profiles = R"({"profile": "p", "profiles": {"p": {"rules": [
      {"level": "info", "in": ["*"], "out": [{"file": "profiles.log"}]}]}}})";
  // All three forms are given at once. The number under "ulxlog" would be an error if that form
  // were read, so it also shows that the older form is not looked at.
  const Settings settings =
      Apply(R"({"logs": )" + profiles + R"(, "ulxlog": {"profile": 5}, "logging": {"path": "plain.log"}})");
  // The plain form was passed over, so its record keeps its defaults and does not name a file that
  // nobody writes.
  EXPECT_EQ(settings.logging, Settings::Logging());
  LogLines();
  EXPECT_NE(File("profiles.log").find("main line"), std::string::npos);
  EXPECT_FALSE(Exists("plain.log"));

  // A faulty profile document is dropped.
  EXPECT_NO_THROW(Apply(R"({"logs": {"profile": "missing", "profiles": {}}})"));

  // Without "profile" the older form takes the profile called "default", and it still wins over
  // "logging".
  Apply(R"({"ulxlog": {"profiles": {"default": [{"level": "info", "in": ["*"], "out": [{"file": "older.log"}]}]}},
            "logging": {"path": "plain.log"}})");
  LogLines();
  EXPECT_NE(File("older.log").find("main line"), std::string::npos);
  EXPECT_FALSE(Exists("plain.log"));

  // Here "profile" is not a name but the list of rules itself.
  Apply(R"({"ulxlog": {"profile": [{"level": "info", "in": ["*"], "out": [{"file": "array.log"}]}]}})");
  LogLines();
  EXPECT_NE(File("array.log").find("main line"), std::string::npos);
}

TEST_F(ServerLogging, OlderProfileFormErrors) {
  const struct {
    const char* json;
    const char* message;
  } cases[] = {
      {R"({"profile": 5})", "ulxlog.profile is not string"},
      {R"({"profile": null, "profiles": {"null": []}})", "ulxlog.profile is not string"},
      {R"({"profiles": {"other": []}})", "ulxlog.profiles does not contain the member: default"},
      {R"({"profile": "p", "profiles": []})", "ulxlog.profiles does not contain the member: p"},
      {R"({"profile": "p", "profiles": {"p": {}}})", "ulxlog.profiles.p is not array"},
  };
  // Unlike a faulty "logs" document, which is dropped, an error in this form is thrown when the
  // profiles are applied directly. The null row shows that null is not taken for a profile named
  // "null".
  for (const auto& c : cases) {
    try {
      video_server_lite::ApplyLogProfiles(ParseJson(c.json));
      // Reached only when nothing was thrown, which would otherwise pass unnoticed.
      ADD_FAILURE() << c.json;
    } catch (const video_server_lite::VideoServerError& e) {
      EXPECT_STREQ(e.what(), c.message) << c.json;
    }
  }
}

TEST_F(ServerLogging, RemoteUrlOnlyForUdpToAnAddress) {
  // A real socket on the local machine, so a line either arrives or it does not; its port goes
  // into the addresses below.
  test_support::UdpReceiver receiver;
  const std::string port = std::to_string(receiver.Port());
  const struct {
    std::string url;
    bool sends;
  } cases[] = {
      {"udp://127.0.0.1:" + port, true},  {"UDP://127.0.0.1:" + port, true}, {"udp://localhost:" + port, false},
      {"tcp://127.0.0.1:" + port, false}, {"udp://127.0.0.1", false},        {"udp://127.0.0.1:0", false},
      {"127.0.0.1:" + port, false},
  };
  // The scheme may be in capitals, but the host has to be a numeric address: "localhost" sends
  // nothing. Neither does another scheme, a missing port or port 0.
  for (const auto& c : cases) {
    Settings settings;
    video_server_lite::ReadLoggingSettings(ParseJson(R"({"logging": {"remoteUrl": ")" + c.url + R"("}})"), settings);
    // The address is kept as written even when it is not used for sending.
    EXPECT_EQ(settings.logging.remoteUrl, c.url);
    // With no log file there is no folder for the RTSP log to lie in, so no name is made up for
    // it.
    EXPECT_EQ(settings.logging.rtspPath, "");
    ULX_INFO(vslite) << "remote line";
    const auto datagram = receiver.Pending();
    EXPECT_EQ(datagram.has_value(), c.sends) << c.url;
    if (datagram) {
      EXPECT_NE(datagram->find("remote line"), std::string::npos);
    }
  }
}

TEST_F(ServerLogging, NoFormLeavesNoFileSink) {
  // Sets up a file first, so that the later calls have something to take away; otherwise a
  // configuration that changed nothing would pass as well.
  Apply(R"({"logging": {"path": "before.log"}})");
  for (const char* text : {R"({"logging": {}})", R"({})"}) {
    const Settings settings = Apply(text);
    EXPECT_EQ(settings.logging, Settings::Logging()) << text;
    // The empty main sink takes nothing (the tests run without the
    // crash-dump ring: dumps are off).
    EXPECT_EQ(ulxlog::LogCore::Get().ChannelMask("vslite"), 0u) << text;
  }
  // The size is taken before and after logging: an unchanged size shows that the earlier file is
  // no longer written to.
  const auto size = std::filesystem::file_size(dir_.File("before.log"));
  LogLines();
  EXPECT_EQ(std::filesystem::file_size(dir_.File("before.log")), size);
}

// The log file of "--log-file-path" (a preset record, as the command line
// leaves it) survives a configuration that sets no logging, and yields to one
// that does.
TEST_F(ServerLogging, TheCommandLinesLogFileStaysUnlessTheConfigurationSetsTheLogging) {
  const struct {
    const char* config;
    const char* file;
  } cases[] = {
      {R"({"system": {"cloudConfig": false}})", "command_line.log"},
      {R"({"logging": {"path": "from_config.log"}})", "from_config.log"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config);
    const std::string path = dir_.File("server.config");
    std::ofstream(path) << c.config;
    Settings settings;
    settings.logging.path = "command_line.log";
    settings.logging.isTruncate = true;
    settings.logging.sizeKb = 4096;
    // The preset is put into effect before the load, so the load meets a log that is already open,
    // and has to leave or replace it.
    video_server_lite::ApplyLoggingSettings(settings.logging);
    std::shared_ptr<video_server_lite::ActiveConfig> active;
    video_server_lite::LoadConfig(path, "", active, settings);
    EXPECT_EQ(settings.logging.path, c.file);
    LogLines();
    EXPECT_NE(File(c.file).find("main line"), std::string::npos);
  }
  // Without a preset the load leaves no file sink, as before.
  std::ofstream(dir_.File("server.config")) << "{}";
  // A fresh record without a path. The file of the last case is still in use at this point, so a
  // mask of 0 shows that the load itself took it away.
  Settings settings;
  std::shared_ptr<video_server_lite::ActiveConfig> active;
  video_server_lite::LoadConfig(dir_.File("server.config"), "", active, settings);
  EXPECT_EQ(ulxlog::LogCore::Get().ChannelMask("vslite"), 0u);
}

}  // namespace
