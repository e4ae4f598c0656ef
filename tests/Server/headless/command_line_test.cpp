// The headless command line: the usage text and how each combination of
// options becomes a mode with its values, or a usage failure.
#include "headless/command_line.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "env_guard.h"
#include "headless/archive_export.h"
#include "headless_test_util.h"
#include "korvane_rest/client.h"
#include "platform/ulxlog/core.h"
#include "platform/vscore/utils/file.h"
#include "test_paths.h"
#include "utils/getoptxx/getoptxx.h"
#include "video_server_lite/active_config.h"
#include "video_server_lite/config_loader.h"
#include "video_server_lite/video_server_error.h"

namespace {

using headless_test::CapturedStreams;
using utils::getoptxx::OptionParserError;
using video_server_lite::CommandLineOptions;
using video_server_lite::ParseCommandLine;

struct Parsed {
  std::optional<CommandLineOptions> options;
  std::string out;
  std::string err;
};

Parsed Parse(const std::vector<std::string>& args) {
  std::vector<const char*> argv{"videoserverd"};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  CapturedStreams streams;
  Parsed parsed;
  parsed.options = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
  parsed.out = streams.Out();
  parsed.err = streams.Err();
  return parsed;
}

const std::string& Usage() {
  static const std::string text = test_support::ReadFile(test_support::DataPath("headless/usage.txt"));
  return text;
}

// The program's directory is a temporary one holding the default
// configuration, whose "system"/"cwd" names a folder in it.
class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(utils::MakeDirectory(Work()));
    std::ofstream(dir_.File("videoserverd.config")) << R"({"system": {"cwd": ")" << Work() << R"("}})";
    utils::SetProgramExeDirForTesting(dir_.Path());
  }
  void TearDown() override { utils::SetProgramExeDirForTesting(std::string()); }

  std::string Work() const { return dir_.File("work"); }
  std::string DefaultConfig() const { return dir_.File("videoserverd.config"); }

  test_support::TempDir dir_;
  test_support::CurrentDirGuard cwd_;
  test_support::EnvGuard dumpsPath_{"KORVANE_DUMPS_PATH", std::nullopt};
  test_support::EnvGuard dumpsNumber_{"KORVANE_DUMPS_NUM", std::nullopt};
};

TEST_F(CommandLine, HelpPrintsTheUsageToStandardOutput) {
  const std::string before = utils::GetCurrentDir();
  const Parsed parsed = Parse({"--help", "--version", "--email", "E"});
  ASSERT_TRUE(parsed.options);
  EXPECT_EQ(parsed.options->mode, video_server_lite::kHelp);
  EXPECT_EQ(parsed.out, Usage());
  EXPECT_EQ(parsed.err, "");
  EXPECT_EQ(utils::GetCurrentDir(), before);
}

TEST_F(CommandLine, ModesAndTheirValues) {
  using Check = std::function<void(const CommandLineOptions&)>;
  struct Case {
    std::vector<std::string> args;
    int mode;
    Check check;
  };
  const std::string work = Work();
  const std::string config = DefaultConfig();
  const Case cases[] = {
      {{},
       7,
       [&](const CommandLineOptions& o) {
         EXPECT_EQ(o.configPath, config);
         EXPECT_EQ(o.activeConfigPath, "");
         EXPECT_EQ(o.dumpsPath, dir_.File("dumps"));
         EXPECT_EQ(o.dumpsNumber, 20u);
         EXPECT_EQ(o.retryTimeout, 0);
         EXPECT_EQ(o.settings.network.korvaneApiUrl, korvane_rest::kDefaultApiBaseUrl);
         EXPECT_FALSE(o.settings.network.useHttpProxy);
         EXPECT_EQ(o.settings.system.buildType, "linux_server");
         EXPECT_EQ(utils::GetCurrentDir(), work);
       }},
      {{"--version", "--ext-version", "--build-type", "custom"},
       1,
       [](const CommandLineOptions& o) {
         EXPECT_EQ(o.settings.system.buildType, "custom");
         EXPECT_EQ(o.configPath, "");
       }},
      {{"-V", "-i"}, 2, nullptr},
      {{"--post-install", "--hwaccel-test"}, 3, nullptr},
      {{"--hwaccel-test"}, 12, [](const CommandLineOptions& o) { EXPECT_EQ(o.configPath, ""); }},
      {{"--hwaccel-test", "-c", "a.config", "--record", "x"},
       12,
       [](const CommandLineOptions& o) { EXPECT_EQ(o.configPath, "a.config"); }},
      {{"--recovery-archive-db", "--archive-directory", "/arc", "-c", "a.config"},
       13,
       [](const CommandLineOptions& o) {
         EXPECT_EQ(o.archiveDirectory, "/arc");
         EXPECT_EQ(o.configPath, "a.config");
       }},
      {{"--record", "a.daxo", "--rec-url", "rtsp://127.0.0.1/x", "-c", "a.config"},
       11,
       [](const CommandLineOptions& o) {
         ASSERT_TRUE(o.record);
         EXPECT_EQ(o.record->filePath, "a.daxo");
         EXPECT_EQ(o.record->url, "rtsp://127.0.0.1/x");
         EXPECT_EQ(o.record->cameraId, utils::EntityId::FromInt(0));
         EXPECT_EQ(o.record->quality, 1);
         EXPECT_TRUE(o.record->useUrl);
         EXPECT_EQ(o.configPath, "");
       }},
      {{"--record", ".daxo", "--rec-url", "x"}, 11, nullptr},
      {{"--record", "a.daxo", "--rec-cam-id", "3", "-c", "a.config", "--rec-cam-stream", "medium"},
       11,
       [](const CommandLineOptions& o) {
         ASSERT_TRUE(o.record);
         EXPECT_EQ(o.record->url, "");
         EXPECT_EQ(o.record->cameraId, utils::EntityId::FromInt(3));
         EXPECT_EQ(o.record->quality, 2);
         EXPECT_FALSE(o.record->useUrl);
         EXPECT_EQ(o.configPath, "a.config");
       }},
      {{"--record", "a.daxo", "--rec-cam-id", "3", "-c", "a.config"},
       11,
       [](const CommandLineOptions& o) { EXPECT_EQ(o.record->quality, 1); }},
      {{"--record", "a.daxo", "--rec-cam-id", "3", "-c", "a.config", "--rec-cam-stream", "low"},
       11,
       [](const CommandLineOptions& o) { EXPECT_EQ(o.record->quality, 4); }},
      {{"--attach",
        "--token",
        "T",
        "--iface",
        "eth1",
        "--device-id",
        "D",
        "--timestamp",
        "TS",
        "--vendor",
        "V",
        "--serial-number",
        "SN",
        "--serial-number-format",
        "F",
        "--retry-timeout",
        "5",
        "--retry-max-number",
        "2",
        "--http-proxy",
        "http://127.0.0.1:3128",
        "--korvane-api-url",
        "http://127.0.0.1:1/api/"},
       4,
       [](const CommandLineOptions& o) {
         const auto& a = o.settings.account;
         EXPECT_EQ(a.email, "T");
         EXPECT_EQ(a.serverName, "");
         EXPECT_EQ(a.iface, "eth1");
         EXPECT_EQ(a.deviceId, "D");
         EXPECT_EQ(a.personalizationTime, "TS");
         EXPECT_EQ(o.settings.system.vendor, "V");
         EXPECT_EQ(o.settings.system.deviceSerialNumber, "SN");
         EXPECT_EQ(o.settings.system.deviceSerialNumberFormat, "F");
         EXPECT_EQ(o.retryTimeout, 5);
         EXPECT_EQ(o.retryMaxNumber, 2);
         EXPECT_TRUE(o.settings.network.useHttpProxy);
         EXPECT_EQ(o.settings.network.httpProxyUrl, "http://127.0.0.1:3128");
         EXPECT_EQ(o.settings.network.korvaneApiUrl, "http://127.0.0.1:1/api/");
       }},
      {{"--personalize", "-e", "E", "-s", "N", "-e", "E2"},
       4,
       [](const CommandLineOptions& o) {
         EXPECT_EQ(o.settings.account.email, "E2");  // the last one wins
         EXPECT_EQ(o.settings.account.serverName, "N");
       }},
      {{"--attach", "--iface", "eth0", "--device-id", "D", "--timestamp", "TS"},
       4,
       [](const CommandLineOptions& o) {
         EXPECT_EQ(o.settings.account.iface, "eth0");
         EXPECT_EQ(o.settings.account.deviceId, "");
         EXPECT_EQ(o.settings.account.personalizationTime, "");
       }},
      {{"--attach", "--iface", "", "--serial-number", "SN"}, 4, nullptr},
      {{"--restore-config", "--email", "E", "--password", "", "--server-name", "N", "--config-sections", "*"},
       5,
       [&](const CommandLineOptions& o) {
         const auto& r = o.settings.restoreRequest;
         EXPECT_EQ(r.email, "E");
         EXPECT_EQ(r.password, "");
         EXPECT_EQ(r.serverName, "N");
         EXPECT_EQ(r.sections, "*");
         EXPECT_EQ(o.configPath, config);
         EXPECT_NE(utils::GetCurrentDir(), work);  // only the run mode reads the file
       }},
      {{"--restore-config", "--restore-config-interactive", "--email", "E"},
       6,
       [](const CommandLineOptions& o) {
         EXPECT_EQ(o.configPath, "");  // the default path does not survive
         EXPECT_EQ(o.settings.restoreRequest.email, "E");
         EXPECT_EQ(o.settings.restoreRequest.sections, "");
       }},
      {{"--restore-config-interactive", "-c", "x.config", "--config-sections=cameras|network"},
       6,
       [](const CommandLineOptions& o) {
         EXPECT_EQ(o.configPath, "x.config");
         EXPECT_EQ(o.settings.restoreRequest.sections, "cameras|network");
       }},
      {{"--active-config", "x.lua", "extra", "arguments"},
       7,
       [&](const CommandLineOptions& o) {
         EXPECT_EQ(o.configPath, "");
         EXPECT_EQ(o.activeConfigPath, "x.lua");
         EXPECT_NE(utils::GetCurrentDir(), work);
       }},
      {{"-d", "/dumps", "-c", config}, 7, [](const CommandLineOptions& o) { EXPECT_EQ(o.dumpsPath, "/dumps"); }},
      {{"--export", "out.mkv", "-c", "a.config", "--export-cam-id", "3", "--export-cam-stream", "low", "--export-from",
        "1800000000", "--export-to", "1800000060"},
       14,
       [&](const CommandLineOptions& o) {
         ASSERT_TRUE(o.exportRequest);
         EXPECT_EQ(o.exportRequest->filePath, "out.mkv");
         EXPECT_EQ(o.exportRequest->cameraId, utils::EntityId::FromInt(3));
         EXPECT_EQ(o.exportRequest->quality, 4);
         EXPECT_EQ(o.exportRequest->fromUs, 1'800'000'000'000'000);
         EXPECT_EQ(o.exportRequest->toUs, 1'800'000'060'000'000);
         EXPECT_EQ(o.configPath, "a.config");
         EXPECT_EQ(o.dumpsPath, dir_.File("dumps"));
       }},
      {{"--export", "/x/out.mp4", "-c", "a.config", "--export-cam-id", "0", "--export-from", "0", "--export-to", "1"},
       14,
       [](const CommandLineOptions& o) {
         ASSERT_TRUE(o.exportRequest);
         EXPECT_EQ(o.exportRequest->quality, 1);
         EXPECT_EQ(o.exportRequest->cameraId, utils::EntityId::FromInt(0));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    test_support::CurrentDirGuard keep;
    const Parsed parsed = Parse(c.args);
    ASSERT_TRUE(parsed.options) << parsed.err;
    EXPECT_EQ(parsed.options->mode, c.mode);
    EXPECT_EQ(parsed.out, "");
    EXPECT_EQ(parsed.err, "");
    if (c.check) c.check(*parsed.options);
  }
}

TEST_F(CommandLine, UsageFailures) {
  struct Case {
    std::vector<std::string> args;
    std::string message;  // before the usage text on standard error
  };
  const Case cases[] = {
      {{"--record", "out.mp4", "--rec-url", "X"}, "Ivalid extension for output filename\n"},
      {{"--record", "out.DAXO"}, "Ivalid extension for output filename\n"},
      {{"--record", "a.daxo"}, ""},
      {{"--record", "a.daxo", "--rec-cam-id", "3"}, ""},
      {{"--record", "a.daxo", "--rec-cam-id", "3", "-c", "a.config", "--rec-cam-stream", "HIGH"},
       "Ivalid stream's quality\n"},
      {{"--record", "a.mp4", "--rec-cam-id", "3", "-c", "a.config", "--rec-cam-stream", "best"},
       "Ivalid extension for output filename\nIvalid stream's quality\n"},
      {{"--export", "out.avi", "-c", "a.config", "--export-cam-id", "3", "--export-from", "1", "--export-to", "2"},
       "Invalid extension for output filename: .mp4 or .mkv\n"},
      {{"--export", ".mp4", "-c", "a.config", "--export-cam-id", "3", "--export-from", "1", "--export-to", "2"},
       "Invalid extension for output filename: .mp4 or .mkv\n"},
      {{"--export", "out.mp4", "-c", "a.config", "--export-cam-id", "3", "--export-from", "1", "--export-to", "2",
        "--export-cam-stream", "HIGH"},
       "Invalid stream's quality\n"},
      {{"--export", "out.mp4", "-c", "a.config", "--export-cam-id", "3", "--export-from", "yesterday", "--export-to",
        "2026-13-01 00:00:00"},
       "Invalid time 'yesterday': \"YYYY-MM-DD HH:MM:SS\" or seconds since the epoch\n"
       "Invalid time '2026-13-01 00:00:00': \"YYYY-MM-DD HH:MM:SS\" or seconds since the epoch\n"},
      {{"--export", "out.mp4", "-c", "a.config", "--export-cam-id", "3", "--export-from", "2", "--export-to", "2"},
       "The export's end must come after its start\n"},
      {{"--export", "out.mp4", "-c", "a.config", "--export-cam-id", "3", "--export-from", "1"}, ""},
      {{"--export", "out.mp4", "--export-cam-id", "3", "--export-from", "1", "--export-to", "2"}, ""},
      {{"--export", "out.mp4", "-c", "a.config", "--export-from", "1", "--export-to", "2"}, ""},
      {{"--attach"}, ""},
      {{"--attach", "--email", "E"}, ""},
      {{"--attach", "--email", "E", "--server-name", ""}, ""},
      {{"--attach", "--token", ""}, ""},
      {{"--attach", "--iface", "eth0", "--email", "E"}, ""},
      {{"--attach", "--iface", "eth0", "--server-name", "N"}, ""},
      {{"--attach", "--serial-number", ""}, ""},
      {{"--restore-config", "--email", "E", "--server-name", "N", "--config-sections", "*"}, ""},
      {{"--restore-config", "--email", "", "--password", "P", "--server-name", "N", "--config-sections", "*"}, ""},
      {{"--restore-config", "--active-config", "x.lua", "--email", "E", "--password", "P", "--server-name", "N",
        "--config-sections", "*"},
       ""},
      {{"--email", "E"}, ""},
      {{"--iface", "eth0", "-c", DefaultConfig()}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    test_support::CurrentDirGuard keep;
    const Parsed parsed = Parse(c.args);
    EXPECT_FALSE(parsed.options);
    EXPECT_EQ(parsed.out, "");
    EXPECT_EQ(parsed.err, c.message + Usage());
  }
}

// Local times are the server's wall clock: a time the clock skips, or a date
// that does not exist, is refused rather than moved.
TEST(ExportTime, LocalTimesAndSeconds) {
  struct Zone {
    Zone() { tzset(); }
    ~Zone() {
      guard.reset();
      tzset();
    }
    std::optional<test_support::EnvGuard> guard{std::in_place, "TZ", std::string("Europe/Berlin")};
  } zone;
  struct Case {
    std::string text;
    std::optional<std::int64_t> seconds;
  };
  const Case cases[] = {
      {"1800000000", 1'800'000'000},
      {"0", 0},
      {"2026-07-01 12:00:00", 1'782'900'000},  // summer time, UTC+2
      {"2026-12-01T12:00:00", 1'796'122'800},  // winter time, UTC+1
      {"2026-03-29 02:30:00", std::nullopt},   // skipped by the change to summer time
      {"2026-02-30 12:00:00", std::nullopt},
      {"2026-07-01 12:00", std::nullopt},
      {"2026-07-01 12:00:00 ", std::nullopt},
      {"2026-07-01_12:00:00", std::nullopt},
      {"-5", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::int64_t us = -1;
    EXPECT_EQ(video_server_lite::ParseExportTime(c.text, &us), c.seconds.has_value());
    if (c.seconds) {
      EXPECT_EQ(us, *c.seconds * 1'000'000);
    }
  }
}

TEST_F(CommandLine, ARunModeUsageFailureComesAfterTheConfigurationWasRead) {
  test_support::CurrentDirGuard keep;
  EXPECT_FALSE(Parse({"--server-name", "N"}).options);
  EXPECT_EQ(utils::GetCurrentDir(), Work());
}

TEST_F(CommandLine, RelativePathsKeepNamingTheGivenFilesAfterTheDirectoryChange) {
  test_support::CurrentDirGuard keep;
  utils::SetCurrentDir(dir_.Path());
  std::ofstream(dir_.File("r.config")) << R"({"system": {"cwd": ")" << Work() << R"("}, "name": "given"})";
  std::ofstream(dir_.File("r.lua")) << "";
  // A file of the same name where the configuration's directory is: not the one given.
  std::ofstream(utils::JoinPath(Work(), "r.config")) << R"({"name": "other"})";
  const Parsed parsed = Parse({"--config-filename", "r.config", "--active-config", "r.lua"});
  ASSERT_TRUE(parsed.options);
  EXPECT_EQ(utils::GetCurrentDir(), Work());
  Json::Value document;
  video_server_lite::LoadConfigFile(parsed.options->configPath, document);
  EXPECT_EQ(document["name"].asString(), "given");
  EXPECT_TRUE(utils::IsFileExists(parsed.options->activeConfigPath)) << parsed.options->activeConfigPath;
}

// A relative "cwd" is taken from where the server started, once: the
// loader, which reads it again, stays in the folder the command line went to
// (not one of the same name inside it), and the settings name it in full,
// as the server's data directory.
TEST_F(CommandLine, ARelativeDataDirectoryIsTakenFromTheStartOnce) {
  test_support::CurrentDirGuard keep;
  utils::SetCurrentDir(dir_.Path());
  ASSERT_TRUE(utils::MakeDirectory(utils::JoinPath(Work(), "work")));
  std::ofstream(dir_.File("r.config")) << R"({"system": {"cwd": "work"}})";
  std::optional<CommandLineOptions> options = Parse({"--config-filename", "r.config"}).options;
  ASSERT_TRUE(options);
  EXPECT_EQ(utils::GetCurrentDir(), Work());
  std::shared_ptr<video_server_lite::ActiveConfig> activeConfig = video_server_lite::CreateEmptyActiveConfig();
  video_server_lite::Settings settings = options->settings;
  video_server_lite::LoadConfig(options->configPath, std::string(), activeConfig, settings);
  EXPECT_EQ(utils::GetCurrentDir(), Work());
  EXPECT_EQ(settings.system.cwd, Work());
}

TEST_F(CommandLine, ParserErrorsComeBeforeAnyEvaluation) {
  struct Case {
    std::vector<std::string> args;
    OptionParserError::ErrorCode_t code;
  };
  const Case cases[] = {
      {{"--help", "--nope"}, OptionParserError::kUnknownOption},
      {{"--retry-timeout", "x"}, OptionParserError::kInvalidValue},
      {{"--attach", "--token", "T", "--retry-max-number", "many"}, OptionParserError::kInvalidValue},
      {{"--record", "a.daxo", "-c", "a.config", "--rec-cam-id", "three"}, OptionParserError::kInvalidValue},
      {{"--help", "--email"}, OptionParserError::kMissingArgument},
      {{"--help=yes"}, OptionParserError::kUnexpectedArgument},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    try {
      Parse(c.args);
      ADD_FAILURE() << "no parser error";
    } catch (const OptionParserError& e) {
      EXPECT_EQ(e.GetErrorCode(), c.code);
    }
  }
}

TEST_F(CommandLine, AnUnreadableConfigurationStopsTheRunMode) {
  EXPECT_THROW(Parse({"-c", dir_.File("missing.config")}), video_server_lite::VideoServerError);
  std::ofstream(dir_.File("broken.config")) << "{";
  EXPECT_THROW(Parse({"-c", dir_.File("broken.config")}), video_server_lite::VideoServerError);
}

TEST_F(CommandLine, DumpsFolderAndNumberFromTheEnvironment) {
  struct Case {
    std::optional<std::string> path;
    std::optional<std::string> number;
    std::string dumpsPath;
    std::uint64_t dumpsNumber;
  };
  const Case cases[] = {
      {std::string("/var/dumps"), std::string("7"), "/var/dumps", 7},
      {std::string(""), std::string("x"), "", 20},  // set but empty: taken as it is
      {std::nullopt, std::string("-1x"), dir_.File("dumps"), 20},
  };
  for (const Case& c : cases) {
    const test_support::EnvGuard path("KORVANE_DUMPS_PATH", c.path);
    const test_support::EnvGuard number("KORVANE_DUMPS_NUM", c.number);
    const Parsed parsed = Parse({"--active-config", "x.lua"});
    ASSERT_TRUE(parsed.options);
    EXPECT_EQ(parsed.options->dumpsPath, c.dumpsPath);
    EXPECT_EQ(parsed.options->dumpsNumber, c.dumpsNumber);
  }
}

// The modes that return before the common part still take the dumps folder
// and number, so their crash handler writes where the run mode's does.
TEST_F(CommandLine, EveryWorkingModeTakesTheDumpsFolderAndNumber) {
  const std::vector<std::vector<std::string>> modes = {
      {"--hwaccel-test"},
      {"--recovery-archive-db", "--archive-directory", "/arc"},
      {"--record", "a.daxo", "--rec-url", "rtsp://127.0.0.1/x"},
      {"--active-config", "x.lua"},
  };
  const test_support::EnvGuard number("KORVANE_DUMPS_NUM", std::string("7"));
  for (const std::vector<std::string>& mode : modes) {
    SCOPED_TRACE(mode.front());
    {
      const test_support::EnvGuard path("KORVANE_DUMPS_PATH", std::nullopt);
      const Parsed byDefault = Parse(mode);
      ASSERT_TRUE(byDefault.options);
      EXPECT_EQ(byDefault.options->dumpsPath, dir_.File("dumps"));
      EXPECT_EQ(byDefault.options->dumpsNumber, 7u);
    }
    std::vector<std::string> withFolder = mode;
    withFolder.insert(withFolder.end(), {"-d", "/var/dumps"});
    const Parsed given = Parse(withFolder);
    ASSERT_TRUE(given.options);
    EXPECT_EQ(given.options->dumpsPath, "/var/dumps");
  }
}

TEST_F(CommandLine, ALogFileSetsTheLoggingUpAtOnce) {
  const std::string log = dir_.File("server.log");
  const Parsed parsed = Parse({"--active-config", "x.lua", "-l", log});
  ulxlog::LogCore::Get().RemoveAllSinks();
  ASSERT_TRUE(parsed.options);
  const auto& logging = parsed.options->settings.logging;
  EXPECT_EQ(logging.path, log);
  EXPECT_EQ(logging.rtspPath, "");
  EXPECT_TRUE(logging.isTruncate);
  EXPECT_EQ(logging.sizeKb, 4096u);
  EXPECT_TRUE(utils::IsFileExists(log));
}

TEST(HideSecretArguments, OverwritesOnlyTheSecretsOfPasswordTokenAndUrls) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> hidden;
  };
  const Case cases[] = {
      {{"--password", "secret", "-e", "E"}, {"--password", "xxxxxx", "-e", "E"}},
      {{"--password=secret", "--token=t0k"}, {"--password=xxxxxx", "--token=xxx"}},
      {{"--pass", "secret", "--tok", "abc"}, {"--pass", "xxxxxx", "--tok", "xxx"}},
      {{"-e", "--password", "--password", "pw"}, {"-e", "--password", "--password", "xx"}},
      {{"--", "--password", "secret"}, {"--", "--password", "secret"}},
      {{"--token", "abc", "--nope", "--password", "secret"}, {"--token", "xxx", "--nope", "--password", "secret"}},
      // Proxy URLs keep all but their secrets.
      {{"--http-proxy", "http://me:secret@proxy:3128", "-p", "http://proxy:3128"},
       {"--http-proxy", "http://me:xxxxxx@proxy:3128", "-p", "http://proxy:3128"}},
      {{"-phttp://me:secret@proxy", "--http-proxy=http://proxy/?token=abc"},
       {"-phttp://me:xxxxxx@proxy", "--http-proxy=http://proxy/?token=xxx"}},
      // So do the record mode's camera URLs.
      {{"--record", "a.daxo", "--rec-url", "rtsp://admin:secret@cam/live?token=abc"},
       {"--record", "a.daxo", "--rec-url", "rtsp://admin:xxxxxx@cam/live?token=xxx"}},
      {{"--record=a.daxo", "--rec-url=rtsp://admin:secret@cam/live"},
       {"--record=a.daxo", "--rec-url=rtsp://admin:xxxxxx@cam/live"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::vector<char>> storage;
    std::vector<char*> argv;
    storage.emplace_back(std::vector<char>{'v', '\0'});
    for (const std::string& arg : c.args) storage.emplace_back(arg.c_str(), arg.c_str() + arg.size() + 1);
    for (auto& arg : storage) argv.push_back(arg.data());
    video_server_lite::HideSecretArguments(static_cast<int>(argv.size()), argv.data());
    std::vector<std::string> seen(argv.begin() + 1, argv.end());
    EXPECT_EQ(seen, c.hidden);
  }
}

}  // namespace
