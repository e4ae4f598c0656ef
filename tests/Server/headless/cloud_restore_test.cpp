// The configuration restore against the fake cloud: the choice of the stored
// configuration by token, the restored sections, the targets and every way
// it stops before the local file changes.
#include "headless/cloud_restore.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "env_guard.h"
#include "fake_cloud_server.h"
#include "file_calls.h"
#include "headless_test_util.h"
#include "http_test_proxy.h"
#include "json_text.h"
#include "platform/vscore/utils/file.h"
#include "refused_port.h"
#include "test_paths.h"

namespace {

using headless_test::CapturedStreams;
using headless_test::FileMode;
using headless_test::ScriptStoredConfigs;
using headless_test::StoredConfig;
using korvane_rest::version3::Client;
using korvane_rest::version3::ConfigurationInfo;
using test_support::FakeCloudServer;
using test_support::ParseJson;
using video_server_lite::RestoreConfig;

const char kLocal[] = R"({"cameras": [{"id": 1, "name": "Old"}], "network": {"useHttpProxy": false}, "gui": {"x": 1}})";
const char kCloud[] = R"({"cameras": [{"id": 2, "name": "Cloud"}], "account": {"uin": 111}})";

std::vector<StoredConfig> Stored() {
  return {{"srv-a", "Office 1", 111, "linux_server", kCloud},
          {"srv-b", "Office 2", 222, "linux_server", R"({"cameras": []})"},
          {"Gate", "Warehouse", 333, "arm", R"({"cameras": []})"},
          {"srv-d", "Main Gate", 444, "arm", R"({"cameras": [{"id": 4}]})"},
          {"srv-e", "Shop", 12345, "linux_server", R"({"archive": {}})"},
          {"srv-f", "Empty", 555, "linux_server", ""}};
}

TEST(FindCloudConfigByToken, ThePassesInOrder) {
  Client::ConfigurationInfoList list;
  for (const StoredConfig& s : Stored()) {
    ConfigurationInfo info;
    info.id = s.id;
    info.name = s.name;
    info.uin = s.uin;
    list.push_back(info);
  }
  struct Case {
    std::string token;
    std::optional<std::string> found;  // the id
    std::string warning;
  };
  const Case cases[] = {
      {"Office 1", "srv-a", ""},
      {"ice 2", "srv-b", ""},
      {"Gate", "srv-d", ""},  // a unique part of a name wins over the ServerID
      {"srv-e", "srv-e", ""},
      {"12345", "srv-e", ""},
      {"333", "Gate", ""},
      {"12x", std::nullopt, ""},
      {"office 1", std::nullopt, ""},
      {"Office", std::nullopt,
       "Video server config restoration warning: multiple server configurations match with server token "
       "'Office'.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    CapturedStreams streams;
    ConfigurationInfo found;
    EXPECT_EQ(video_server_lite::FindCloudConfigByToken(&found, c.token, list), c.found.has_value());
    if (c.found) {
      EXPECT_EQ(found.id, *c.found);
    }
    EXPECT_EQ(streams.Err(), c.warning);
    EXPECT_EQ(streams.Out(), "");
  }
  EXPECT_FALSE(video_server_lite::FindCloudConfigByToken(nullptr, "Office 1", list));
}

class Restore : public ::testing::Test {
 protected:
  void SetUp() override { ScriptStoredConfigs(cloud_, Stored()); }

  std::string Path() const { return dir_.File("videoserverd.config"); }
  void WriteLocal(const std::string& text = kLocal) const { std::ofstream(Path()) << text; }

  struct Outcome {
    int result;
    std::string out;
    std::string err;
  };
  Outcome Run(const std::string& path, const std::string& token, const std::string& sections,
              const std::string& apiUrl = std::string(), const std::string& proxy = std::string(),
              const std::string& email = "owner@mail.test") {
    CapturedStreams streams;
    const int result =
        RestoreConfig(path, email, "account-pw", token, sections, apiUrl.empty() ? cloud_.BaseUrl() : apiUrl, proxy);
    return {result, streams.Out(), streams.Err()};
  }

  test_support::TempDir dir_;
  FakeCloudServer cloud_;
};

TEST_F(Restore, SectionsReplaceTheLocalOnesWhole) {
  struct Case {
    const char* name;
    bool localFile;
    std::string sections;
    const char* written;
    std::string warnings;
  };
  const Case cases[] = {
      {"everything", true, "*", kCloud, ""},
      {"some", true, "cameras|network",
       R"({"cameras": [{"id": 2, "name": "Cloud"}], "network": {"useHttpProxy": false}, "gui": {"x": 1}})",
       "Warning: section \"network\" was not restored, as it is not present in the cloud config.\n"},
      {"empty parts are dropped", true, "|account||", R"({"cameras": [{"id": 1, "name": "Old"}],
        "network": {"useHttpProxy": false}, "gui": {"x": 1}, "account": {"uin": 111}})",
       ""},
      {"no local file", false, "account|gui", R"({"account": {"uin": 111}})",
       "Warning: section \"gui\" was not restored, as it is not present in the cloud config.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(Path().c_str());
    if (c.localFile) WriteLocal();
    const test_support::FileCallRecorder disk;
    const Outcome outcome = Run(Path(), "Office 1", c.sections);
    EXPECT_EQ(outcome.result, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.out, c.warnings + "\nRestored config was written to file '" + Path() + "'.\n");
    EXPECT_EQ(ParseJson(test_support::ReadFile(Path())), ParseJson(c.written));
    EXPECT_EQ(FileMode(Path()), 0600u);
    EXPECT_TRUE(disk.ReplacedAtomically(Path()));
  }
  // The session was opened with the account and closed again each time.
  const auto requests = cloud_.Requests();
  ASSERT_EQ(requests.size(), 12u);
  std::string login;
  EXPECT_TRUE(requests[0].form.Value("login", &login));
  EXPECT_EQ(login, "owner@mail.test");
  EXPECT_TRUE(requests[1].queryPairs.Has("session"));
  EXPECT_EQ(requests[2].method, "DELETE");
}

TEST_F(Restore, TheStandardOutputAsTarget) {
  // A file named "-" is neither read nor written.
  const test_support::CurrentDirGuard cwd(dir_.Path());
  std::ofstream("-") << "not JSON";
  const Outcome outcome = Run("-", "Main Gate", "cameras|archive");
  EXPECT_EQ(outcome.result, 0);
  const std::string warning =
      "Warning: section \"archive\" was not restored, as it is not present in the cloud config.\n";
  ASSERT_EQ(outcome.out.rfind(warning, 0), 0u) << outcome.out;
  EXPECT_EQ(ParseJson(outcome.out.substr(warning.size())), ParseJson(R"({"cameras": [{"id": 4}]})"));
  EXPECT_EQ(test_support::ReadFile("-"), "not JSON");
  EXPECT_EQ(Run("-", "Office 1", "*").out, test_support::ReadFile(test_support::DataPath("headless/restored.txt")));
}

TEST_F(Restore, NoMatchListsTheStoredConfigurations) {
  WriteLocal();
  for (const std::string token : {"Office", "Nothing", "Empty"}) {
    SCOPED_TRACE(token);
    const Outcome outcome = Run(Path(), token, "*");
    EXPECT_EQ(outcome.result, 4);
    std::string expected = token == "Office" ? "Video server config restoration warning: multiple server "
                                               "configurations match with server token 'Office'.\n"
                                             : "";
    expected += "Video server config restoration error: Failed to find cloud config for token: \"" + token +
                "\", available configurations are:\n";
    for (const StoredConfig& s : Stored()) {
      expected += s.name + "\n" + s.buildType + "\n" + std::to_string(s.uin) + "\n" + s.id + "\n\n";
    }
    EXPECT_EQ(outcome.err, expected);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(test_support::ReadFile(Path()), kLocal);
  }
}

TEST_F(Restore, FailuresLeaveTheFileAsItWas) {
  test_support::RefusedPort closed;
  struct Case {
    const char* name;
    std::optional<std::string> local;  // nullopt: no file
    std::function<void(FakeCloudServer&)> script;
    std::string apiUrl;
    std::string token;
    std::string sections;
    bool network;  // whether the cloud is asked
    std::string err;
    std::string email = "owner@mail.test";
  };
  const std::string failed =
      "Video server config restoration error: failed to obtain a list of cloud configs, perhaps the account "
      "credentials are incorrect or Korvane servers are unavailable at the moment\n";
  const Case cases[] = {
      {"API error", kLocal,
       [](FakeCloudServer& c) { c.On("POST", "public/sessions", FakeCloudServer::Failure(10003, "wrong password")); },
       "", "Office 1", "*", true, "Get cloud config list error: API Error: wrong password [10003]\n" + failed},
      {"API error, no file", std::nullopt,
       [](FakeCloudServer& c) { c.On("POST", "public/sessions", FakeCloudServer::Failure(10003, "wrong password")); },
       "", "Office 1", "*", true, "Get cloud config list error: API Error: wrong password [10003]\n" + failed},
      {"HTTP error", kLocal,
       [](FakeCloudServer& c) { c.On("GET", "users/me/servers/all/configuration", FakeCloudServer::Status(502)); }, "",
       "Office 1", "*", true,
       "Get cloud config list error: HTTP connection error: korvane_rest: http error, status: 502\n" + failed},
      {"closed port", kLocal, nullptr, closed.Url(), "Office 1", "*", false,
       "Get cloud config list error: other REST error: korvane_rest: network error\n" + failed},
      {"empty list", kLocal, [](FakeCloudServer& c) { ScriptStoredConfigs(c, {}); }, "", "Office 1", "*", true,
       "Video server config restoration error: list of cloud configs is empty, nothing to restore\n"},
      {"content not JSON", kLocal,
       [](FakeCloudServer& c) {
         ScriptStoredConfigs(c, {{"x", "Bad", 1, "b", "{\"cameras\": ["}});
       },
       "", "Bad", "*", true,
       "Video server config restoration error: failed to parse cloud config as valid non-empty JSON document\n"},
      {"content not an object", kLocal,
       [](FakeCloudServer& c) {
         ScriptStoredConfigs(c, {{"x", "Bad", 1, "b", "[1]"}});
       },
       "", "Bad", "*", true,
       "Video server config restoration error: failed to parse cloud config as valid non-empty JSON document\n"},
      {"no sections", kLocal, nullptr, "", "Office 1", "||", true,
       "Video server config restoration error: config sections to restore are not specified or specified "
       "incorrectly\n"},
      {"local file not JSON", std::string("{\"cameras\": "), nullptr, "", "Office 1", "*", false,
       "Video server config restoration error: failed to parse existing config file as a valid JSON: " + Path() +
           ", error: * Line 1, Column 13\n  Syntax error: value, object or array expected.\n\n"},
      {"no e-mail", kLocal, nullptr, "", "Office 1", "*", false,
       "Video server config restoration error: Invalid parameters!\n", ""},
      {"no token", kLocal, nullptr, "", "", "*", false, "Video server config restoration error: Invalid parameters!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(Path().c_str());
    if (c.local) WriteLocal(*c.local);
    FakeCloudServer cloud;
    ScriptStoredConfigs(cloud, Stored());
    if (c.script) c.script(cloud);
    CapturedStreams streams;
    const int result =
        RestoreConfig(Path(), c.email, "pw", c.token, c.sections, c.apiUrl.empty() ? cloud.BaseUrl() : c.apiUrl, "");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(streams.Err(), c.err);
    EXPECT_EQ(streams.Out(), "");
    EXPECT_EQ(!cloud.Requests().empty(), c.network);
    if (c.local) {
      EXPECT_EQ(test_support::ReadFile(Path()), *c.local);
    } else {
      EXPECT_FALSE(utils::IsFileExists(Path()));
    }
  }
}

TEST_F(Restore, ATargetThatCannotBeWrittenStopsBeforeTheCloud) {
  WriteLocal();
  struct Case {
    std::string path;
    std::string err;
  };
  std::vector<Case> cases = {
      // Below a regular file.
      {Path() + "/videoserverd.config",
       "Video server config restoration error: cannot read configuration file `" + Path() + "/videoserverd.config'\n"},
      {dir_.Path(), "Video server config restoration error: cannot read configuration file `" + dir_.Path() + "'\n"},
  };
  if (::geteuid() != 0) {  // root writes whatever the permissions say
    const std::string readOnly = dir_.File("read-only.config");
    std::ofstream(readOnly) << "{}";
    ::chmod(readOnly.c_str(), 0400);
    cases.push_back({readOnly, "Video server config restoration error: cannot open configuration file `" + readOnly +
                                   "' for writing\n"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Outcome outcome = Run(c.path, "Office 1", "*");
    EXPECT_EQ(outcome.result, 1);
    EXPECT_EQ(outcome.err, c.err);
  }
  EXPECT_TRUE(cloud_.Requests().empty());
  EXPECT_EQ(test_support::ReadFile(Path()), kLocal);
}

TEST_F(Restore, TheLocalNetworkSettingsChooseTheProxyAndTheCloud) {
  test_support::HttpTestProxy proxy("user", "proxy-secret");
  test_support::RefusedPort closed;
  Json::Value local = ParseJson(kLocal);
  local["network"]["useHttpProxy"] = true;
  local["network"]["httpProxyUrl"] = "http://user:proxy-secret@127.0.0.1:" + std::to_string(proxy.Port());
  local["network"]["korvaneApiUrl"] = cloud_.BaseUrl();
  WriteLocal(local.toStyledString());
  const Outcome outcome = Run(Path(), "Office 1", "cameras", closed.Url());
  EXPECT_EQ(outcome.result, 0) << outcome.err;
  EXPECT_EQ(proxy.Requests().size(), 3u);
  EXPECT_EQ(cloud_.Requests().size(), 3u);

  // A proxy argument wins over the file's; one that does not parse is
  // reported without its password and the listing goes direct.
  const Outcome direct = Run(Path(), "Office 1", "cameras", closed.Url(), "http://user:arg-secret@:8080");
  EXPECT_EQ(direct.result, 0) << direct.err;
  EXPECT_EQ(direct.err.rfind("Get cloud config list impl: failed to parse HTTP proxy URL: `", 0), 0u);
  EXPECT_EQ(direct.err.find("arg-secret"), std::string::npos) << direct.err;
  EXPECT_EQ(proxy.Requests().size(), 3u);
  EXPECT_EQ(cloud_.Requests().size(), 6u);
}

}  // namespace
