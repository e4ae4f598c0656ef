#include "utils/http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "env_guard.h"
#include "http_test_proxy.h"
#include "http_test_server.h"
#include "log_capture.h"
#include "refused_port.h"
#include "test_certificates.h"

namespace {

using test_support::HttpTestGate;
using test_support::HttpTestProxy;
using test_support::HttpTestReply;
using test_support::HttpTestServer;
using test_support::LogCapture;
using Code = utils::AbstractHttpRequestCallback::Error_t;

constexpr int kTimeout = 10000;

using test_support::EnvGuard;

bool HasRecord(const LogCapture& log, unsigned severity, const std::string& message) {
  for (const auto& r : log.Records()) {
    if (r.channel == "utils" && r.severity == severity && r.message == message) return true;
  }
  return false;
}

// ---------------------------------------------------------------- synchronous

TEST(HttpClientTest, ErrorStatusFillsBodyAndHead) {
  HttpTestServer server;
  server.On("/gone", HttpTestReply::Text(404, "nothing here", "text/html"));
  std::string body = "old";
  utils::HttpResponse head;
  EXPECT_EQ(utils::HttpGet(server.Url("/gone"), &body, &head, kTimeout, true, utils::kConnectionModeAny), 404);
  EXPECT_EQ(body, "nothing here");
  EXPECT_EQ(head.version, "HTTP/1.1");
  EXPECT_EQ(head.code, "404");
  EXPECT_EQ(head.reason, "Not Found");
  ASSERT_FALSE(head.headers.empty());
  EXPECT_EQ(head.headers[0], std::make_pair(std::string("Content-Type"), std::string("text/html")));
}

TEST(HttpClientTest, ConnectionRefusedAnswersMinusOneAndLogs) {
  LogCapture log;
  std::string body = "untouched";
  utils::HttpResponse head;
  head.code = "kept";
  const test_support::RefusedPort refused;
  const std::string url = refused.Url();
  EXPECT_EQ(utils::HttpGet(url, &body, &head, kTimeout, true, utils::kConnectionModeAny), -1);
  EXPECT_EQ(body, "untouched");
  EXPECT_EQ(head.code, "kept");
  EXPECT_TRUE(HasRecord(log, ulxlog::kDebug,
                        "<utils::PerformHttpRequest> Request failed, status: -1, error: Unable to "
                        "connect to server"));
}

TEST(HttpClientTest, TimeLimitGivesMinusOneWithTheTimeoutText) {
  LogCapture log;
  HttpTestServer server;
  HttpTestReply held = HttpTestReply::Text(200, "late");
  held.headGate = std::make_shared<HttpTestGate>();
  server.On("/slow", held);
  std::string body;
  EXPECT_EQ(utils::HttpGet(server.Url("/slow"), &body, nullptr, 100, true, utils::kConnectionModeAny), -1);
  EXPECT_TRUE(HasRecord(log, ulxlog::kDebug,
                        "<utils::PerformHttpRequest> Request failed, status: -1, error: Timeout has "
                        "been exceeded"));
}

TEST(HttpClientTest, FailureAfterTheHeadAnswersTheStatusAndKeepsOutputs) {
  LogCapture log;
  HttpTestServer server;
  server.On("/cut", HttpTestReply::Raw("HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\npartial"));
  std::string body = "untouched";
  EXPECT_EQ(utils::HttpGet(server.Url("/cut"), &body, nullptr, kTimeout, true, utils::kConnectionModeAny), 200);
  EXPECT_EQ(body, "untouched");
  EXPECT_TRUE(HasRecord(log, ulxlog::kDebug,
                        "<utils::PerformHttpRequest> Request failed, status: 200, error: Failed to "
                        "read HTTP-response"));
}

TEST(HttpClientTest, ConvenienceFunctionsSendTheirHeaders) {
  struct Case {
    const char* name;
    std::function<int(const std::string&)> call;
    std::string method;
    std::string body;
    std::optional<std::string> contentType;  // nullopt: no Content-Type line
  };
  const auto mode = utils::kConnectionModeAny;
  const std::vector<Case> cases = {
      {"get", [&](const std::string& u) { return utils::HttpGet(u, nullptr, nullptr, kTimeout, true, mode); }, "GET",
       "", std::nullopt},
      {"post without body",
       [&](const std::string& u) {
         return utils::HttpPost(u, "", "application/json", nullptr, nullptr, kTimeout, true, mode);
       },
       "POST", "", std::nullopt},
      {"post with body",
       [&](const std::string& u) {
         return utils::HttpPost(u, "{}", "application/json", nullptr, nullptr, kTimeout, true, mode);
       },
       "POST", "{}", std::string("application/json")},
      {"post with body, empty type",
       [&](const std::string& u) { return utils::HttpPost(u, "a=b", "", nullptr, nullptr, kTimeout, true, mode); },
       "POST", "a=b", std::string("")},
  };
  HttpTestServer server;
  server.On("/api", HttpTestReply::Text(200, "ok"));
  std::size_t seen = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(server.Url("/api")), 200);
    ASSERT_TRUE(server.WaitForRequests(++seen));
    const auto request = server.Requests().back();
    EXPECT_EQ(request.method, c.method);
    EXPECT_EQ(request.body, c.body);
    EXPECT_EQ(request.Header("Accept"), "*/*");
    EXPECT_EQ(request.HasHeader("Content-Type"), c.contentType.has_value());
    if (c.contentType) {
      EXPECT_EQ(request.Header("Content-Type"), *c.contentType);
    }
  }
}

TEST(HttpClientTest, PerformHttpRequestPassesMethodHeadersAndBody) {
  HttpTestServer server;
  server.On("/thing", HttpTestReply::Text(204, ""));
  utils::StringPairList headers;
  headers.AddValue("X-One", "1");
  headers.AddValue("X-Two", "2");
  std::string body;
  EXPECT_EQ(utils::PerformHttpRequest("PUT", server.Url("/thing"), "payload", headers, &body, nullptr, kTimeout, true,
                                      utils::kConnectionModeAny),
            204);
  ASSERT_TRUE(server.WaitForRequests(1));
  const auto request = server.Requests()[0];
  EXPECT_EQ(request.method, "PUT");
  EXPECT_EQ(request.body, "payload");
  EXPECT_EQ(request.Header("X-One"), "1");
  EXPECT_EQ(request.Header("X-Two"), "2");
  EXPECT_FALSE(request.HasHeader("Accept"));
}

TEST(HttpClientTest, RedirectFlagDecidesWhetherToFollow) {
  HttpTestServer server;
  server.On("/from", HttpTestReply::Redirect(302, "/to"));
  server.On("/to", HttpTestReply::Text(200, "there"));
  std::string body;
  EXPECT_EQ(utils::HttpGet(server.Url("/from"), &body, nullptr, kTimeout, true, utils::kConnectionModeAny), 200);
  EXPECT_EQ(body, "there");
  utils::HttpResponse head;
  EXPECT_EQ(utils::HttpGet(server.Url("/from"), &body, &head, kTimeout, false, utils::kConnectionModeAny), 302);
  EXPECT_EQ(body, "moved");
  bool located = false;
  for (const auto& h : head.headers) located = located || (h.first == "Location" && h.second == "/to");
  EXPECT_TRUE(located);
}

TEST(HttpClientTest, ChunkedReplyIsCollectedWhole) {
  HttpTestServer server;
  server.On("/c", HttpTestReply::Chunked(200, {"a", std::string(5000, 'b'), "c"}));
  std::string body;
  EXPECT_EQ(utils::HttpGet(server.Url("/c"), &body, nullptr, kTimeout, true, utils::kConnectionModeAny), 200);
  EXPECT_EQ(body, "a" + std::string(5000, 'b') + "c");
}

TEST(HttpClientTest, SecureServerIsTrustedOnlyThroughTheCaVariable) {
  EnvGuard strict("KORVANE_OPENSSL_STRICT_CA_VERIFICATION", std::nullopt);
  EnvGuard suppress("KORVANE_OPENSSL_SUPPRESS_CA_VERIFICATION", std::nullopt);
  EnvGuard path("KORVANE_OPENSSL_CA_PATH", std::nullopt);
  HttpTestServer server(true);
  server.On("/", HttpTestReply::Text(200, "secure"));
  std::string body;
  {
    EnvGuard ca("KORVANE_OPENSSL_CA_FILE", std::nullopt);
    LogCapture log;
    EXPECT_EQ(utils::HttpGet(server.Url("/"), &body, nullptr, kTimeout, true, utils::kConnectionModeAny), -1);
    EXPECT_TRUE(log.Contains("error: Unable to establish secure connection"));
  }
  {
    EnvGuard ca("KORVANE_OPENSSL_CA_FILE", test_support::TestCertificates::Shared().CaFile());
    EXPECT_EQ(utils::HttpGet(server.Url("/"), &body, nullptr, kTimeout, true, utils::kConnectionModeAny), 200);
    EXPECT_EQ(body, "secure");
  }
}

TEST(HttpClientTest, ProxyCredentialsDecideWhetherTheRequestPasses) {
  HttpTestServer server;
  server.On("/p", HttpTestReply::Text(200, "via proxy"));
  HttpTestProxy proxy("user", "pass");
  utils::HttpProxyInfo info{"127.0.0.1", proxy.Port(), "user", "pass"};
  std::string body;
  EXPECT_EQ(utils::HttpGet(server.Url("/p"), &info, &body, nullptr, kTimeout, true, utils::kConnectionModeAny), 200);
  EXPECT_EQ(body, "via proxy");
  EXPECT_EQ(proxy.Requests().size(), 1u);

  info.password = "guess";
  EXPECT_EQ(utils::HttpPost(server.Url("/p"), &info, "x", "text/plain", &body, nullptr, kTimeout, true,
                            utils::kConnectionModeAny),
            407);
  EXPECT_EQ(server.Requests().size(), 1u);
}

// ---------------------------------------------------------------- proxy helpers

TEST(HttpClientTest, ParseHttpProxyUrl) {
  struct Case {
    std::string url;
    bool ok;
    utils::HttpProxyInfo expected;
  };
  const std::vector<Case> cases = {
      {"http://proxy.lan:3128", true, {"proxy.lan", 3128, "", ""}},
      {"http://proxy.lan", true, {"proxy.lan", 80, "", ""}},
      {"http://ann:p%40ss%3Aw@10.0.0.1:8080", true, {"10.0.0.1", 8080, "ann", "p@ss:w"}},
      {"http://ann@10.0.0.1:8080/", true, {"10.0.0.1", 8080, "ann", ""}},
      {"http://[fd00::1]:3128", true, {"fd00::1", 3128, "", ""}},
      {"http://proxy.lan:0", false, {}},
      {"http://proxy.lan:65536", false, {}},
      {"http://:3128", false, {}},
      {"http:///path", false, {}},
      {"proxy.lan:3128", false, {}},
      {"not a url", false, {}},
      {"", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    utils::HttpProxyInfo out{"before", 1, "u", "p"};
    EXPECT_EQ(utils::ParseHttpProxyUrl(c.url, out), c.ok);
    const utils::HttpProxyInfo want = c.ok ? c.expected : utils::HttpProxyInfo{"before", 1, "u", "p"};
    EXPECT_EQ(out.host, want.host);
    EXPECT_EQ(out.port, want.port);
    EXPECT_EQ(out.user, want.user);
    EXPECT_EQ(out.password, want.password);
  }
}

TEST(HttpClientTest, ConnectThroughHttpProxyAnswers) {
  HttpTestServer target;
  HttpTestProxy proxy("u", "p");
  HttpTestServer notAProxy;
  notAProxy.SetHandler([](const test_support::HttpTestRequest&) { return HttpTestReply::Raw("??\r\n\r\n"); });
  const std::string port = std::to_string(target.Port());
  const auto connect = [&](const utils::HttpProxyInfo& info) {
    utils::StreamSocketClient client;
    return utils::ConnectThroughHttpProxy("127.0.0.1", port, info, client, 4096, kTimeout, utils::kConnectionModeAny);
  };
  EXPECT_EQ(connect({"127.0.0.1", proxy.Port(), "u", "p"}), 200);
  EXPECT_EQ(connect({"127.0.0.1", proxy.Port(), "u", "x"}), 407);
  EXPECT_EQ(connect({"127.0.0.1", notAProxy.Port(), "", ""}), 0);
  const test_support::RefusedPort refused;
  EXPECT_EQ(connect({"127.0.0.1", refused.Port(), "", ""}), -1);
}

// ---------------------------------------------------------------- asynchronous

// Collects one answer and lets the test wait for body pieces.
class Collector : public utils::AbstractSingleShotHttpRequestCallback {
 public:
  explicit Collector(bool keepHead = true) : AbstractSingleShotHttpRequestCallback(keepHead) {}

  bool OnData(const char* data, std::size_t size) override {
    std::lock_guard<std::mutex> lock(mutex_);
    body_.append(data, size);
    cv_.notify_all();
    return true;
  }
  MessageCompleteResult OnMessageComplete(Error_t code) override {
    ++completions_;
    return AbstractSingleShotHttpRequestCallback::OnMessageComplete(code);
  }
  bool WaitForBody(std::size_t size) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return body_.size() >= size; });
  }
  std::string Body() {
    std::lock_guard<std::mutex> lock(mutex_);
    return body_;
  }
  std::atomic<int> completions_{0};

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::string body_;
};

TEST(AsyncHttpRequestTest, RunsOnThePoolAndReports) {
  HttpTestServer server;
  server.On("/a", HttpTestReply::Text(201, "created"));
  Collector collector;
  utils::HttpRequestParams params;
  params.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  params.body = "k=v";
  auto request = utils::AsyncHttpRequest::Invoke("POST", server.Url("/a"), &collector, params);
  ASSERT_TRUE(request);
  request->Wait();
  EXPECT_TRUE(request->IsCompleted());
  EXPECT_TRUE(collector.IsCompleted());
  EXPECT_EQ(collector.GetError(), Code::kNoError);
  EXPECT_EQ(collector.GetStatus(), 201);
  EXPECT_EQ(collector.GetResponse().code, "201");
  EXPECT_EQ(collector.Body(), "created");
  EXPECT_EQ(server.Requests().at(0).body, "k=v");
}

TEST(AsyncHttpRequestTest, CancelMidBodyEndsWithCode12) {
  HttpTestServer server;
  HttpTestReply reply = HttpTestReply::Text(200, "");
  reply.parts = {std::string(300, 'x'), std::string(300, 'y')};
  reply.bodyGate = std::make_shared<HttpTestGate>();
  reply.bodyGatePart = 1;
  server.On("/held", reply);

  Collector collector;
  auto request = utils::AsyncHttpRequest::Invoke("GET", server.Url("/held"), &collector, utils::HttpRequestParams());
  ASSERT_TRUE(request);
  ASSERT_TRUE(collector.WaitForBody(300));
  EXPECT_FALSE(request->IsCompleted());
  request->Cancel();
  request->Cancel();  // a second cancel changes nothing
  request->Wait();
  EXPECT_TRUE(request->IsCompleted());
  EXPECT_EQ(collector.GetError(), Code::kCanceled);
  EXPECT_EQ(collector.GetStatus(), 200);
  EXPECT_EQ(collector.Body(), std::string(300, 'x'));
  EXPECT_EQ(collector.completions_.load(), 1);
}

TEST(AsyncHttpRequestTest, DestroyingARunningRequestWaitsForItsTask) {
  HttpTestServer server;
  HttpTestReply reply = HttpTestReply::Text(200, "");
  reply.parts = {"first", "second"};
  reply.bodyGate = std::make_shared<HttpTestGate>();
  reply.bodyGatePart = 1;
  server.On("/held", reply);

  Collector collector;
  auto request = utils::AsyncHttpRequest::Invoke("GET", server.Url("/held"), &collector, utils::HttpRequestParams());
  ASSERT_TRUE(request);
  ASSERT_TRUE(collector.WaitForBody(5));
  request.reset();
  // The task is over: the callback got its last call before the destructor returned.
  EXPECT_EQ(collector.completions_.load(), 1);
  EXPECT_EQ(collector.GetError(), Code::kCanceled);
}

TEST(AsyncHttpRequestTest, InvokeRefusesInvalidParams) {
  LogCapture log;
  Collector collector;
  EXPECT_FALSE(utils::AsyncHttpRequest::Invoke("GET", "http://127.0.0.1:1/", nullptr, utils::HttpRequestParams()));
  utils::HttpRequestParams noBuffer;
  noBuffer.receiveBufferSize = 0;
  EXPECT_FALSE(utils::AsyncHttpRequest::Invoke("GET", "http://127.0.0.1:1/", &collector, noBuffer));
  const std::string text =
      "<utils::AsyncHttpRequest::Invoke> Error: utils::AsyncHttpRequest::Private::Private(): Invalid params";
  std::size_t found = 0;
  for (const auto& r : log.Records()) {
    found += r.channel == "utils" && r.severity == ulxlog::kError && r.message == text;
  }
  EXPECT_EQ(found, 2u);
  EXPECT_THROW(utils::AsyncHttpRequest("GET", "http://127.0.0.1:1/", nullptr, utils::HttpRequestParams()),
               std::runtime_error);
  EXPECT_EQ(collector.completions_.load(), 0);
}

TEST(AsyncHttpRequestTest, ExceptionsOfTheTaskAreLogged) {
  LogCapture log;
  HttpTestServer server;
  server.On("/", HttpTestReply::Text(200, "body"));
  class Throwing : public Collector {
   public:
    bool OnData(const char*, std::size_t) override { throw std::runtime_error("disk full"); }
  } throwing;
  auto request = utils::AsyncHttpRequest::Invoke("GET", server.Url("/"), &throwing, utils::HttpRequestParams());
  ASSERT_TRUE(request);
  request->Wait();
  EXPECT_TRUE(HasRecord(log, ulxlog::kError, "<utils::AsyncHttpRequest::Private::TaskFunc> Error: disk full"));
}

TEST(AsyncHttpRequestTest, CallbackWithCancelWrapperCanBeStoppedFromOutside) {
  HttpTestServer server;
  HttpTestReply reply = HttpTestReply::Text(200, "");
  reply.parts = {"a", "b"};
  reply.bodyGate = std::make_shared<HttpTestGate>();
  reply.bodyGatePart = 1;
  server.On("/", reply);
  utils::HttpCancelWrapper cancel;
  utils::HttpRequestStreamingResult result(false, nullptr);
  std::thread worker([&] {
    utils::PerformHttpRequestWithCallback(cancel, "GET", server.Url("/"), utils::HttpRequestParams(), &result);
  });
  ASSERT_TRUE(reply.bodyGate->WaitReached());
  cancel.Cancel();
  worker.join();
  EXPECT_TRUE(result.IsCompleted());
  EXPECT_EQ(result.GetError(), Code::kCanceled);
}

}  // namespace
