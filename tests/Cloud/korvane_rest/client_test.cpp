#include "korvane_rest/client.h"

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "env_guard.h"
#include "fake_clock.h"
#include "fake_cloud_server.h"
#include "http_test_proxy.h"
#include "json_text.h"
#include "korvane_rest/errors.h"
#include "test_certificates.h"

namespace {

using korvane_rest::version3::Client;
using korvane_rest::version3::ConfigurationInfo;
using korvane_rest::version3::ScopedSession;
using test_support::CloudRequest;
using test_support::FakeCloudServer;
using test_support::ParseJson;

Client::SessionParams Login(const std::string& login, const std::string& password) {
  Client::SessionParams params;
  params.login = login;
  params.password = password;
  return params;
}

class ClientTest : public ::testing::Test {
 protected:
  CloudRequest LastRequest() {
    EXPECT_TRUE(cloud_.WaitForRequests(1));
    const auto requests = cloud_.Requests();
    return requests.empty() ? CloudRequest() : requests.back();
  }

  FakeCloudServer cloud_;
  Client client_{nullptr, cloud_.BaseUrl(), utils::kConnectionModeAny};
};

// Method, path, query and form of every operation; the Content-Type only
// where a body goes.
TEST_F(ClientTest, EachOperationSendsItsRequest) {
  struct Case {
    const char* name;
    std::string method;
    std::string path;
    Json::Value response;
    std::function<void(const Client&)> call;
    utils::StringPairList query;
    utils::StringPairList form;
  };
  Client::SessionParams session{"me@mail.test", "secret", "key", "", "desktop", "3.12.0", ""};
  const std::vector<Case> cases = {
      {"Register",
       "POST",
       "public/registration",
       ParseJson(R"({"id": 5})"),
       [](const Client& c) {
         std::int64_t id;
         c.Register("me@mail.test", "pw", &id);
       },
       {},
       {{"login", "me@mail.test"}, {"password", "pw"}}},
      {"Register with type",
       "POST",
       "public/registration",
       ParseJson(R"({"id": 5})"),
       [](const Client& c) { c.Register("me", "", "business", nullptr); },
       {},
       {{"login", "me"}, {"password", ""}, {"accountType", "business"}}},
      {"CreateSession leaves out empty fields",
       "POST",
       "public/sessions",
       ParseJson(R"({"session_id": "s"})"),
       [&](const Client& c) { c.CreateSession(session, nullptr); },
       {},
       {{"login", "me@mail.test"},
        {"password", "secret"},
        {"appKey", "key"},
        {"clientType", "desktop"},
        {"clientVersion", "3.12.0"}}},
      {"DeleteSession escapes the id",
       "DELETE",
       "public/sessions/a%2Fb%3Fc%20d",
       Json::Value(),
       [](const Client& c) { c.DeleteSession("a/b?c d"); },
       {},
       {}},
      {"GetLatestVersion",
       "GET",
       "public/version/server",
       ParseJson(R"({"version": "3.12.1"})"),
       [](const Client& c) { c.GetLatestVersion("server", nullptr); },
       {},
       {}},
      {"PutConfiguration, 13-digit uin, empty format",
       "PUT",
       "servers/1234567890123/configuration",
       Json::Value(),
       [](const Client& c) { c.PutConfiguration(1234567890123LL, "pw", "{\"a\": 1}", ""); },
       {},
       {{"password", "pw"}, {"format", ""}, {"content", "{\"a\": 1}"}}},
      {"GetConfigurations",
       "GET",
       "users/me/servers/all/configuration",
       ParseJson(R"({"items": []})"),
       [](const Client& c) { c.GetConfigurations("s&1", nullptr); },
       {{"session", "s&1"}},
       {}},
      {"Attach with uin 0 sends no uin or password",
       "POST",
       "public/roster",
       ParseJson(R"({"uin": 1, "password": "p"})"),
       [](const Client& c) {
         std::int64_t uin;
         std::string password;
         c.Attach("token", "Home", "dev", "inst", 0, "old", "{}", "SN1", "fmt", &uin, &password);
       },
       {},
       {{"extra", "{}"},
        {"sn", "SN1"},
        {"sn_format", "fmt"},
        {"login", "token"},
        {"name", "Home"},
        {"deviceId", "dev"},
        {"instanceId", "inst"}}},
      {"AttachAsync with a uin and an empty password",
       "POST",
       "public/roster",
       ParseJson(R"({"uin": 1, "password": "p"})"),
       [](const Client& c) { c.AttachAsync("00:11:22:33:44:55", 42, "", "", "", "", "me", "", "", "")->GetResponse(); },
       {},
       {{"uin", "42"}, {"password", ""}, {"mac", "00:11:22:33:44:55"}, {"login", "me"}}},
  };
  std::size_t seen = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cloud_.On(c.method, c.path, FakeCloudServer::Success(c.response));
    c.call(client_);
    ASSERT_TRUE(cloud_.WaitForRequests(++seen));
    const CloudRequest request = cloud_.Requests().back();
    EXPECT_EQ(request.method, c.method);
    EXPECT_EQ(request.path, c.path);
    EXPECT_EQ(request.queryPairs, c.query);
    EXPECT_EQ(request.form, c.form);
    const bool hasBody = !c.form.Empty();
    EXPECT_EQ(request.HasHeader("Content-Type"), hasBody);
    if (hasBody) {
      EXPECT_EQ(request.Header("Content-Type"), "application/x-www-form-urlencoded");
    }
  }
}

TEST_F(ClientTest, OperationsReturnTheirResults) {
  cloud_.On("POST", "public/registration", FakeCloudServer::Success(ParseJson(R"({"id": 9007199254740993})")));
  cloud_.On("POST", "public/sessions", FakeCloudServer::Success(ParseJson(R"({"session_id": "abc"})")));
  cloud_.On("GET", "public/version/server", FakeCloudServer::Success(ParseJson(R"({"version": "3.12.1"})")));
  cloud_.On("POST", "public/roster",
            FakeCloudServer::Success(ParseJson(R"({"uin": 1234567890123, "password": "new"})")));
  std::int64_t id = 0;
  client_.Register("me", "pw", &id);
  EXPECT_EQ(id, 9007199254740993LL);
  std::string session;
  client_.CreateSession(Login("me", "pw"), &session);
  EXPECT_EQ(session, "abc");
  std::string version;
  client_.GetLatestVersion("server", &version);
  EXPECT_EQ(version, "3.12.1");
  std::int64_t uin = 0;
  std::string password;
  client_.Attach("me", "Home", &uin, &password);
  EXPECT_EQ(uin, 1234567890123LL);
  EXPECT_EQ(password, "new");
}

TEST_F(ClientTest, RepliesWithoutTheExpectedMemberAreBadData) {
  struct Case {
    const char* name;
    std::string method;
    std::string path;
    std::string response;
    std::function<void(const Client&)> call;
  };
  const auto registerCall = [](const Client& c) { c.Register("me", "pw", nullptr); };
  const auto sessionCall = [](const Client& c) { c.CreateSession(Login("me", "pw"), nullptr); };
  const auto versionCall = [](const Client& c) { c.GetLatestVersion("server", nullptr); };
  const auto attachCall = [](const Client& c) { c.Attach("me", "Home", nullptr, nullptr); };
  const auto listCall = [](const Client& c) { c.GetConfigurations("s", nullptr); };
  const std::string list = "users/me/servers/all/configuration";
  const std::vector<Case> cases = {
      {"Register without id", "POST", "public/registration", "{}", registerCall},
      {"Register, id not a number", "POST", "public/registration", R"({"id": "x"})", registerCall},
      {"Register, null response", "POST", "public/registration", "null", registerCall},
      {"CreateSession without session_id", "POST", "public/sessions", "{}", sessionCall},
      {"CreateSession, session_id a number", "POST", "public/sessions", R"({"session_id": 5})", sessionCall},
      {"GetLatestVersion without version", "GET", "public/version/server", "{}", versionCall},
      {"GetLatestVersion, version an object", "GET", "public/version/server", R"({"version": {}})", versionCall},
      {"Attach without password", "POST", "public/roster", R"({"uin": 1})", attachCall},
      {"Attach without uin", "POST", "public/roster", R"({"password": "p"})", attachCall},
      {"Attach, uin not a number", "POST", "public/roster", R"({"uin": [], "password": "p"})", attachCall},
      {"GetConfigurations, items an object", "GET", list, R"({"items": {}})", listCall},
      {"GetConfigurations without items", "GET", list, "{}", listCall},
      {"GetConfigurations, uin a string", "GET", list, R"({"items": [{"server": {"uin": "12"}}]})", listCall},
      {"GetConfigurations, connected a number", "GET", list, R"({"items": [{"server": {"connected": 1}}]})", listCall},
      {"GetConfigurations, content a number", "GET", list, R"({"items": [{"content": 1}]})", listCall},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cloud_.On(c.method, c.path, FakeCloudServer::Success(ParseJson(c.response)));
    try {
      c.call(client_);
      ADD_FAILURE() << "no error";
    } catch (const korvane_rest::BadDataError& e) {
      EXPECT_STREQ(e.what(), "korvane_rest: bad data");
    }
  }
}

TEST_F(ClientTest, GetConfigurationsKeepsCompleteItemsAndDefaultsAbsentMembers) {
  cloud_.On("GET", "users/me/servers/all/configuration", FakeCloudServer::Success(ParseJson(R"({
    "items": [
      5,
      null,
      {"format": "json", "content": "{}"},
      {"format": "json", "content": "{\"cameras\": []}", "last_modified": 1700000000000,
       "server": {"id": "srv-1", "name": "Home", "uin": 1234567890123, "connected": true,
                  "last_online": 1700000000001, "build_type": "release"}},
      {"server": {"name": "Bare", "uin": null}}
    ]})")));
  Client::ConfigurationInfoList list(3);  // replaced, not appended to
  client_.GetConfigurations("s", &list);
  ASSERT_EQ(list.size(), 2u);
  const ConfigurationInfo& full = list[0];
  EXPECT_EQ(full.id, "srv-1");
  EXPECT_EQ(full.name, "Home");
  EXPECT_EQ(full.uin, 1234567890123LL);
  EXPECT_TRUE(full.connected);
  EXPECT_EQ(full.last_online, 1700000000001LL);
  EXPECT_EQ(full.build_type, "release");
  EXPECT_EQ(full.format, "json");
  EXPECT_EQ(full.content, "{\"cameras\": []}");
  EXPECT_EQ(full.last_modified, 1700000000000LL);
  const ConfigurationInfo& bare = list[1];
  EXPECT_EQ(bare.name, "Bare");
  EXPECT_EQ(bare.id, "");
  EXPECT_EQ(bare.uin, 0);
  EXPECT_FALSE(bare.connected);
  EXPECT_EQ(bare.last_online, 0);
  EXPECT_EQ(bare.format, "");
  EXPECT_EQ(bare.last_modified, 0);
}

TEST_F(ClientTest, ApiErrorsReachTheCaller) {
  cloud_.On("POST", "public/registration", FakeCloudServer::Failure(10005, "exists"));
  try {
    client_.Register("me", "pw", nullptr);
    ADD_FAILURE() << "no error";
  } catch (const korvane_rest::ApiError& e) {
    EXPECT_EQ(e.code, 10005);
    EXPECT_EQ(e.message, "exists");
  }
}

// ---------------------------------------------------------------- sessions

TEST_F(ClientTest, ScopedSessionWaitsOutTooFrequentAnswersAndClosesQuietly) {
  test_support::FakeClock clock;
  cloud_.OnSequence(
      "POST", "public/sessions",
      {FakeCloudServer::Failure(10016, Json::Value(), 2), FakeCloudServer::Failure(10016, Json::Value(), 2),
       FakeCloudServer::Success(ParseJson(R"({"session_id": "s-1"})"))});
  cloud_.On("DELETE", "public/sessions/s-1", FakeCloudServer::Status(500));
  {
    ScopedSession session(Login("me", "pw"), client_);
    EXPECT_EQ(session.SessionId(), "s-1");
    EXPECT_EQ(clock.Sleeps(), (std::vector<std::int64_t>{3000, 3000}));
    EXPECT_EQ(clock.Now(), 6000);
  }  // the failing DeleteSession throws nothing
  const auto requests = cloud_.Requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[3].method, "DELETE");
  EXPECT_EQ(requests[3].path, "public/sessions/s-1");
}

TEST_F(ClientTest, ScopedSessionGivesUpOnTooFrequentAnswersWithinBounds) {
  struct Case {
    const char* name;
    double details;
    std::vector<std::int64_t> waits;
  };
  const Case cases[] = {
      // Each wait is cut to a minute; two minutes of waiting end it.
      {"a day and more", 1e9, {60000, 60000}},
      {"59 s", 59, {60000, 60000}},
      {"50 s", 50, {51000, 51000}},
      // Ten requests end it.
      {"2 s", 2, std::vector<std::int64_t>(9, 3000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::FakeClock clock;
    const std::size_t before = cloud_.Requests().size();
    cloud_.On("POST", "public/sessions", FakeCloudServer::Failure(10016, "too frequent", c.details));
    EXPECT_THROW(ScopedSession(Login("me", "pw"), client_), korvane_rest::TooFrequentApiError);
    EXPECT_EQ(clock.Sleeps(), c.waits);
    EXPECT_EQ(cloud_.Requests().size() - before, c.waits.size() + 1);
  }
}

TEST_F(ClientTest, ScopedSessionStopsWaitingAtOnceWhenStopped) {
  test_support::FakeClock clock;
  clock.HoldWaitsFrom(0);
  cloud_.On("POST", "public/sessions", FakeCloudServer::Failure(10016, "too frequent", 30));
  korvane_rest::StopSignal stop;
  std::exception_ptr error;
  std::thread opening([&] {
    try {
      ScopedSession session(Login("me", "pw"), client_, &stop);
    } catch (...) {
      error = std::current_exception();
    }
  });
  const bool waiting = clock.WaitForSleeps(1);
  stop.Raise();
  opening.join();
  ASSERT_TRUE(waiting);
  ASSERT_TRUE(error);
  EXPECT_THROW(std::rethrow_exception(error), korvane_rest::NetworkError);
  EXPECT_EQ(clock.Sleeps(), (std::vector<std::int64_t>{31000}));
  EXPECT_EQ(clock.Now(), 0);
  EXPECT_EQ(cloud_.Requests().size(), 1u);

  // A stop raised before asks nothing.
  EXPECT_THROW(ScopedSession(Login("me", "pw"), client_, &stop), korvane_rest::NetworkError);
  EXPECT_EQ(cloud_.Requests().size(), 1u);
}

TEST_F(ClientTest, ScopedSessionPassesOtherErrorsOnAndRefusesAnEmptyId) {
  test_support::FakeClock clock;
  cloud_.OnSequence("POST", "public/sessions",
                    {FakeCloudServer::Failure(10001, "wrong password"),
                     FakeCloudServer::Success(ParseJson(R"({"session_id": ""})"))});
  EXPECT_THROW(ScopedSession(Login("me", "pw"), client_), korvane_rest::ApiError);
  EXPECT_THROW(ScopedSession(Login("me", "pw"), client_), korvane_rest::BadDataError);
  EXPECT_TRUE(clock.Sleeps().empty());
  // Nothing was held, so nothing was deleted.
  for (const CloudRequest& r : cloud_.Requests()) EXPECT_EQ(r.method, "POST");
}

TEST(ClientTransportTest, LatestVersionOverTls) {
  test_support::EnvGuard ca("KORVANE_OPENSSL_CA_FILE", test_support::TestCertificates::Shared().CaFile());
  FakeCloudServer cloud(true);
  cloud.On("GET", "public/version/server", FakeCloudServer::Success(ParseJson(R"({"version": "4.0"})")));
  const Client client(nullptr, cloud.BaseUrl(), utils::kConnectionModeAny);
  ASSERT_EQ(client.GetBaseUrl().rfind("https://", 0), 0u);
  std::string version;
  client.GetLatestVersion("server", &version);
  EXPECT_EQ(version, "4.0");
}

TEST(ClientTransportTest, RequestsGoThroughTheClientsProxy) {
  FakeCloudServer cloud;
  cloud.On("PUT", "servers/7/configuration", FakeCloudServer::Success(Json::Value()));
  test_support::HttpTestProxy proxy("user", "pass");
  utils::HttpProxyInfo info{"127.0.0.1", proxy.Port(), "user", "pass"};
  const Client client(&info, cloud.BaseUrl(), utils::kConnectionModeAny);
  client.PutConfiguration(7, "pw", "{}", "json");
  const auto forwarded = proxy.Requests();
  ASSERT_EQ(forwarded.size(), 1u);
  EXPECT_EQ(forwarded[0].method, "PUT");
  EXPECT_EQ(forwarded[0].target, cloud.BaseUrl() + "servers/7/configuration");
  EXPECT_EQ(proxy.Refused(), 0u);
  EXPECT_TRUE(cloud.WaitForRequests(1));
}

}  // namespace
