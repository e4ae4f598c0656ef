/*
 * Tests the layer that sends requests and turns replies into a JSON result or a typed error.
 * ParseApiResponse is fed status and body directly, while the request tests go through ApiGet,
 * ApiPost, ApiPut, ApiDelete or AsyncApiRequest to a FakeCloudServer. Judge folds a returned value
 * or a thrown error into one Outcome, so both can be compared field by field. Recorder supplies a
 * log callback that writes into a shared Logged, and gates hold replies back where a test needs a
 * request in flight.
 */
#include "korvane_rest/api_request.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "fake_cloud_server.h"
#include "json_text.h"
#include "korvane_rest/client.h"
#include "korvane_rest/errors.h"

namespace {

using korvane_rest::version3::Client;
using test_support::CloudRequest;
using test_support::FakeCloudServer;
using test_support::HttpTestGate;
using test_support::ParseJson;
namespace details = korvane_rest::details;

// ---------------------------------------------------------------- reply rule

enum class Kind { kResult, kNetwork, kHttp, kBadData, kApi, kTooFrequent, kError };

// Holds either a result or one error. Fields that don't apply to the kind keep their defaults, so
// comparing all of them also catches a value that turns up where none belongs.
struct Outcome {
  Kind kind = Kind::kResult;
  std::string what;
  int status = 0;
  int code = 0;
  std::string message;
  // In milliseconds, while the reply gives seconds.
  int delay = 0;
  Json::Value result;
};

// Checks nothing itself. It builds the outcome a test expects, and Judge also uses it for the
// errors it has caught. The aggregate initialisation depends on the field order of Outcome.
Outcome Expect(Kind kind, std::string what, int status = 0, int code = 0, std::string message = "", int delay = 0,
               Json::Value result = Json::Value()) {
  return Outcome{kind, std::move(what), status, code, std::move(message), delay, std::move(result)};
}

// The class of the error a call throws, told apart exactly (not by base).
Outcome Judge(const std::function<Json::Value()>& call) {
  Outcome o;
  // Handlers are tried in written order and a handler for a base class also takes derived errors,
  // so the narrower class must stand first: TooFrequentApiError before ApiError, and Error at the
  // end. An exception outside these classes leaves Judge uncaught.
  try {
    o.result = call();
  } catch (const korvane_rest::TooFrequentApiError& e) {
    o = Expect(Kind::kTooFrequent, e.what(), 0, e.code, e.message, e.delay);
  } catch (const korvane_rest::ApiError& e) {
    o = Expect(Kind::kApi, e.what(), 0, e.code, e.message);
  } catch (const korvane_rest::HttpError& e) {
    o = Expect(Kind::kHttp, e.what(), e.status);
  } catch (const korvane_rest::NetworkError& e) {
    o = Expect(Kind::kNetwork, e.what());
  } catch (const korvane_rest::BadDataError& e) {
    o = Expect(Kind::kBadData, e.what());
  } catch (const korvane_rest::Error& e) {
    o = Expect(Kind::kError, e.what());
  }
  return o;
}

TEST(ReplyRuleTest, TurnsEveryReplyIntoAResultOrATypedError) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    Outcome expected;
  };
  // A valid success envelope. Paired with the statuses -1, 0 and 500 it proves that a bad status
  // decides the outcome even when the body is good.
  const std::string ok = R"({"success": true, "response": {"a": 1}})";
  const auto tooFrequent = [](int delay) {
    return Expect(Kind::kTooFrequent, "korvane_rest: API error", 0, 10016, "", delay);
  };
  // The argument is pasted in as raw JSON: `2.5` becomes a number, while `"soon"` brings its own
  // quotes and becomes a string.
  const auto failure = [](const std::string& details) {
    return R"({"success": false, "response": {"code": 10016, "details": )" + details + "}}";
  };
  // Status -1 is a network error and 0, 404 and 500 are HTTP errors; with 200, an envelope that
  // lacks a needed member is bad data. For code 10016 the seconds in details become whole
  // milliseconds from 0 to INT_MAX: 2.5 gives 2500, 0.0004 is 0.4 ms and gives 0, -3 gives 0, and
  // 1e12 would be 1e15 ms and is capped. Missing details mean 30000, but details that aren't a
  // number mean 0.
  const std::vector<Case> cases = {
      {"no reply, JSON body", -1, ok, Expect(Kind::kNetwork, "korvane_rest: network error")},
      {"status 0", 0, ok, Expect(Kind::kHttp, "korvane_rest: http error", 0)},
      {"status 500 with an envelope", 500, ok, Expect(Kind::kHttp, "korvane_rest: http error", 500)},
      {"status 404, empty body", 404, "", Expect(Kind::kHttp, "korvane_rest: http error", 404)},
      {"success", 200, ok, Expect(Kind::kResult, "", 0, 0, "", 0, ParseJson(R"({"a": 1})"))},
      {"success with comments", 200, "// note\n{\"success\": true, /* x */ \"response\": [1]}",
       Expect(Kind::kResult, "", 0, 0, "", 0, ParseJson("[1]"))},
      {"success, null response", 200, R"({"success": true, "response": null})",
       Expect(Kind::kResult, "", 0, 0, "", 0, Json::Value())},
      {"success without response", 200, R"({"success": true})", Expect(Kind::kBadData, "korvane_rest: bad data")},
      {"no success", 200, R"({"response": {}})", Expect(Kind::kBadData, "korvane_rest: bad data")},
      {"HTML page", 200, "<html><body>Bad gateway</body></html>", Expect(Kind::kBadData, "korvane_rest: bad data")},
      {"empty body", 200, "", Expect(Kind::kBadData, "korvane_rest: bad data")},
      {"an array, not the envelope", 200, "[true, null]", Expect(Kind::kBadData, "korvane_rest: bad data")},
      {"failure without code", 200, R"({"success": false, "response": {}})",
       Expect(Kind::kBadData, "korvane_rest: bad data")},
      {"API error with message", 200, R"({"success": false, "response": {"code": 10001, "message": "wrong password"}})",
       Expect(Kind::kApi, "korvane_rest: API error", 0, 10001, "wrong password")},
      {"API error without message", 200, R"({"success": false, "response": {"code": 10002}})",
       Expect(Kind::kApi, "korvane_rest: API error", 0, 10002, "")},
      {"10016 without details", 200, R"({"success": false, "response": {"code": 10016}})", tooFrequent(30000)},
      {"10016, 2.5 s", 200, failure("2.5"), tooFrequent(2500)},
      {"10016, 0.0004 s", 200, failure("0.0004"), tooFrequent(0)},
      {"10016, negative", 200, failure("-3"), tooFrequent(0)},
      {"10016, beyond int milliseconds", 200, failure("1e12"), tooFrequent(INT_MAX)},
      {"10016, not a number", 200, failure("\"soon\""), tooFrequent(0)},
      {"10016 with message", 200,
       R"({"success": false, "response": {"code": 10016, "message": "slow down", "details": 1}})",
       Expect(Kind::kTooFrequent, "korvane_rest: API error", 0, 10016, "slow down", 1000)},
      // Members of the wrong JSON type: the JSON library's error, typed.
      {"success not a boolean", 200, R"({"success": "yes", "response": {}})",
       Expect(Kind::kError, "korvane_rest: Value is not convertible to bool.")},
      {"code not a number", 200, R"({"success": false, "response": {"code": "x"}})",
       Expect(Kind::kError, "korvane_rest: Value is not convertible to UInt.")},
      {"negative code", 200, R"({"success": false, "response": {"code": -1}})",
       Expect(Kind::kError, "korvane_rest: LargestInt out of UInt range")},
      {"failure response not an object", 200, R"({"success": false, "response": "denied"})",
       Expect(Kind::kError, "korvane_rest: in Json::Value::find(begin, end): requires objectValue or nullValue")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = Judge([&] { return details::ParseApiResponse(c.status, c.body); });
    EXPECT_EQ(o.kind, c.expected.kind);
    EXPECT_EQ(o.what, c.expected.what);
    EXPECT_EQ(o.status, c.expected.status);
    EXPECT_EQ(o.code, c.expected.code);
    EXPECT_EQ(o.message, c.expected.message);
    EXPECT_EQ(o.delay, c.expected.delay);
    EXPECT_EQ(o.result, c.expected.result);
  }
}

// ---------------------------------------------------------------- building blocks

TEST(TransportTest, MakeUrlPutsExactlyOneSlashBetweenBaseAndPath) {
  // Both spellings of the base must lead to the same URL, so a slash is added only when the base
  // lacks one.
  const Client withSlash(nullptr, "https://cloud.test/api/", utils::kConnectionModeAny);
  const Client withoutSlash(nullptr, "https://cloud.test/api", utils::kConnectionModeAny);
  EXPECT_EQ(withSlash.MakeUrl("public/sessions"), "https://cloud.test/api/public/sessions");
  EXPECT_EQ(withoutSlash.MakeUrl("public/sessions"), "https://cloud.test/api/public/sessions");
}

// GetBaseUrl returns the replacement, not the empty string that was passed in. The flag of
// DefaultApiBaseUrl picks the scheme: false gives http, true the https default.
TEST(TransportTest, EmptyBaseUrlMeansTheDefaultApi) {
  const Client client(nullptr, "", utils::kConnectionModeAny);
  EXPECT_EQ(client.GetBaseUrl(), korvane_rest::kDefaultApiBaseUrl);
  EXPECT_EQ(client.MakeUrl("public/version/server"), "https://api.korvane.invalid/public/version/server");
  EXPECT_EQ(korvane_rest::DefaultApiBaseUrl(false), "http://api.korvane.invalid/");
  EXPECT_EQ(korvane_rest::DefaultApiBaseUrl(true), korvane_rest::kDefaultApiBaseUrl);
}

// A space becomes %20 rather than +, and & and = inside a value are escaped so that they can't be
// read as separators. The characters ~ _ - . stay as they are. An empty value still yields
// `password=`; a caller that wants it left out uses AddValueIfNotEmpty, which then adds nothing
// and returns false.
TEST(TransportTest, EncodeFormEscapesEachKeyAndValue) {
  EXPECT_EQ(details::EncodeForm({}), "");
  EXPECT_EQ(details::EncodeForm({{"login", "a b&c=d"}, {"password", ""}}), "login=a%20b%26c%3Dd&password=");
  EXPECT_EQ(details::EncodeForm({{"k y", "~ok_-.1"}}), "k%20y=~ok_-.1");

  utils::StringPairList pairs;
  EXPECT_FALSE(details::AddValueIfNotEmpty("empty", "", pairs));
  EXPECT_TRUE(details::AddValueIfNotEmpty("name", "x", pairs));
  // The smallest 64-bit value, whose magnitude has no positive counterpart in the type. It is
  // written as a subtraction because 9223372036854775808 doesn't fit a long long literal.
  details::AddIntValue(pairs, "uin", -9223372036854775807LL - 1);
  EXPECT_EQ(pairs, (utils::StringPairList{{"name", "x"}, {"uin", "-9223372036854775808"}}));
}

// ---------------------------------------------------------------- requests

struct Logged {
  std::string url, data, result;
  int status = 0;
  int calls = 0;
};

// A log function that records what it was given.
details::LogRequestFunction Recorder(std::shared_ptr<Logged> logged) {
  // The shared_ptr is captured by value, so the target lives as long as any copy of the callback,
  // including one held by a worker thread. The fields are written without a lock, so tests read
  // them only once the call, GetResponse or the request's destructor has returned.
  return [logged](const std::string& url, const std::string& data, int status, const std::string& result) {
    logged->url = url;
    logged->data = data;
    logged->status = status;
    logged->result = result;
    ++logged->calls;
  };
}

TEST(TransportTest, EachMethodSendsItsPairsAndHeadersAndLogsTheOutcome) {
  struct Case {
    const char* name;
    std::string method;
    utils::StringPairList pairs;
    std::string target;  // what the server saw after the base
    std::string body;
    std::optional<std::string> contentType;  // nullopt: no Content-Type line
    bool accept;
    std::string loggedData;
  };
  // Serves as the query of the GET and as the body of POST and PUT, since all three encode the
  // pairs alike.
  const std::string form = "login=a%20b&password=";
  const utils::StringPairList pairs = {{"login", "a b"}, {"password", ""}};
  const std::string type = "application/x-www-form-urlencoded";
  // Without pairs there is no body and no Content-Type, and a GET adds no bare question mark.
  // DELETE takes no pairs and is the one method here that sends no Accept header. The logged data
  // is empty for a GET, whose pairs already show in the URL.
  const std::vector<Case> cases = {
      {"GET with pairs", "GET", pairs, "things?" + form, "", std::nullopt, true, ""},
      {"GET without pairs", "GET", {}, "things", "", std::nullopt, true, ""},
      {"POST with pairs", "POST", pairs, "things", form, type, true, form},
      {"POST without pairs", "POST", {}, "things", "", std::nullopt, true, ""},
      {"PUT with pairs", "PUT", pairs, "things", form, type, true, form},
      {"PUT without pairs", "PUT", {}, "things", "", std::nullopt, true, ""},
      {"DELETE", "DELETE", {}, "things", "", std::nullopt, false, ""},
  };
  FakeCloudServer cloud;
  const std::string reply = R"({"success":true,"response":{"done":1}})";
  for (const char* method : {"GET", "POST", "PUT", "DELETE"}) {
    cloud.On(method, "things", FakeCloudServer::Status(200, reply));
  }
  const Client client(nullptr, cloud.BaseUrl(), utils::kConnectionModeAny);
  std::size_t seen = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh target for each case, so that a call count of 1 covers this request only.
    auto logged = std::make_shared<Logged>();
    const auto log = Recorder(logged);
    const auto mode = utils::kConnectionModeAny;
    Json::Value result;
    if (c.method == "GET") result = details::ApiGet(client, "things", c.pairs, nullptr, mode, log);
    if (c.method == "POST") result = details::ApiPost(client, "things", c.pairs, nullptr, mode, log);
    if (c.method == "PUT") result = details::ApiPut(client, "things", c.pairs, nullptr, mode, log);
    if (c.method == "DELETE") result = details::ApiDelete(client, "things", nullptr, mode, log);
    EXPECT_EQ(result["done"], 1);

    // One server takes the requests of all cases, so the wait is for the running total: 1 in the
    // first case, 7 in the last. After that, back() is this case's request. ASSERT keeps back()
    // from being called on an empty list.
    ASSERT_TRUE(cloud.WaitForRequests(++seen));
    const CloudRequest request = cloud.Requests().back();
    EXPECT_EQ(request.method, c.method);
    EXPECT_EQ(request.path + (request.query.empty() ? "" : "?" + request.query), c.target);
    EXPECT_EQ(request.body, c.body);
    EXPECT_EQ(request.HasHeader("Content-Type"), c.contentType.has_value());
    if (c.contentType) {
      EXPECT_EQ(request.Header("Content-Type"), *c.contentType);
    }
    EXPECT_EQ(request.HasHeader("Accept"), c.accept);
    if (c.accept) {
      EXPECT_EQ(request.Header("Accept"), "*/*");
    }

    EXPECT_EQ(logged->calls, 1);
    EXPECT_EQ(logged->url, cloud.BaseUrl() + c.target);
    EXPECT_EQ(logged->data, c.loggedData);
    EXPECT_EQ(logged->status, 200);
    EXPECT_EQ(logged->result, reply);
  }
}

TEST(TransportTest, FailuresAreLoggedWithTheirStatusBeforeTheyAreThrown) {
  FakeCloudServer cloud;
  cloud.On("GET", "gone", FakeCloudServer::Status(503, "busy"));
  cloud.On("GET", "cut", FakeCloudServer::CutAfterHead());
  cloud.On("GET", "hang", test_support::HttpTestReply::HangUp());
  const Client client(nullptr, cloud.BaseUrl(), utils::kConnectionModeAny);
  struct Case {
    const char* path;
    Kind kind;
    int loggedStatus;
  };
  // The 503 reply is an HTTP error. In the cut reply the head with status 200 got through but the
  // body didn't, so the failure is bad data and the log still shows 200. A hang-up gives no status
  // at all, which is logged as -1.
  for (const Case& c :
       {Case{"gone", Kind::kHttp, 503}, Case{"cut", Kind::kBadData, 200}, Case{"hang", Kind::kNetwork, -1}}) {
    SCOPED_TRACE(c.path);
    auto logged = std::make_shared<Logged>();
    const Outcome o = Judge(
        [&] { return details::ApiGet(client, c.path, {}, nullptr, utils::kConnectionModeAny, Recorder(logged)); });
    EXPECT_EQ(o.kind, c.kind);
    EXPECT_EQ(logged->calls, 1);
    EXPECT_EQ(logged->status, c.loggedStatus);
  }
}

TEST(TransportTest, HeldRepliesEndInANetworkErrorAfterTheTimeLimit) {
  // Has to be read before shortLimit replaces the default.
  EXPECT_EQ(details::GetRequestTimeout(), 12000);
  test_support::ScopedCloudRequestTimeout shortLimit(200);
  FakeCloudServer cloud;
  auto gate = std::make_shared<HttpTestGate>();  // never opened: the server aborts it at the end
  for (const char* method : {"GET", "POST", "PUT", "DELETE"}) {
    cloud.On(method, "slow", FakeCloudServer::Held(FakeCloudServer::Success(1), gate));
  }
  const Client client(nullptr, cloud.BaseUrl(), utils::kConnectionModeAny);
  const auto mode = utils::kConnectionModeAny;
  const utils::StringPairList pairs = {{"a", "1"}};
  // The lambdas capture locals by reference, so they must not outlive this test. Their log
  // argument is null: requests have to work without a callback too.
  const std::vector<std::pair<const char*, std::function<Json::Value()>>> calls = {
      {"GET", [&] { return details::ApiGet(client, "slow", pairs, nullptr, mode, nullptr); }},
      {"POST", [&] { return details::ApiPost(client, "slow", pairs, nullptr, mode, nullptr); }},
      {"PUT", [&] { return details::ApiPut(client, "slow", pairs, nullptr, mode, nullptr); }},
      {"DELETE", [&] { return details::ApiDelete(client, "slow", nullptr, mode, nullptr); }},
      {"async POST",
       [&] {
         // The temporary that Invoke returns lives to the end of the full expression, so the
         // request isn't destroyed while GetResponse is waiting.
         return details::AsyncApiRequest::Invoke("POST", client, "slow", pairs, nullptr, mode, nullptr)->GetResponse();
       }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Judge(call).kind, Kind::kNetwork);
  }
}

// ---------------------------------------------------------------- asynchronous

TEST(AsyncApiRequestTest, SendsItsFormAndAnswersThroughTheReplyRule) {
  FakeCloudServer cloud;
  cloud.On("POST", "roster", FakeCloudServer::Success(ParseJson(R"({"uin": 7})")));
  cloud.On("GET", "roster", FakeCloudServer::Failure(10001, "no"));
  const Client client(nullptr, cloud.BaseUrl(false), utils::kConnectionModeAny);
  const utils::StringPairList pairs = {{"name", "a&b"}, {"password", ""}};

  auto logged = std::make_shared<Logged>();
  auto post = details::AsyncApiRequest::Invoke("POST", client, "roster", pairs, nullptr, utils::kConnectionModeAny,
                                               Recorder(logged));
  ASSERT_TRUE(post);
  // Waits for the reply. The callback has run by the time this returns, so logged can be read
  // without further waiting.
  EXPECT_EQ(post->GetResponse()["uin"], 7);
  EXPECT_EQ(logged->calls, 1);
  EXPECT_EQ(logged->url, cloud.BaseUrl() + "roster");
  EXPECT_EQ(logged->data, "name=a%26b&password=");
  EXPECT_EQ(logged->status, 200);

  auto get =
      details::AsyncApiRequest::Invoke("GET", client, "roster", pairs, nullptr, utils::kConnectionModeAny, nullptr);
  // The API error comes out of GetResponse, not Invoke, and has the same type as in the
  // synchronous calls.
  const Outcome o = Judge([&] { return get->GetResponse(); });
  EXPECT_EQ(o.kind, Kind::kApi);
  EXPECT_EQ(o.code, 10001);
  EXPECT_EQ(o.message, "no");

  // The POST was answered before the GET was started, which fixes their order in the list. The
  // same pairs must appear in the body of the first and in the query of the second.
  const auto requests = cloud.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(requests[0].body, "name=a%26b&password=");
  EXPECT_EQ(requests[1].query, "name=a%26b&password=");
  EXPECT_EQ(requests[1].body, "");
  EXPECT_FALSE(requests[1].HasHeader("Content-Type"));
}

TEST(AsyncApiRequestTest, CancelGivesANetworkError) {
  FakeCloudServer cloud;
  auto gate = std::make_shared<HttpTestGate>();
  cloud.On("POST", "roster", FakeCloudServer::Held(FakeCloudServer::Success(1), gate));
  const Client client(nullptr, cloud.BaseUrl(), utils::kConnectionModeAny);
  auto request = details::AsyncApiRequest::Invoke("POST", client, "roster", {{"a", "b"}}, nullptr,
                                                  utils::kConnectionModeAny, nullptr);
  ASSERT_TRUE(request);
  // Makes sure the server already holds the request, so that Cancel meets one in flight and not
  // one still to be sent. The gate is never opened, so no reply can get in first.
  ASSERT_TRUE(gate->WaitReached());
  request->Cancel();
  // The cancellation reaches the caller here, as the same kind of error that a hang-up or a
  // timeout gives.
  EXPECT_EQ(Judge([&] { return request->GetResponse(); }).kind, Kind::kNetwork);
}

TEST(AsyncApiRequestTest, DestroyingAHeldRequestWaitsUntilTheWorkerHasLetGo) {
  FakeCloudServer cloud;
  auto gate = std::make_shared<HttpTestGate>();
  cloud.On("GET", "held", FakeCloudServer::Held(FakeCloudServer::Success(1), gate));
  const Client client(nullptr, cloud.BaseUrl(), utils::kConnectionModeAny);
  auto logged = std::make_shared<Logged>();
  auto request =
      details::AsyncApiRequest::Invoke("GET", client, "held", {}, nullptr, utils::kConnectionModeAny, Recorder(logged));
  ASSERT_TRUE(request);
  ASSERT_TRUE(gate->WaitReached());
  // Runs the destructor with no Cancel or GetResponse before it. The gate stays shut, so the
  // destructor can't be relying on an ordinary reply to end its wait.
  request.reset();
  // The worker finished with the callback (it logged the cancelled request)
  // before the destructor returned.
  EXPECT_EQ(logged->calls, 1);
  // No reply came, hence the same -1 as after a hang-up.
  EXPECT_EQ(logged->status, -1);
}

}  // namespace
