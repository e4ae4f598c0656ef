// The attach commands of Lua scripts against the fake cloud: what each kind
// of attach sends, how every answer and error ends in the configuration and
// the result code, and the configuration checks before anything is sent.
#include "headless/lua_attach.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "env_guard.h"
#include "fake_cloud_server.h"
#include "headless_test_util.h"
#include "http_test_proxy.h"
#include "json_text.h"
#include "log_capture.h"
#include "platform/vscore/utils/file.h"
#include "refused_port.h"
#include "test_paths.h"

namespace {

using headless_test::CapturedStreams;
using test_support::FakeCloudServer;
using test_support::LogCapture;
using test_support::ParseJson;
using utils::StringPairList;
using video_server_lite::PersonalizeVideoServer;

// The string arguments besides the path and the cloud access.
struct Args {
  std::string email;
  std::string serverName;
  std::string iface;
  std::string instanceId;
  std::string extra;
  std::string sn;
  std::string snFormat;
  std::string deviceId;
};

int Attach(const std::string& path, const Args& a, const std::string& apiUrl, const std::string& proxyUrl = "",
           Json::Value* config = nullptr) {
  return PersonalizeVideoServer(path, a.email, a.serverName, a.iface, a.instanceId, a.extra, a.sn, a.snFormat, apiUrl,
                                proxyUrl, a.deviceId, config);
}

Json::Value Answer(std::int64_t uin, const std::string& password, const std::string& email = "cloud@mail.test",
                   const std::string& name = "Cloud name") {
  Json::Value answer(Json::objectValue);
  answer["uin"] = Json::Int64(uin);
  answer["password"] = password;
  answer["email"] = email;
  answer["name"] = name;
  return answer;
}

Json::Value Account(std::int64_t uin, const std::string& password, const std::string& email,
                    const std::string& serverName) {
  Json::Value account(Json::objectValue);
  account["uin"] = Json::Int64(uin);
  account["password"] = password;
  account["email"] = email;
  account["serverName"] = serverName;
  return account;
}

const char kStored[] = R"({"account": {"uin": 900, "password": "old-pw", "email": "old@mail.test",
                           "serverName": "Old", "extra": 1}, "gui": {"x": 1}})";
const char kUnattached[] = R"({"gui": {"x": 1}})";

class LuaAttach : public ::testing::Test {
 protected:
  std::string Path() const { return dir_.File("videoserverd.config"); }
  test_support::TempDir dir_;
};

TEST_F(LuaAttach, AnswersAndErrorsEndInTheAccountAndTheResult) {
  const Args byAccount{"owner@mail.test", "Front", "", "inst-1", "x", "S1", "F", "dev-1"};
  const Args bySerial{"", "", "", "inst-1", "", "S1", "", "dev-1"};
  const Args byLoopback{"", "", "lo", "", "", "", "", "dev-1"};
  const StringPairList accountForm{{"mac", "dev-1"},
                                   {"extra", "x"},
                                   {"sn", "S1"},
                                   {"sn_format", "F"},
                                   {"login", "owner@mail.test"},
                                   {"name", "Front"},
                                   {"deviceId", "dev-1"},
                                   {"instanceId", "inst-1"}};
  const StringPairList serialForm{
      {"uin", "900"}, {"password", "old-pw"}, {"mac", "dev-1"}, {"sn", "S1"}, {"deviceId", "dev-1"}};
  const std::string cannot = "FinishAttach: Error: cannot personalize server: ";
  const std::string notAttached = "FinishAttach: Error: server with uin=900 is not attached to any Korvane account!";
  const std::string already = "FinishAttach: Server is already attached to Korvane account!";
  test_support::RefusedPort closed;
  struct Case {
    const char* name;
    const char* stored;
    Args args;
    std::optional<test_support::HttpTestReply> reply;  // none: the request must not be sent
    std::optional<StringPairList> form;                // none: not checked
    int result;
    std::optional<Json::Value> account;  // none: the file stays as it was
    std::vector<std::string> lines;
    std::string apiUrl = std::string();  // empty: the fake's
  };
  const std::vector<Case> cases = {
      {"to an account",
       kUnattached,
       byAccount,
       FakeCloudServer::Success(Answer(901, "srv-pw")),
       accountForm,
       0,
       Account(901, "srv-pw", "owner@mail.test", "Front"),
       {}},
      {"to another account, a stored uin is not sent",
       kStored,
       byAccount,
       FakeCloudServer::Success(Answer(902, "srv-pw")),
       accountForm,
       0,
       Account(902, "srv-pw", "owner@mail.test", "Front"),
       {}},
      {"by serial, same uin",
       kStored,
       bySerial,
       FakeCloudServer::Success(Answer(900, "old-pw")),
       serialForm,
       0,
       std::nullopt,
       {already}},
      {"by serial, new uin takes the answer's names",
       kStored,
       bySerial,
       FakeCloudServer::Success(Answer(903, "new-pw")),
       serialForm,
       0,
       Account(903, "new-pw", "cloud@mail.test", "Cloud name"),
       {}},
      {"by serial, answer uin 0",
       kStored,
       bySerial,
       FakeCloudServer::Success(Answer(0, "")),
       serialForm,
       4,
       Account(0, "", "cloud@mail.test", "Cloud name"),
       {notAttached}},
      {"by the loopback interface's address",
       kStored,
       byLoopback,
       FakeCloudServer::Success(Answer(900, "old-pw")),
       StringPairList{{"uin", "900"}, {"password", "old-pw"}, {"mac", "00:00:00:00:00:00"}, {"deviceId", "dev-1"}},
       0,
       std::nullopt,
       {already}},
      {"10004 with a stored uin",
       kStored,
       bySerial,
       FakeCloudServer::Failure(10004, "not attached"),
       serialForm,
       4,
       Account(0, "", "", ""),
       {notAttached}},
      {"10004 without a stored uin",
       kUnattached,
       bySerial,
       FakeCloudServer::Failure(10004, "not attached"),
       std::nullopt,
       4,
       std::nullopt,
       {cannot + "not attached [10004]"}},
      {"10005 with an e-mail keeps the stored password",
       kStored,
       byAccount,
       FakeCloudServer::Failure(10005, "attached"),
       accountForm,
       0,
       Account(900, "old-pw", "owner@mail.test", "Front"),
       {}},
      {"10005 without an e-mail",
       kStored,
       bySerial,
       FakeCloudServer::Failure(10005, "attached"),
       serialForm,
       0,
       std::nullopt,
       {already}},
      {"10005 with an e-mail, nothing stored",
       kUnattached,
       byAccount,
       FakeCloudServer::Failure(10005, "attached"),
       accountForm,
       4,
       Account(0, "", "owner@mail.test", "Front"),
       {}},
      {"10006",
       kStored,
       bySerial,
       FakeCloudServer::Failure(10006, "unknown"),
       serialForm,
       4,
       std::nullopt,
       {cannot + "unknown [10006]"}},
      {"API error 500",
       kStored,
       bySerial,
       FakeCloudServer::Failure(500, "down"),
       serialForm,
       6,
       std::nullopt,
       {cannot + "down [500]"}},
      {"other API error",
       kStored,
       bySerial,
       FakeCloudServer::Failure(10003, "denied"),
       serialForm,
       5,
       std::nullopt,
       {cannot + "denied [10003]"}},
      {"HTTP error",
       kStored,
       bySerial,
       FakeCloudServer::Status(502),
       serialForm,
       6,
       std::nullopt,
       {"FinishAttach: Error: HTTP connection error: korvane_rest: http error"}},
      {"an answer without the envelope",
       kStored,
       bySerial,
       FakeCloudServer::Status(200, "[]"),
       serialForm,
       1,
       std::nullopt,
       {cannot + "korvane_rest: bad data"}},
      {"closed port",
       kStored,
       bySerial,
       std::nullopt,
       std::nullopt,
       2,
       std::nullopt,
       {cannot + "korvane_rest: network error"},
       closed.Url()},
      {"an interface without an address sends nothing",
       kStored,
       {"", "", "trovix-none0", "", "", "S1", "", "dev-1"},
       std::nullopt,
       std::nullopt,
       1,
       std::nullopt,
       {"StartAttach: Error: cannot get the MAC address of the interface `trovix-none0'"}},
      {"no identity at all",
       kStored,
       {"", "", "", "inst-1", "x", "", "F", "dev-1"},
       std::nullopt,
       std::nullopt,
       1,
       std::nullopt,
       {"StartAttach: Unknown error!"}},
      {"a configuration that is not JSON",
       "{\"gui\": ",
       byAccount,
       std::nullopt,
       std::nullopt,
       1,
       std::nullopt,
       {"PersonalizeVideoServer: Error: parse configuration file error:\n* Line 1, Column 9\n  Syntax error: value, "
        "object or array expected.\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(Path()) << c.stored;
    FakeCloudServer cloud;
    if (c.reply) cloud.On("POST", "public/roster", *c.reply);
    LogCapture log;
    EXPECT_EQ(Attach(Path(), c.args, c.apiUrl.empty() ? cloud.BaseUrl() : c.apiUrl), c.result);
    EXPECT_EQ(log.Messages("vslite_person"), c.lines);

    const auto requests = cloud.Requests();
    ASSERT_EQ(requests.size(), c.reply ? 1u : 0u);
    if (c.form) {
      EXPECT_EQ(requests[0].form, *c.form);
    }

    const std::string text = test_support::ReadFile(Path());
    if (c.account) {
      Json::Value expected = ParseJson(c.stored);
      expected["account"] = *c.account;
      EXPECT_EQ(ParseJson(text), expected);
      EXPECT_EQ(headless_test::FileMode(Path()), 0600u);
    } else if (c.result == 0 || c.result == 4) {
      EXPECT_EQ(ParseJson(text), ParseJson(c.stored));  // written back as it was read
    } else {
      EXPECT_EQ(text, c.stored);
    }
  }
}

TEST_F(LuaAttach, TheDocumentOfTheCaller) {
  FakeCloudServer cloud;
  cloud.OnSequence("POST", "public/roster",
                   {FakeCloudServer::Success(Answer(901, "srv-pw")), FakeCloudServer::Failure(10003, "denied")});
  const Args args{"owner@mail.test", "Front", "", "", "", "", "", "dev-1"};
  const test_support::CurrentDirGuard cwd(dir_.Path());

  // In and out through the same variable; nothing printed, no file.
  Json::Value config = ParseJson(kUnattached);
  {
    CapturedStreams streams;
    EXPECT_EQ(Attach("-", args, cloud.BaseUrl(), "", &config), 0);
    EXPECT_EQ(streams.Out(), "");
  }
  Json::Value expected = ParseJson(kUnattached);
  expected["account"] = Account(901, "srv-pw", "owner@mail.test", "Front");
  EXPECT_EQ(config, expected);

  // A failure leaves it as it was.
  EXPECT_EQ(Attach("-", args, cloud.BaseUrl(), "", &config), 5);
  EXPECT_EQ(config, expected);

  // Without a document the result is printed.
  cloud.On("POST", "public/roster", FakeCloudServer::Success(Answer(904, "p")));
  CapturedStreams streams;
  EXPECT_EQ(Attach("-", args, cloud.BaseUrl()), 0);
  EXPECT_EQ(ParseJson(streams.Out()), ParseJson(R"({"account": {"uin": 904, "password": "p",
                                                    "email": "owner@mail.test", "serverName": "Front"}})"));
  EXPECT_FALSE(utils::IsFileExists("-"));
}

TEST_F(LuaAttach, AFileThatCannotBeWrittenStopsBeforeTheCloud) {
  FakeCloudServer cloud;
  cloud.On("POST", "public/roster", FakeCloudServer::Success(Answer(901, "srv-pw")));
  const Args args{"owner@mail.test", "Front", "", "", "", "", "", "dev-1"};
  struct Case {
    std::string path;
    std::string line;
  };
  std::vector<Case> cases = {
      {dir_.Path(), "PersonalizeVideoServer: Error: cannot read configuration file `" + dir_.Path() + "'"},
      {dir_.File("missing/videoserverd.config"), "PersonalizeVideoServer: Error: cannot open configuration file `" +
                                                     dir_.File("missing/videoserverd.config") + "' for writing"},
  };
  if (::geteuid() != 0) {  // root writes whatever the permissions say
    const std::string readOnly = dir_.File("read-only.config");
    std::ofstream(readOnly) << "{}";
    ::chmod(readOnly.c_str(), 0400);
    cases.push_back(
        {readOnly, "PersonalizeVideoServer: Error: cannot open configuration file `" + readOnly + "' for writing"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    LogCapture log;
    EXPECT_EQ(Attach(c.path, args, cloud.BaseUrl()), 1);
    EXPECT_EQ(log.Messages("vslite_person"), std::vector<std::string>{c.line});
  }
  EXPECT_TRUE(cloud.Requests().empty());
  EXPECT_FALSE(utils::IsFileExists(dir_.File("missing")));

  // A missing file in a writable directory is created, owner-only.
  EXPECT_EQ(Attach(Path(), args, cloud.BaseUrl()), 0);
  EXPECT_EQ(ParseJson(test_support::ReadFile(Path()))["account"]["uin"], 901);
  EXPECT_EQ(headless_test::FileMode(Path()), 0600u);
}

TEST_F(LuaAttach, TheNetworkSectionChoosesTheProxyAndTheCloud) {
  FakeCloudServer cloud;
  cloud.On("POST", "public/roster", FakeCloudServer::Success(Answer(901, "srv-pw")));
  test_support::HttpTestProxy proxy("user", "proxy-secret");
  test_support::RefusedPort closed;
  const Args args{"owner@mail.test", "Front", "", "", "", "", "", "dev-1"};
  Json::Value document = ParseJson(kUnattached);
  document["network"]["useHttpProxy"] = true;
  document["network"]["httpProxyUrl"] = "http://user:proxy-secret@127.0.0.1:" + std::to_string(proxy.Port());
  document["network"]["korvaneApiUrl"] = cloud.BaseUrl();
  document["network"]["connectionMode"] = "ipv4";
  std::ofstream(Path()) << document.toStyledString();
  EXPECT_EQ(Attach(Path(), args, closed.Url()), 0);
  EXPECT_EQ(proxy.Requests().size(), 1u);
  EXPECT_EQ(cloud.Requests().size(), 1u);

  // A proxy argument wins over the file's; one that does not parse is logged
  // without its password and the request goes direct.
  LogCapture log;
  EXPECT_EQ(Attach(Path(), args, closed.Url(), "http://user:arg-secret@:8080"), 0);
  const std::vector<std::string> lines = log.Messages("vslite_person");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("StartCloudAttach: No proxy URL: ", 0), 0u);
  EXPECT_EQ(lines[0].find("arg-secret"), std::string::npos) << lines[0];
  EXPECT_EQ(proxy.Requests().size(), 1u);
  EXPECT_EQ(cloud.Requests().size(), 2u);
}

TEST_F(LuaAttach, ExceptionsStopAtTheCommandsBoundary) {
  // A "network" member that is not an object fails while the request is
  // prepared, outside the attach's own error handling.
  std::ofstream(Path()) << R"({"network": 5})";
  FakeCloudServer cloud;
  LogCapture log;
  EXPECT_EQ(Attach(Path(), {"owner@mail.test", "Front", "", "", "", "", "", "dev-1"}, cloud.BaseUrl()), 1);
  const std::vector<std::string> lines = log.Messages("vslite_person");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("PersonalizeVideoServer: Error: cannot personalize server: ", 0), 0u) << lines[0];
  EXPECT_TRUE(cloud.Requests().empty());
  EXPECT_EQ(test_support::ReadFile(Path()), R"({"network": 5})");
}

TEST(PersonalizeHybrid, RefusesWhateverItIsGiven) {
  LogCapture log;
  Json::Value config = ParseJson(kStored);
  EXPECT_EQ(video_server_lite::PersonalizeHybrid("a", "b", "c", "d", "e", "f", "g", "h", &config, "j", 7, true), 1);
  EXPECT_EQ(config, ParseJson(kStored));
  const auto records = log.Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].channel, "vslite_person");
  EXPECT_EQ(records[0].severity, unsigned(ulxlog::kInfo));
  EXPECT_EQ(records[0].message, "PersonalizeHybrid: Error: hybrid attach doesn't supported in this build!");
}

}  // namespace
