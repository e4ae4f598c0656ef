/*
 * Runs Client operations against a FakeCloudServer and checks the text they leave in the debug
 * log, above all that secrets are masked there while the caller still gets the real values.
 * LogCapture gathers the records, RequestLog picks out those of the request channel, and the tests
 * compare them in call order. A last test calls the log functions directly and requires that they
 * allocate nothing while no debug sink listens.
 */
#include "korvane_rest/request_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "allocation_tracker.h"
#include "fake_cloud_server.h"
#include "json_text.h"
#include "korvane_rest/client.h"
#include "korvane_rest/errors.h"
#include "log_capture.h"

namespace {

using korvane_rest::version3::Client;
using test_support::FakeCloudServer;
using test_support::LogCapture;
using test_support::ParseJson;
namespace details = korvane_rest::details;
namespace version3 = korvane_rest::version3;

Client::SessionParams Login(const std::string& login, const std::string& password) {
  Client::SessionParams params;
  params.login = login;
  params.password = password;
  return params;
}

// The records of the request log, in order.
std::vector<std::string> RequestLog(const LogCapture& log) {
  std::vector<std::string> lines;
  for (const auto& r : log.Records()) {
    if (r.channel == "attach_rest") {
      // EXPECT rather than ASSERT, because ASSERT returns without a value and can't be used in a
      // function that returns a vector.
      EXPECT_EQ(r.severity, ulxlog::kDebug) << r.message;
      lines.push_back(r.message);
    }
  }
  return lines;
}

class RequestLogTest : public ::testing::Test {
 protected:
  std::string Url(const std::string& path) const { return cloud_.BaseUrl() + path; }

  // Members are built top to bottom and destroyed in reverse. The capture therefore outlives the
  // server and the client, and cloud_ has to stand above client_, whose initializer calls
  // cloud_.BaseUrl().
  LogCapture log_;
  FakeCloudServer cloud_;
  Client client_{nullptr, cloud_.BaseUrl(), utils::kConnectionModeAny};
};

TEST_F(RequestLogTest, EachOperationLogsOneRecordWithItsSecretsMasked) {
  cloud_.On("POST", "public/registration", FakeCloudServer::Success(ParseJson(R"({"id": 5})")));
  cloud_.On("POST", "public/sessions", FakeCloudServer::Success(ParseJson(R"({"session_id": "sess-123"})")));
  cloud_.On("DELETE", "public/sessions/sess-123", FakeCloudServer::Success(Json::Value()));
  cloud_.On("GET", "public/version/server", FakeCloudServer::Success(ParseJson(R"({"version": "3.12.1"})")));
  cloud_.On("PUT", "servers/77/configuration", FakeCloudServer::Success(Json::Value()));
  // The bare 7 isn't an object: GetConfigurations drops it, which leaves a list of one, while the
  // log keeps it and only replaces content by "...".
  cloud_.On("GET", "users/me/servers/all/configuration", FakeCloudServer::Success(ParseJson(R"(
      {"items": [7, {"content": "{\"password\": \"camera\"}", "server": {"uin": 77}}]})")));
  cloud_.On("POST", "public/roster",
            FakeCloudServer::Success(ParseJson(R"({"uin": 77, "password": "server-secret"})")));

  // The login needs escaping (`a%20b%26c` in the record). The empty password is still logged as
  // ~password~, so the log doesn't reveal that it was empty.
  client_.Register("a b&c", "", nullptr);
  std::string session;
  client_.CreateSession({"me@mail.test", "pw", "app-key", "123456", "desktop", "", ""}, &session);
  client_.DeleteSession(session);
  client_.GetLatestVersion("server", nullptr);
  // For a PUT the record gives only the size of the form, dataSize=37, and none of its text.
  client_.PutConfiguration(77, "pw", "12345", "json");
  Client::ConfigurationInfoList list;
  client_.GetConfigurations("sess-123", &list);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].content, "{\"password\": \"camera\"}");  // only the log shortens it
  // Here login is masked too, unlike in the registration and session records, and the two empty
  // arguments leave no key in the form.
  client_.Attach("attach-token", "Home", "", "", 77, "old-secret", "{}", nullptr, nullptr);

  // The fake writes its members in name order.
  const std::string okEmpty = R"({"response":null,"success":true})";
  // A newline before the closing quote marks a reply logged just as the fake sent it. Where a
  // member was masked or shortened, the reply is written anew and the newline is gone, as for the
  // sessions, roster and configuration records. The session id is also kept out of URLs:
  // `sess-123` becomes ***** in the DELETE path, and the session parameter of the GET keeps its
  // key but loses its value.
  const std::vector<std::string> expected = {
      "HidePasswordLogPostRequest: POST request: url=`" + Url("public/registration") +
          "', status=200, data=`login=a%20b%26c&password=~password~', "
          "result=`{\"response\":{\"id\":5},\"success\":true}\n'",
      "HidePasswordLogPostRequest: POST request: url=`" + Url("public/sessions") +
          "', status=200, data=`login=me%40mail.test&password=~password~&appKey=~appKey~&"
          "code=~code~&clientType=desktop', "
          "result=`{\"response\":{\"session_id\":\"*****\"},\"success\":true}'",
      "DefaultLogDeleteRequest: DELETE request: url=`" + Url("public/sessions/*****") + "', status=200, result=`" +
          okEmpty + "\n'",
      "DefaultLogGetRequest: GET request: url=`" + Url("public/version/server") +
          "', status=200, result=`{\"response\":{\"version\":\"3.12.1\"},\"success\":true}\n'",
      "DefaultLogPutRequest: PUT request: url=`" + Url("servers/77/configuration") +
          "', status=200, dataSize=37, result=`" + okEmpty + "\n'",
      "DefaultLogGetRequest: GET request: url=`" + Url("users/me/servers/all/configuration") +
          "?session=', status=200, result=`{\"response\":{\"items\":[7,{\"content\":\"...\","
          "\"server\":{\"uin\":77}}]},\"success\":true}'",
      "HidePasswordLogPostRequest: POST request: url=`" + Url("public/roster") +
          "', status=200, data=`uin=77&password=~password~&extra=%7B%7D&login=~login~&name=Home', "
          "result=`{\"response\":{\"password\":\"*****\",\"uin\":77},\"success\":true}'",
  };
  EXPECT_EQ(RequestLog(log_), expected);
}

// Masking goes by the member's name and replaces a number or an array with the string "*****" just
// as it does text.
TEST_F(RequestLogTest, SecretRepliesAreMaskedWhateverTheirType) {
  cloud_.On("POST", "public/roster", FakeCloudServer::Success(ParseJson(R"({"uin": 77, "password": 987654321012})")));
  cloud_.On("POST", "public/sessions", FakeCloudServer::Success(ParseJson(R"({"session_id": [4711]})")));
  std::int64_t uin = 0;
  std::string password;
  client_.Attach("me", "Home", &uin, &password);
  EXPECT_EQ(password, "987654321012");
  // An array can't serve as a session id, so the call throws, but its record is written all the
  // same and must not show 4711.
  EXPECT_THROW(client_.CreateSession(Login("me", "pw"), nullptr), korvane_rest::Error);
  const auto lines = RequestLog(log_);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find(R"(result=`{"response":{"password":"*****","uin":77},"success":true}')"), std::string::npos)
      << lines[0];
  EXPECT_NE(lines[1].find(R"(result=`{"response":{"session_id":"*****"},"success":true}')"), std::string::npos)
      << lines[1];
}

// An HTML page can't be parsed and this failure envelope has no items to shorten, so both replies
// go through unchanged. The password in the form and the session parameter are still hidden, since
// that doesn't depend on the reply.
TEST_F(RequestLogTest, RepliesThatCannotBeShortenedAreLoggedAsTheyCame) {
  cloud_.On("POST", "public/sessions", FakeCloudServer::Status(502, "<html>bad gateway</html>"));
  cloud_.On("GET", "users/me/servers/all/configuration", FakeCloudServer::Failure(10001, "no"));
  EXPECT_THROW(client_.CreateSession(Login("me", "pw"), nullptr), korvane_rest::HttpError);
  EXPECT_THROW(client_.GetConfigurations("s", nullptr), korvane_rest::ApiError);
  const std::vector<std::string> expected = {
      "HidePasswordLogPostRequest: POST request: url=`" + Url("public/sessions") +
          "', status=502, data=`login=me&password=~password~', result=`<html>bad gateway</html>'",
      "DefaultLogGetRequest: GET request: url=`" + Url("users/me/servers/all/configuration") +
          "?session=', status=200, "
          "result=`{\"response\":{\"code\":10001,\"message\":\"no\"},\"success\":false}\n'",
  };
  EXPECT_EQ(RequestLog(log_), expected);
}

TEST(RequestLogFunctionTest, NoDebugSinkMeansNoAllocation) {
  // Records of other severities do not switch the debug record on.
  LogCapture infoOnly(ulxlog::kInfo | ulxlog::kWarn | ulxlog::kError);
  // The inputs give the maskers something to do: a session in the URL, a password and code in the
  // form, a content member in the reply. A function that began masking before it checked for a
  // sink would allocate here.
  const std::string url = "https://cloud.test/api/public/sessions/abc?session=s";
  const std::string data = "login=me&password=secret&code=1";
  const std::string result = R"({"success":true,"response":{"items":[{"content":"x"}]}})";
  const std::vector<std::pair<const char*, details::LogRequestFunction>> functions = {
      {"DefaultLogGetRequest", details::DefaultLogGetRequest},
      {"HidePasswordLogPostRequest", details::HidePasswordLogPostRequest},
      {"DefaultLogPutRequest", details::DefaultLogPutRequest},
      {"DefaultLogDeleteRequest", details::DefaultLogDeleteRequest},
      {"LogConfigurationsGetRequest", version3::LogConfigurationsGetRequest},
      {"LogCreateSessionRequest", version3::LogCreateSessionRequest},
      {"LogDeleteSessionRequest", version3::LogDeleteSessionRequest},
      {"LogAttachRequest", version3::LogAttachRequest},
  };
  details::IsRequestLogEnabled();  // the channel's logger is made once, on first use
  for (const auto& [name, function] : functions) {
    SCOPED_TRACE(name);
    // Counted after SCOPED_TRACE, which may allocate for its message. The arguments already exist
    // as std::string, so no conversion adds an allocation.
    const long before = test_support::ThreadAllocationCount();
    function(url, data, 200, result);
    EXPECT_EQ(test_support::ThreadAllocationCount(), before);
  }
  EXPECT_TRUE(infoOnly.Records().empty());
}

}  // namespace
