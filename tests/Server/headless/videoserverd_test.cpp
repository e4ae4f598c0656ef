// The built videoserverd as a child process: its exit statuses, its help,
// the crash-dump folder and linking to an account against the fake cloud.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "fake_cloud_server.h"
#include "json_text.h"
#include "minidump_tools.h"
#include "platform/vscore/file.h"
#include "refused_port.h"
#include "test_paths.h"

namespace {

using breakpad_test::ProcessResult;
using test_support::FakeCloudServer;
using test_support::ParseJson;

// The program's path stands for the program name in what it prints.
std::string Named(std::string text) {
  const std::string path = VIDEOSERVERD_EXECUTABLE;
  for (std::size_t at = text.find(path); at != std::string::npos; at = text.find(path, at)) {
    text.replace(at, path.size(), "videoserverd");
  }
  return text;
}

// No crash dumps unless a test asks for them.
ProcessResult RunServer(const std::vector<std::string>& args, std::vector<std::string> env = {}) {
  env.push_back("KORVANE_DUMPS_PATH=");
  ProcessResult result = breakpad_test::RunProcess(VIDEOSERVERD_EXECUTABLE, args, env);
  result.out = Named(result.out);
  result.err = Named(result.err);
  return result;
}

unsigned Mode(const std::string& path) {
  struct stat st{};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

const std::string& Usage() {
  static const std::string text = test_support::ReadFile(test_support::DataPath("headless/usage.txt"));
  return text;
}

TEST(Videoserverd, ExitStatuses) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {{"--help"}, 0, Usage(), ""},
      {{"-h", "--attach"}, 0, Usage(), ""},
      {{"--attach", "--email", "E"}, 64, "", Usage()},
      {{"--record", "out.mp4", "--rec-url", "X"}, 64, "", "Ivalid extension for output filename\n" + Usage()},
      {{"--help", "--nope"}, 64, "", "videoserverd: unrecognized option '--nope'\n"},
      {{"--retry-timeout", "x"}, 64, "", "videoserverd: invalid value 'x' for option '--retry-timeout'\n"},
      {{"--attach", "--token"}, 64, "", "videoserverd: option '--token' requires an argument\n"},
      {{"--help=1"}, 64, "", "videoserverd: option '--help' doesn't allow an argument\n"},
      {{"-x"}, 64, "", "videoserverd: unrecognized option '-x'\n"},
      {{"-c", "/nonexistent/videoserverd.config"}, 1, "",
       "videoserverd: cannot open configuration file: `/nonexistent/videoserverd.config'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ProcessResult result = RunServer(c.args);
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exit_code, c.status);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
  }
}

TEST(Videoserverd, AnUnreadableConfigurationInTheRunModeEndsWithOne) {
  test_support::TempDir dir;
  std::ofstream(dir.File("videoserverd.config")) << "{\"cameras\": [";
  const ProcessResult result = RunServer({"-c", dir.File("videoserverd.config")});
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err.rfind("videoserverd: configuration file syntax error: ", 0), 0u) << result.err;
}

TEST(Videoserverd, AttachWritesTheAccountIntoTheConfiguration) {
  test_support::TempDir dir;
  const std::string config = dir.File("videoserverd.config");
  std::ofstream(config) << R"({"cameras": [{"id": 1}], "account": {"uin": 0}, "gui": {"lang": "en"}})";
  FakeCloudServer cloud;
  Json::Value account(Json::objectValue);
  account["uin"] = Json::Int64(4242);
  account["password"] = "server-pw";
  account["email"] = "owner@mail.test";
  account["name"] = "Gate";
  cloud.On("POST", "public/roster", FakeCloudServer::Success(account));

  const ProcessResult result = RunServer({"--attach", "--email", "owner@mail.test", "--server-name", "Gate", "-c", config,
                                    "--korvane-api-url", cloud.BaseUrl()});
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  ASSERT_EQ(cloud.Requests().size(), 1u);
  std::string login;
  std::string name;
  EXPECT_TRUE(cloud.Requests()[0].form.Value("login", &login));
  EXPECT_TRUE(cloud.Requests()[0].form.Value("name", &name));
  EXPECT_EQ(login, "owner@mail.test");
  EXPECT_EQ(name, "Gate");
  EXPECT_EQ(ParseJson(test_support::ReadFile(config)),
            ParseJson(R"({"cameras": [{"id": 1}], "gui": {"lang": "en"},
                          "account": {"uin": 4242, "password": "server-pw", "email": "owner@mail.test",
                                      "serverName": "Gate"}})"));
  EXPECT_EQ(Mode(config), 0600u);
}

TEST(Videoserverd, AttachToAClosedPortEndsWithTheNetworkFailure) {
  test_support::TempDir dir;
  const std::string config = dir.File("videoserverd.config");
  const std::string text = R"({"account": {"uin": 0}})";
  std::ofstream(config) << text;
  test_support::RefusedPort closed;
  const ProcessResult result =
      RunServer({"--attach", "--token", "T", "-c", config, "--korvane-api-url", closed.Url(), "--retry-max-number", "1"});
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exit_code, 3);
  EXPECT_EQ(test_support::ReadFile(config), text);
}

TEST(Videoserverd, TheCrashDumpFolderOfTheComponent) {
  test_support::TempDir dir;
  test_support::RefusedPort closed;
  const ProcessResult result = breakpad_test::RunProcess(
      VIDEOSERVERD_EXECUTABLE,
      {"--restore-config", "-c", "-", "--email", "E", "--password", "P", "--server-name", "N", "--config-sections",
       "*", "--korvane-api-url", closed.Url()},
      {"KORVANE_DUMPS_PATH=" + dir.Path()});
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_TRUE(utils::IsDirectory(dir.File("videoserverd")));
}

}  // namespace
