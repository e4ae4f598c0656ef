#include "attach/personalizer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "attach_test_util.h"
#include "platform/vscore/utils/file.h"
#include "test_paths.h"

namespace {

using korvane_rest::attach::Account;
using test_support::FakeCloudServer;
using test_support::HttpTestGate;
using test_support::HttpTestReply;
using vs_attach_utils::Personalizer;
using vs_attach_utils::Result;
using namespace attach_test;

const Account kEmpty{};
const Account kNew{77, "new-pw", "Home", "me@mail.test"};

unsigned Mode(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

class PersonalizerTest : public ::testing::Test {
 protected:
  test_support::LogCapture log_;
  FakeCloudServer cloud_;
  korvane_rest::attach::Settings settings_ = CloudSettings(cloud_);
};

// The session's codes for each reply, by attempt kind (login or not) and
// whether the server had a uin.
TEST_F(PersonalizerTest, WaitAttachClassifiesTheOutcome) {
  struct Case {
    const char* name;
    HttpTestReply reply;
    bool byToken;
    std::int64_t uin;  // stored, with the password "new-pw" unless said
    int code;
    std::optional<Account> account;
  };
  const std::vector<Case> cases = {
      {"same account", AccountReply(77, "new-pw"), false, 77, 0, std::nullopt},
      {"new account by token", AccountReply(77, "new-pw"), true, 0, 0, kNew},
      {"uin 0, server had a uin", AccountReply(0, ""), false, 42, 1, kEmpty},
      {"uin 0, server had none", AccountReply(0, ""), true, 0, 1, std::nullopt},
      {"10004 without login, uin", FakeCloudServer::Failure(10004), false, 42, 1, kEmpty},
      {"10004 without login, no uin", FakeCloudServer::Failure(10004), false, 0, 1, std::nullopt},
      {"10006 with login, uin", FakeCloudServer::Failure(10006), true, 42, 1, std::nullopt},
      {"10005 with login", FakeCloudServer::Failure(10005), true, 42, 2, std::nullopt},
      {"10005 without login, uin", FakeCloudServer::Failure(10005), false, 42, 0, std::nullopt},
      {"10005 without login, no uin", FakeCloudServer::Failure(10005), false, 0, 1, std::nullopt},
      {"500", FakeCloudServer::Failure(500), false, 42, 4, std::nullopt},
      {"10016", FakeCloudServer::Failure(10016, "slow down", 3), true, 0, 4, std::nullopt},
      {"other API error", FakeCloudServer::Failure(10001), false, 42, 5, std::nullopt},
      {"HTTP error", FakeCloudServer::Status(502), false, 42, 4, std::nullopt},
      {"network error", HttpTestReply::HangUp(), true, 42, 3, std::nullopt},
      {"bad data", FakeCloudServer::Status(200, "<html>"), false, 42, 6, std::nullopt},
  };
  const auto run = [&](const HttpTestReply& reply, const korvane_rest::attach::ServerSettings& server) {
    cloud_.On("POST", "public/roster", reply);
    Personalizer personalizer;
    EXPECT_TRUE(personalizer.StartAttach(settings_, server, {}));
    const Result result = personalizer.WaitAttach();
    // The session is idle again.
    EXPECT_EQ(personalizer.WaitAttach().code, 6);
    return result;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result result = run(c.reply, Server(c.uin, "new-pw", c.byToken ? "token-1" : ""));
    EXPECT_EQ(result.code, c.code);
    EXPECT_EQ(result.account, c.account);
  }
  const Result newPassword = run(AccountReply(77, "new-pw"), Server(77, "old-pw"));
  EXPECT_EQ(newPassword.code, 0);
  EXPECT_EQ(newPassword.account, kNew);
  EXPECT_TRUE(Has(log_.Messages("attach"), "WaitAttach: Personalizer: ApiError: slow down [10016]"));
  EXPECT_TRUE(Has(log_.Messages("attach"), "WaitAttach: Personalizer: HttpError: 502"));
  EXPECT_TRUE(Has(log_.Messages("attach"), "WaitAttach: Personalizer: NetworkError:korvane_rest: network error"));
}

TEST_F(PersonalizerTest, StartRefusals) {
  Personalizer personalizer;
  EXPECT_EQ(personalizer.WaitAttach().code, 6);

  korvane_rest::attach::Settings anonymous = settings_;
  anonymous.hwId.clear();
  EXPECT_FALSE(personalizer.StartAttach(anonymous, Server(42, "pw"), {}));
  EXPECT_TRUE(Has(log_.Messages("attach"), "StartAttach: Personalizer: both sn and hwId are empty"));
  // A login is identity enough.
  cloud_.On("POST", "public/roster", AccountReply(77, "pw"));
  ASSERT_TRUE(personalizer.StartAttach(anonymous, Server(0, "", "me@mail.test"), {}));
  EXPECT_FALSE(personalizer.StartAttach(settings_, Server(42, "pw"), {}));
  EXPECT_TRUE(Has(log_.Messages("attach"), "StartAttach: Personalizer: session already in progress"));
  EXPECT_EQ(personalizer.WaitAttach().code, 0);

  anonymous.iface = "no-such-if0";
  EXPECT_FALSE(personalizer.StartAttach(anonymous, Server(42, "pw"), {}));
  EXPECT_TRUE(
      Has(log_.Messages("attach"), "StartAttach: Personalizer: failed to start attaching: bad iface mac address"));
  EXPECT_EQ(personalizer.Personalize(anonymous, Server(42, "pw")).code, 6);
}

TEST_F(PersonalizerTest, CancelEndsTheWaitAndRefusesLaterStarts) {
  auto gate = std::make_shared<HttpTestGate>();
  cloud_.On("POST", "public/roster", FakeCloudServer::Held(AccountReply(77, "pw"), gate));
  Personalizer personalizer;
  ASSERT_TRUE(personalizer.StartAttach(settings_, Server(42, "pw"), {}));
  ASSERT_TRUE(gate->WaitReached());
  EXPECT_FALSE(personalizer.IsStopped());
  personalizer.Cancel();
  EXPECT_EQ(personalizer.WaitAttach().code, 3);
  EXPECT_TRUE(personalizer.IsStopped());
  EXPECT_FALSE(personalizer.StartAttach(settings_, Server(42, "pw"), {}));
  gate->Open();
}

class PersonalizeSyncTest : public PersonalizerTest {
 protected:
  // A configuration whose network points at the fake cloud.
  std::string Config(const std::string& account) const {
    return R"({"custom": {"kept": true}, "network": {"korvaneApiUrl": ")" + cloud_.BaseUrl() + R"("}, "account": )" +
           account + "}";
  }
  int Sync(const std::string& path) {
    korvane_rest::attach::Settings settings;
    settings.hwId = "hw-1";
    korvane_rest::attach::ServerSettings server;
    return Personalizer().PersonalizeSync(path, settings, server);
  }

  test_support::TempDir dir_;
  std::string path_ = dir_.File("videoserverd.config");
};

TEST_F(PersonalizeSyncTest, StoresANewAccountKeepingEverythingElse) {
  utils::WriteFile(path_, Config(R"({"uin": 42, "password": "old-pw", "email": "x"})"));
  ::chmod(path_.c_str(), 0644);
  cloud_.On("POST", "public/roster", AccountReply(77, "new-pw"));
  Json::Value seen;
  korvane_rest::attach::Settings settings;
  settings.hwId = "hw-1";
  korvane_rest::attach::ServerSettings server;
  EXPECT_EQ(Personalizer().PersonalizeSync(path_, settings, server, [&](const Json::Value& config) { seen = config; }),
            0);
  EXPECT_EQ(seen["custom"]["kept"], true);
  EXPECT_EQ(server.uin, 42);  // read from the file
  EXPECT_EQ(settings.apiUrl, cloud_.BaseUrl());
  std::string sentUin;
  cloud_.Requests()[0].form.Value("uin", &sentUin);
  EXPECT_EQ(sentUin, "42");

  const Json::Value written = ParseJson(test_support::ReadFile(path_));
  EXPECT_EQ(written["custom"]["kept"], true);
  EXPECT_EQ(written["account"], AccountToJson(kNew));
  EXPECT_EQ(Mode(path_), 0600u);
}

TEST_F(PersonalizeSyncTest, UnchangedAccountLeavesTheFileAlone) {
  const std::string text = Config(R"({"uin": 77, "password": "new-pw"})");
  utils::WriteFile(path_, text);
  ::chmod(path_.c_str(), 0644);
  cloud_.On("POST", "public/roster", AccountReply(77, "new-pw"));
  EXPECT_EQ(Sync(path_), 0);
  EXPECT_EQ(test_support::ReadFile(path_), text);
  EXPECT_EQ(Mode(path_), 0644u);
}

TEST_F(PersonalizeSyncTest, InvalidatedAccountIsWrittenEmpty) {
  utils::WriteFile(path_, Config(R"({"uin": 42, "password": "old-pw"})"));
  cloud_.On("POST", "public/roster", AccountReply(0, ""));
  EXPECT_EQ(Sync(path_), 1);
  EXPECT_EQ(ParseJson(test_support::ReadFile(path_))["account"], AccountToJson(kEmpty));
}

TEST_F(PersonalizeSyncTest, EmptyFileIsANullDocument) {
  utils::WriteFile(path_, "");
  // Without a network section the settings given are used as they are.
  korvane_rest::attach::Settings settings;
  settings.apiUrl = cloud_.BaseUrl();
  settings.hwId = "hw-1";
  korvane_rest::attach::ServerSettings server;
  cloud_.On("POST", "public/roster", AccountReply(77, "new-pw"));
  EXPECT_EQ(Personalizer().PersonalizeSync(path_, settings, server), 0);
  EXPECT_TRUE(Has(log_.Messages("attach"), "ReadConfigFile: file: " + path_ + " is empty"));
  const Json::Value written = ParseJson(test_support::ReadFile(path_));
  EXPECT_EQ(written.getMemberNames(), std::vector<std::string>{"account"});
  EXPECT_EQ(written["account"], AccountToJson(kNew));
}

TEST_F(PersonalizeSyncTest, UnreadableOrBrokenFileGivesSixAndStaysUntouched) {
  cloud_.On("POST", "public/roster", AccountReply(77, "new-pw"));
  // A directory exists but cannot be read as a file.
  EXPECT_EQ(Sync(dir_.Path()), 6);
  EXPECT_TRUE(Has(log_.Messages("attach"),
                  "PersonalizeSync: Personalizer: Error: cannot read "
                  "configuration file `" +
                      dir_.Path() + "`"));
  utils::WriteFile(path_, "{ broken");
  EXPECT_EQ(Sync(path_), 6);
  EXPECT_EQ(test_support::ReadFile(path_), "{ broken");
  EXPECT_TRUE(cloud_.Requests().empty());
}

TEST_F(PersonalizeSyncTest, DashPrintsTheDocumentOnlyWhenAnAccountCameBack) {
  // No file is read: the server has no stored account.
  korvane_rest::attach::Settings settings;
  settings.apiUrl = cloud_.BaseUrl();
  settings.hwId = "hw-1";
  korvane_rest::attach::ServerSettings server;
  server.uin = 77;
  server.password = "new-pw";

  cloud_.On("POST", "public/roster", AccountReply(0, ""));
  testing::internal::CaptureStdout();
  EXPECT_EQ(Personalizer().PersonalizeSync("-", settings, server), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(server.uin, 0);

  cloud_.On("POST", "public/roster", AccountReply(77, "new-pw"));
  testing::internal::CaptureStdout();
  EXPECT_EQ(Personalizer().PersonalizeSync("-", settings, server), 0);
  const Json::Value printed = ParseJson(testing::internal::GetCapturedStdout());
  EXPECT_EQ(printed, ParseJson(R"({"account": )" + AccountToJson(kNew).toStyledString() + "}"));
  EXPECT_FALSE(utils::IsFileExists("-"));
}

TEST(ConfigFileTest, WriteThroughATemporaryPathIsOwnerOnly) {
  test_support::TempDir dir;
  vs_attach_utils::ConfigFile file(dir.File("config"), dir.File("config.tmp"));
  utils::WriteFile(file.temporaryPath, "stale");
  ::chmod(file.temporaryPath.c_str(), 0666);
  file.value["a"] = 1;
  ASSERT_TRUE(file.Write());
  EXPECT_FALSE(utils::IsFileExists(file.temporaryPath));
  EXPECT_EQ(ParseJson(test_support::ReadFile(file.path))["a"], 1);
  EXPECT_EQ(Mode(file.path), 0600u);

  vs_attach_utils::ConfigFile reread(file.path, "");
  ASSERT_TRUE(vs_attach_utils::ReadConfigFile(reread));
  EXPECT_EQ(reread.value, file.value);

  vs_attach_utils::ConfigFile missing(dir.File("missing"), "");
  EXPECT_TRUE(vs_attach_utils::ReadConfigFile(missing));
  EXPECT_TRUE(missing.value.isNull());
  EXPECT_FALSE(vs_attach_utils::WriteConfigFile(file.value, dir.File("no/such/dir/config"), ""));
}

}  // namespace
