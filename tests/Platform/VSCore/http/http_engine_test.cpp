/*
 * Drives the blocking HTTP engine against local test servers and proxies and checks what reaches
 * its callback: status, head, body pieces and completion code. RecordingCallback collects these
 * reports under a mutex, since some tests run the request on a worker thread and cancel it from
 * the test's own thread. HttpEngineTest clears the TLS variables, and its Perform helper makes one
 * request and returns the single code reported. Tests that need repeats, an own cancel handle or
 * an exception call the engine directly. ProxyConnectTest opens CONNECT tunnels on a bare socket
 * client, where the result is a return value and a status instead of callbacks.
 */
#include "platform/vscore/http/http_engine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "env_guard.h"
#include "http_test_proxy.h"
#include "http_test_server.h"
#include "platform/vscore/http/connection_mode.h"
#include "platform/vscore/net/transfer.h"
#include "refused_port.h"
#include "test_certificates.h"

namespace {

using test_support::HttpTestGate;
using test_support::HttpTestProxy;
using test_support::HttpTestReply;
using test_support::HttpTestServer;
using test_support::RefusedPort;
using utils::AbstractHttpRequestCallback;
using Code = utils::AbstractHttpRequestCallback::Error_t;

// Records what the engine reports.
class RecordingCallback : public AbstractHttpRequestCallback {
 public:
  bool OnHeader(int status, const utils::HttpResponse& response) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // Counts the heads reported, so a test can tell that redirects or failures brought none.
    ++headers_;
    status_ = status;
    head_ = response;
    return true;
  }
  bool OnData(const char* data, std::size_t size) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // The piece is stored before the answer is given, so with stopOnData_ set body_ still holds
    // the piece that stopped the transfer. The notification wakes WaitForBody.
    body_.append(data, size);
    cv_.notify_all();
    return !stopOnData_;
  }
  MessageCompleteResult OnMessageComplete(Error_t code) override {
    std::lock_guard<std::mutex> lock(mutex_);
    codes_.push_back(code);
    // Each completion uses up one repeat: with repeats_ at 2 the engine is told to repeat twice
    // and codes_ ends with three entries. The 0 is the delay before the repeat.
    if (repeats_ > 0) {
      --repeats_;
      return {true, 0};
    }
    return {};
  }
  // Hands out input_ one piece per call; an empty default chunk after the last piece ends the
  // body. The text "<fail>" plays a source that breaks, reported as -1. The chunk points into
  // input_, so the vector must not change while the request runs.
  InputChunk GetNextInputData() override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (nextInput_ >= input_.size()) return InputChunk{};
    const std::string& piece = input_[nextInput_++];
    if (piece == "<fail>") return InputChunk{nullptr, 0, -1};
    return InputChunk{piece.data(), piece.size(), 0};
  }

  // Lets the test thread wait until a running transfer has delivered at least this many bytes. It
  // gives up with false after ten seconds.
  bool WaitForBody(std::size_t size) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return body_.size() >= size; });
  }

  // These fields are read without the lock, so a test may look at them only after the request has
  // returned or its worker has been joined. The -1 means that no head was reported.
  int status_ = -1;
  int headers_ = 0;
  utils::HttpResponse head_;
  std::string body_;
  std::vector<Code> codes_;
  bool stopOnData_ = false;
  int repeats_ = 0;
  std::vector<std::string> input_;
  std::size_t nextInput_ = 0;

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
};

using test_support::EnvGuard;

// TLS variables cleared for every test, so the machine's settings don't leak in.
class HttpEngineTest : public ::testing::Test {
 protected:
  // Makes one request with a cancel handle that nobody else can reach. It expects exactly one
  // completion, so a callback with repeats_ set must go to the engine directly.
  Code Perform(const std::string& method, const std::string& url, RecordingCallback& callback,
               const utils::HttpRequestParams& params = utils::HttpRequestParams()) {
    utils::HttpCancelWrapper cancel;
    utils::impl::PerformHttpRequestWithCallbackImpl(cancel, method, url, params, &callback);
    EXPECT_EQ(callback.codes_.size(), 1u);
    // Without a report, the caller gets kOtherError instead of a read from an empty vector.
    return callback.codes_.empty() ? Code::kOtherError : callback.codes_.back();
  }

  // A test that needs one of these variables declares its own guard in its body. That guard is
  // destroyed before these members are, so the guards nest correctly.
  EnvGuard caFile_{"KORVANE_OPENSSL_CA_FILE", std::nullopt};
  EnvGuard caPath_{"KORVANE_OPENSSL_CA_PATH", std::nullopt};
  EnvGuard strict_{"KORVANE_OPENSSL_STRICT_CA_VERIFICATION", std::nullopt};
  EnvGuard suppress_{"KORVANE_OPENSSL_SUPPRESS_CA_VERIFICATION", std::nullopt};
};

TEST_F(HttpEngineTest, ReportsStatusHeadAndBodyOfAnErrorAnswer) {
  HttpTestServer server;
  server.On("/missing", HttpTestReply::Text(404, "no such thing").Header("X-Trace", "abc"));
  RecordingCallback callback;
  // An HTTP error status is a complete answer, not a failed request: the code stays kNoError and
  // 404 arrives through the head.
  EXPECT_EQ(Perform("GET", server.Url("/missing"), callback), Code::kNoError);
  EXPECT_EQ(callback.status_, 404);
  EXPECT_EQ(callback.headers_, 1);
  EXPECT_EQ(callback.body_, "no such thing");
  EXPECT_EQ(callback.head_.version, "HTTP/1.1");
  EXPECT_EQ(callback.head_.code, "404");
  EXPECT_EQ(callback.head_.reason, "Not Found");
  const auto& h = callback.head_.headers;
  ASSERT_FALSE(h.empty());
  // Two headers must exist before h[0] and h[1] may be read, hence the assertion instead of an
  // expectation.
  ASSERT_GE(h.size(), 2u);  // in the server's order
  EXPECT_EQ(h[0], std::make_pair(std::string("Content-Type"), std::string("text/plain")));
  EXPECT_EQ(h[1], std::make_pair(std::string("X-Trace"), std::string("abc")));
}

// libcurl adds headers of its own accord, such as Accept, a form Content-Type on POST, and Expect
// on larger uploads. The engine has to suppress those the caller did not ask for, while Host and
// the body's length must still go out.
TEST_F(HttpEngineTest, SendsExactlyTheCallersHeadersAndBody) {
  struct Case {
    std::string method;
    std::string body;
    utils::HttpHeaderList headers;
    std::vector<std::string> expectPresent;
    std::vector<std::string> expectAbsent;
  };
  // The third row gives Content-Type an empty value, which must be sent as an empty header. In
  // libcurl's usual header syntax a name with nothing after the colon removes the header instead,
  // so this needs separate treatment.
  const std::vector<Case> cases = {
      {"GET", "", {{"Accept", "*/*"}}, {"Accept", "Host"}, {"Content-Type", "Content-Length", "Expect"}},
      {"POST", "", {{"Accept", "*/*"}}, {"Accept", "Content-Length"}, {"Content-Type", "Expect"}},
      {"POST", std::string(5000, 'x'), {{"Content-Type", ""}}, {"Content-Type"}, {"Accept", "Expect"}},
      {"DELETE", "", {}, {"Host"}, {"Accept", "Content-Type"}},
      {"PUT", "a=1", {{"Content-Type", "application/x-www-form-urlencoded"}}, {"Content-Type"}, {"Accept"}},
  };
  HttpTestServer server;
  server.On("/echo", HttpTestReply::Text(200, "ok"));
  // The server is shared by all rows, so this running count makes each row wait for its own
  // request, the first for 1, the second for 2, before the newest one is taken.
  std::size_t seen = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " body size " + std::to_string(c.body.size()));
    utils::HttpRequestParams params;
    params.body = c.body;
    params.headers = c.headers;
    RecordingCallback callback;
    EXPECT_EQ(Perform(c.method, server.Url("/echo"), callback, params), Code::kNoError);
    ASSERT_TRUE(server.WaitForRequests(++seen));
    const auto request = server.Requests().back();
    EXPECT_EQ(request.method, c.method);
    EXPECT_EQ(request.body, c.body);
    for (const auto& name : c.expectPresent) EXPECT_TRUE(request.HasHeader(name)) << name;
    for (const auto& name : c.expectAbsent) EXPECT_FALSE(request.HasHeader(name)) << name;
    for (const auto& h : c.headers) EXPECT_EQ(request.Header(h.first), h.second) << h.first;
  }
}

TEST_F(HttpEngineTest, ConnectionRefusedIsCode3WithoutHead) {
  RecordingCallback callback;
  // The temporary lives until the end of the full expression, which covers the whole request.
  EXPECT_EQ(Perform("GET", RefusedPort().Url(), callback), Code::kConnectFailed);
  EXPECT_EQ(callback.headers_, 0);
}

TEST_F(HttpEngineTest, InvalidUrlsAreCode1) {
  // Four different reasons give one code: a scheme other than HTTP, an empty text, an IPv6 bracket
  // that is not closed, and a space inside the host.
  for (const std::string url : {"ftp://127.0.0.1/file", "", "http://[::1/", "http://exa mple.com/"}) {
    RecordingCallback callback;
    EXPECT_EQ(Perform("GET", url, callback), Code::kInvalidUrl) << url;
  }
}

TEST_F(HttpEngineTest, AssemblesChunkedReplies) {
  HttpTestServer server;
  server.On("/chunked", HttpTestReply::Chunked(200, {"first,", std::string(3000, 'm'), ",last"}));
  RecordingCallback callback;
  EXPECT_EQ(Perform("GET", server.Url("/chunked"), callback), Code::kNoError);
  EXPECT_EQ(callback.status_, 200);
  // The callback sees the pieces joined and without chunk sizes: 6 + 3000 + 5 = 3011 bytes.
  EXPECT_EQ(callback.body_, "first," + std::string(3000, 'm') + ",last");
}

TEST_F(HttpEngineTest, BrokenChunkedReplyIsAReadFailure) {
  HttpTestServer server;
  // The first chunk is well formed, five bytes as announced; "zz" is then no hexadecimal size. The
  // head was already complete by then, so status 200 is reported and the failure belongs to the
  // body.
  server.On("/bad", HttpTestReply::Raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                       "5\r\nabcde\r\nzz\r\n"));
  RecordingCallback callback;
  EXPECT_EQ(Perform("GET", server.Url("/bad"), callback), Code::kResponseReadFailed);
  EXPECT_EQ(callback.status_, 200);
}

TEST_F(HttpEngineTest, BodyShorterThanItsLengthIsAReadFailure) {
  HttpTestServer server;
  // The head promises 100 bytes and nine follow, so the end of the connection must not pass for
  // the end of the body.
  server.On("/short", HttpTestReply::Raw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this"));
  RecordingCallback callback;
  EXPECT_EQ(Perform("GET", server.Url("/short"), callback), Code::kResponseReadFailed);
}

// Three kinds of bad head are told apart: text that is no HTTP, a length that is no number, and a
// connection closed without an answer.
TEST_F(HttpEngineTest, UnparsableAnswersAreHeaderFailures) {
  HttpTestServer server;
  server.On("/garbage", HttpTestReply::Raw("SPEAKING NONSENSE\r\n\r\n"));
  server.On("/nothing", HttpTestReply::HangUp());
  server.On("/length", HttpTestReply::Raw("HTTP/1.1 200 OK\r\nContent-Length: twelve\r\n\r\nbody"));
  RecordingCallback garbage;
  EXPECT_EQ(Perform("GET", server.Url("/garbage"), garbage), Code::kHeaderParseFailed);
  RecordingCallback length;
  EXPECT_EQ(Perform("GET", server.Url("/length"), length), Code::kContentLengthUnknown);
  // The length is judged before the head is handed over, so the callback hears of no status even
  // though the status line was readable.
  EXPECT_EQ(length.headers_, 0);
  RecordingCallback nothing;
  EXPECT_EQ(Perform("GET", server.Url("/nothing"), nothing), Code::kHeaderReadFailed);
}

TEST_F(HttpEngineTest, FollowsRedirectsUpToTheLimit) {
  HttpTestServer server;
  // The chain uses both forms of target: a relative path from /old to /older, then a full URL from
  // /older to /new.
  server.On("/old", HttpTestReply::Redirect(301, "/older"));
  server.On("/older", HttpTestReply::Redirect(302, server.Url("/new")));
  server.On("/new", HttpTestReply::Text(200, "arrived"));
  server.On("/loop", HttpTestReply::Redirect(302, "/loop"));

  RecordingCallback followed;
  EXPECT_EQ(Perform("GET", server.Url("/old"), followed), Code::kNoError);
  EXPECT_EQ(followed.status_, 200);
  EXPECT_EQ(followed.headers_, 1);  // the redirects themselves are not reported
  EXPECT_EQ(followed.body_, "arrived");

  utils::HttpRequestParams noFollow;
  // A limit of zero turns following off. The redirect is then the final answer, reported with its
  // own status and body and without an error.
  noFollow.maxRedirects = 0;
  RecordingCallback kept;
  EXPECT_EQ(Perform("GET", server.Url("/old"), kept, noFollow), Code::kNoError);
  EXPECT_EQ(kept.status_, 301);
  EXPECT_EQ(kept.body_, "moved");

  RecordingCallback loop;
  // Running past the default limit is a failure, and none of the redirect heads reaches the
  // callback, unlike the case with following turned off.
  EXPECT_EQ(Perform("GET", server.Url("/loop"), loop), Code::kRedirectFailed);
  EXPECT_EQ(loop.headers_, 0);
  // Each comparison adds 1 when it holds. Filtering by path leaves out the requests made by the
  // first two parts of the test.
  std::size_t loops = 0;
  for (const auto& r : server.Requests()) loops += r.path == "/loop";
  EXPECT_EQ(loops, 5u);  // the first request and four redirects
}

TEST_F(HttpEngineTest, RedirectToAnotherSchemeIsRefused) {
  HttpTestServer server;
  // libcurl itself can read file URLs, so the scheme has to be limited for redirects as well as
  // for the first URL. The empty body shows that no file content came through.
  server.On("/away", HttpTestReply::Redirect(302, "file:///etc/passwd"));
  RecordingCallback callback;
  EXPECT_EQ(Perform("GET", server.Url("/away"), callback), Code::kRedirectFailed);
  EXPECT_TRUE(callback.body_.empty());
}

TEST_F(HttpEngineTest, TimeLimitsEndTheRequestWithCode13) {
  struct Case {
    const char* name;
    bool holdHead;  // else the body is held after its first piece
    // A plain function pointer is enough, because the lambdas below capture nothing.
    void (*set)(utils::HttpRequestParams&);
  };
  // The first two rows limit the request as a whole, once before the head and once in the middle
  // of the body. The third limits only the wait for more data. All of them must end in the same
  // code.
  const Case cases[] = {
      {"whole request, no answer", true, [](utils::HttpRequestParams& p) { p.timeout = 100; }},
      {"whole request, half a body", false, [](utils::HttpRequestParams& p) { p.timeout = 100; }},
      {"pause while receiving", false, [](utils::HttpRequestParams& p) { p.receiveTimeout = 100; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpTestServer server;
    // Nobody opens this gate during the request, so the answer cannot finish and the time limit
    // has to end it.
    auto gate = std::make_shared<HttpTestGate>();
    HttpTestReply reply = HttpTestReply::Text(200, "");
    reply.parts = {"begin", "end"};
    if (c.holdHead)
      reply.headGate = gate;
    else {
      reply.bodyGate = gate;
      // Part numbers start at 0, so part 1 is the text "end"; "begin" goes out first.
      reply.bodyGatePart = 1;
    }
    server.On("/slow", reply);
    utils::HttpRequestParams params;
    c.set(params);
    RecordingCallback callback;
    EXPECT_EQ(Perform("GET", server.Url("/slow"), callback, params), Code::kTimeout);
    // A head that arrived before the limit ran out has already been reported and stays so; a held
    // head never reaches the callback.
    EXPECT_EQ(callback.headers_, c.holdHead ? 0 : 1);
  }
}

TEST_F(HttpEngineTest, CancelStopsATransferMidBody) {
  HttpTestServer server;
  auto gate = std::make_shared<HttpTestGate>();
  HttpTestReply reply = HttpTestReply::Text(200, "");
  reply.parts = {std::string(100, 'a'), std::string(100, 'b')};
  reply.bodyGate = gate;
  // The 100 letters a go out, the 100 letters b are held back.
  reply.bodyGatePart = 1;
  server.On("/held", reply);

  utils::HttpCancelWrapper cancel;
  RecordingCallback callback;
  // The engine blocks its caller, so the request needs a thread of its own for the test to cancel
  // it from outside.
  std::thread worker([&] {
    utils::impl::PerformHttpRequestWithCallbackImpl(cancel, "GET", server.Url("/held"), utils::HttpRequestParams(),
                                                    &callback);
  });
  // Cancelling only after the first 100 bytes have arrived puts the cancel in the middle of the
  // body, not before the connection.
  ASSERT_TRUE(callback.WaitForBody(100));
  const auto start = std::chrono::steady_clock::now();
  cancel.Cancel();
  // The join comes before the checks for two reasons: the time measured must include the end of
  // the request, and the callback's fields are read without its lock.
  worker.join();
  // The held part would not come by itself, so an end within two seconds is the work of the
  // cancel.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  ASSERT_EQ(callback.codes_.size(), 1u);
  EXPECT_EQ(callback.codes_[0], Code::kCanceled);
  EXPECT_EQ(callback.body_, std::string(100, 'a'));
}

TEST_F(HttpEngineTest, CancelledBeforehandNeverConnects) {
  HttpTestServer server;
  utils::HttpCancelWrapper cancel;
  cancel.Cancel();
  RecordingCallback callback;
  // The callback would ask for three repeats, yet a cancelled request must not repeat: one code is
  // reported, and the server sees no connection.
  callback.repeats_ = 3;
  utils::impl::PerformHttpRequestWithCallbackImpl(cancel, "GET", server.Url("/"), utils::HttpRequestParams(),
                                                  &callback);
  EXPECT_EQ(callback.codes_, std::vector<Code>{Code::kCanceled});
  EXPECT_EQ(server.Connections(), 0u);
}

TEST_F(HttpEngineTest, RepeatsWhileTheCallbackAsks) {
  HttpTestServer server;
  // Two replies serve three requests: the last one is given again, so the bodies are "later",
  // "now", "now". Nothing clears body_ between attempts, which is why the check below sees them
  // joined.
  server.OnSequence("/poll", {HttpTestReply::Text(503, "later"), HttpTestReply::Text(200, "now")});
  RecordingCallback callback;
  callback.repeats_ = 2;
  utils::HttpCancelWrapper cancel;
  utils::impl::PerformHttpRequestWithCallbackImpl(cancel, "GET", server.Url("/poll"), utils::HttpRequestParams(),
                                                  &callback);
  // A 503 is no error to the engine. Whether to repeat is decided by the callback alone, here by
  // its counter.
  EXPECT_EQ(callback.codes_, (std::vector<Code>{Code::kNoError, Code::kNoError, Code::kNoError}));
  EXPECT_EQ(server.Requests().size(), 3u);
  EXPECT_EQ(callback.body_, "laternownow");
}

// Asks for one repeat after a delay and notes when the request ended and when
// the repeat's answer came.
class DelayedRepeatCallback : public RecordingCallback {
 public:
  explicit DelayedRepeatCallback(std::int32_t delayMs) : delayMs_(delayMs) {}
  bool OnHeader(int status, const utils::HttpResponse& response) override {
    // The time is taken before the base class stores the head, so waiting for its lock does not
    // count towards the measured delay.
    headsAt_.push_back(std::chrono::steady_clock::now());
    return RecordingCallback::OnHeader(status, response);
  }
  // The base class is called for its record of the code; its answer is dropped and this class
  // gives its own. Only the first completion, when completedAt_ has one entry, asks for a repeat.
  MessageCompleteResult OnMessageComplete(Error_t code) override {
    RecordingCallback::OnMessageComplete(code);
    // The base class has released its own mutex by now, so the two locks are not held together and
    // cannot block each other.
    std::lock_guard<std::mutex> lock(completedMutex_);
    completedAt_.push_back(std::chrono::steady_clock::now());
    completed_.notify_all();
    return {completedAt_.size() == 1, delayMs_};
  }
  // Waits up to ten seconds for the request to end once, after which the engine is in its delay
  // before the repeat.
  bool WaitForFirstCompletion() {
    std::unique_lock<std::mutex> lock(completedMutex_);
    return completed_.wait_for(lock, std::chrono::seconds(10), [&] { return !completedAt_.empty(); });
  }

  // Unlike completedAt_, this list has no lock: read it only when the request is over.
  std::vector<std::chrono::steady_clock::time_point> headsAt_;
  std::vector<std::chrono::steady_clock::time_point> completedAt_;

 private:
  const std::int32_t delayMs_;
  std::mutex completedMutex_;
  std::condition_variable completed_;
};

TEST_F(HttpEngineTest, RepeatWaitsForTheCallbacksDelay) {
  HttpTestServer server;
  server.On("/poll", HttpTestReply::Text(200, "x"));
  DelayedRepeatCallback callback(200);
  utils::HttpCancelWrapper cancel;
  utils::impl::PerformHttpRequestWithCallbackImpl(cancel, "GET", server.Url("/poll"), utils::HttpRequestParams(),
                                                  &callback);
  EXPECT_EQ(callback.codes_, (std::vector<Code>{Code::kNoError, Code::kNoError}));
  EXPECT_EQ(server.Requests().size(), 2u);
  ASSERT_EQ(callback.headsAt_.size(), 2u);
  // Measured from the end of the first attempt to the head of the second. The repeat's own travel
  // time is included, so only a lower bound can be checked, and a slow machine does not break it.
  const auto waited = callback.headsAt_[1] - callback.completedAt_[0];
  EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count(), 200);
}

TEST_F(HttpEngineTest, CancelEndsTheDelayBeforeARepeat) {
  HttpTestServer server;
  server.On("/poll", HttpTestReply::Text(200, "x"));
  // The delay is far longer than the two seconds allowed below, so a request that simply waited it
  // out would fail the test.
  DelayedRepeatCallback callback(10000);
  utils::HttpCancelWrapper cancel;
  std::thread worker([&] {
    utils::impl::PerformHttpRequestWithCallbackImpl(cancel, "GET", server.Url("/poll"), utils::HttpRequestParams(),
                                                    &callback);
  });
  // The result is kept and asserted only after the join. A failed assertion returns from the test
  // at once, and destroying a thread that is still joinable would end the whole program.
  const bool completed = callback.WaitForFirstCompletion();
  const auto start = std::chrono::steady_clock::now();
  cancel.Cancel();
  worker.join();
  ASSERT_TRUE(completed);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  // A cancel during the delay adds no completion of its own: the first attempt's kNoError stays
  // the single report, with no kCanceled after it.
  EXPECT_EQ(callback.codes_, std::vector<Code>{Code::kNoError});
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(HttpEngineTest, CallbackThatStopsEndsTheRequestAsOtherError) {
  HttpTestServer server;
  server.On("/big", HttpTestReply::Text(200, std::string(50000, 'z')));
  RecordingCallback callback;
  callback.stopOnData_ = true;
  // Stopping from inside the callback is reported apart from Cancel(), which gives kCanceled.
  EXPECT_EQ(Perform("GET", server.Url("/big"), callback), Code::kOtherError);
  // The first piece is stored before the callback refuses, so the body is not empty, but it must
  // be short of the full 50000 bytes.
  EXPECT_LT(callback.body_.size(), 50000u);
}

// libcurl is C code, and an exception must not unwind through its frames. The engine therefore has
// to hold the exception back until curl has returned and then throw it to its caller, with type
// and text intact.
TEST_F(HttpEngineTest, CallbackExceptionsLeaveTheEngineAfterCurlIsDone) {
  HttpTestServer server;
  server.On("/", HttpTestReply::Text(200, "body"));
  class Throwing : public RecordingCallback {
   public:
    bool OnData(const char*, std::size_t) override { throw std::runtime_error("sink broke"); }
  } callback;
  utils::HttpCancelWrapper cancel;
  try {
    utils::impl::PerformHttpRequestWithCallbackImpl(cancel, "GET", server.Url("/"), utils::HttpRequestParams(),
                                                    &callback);
    // Reached only if the engine swallowed the exception.
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "sink broke");
  }
  // The exception takes the place of the completion report; the callback is not called again after
  // it has thrown.
  EXPECT_TRUE(callback.codes_.empty());
  // A missing callback is refused with an exception too, since there would be nobody to report a
  // code to.
  EXPECT_THROW(utils::impl::PerformHttpRequestWithCallbackImpl(cancel, "GET", server.Url("/"),
                                                               utils::HttpRequestParams(), nullptr),
               std::invalid_argument);
}

TEST_F(HttpEngineTest, ReceivePiecesAreBoundedByTheBufferSize) {
  HttpTestServer server;
  server.On("/big", HttpTestReply::Text(200, std::string(20000, 'q')));
  class PieceCallback : public RecordingCallback {
   public:
    bool OnData(const char* data, std::size_t size) override {
      // Keeps the longest piece seen, then passes the data on so that the total can be checked as
      // well.
      largest = std::max(largest, size);
      return RecordingCallback::OnData(data, size);
    }
    std::size_t largest = 0;
  } callback;
  EXPECT_EQ(Perform("GET", server.Url("/big"), callback), Code::kNoError);
  EXPECT_EQ(callback.body_.size(), 20000u);
  // The request uses default parameters, so 1024 is their bound. The 20000 bytes then need at
  // least 20 calls, because 19 pieces carry no more than 19456.
  EXPECT_LE(callback.largest, 1024u);
}

TEST_F(HttpEngineTest, ChunkedInputComesFromTheCallback) {
  HttpTestServer server;
  server.On("/upload", HttpTestReply::Text(201, "stored"));
  utils::HttpRequestParams params;
  // With this flag set, the body comes from GetNextInputData and params.body is ignored; its text
  // must not appear in what the server receives.
  params.chunkedInput = true;
  params.body = "not sent";
  params.headers = {{"Content-Type", "application/octet-stream"}};

  RecordingCallback callback;
  callback.input_ = {"one,", std::string(40000, 'x'), ",three"};
  EXPECT_EQ(Perform("POST", server.Url("/upload"), callback, params), Code::kNoError);
  EXPECT_EQ(callback.status_, 201);
  ASSERT_TRUE(server.WaitForRequests(1));
  const auto request = server.Requests().back();
  EXPECT_EQ(request.Header("Transfer-Encoding"), "chunked");
  // How the pieces are cut on the wire does not matter, only that they arrive whole and in order:
  // 4 + 40000 + 6 = 40010 bytes.
  EXPECT_EQ(request.body, "one," + std::string(40000, 'x') + ",three");

  RecordingCallback failing;
  // The source breaks after one good piece, when the upload has already begun, and the code names
  // the input as the cause.
  failing.input_ = {"one,", "<fail>"};
  EXPECT_EQ(Perform("POST", server.Url("/upload"), failing, params), Code::kChunkedInputFailed);
}

// ---------------------------------------------------------------- TLS

TEST_F(HttpEngineTest, TlsTrustFollowsTheEnvironment) {
  const auto& certs = test_support::TestCertificates::Shared();
  const std::nullopt_t none = std::nullopt;
  struct Case {
    const char* name;
    std::optional<std::string> caFile, caPath, strict, suppress;
    Code expected;
  };
  // Only the text "1" switches verification off, "0" does not. Strict mode outranks suppression
  // when both are set, and a CA file that cannot be found fails the connection instead of falling
  // back to something else.
  const std::vector<Case> cases = {
      {"unknown authority", none, none, none, none, Code::kSecureConnectFailed},
      {"authority file", certs.CaFile(), none, none, none, Code::kNoError},
      {"authority directory", none, certs.CaDirectory(), none, none, Code::kNoError},
      {"authority file, strict", certs.CaFile(), none, std::string("1"), none, Code::kNoError},
      {"verification suppressed", none, none, none, std::string("1"), Code::kNoError},
      {"suppress other than 1", none, none, none, std::string("0"), Code::kSecureConnectFailed},
      {"strict wins over suppress", none, none, std::string("1"), std::string("1"), Code::kSecureConnectFailed},
      {"missing CA file", std::string("/nonexistent/ca.pem"), none, none, none, Code::kSecureConnectFailed},
  };
  HttpTestServer server(true);
  server.On("/secure", HttpTestReply::Text(200, "secret"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // These guards live for one row of the table, so a setting does not carry over into the next.
    EnvGuard ca("KORVANE_OPENSSL_CA_FILE", c.caFile);
    EnvGuard caPath("KORVANE_OPENSSL_CA_PATH", c.caPath);
    EnvGuard strict("KORVANE_OPENSSL_STRICT_CA_VERIFICATION", c.strict);
    EnvGuard suppress("KORVANE_OPENSSL_SUPPRESS_CA_VERIFICATION", c.suppress);
    RecordingCallback callback;
    EXPECT_EQ(Perform("GET", server.Url("/secure"), callback), c.expected);
    // A failed handshake must leave the body empty: trust is decided before any answer is read.
    EXPECT_EQ(callback.body_, c.expected == Code::kNoError ? "secret" : "");
  }
}

TEST_F(HttpEngineTest, TlsChecksTheHostName) {
  const auto& certs = test_support::TestCertificates::Shared();
  EnvGuard ca("KORVANE_OPENSSL_CA_FILE", certs.CaFile());
  HttpTestServer server(true);
  server.On("/", HttpTestReply::Text(200, "hi"));
  // The URLs are put together by hand so that only the host differs; port and server stay the
  // same.
  const std::string port = std::to_string(server.Port());
  RecordingCallback byName;  // the certificate names localhost too
  EXPECT_EQ(Perform("GET", "https://localhost:" + port + "/", byName), Code::kNoError);

  // The same server under an address the certificate does not name.
  const std::string mapped = "https://[::ffff:127.0.0.1]:" + port + "/";
  RecordingCallback wrongName;
  EXPECT_EQ(Perform("GET", mapped, wrongName), Code::kSecureConnectFailed);

  utils::HttpRequestParams noHostCheck;
  // With the name comparison off, the same address succeeds. So the failure before it came from
  // the name and not from an address that could not be reached.
  noHostCheck.verifyHost = false;
  RecordingCallback unchecked;
  EXPECT_EQ(Perform("GET", mapped, unchecked, noHostCheck), Code::kNoError);
}

// ---------------------------------------------------------------- proxy

TEST_F(HttpEngineTest, PlainRequestsGoThroughTheProxyWithCredentials) {
  HttpTestServer server;
  server.On("/via", HttpTestReply::Text(200, "proxied"));
  // The password holds a colon on purpose of the check: basic credentials are joined as user,
  // colon, password, and only the first colon separates them.
  HttpTestProxy proxy("alice", "s3cr:et");

  utils::HttpRequestParams params;
  params.proxyHost = "127.0.0.1";
  params.proxyPort = proxy.Port();
  params.proxyUser = "alice";
  params.proxyPassword = "s3cr:et";
  RecordingCallback callback;
  EXPECT_EQ(Perform("GET", server.Url("/via?x=1"), callback, params), Code::kNoError);
  EXPECT_EQ(callback.status_, 200);
  EXPECT_EQ(callback.body_, "proxied");
  ASSERT_EQ(proxy.Requests().size(), 1u);
  EXPECT_EQ(proxy.Requests()[0].target, server.Url("/via?x=1"));  // absolute form
  ASSERT_EQ(server.Requests().size(), 1u);
  // The proxy gets the full URL, the server just path and query.
  EXPECT_EQ(server.Requests()[0].target, "/via?x=1");
  // The credentials are meant for the proxy and must stop there.
  EXPECT_FALSE(server.Requests()[0].HasHeader("Proxy-Authorization"));

  params.proxyPassword = "wrong";
  RecordingCallback refused;
  // For a plain request the proxy's refusal is an ordinary HTTP answer, so the code is kNoError
  // and the caller has to look at the status, 407. The server's count stays at 1.
  EXPECT_EQ(Perform("GET", server.Url("/via"), refused, params), Code::kNoError);
  EXPECT_EQ(refused.status_, 407);
  EXPECT_EQ(proxy.Refused(), 1u);
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(HttpEngineTest, SecureRequestsTunnelThroughTheProxy) {
  EnvGuard ca("KORVANE_OPENSSL_CA_FILE", test_support::TestCertificates::Shared().CaFile());
  HttpTestServer server(true);
  server.On("/tunnel", HttpTestReply::Text(200, "through"));
  HttpTestProxy proxy("bob", "pw");

  utils::HttpRequestParams params;
  params.proxyHost = "127.0.0.1";
  params.proxyPort = proxy.Port();
  params.proxyUser = "bob";
  params.proxyPassword = "pw";
  RecordingCallback callback;
  // Host and certificate are checked through the tunnel against the target, so the CA file is
  // needed here as in a direct request.
  EXPECT_EQ(Perform("GET", server.Url("/tunnel"), callback, params), Code::kNoError);
  EXPECT_EQ(callback.body_, "through");
  EXPECT_EQ(proxy.Tunnels(), 1u);
  ASSERT_FALSE(proxy.Requests().empty());
  EXPECT_EQ(proxy.Requests()[0].method, "CONNECT");

  params.proxyUser = "mallory";
  RecordingCallback refused;
  // Here the refusal is an error, unlike for plain requests: without a tunnel there is no answer
  // from the target, so no head is reported either.
  EXPECT_EQ(Perform("GET", server.Url("/tunnel"), refused, params), Code::kProxyConnectFailed);
  EXPECT_EQ(refused.headers_, 0);
  EXPECT_EQ(proxy.Tunnels(), 1u);
}

TEST_F(HttpEngineTest, UnreachableOrInvalidProxyIsCode2) {
  HttpTestServer server;
  utils::HttpRequestParams params;
  params.proxyHost = "127.0.0.1";
  const RefusedPort refusedPort;
  params.proxyPort = refusedPort.Port();
  RecordingCallback refused;
  EXPECT_EQ(Perform("GET", server.Url("/"), refused, params), Code::kProxyConnectFailed);

  // The values lie just outside the valid range of 1 to 65535, and none may be cut down to 16
  // bits, where 65536 would become 0.
  for (std::int32_t port : {0, -1, 65536}) {
    params.proxyPort = port;
    RecordingCallback invalid;
    EXPECT_EQ(Perform("GET", server.Url("/"), invalid, params), Code::kProxyConnectFailed) << port;
  }
  // Counted over all the requests above: a proxy that fails must not lead to a direct connection.
  EXPECT_EQ(server.Connections(), 0u);
}

TEST_F(HttpEngineTest, ProxyFromTheEnvironmentIsIgnored) {
  HttpTestServer server;
  server.On("/", HttpTestReply::Text(200, "direct"));
  const RefusedPort refusedPort;
  // libcurl reads these variables by itself unless told otherwise. They point to a port that
  // refuses, so a request that followed them could not succeed.
  EnvGuard proxy("http_proxy", refusedPort.Url());
  EnvGuard allProxy("ALL_PROXY", refusedPort.Url());
  RecordingCallback callback;
  EXPECT_EQ(Perform("GET", server.Url("/"), callback), Code::kNoError);
  EXPECT_EQ(callback.body_, "direct");
}

// ---------------------------------------------------------------- CONNECT by hand

class ProxyConnectTest : public ::testing::Test {
 protected:
  // Asks the given proxy for a tunnel to server_. The return value tells whether the exchange with
  // the proxy worked; what the proxy decided is in status. Callers must check both, because a
  // refusal also returns kNoError.
  int Connect(const utils::HttpProxyInfo& proxy, utils::StreamSocketClient& client, int& status) {
    return utils::impl::ConnectThroughHttpProxyImpl("127.0.0.1", std::to_string(server_.Port()), proxy, client, 4096,
                                                    5000, utils::kConnectionModeIpv4, status);
  }
  HttpTestServer server_;
};

TEST_F(ProxyConnectTest, OpensATunnelThatCarriesRequests) {
  // The reading loop below goes by no length and runs until Receive stops returning kClientOk, so
  // the connection has to be closed after the answer.
  server_.On("/", HttpTestReply::Text(200, "tunnelled").Header("Connection", "close"));
  HttpTestProxy proxy("carol", "pw");
  utils::StreamSocketClient client;
  int status = 0;
  ASSERT_EQ(Connect({"127.0.0.1", proxy.Port(), "carol", "pw"}, client, status), Code::kNoError);
  EXPECT_EQ(status, 200);

  // After a 200 the client is a plain byte stream to server_, so the request is written by hand
  // with a path only, as if connected directly.
  const std::string request = "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  ASSERT_EQ(utils::SendAll(&client, request.data(), request.size(), nullptr, 5000), utils::kClientOk);
  std::string answer;
  char buffer[512];
  std::size_t got = 0;
  while (client.Receive(buffer, sizeof buffer, &got, 5000) == utils::kClientOk) answer.append(buffer, got);
  // The collected text includes the status line and headers, hence a search instead of a
  // comparison.
  EXPECT_NE(answer.find("tunnelled"), std::string::npos);
}

TEST_F(ProxyConnectTest, ReportsTheProxysRefusalAsItsStatus) {
  HttpTestProxy proxy("carol", "pw");
  utils::StreamSocketClient client;
  int status = 0;
  // The proxy answered properly, so this counts as success of the exchange, with the refusal left
  // to status.
  EXPECT_EQ(Connect({"127.0.0.1", proxy.Port(), "carol", "nope"}, client, status), Code::kNoError);
  EXPECT_EQ(status, 407);
}

TEST_F(ProxyConnectTest, UnparsableAnswerIsCode9) {
  // An ordinary test server stands in for the proxy, which also lets the test inspect the CONNECT
  // request itself.
  HttpTestServer fakeProxy;
  fakeProxy.SetHandler(
      [](const test_support::HttpTestRequest&) { return HttpTestReply::Raw("I am no proxy\r\n\r\n"); });
  utils::StreamSocketClient client;
  // An unusual start value shows that status is left alone when no status line could be read.
  int status = -5;
  EXPECT_EQ(Connect({"127.0.0.1", fakeProxy.Port(), "", ""}, client, status), Code::kHeaderParseFailed);
  EXPECT_EQ(status, -5);
  ASSERT_TRUE(fakeProxy.WaitForRequests(1));
  EXPECT_EQ(fakeProxy.Requests()[0].method, "CONNECT");
  EXPECT_EQ(fakeProxy.Requests()[0].target, "127.0.0.1:" + std::to_string(server_.Port()));
  // An empty user name means no credentials at all, not a header with empty ones.
  EXPECT_FALSE(fakeProxy.Requests()[0].HasHeader("Proxy-Authorization"));
}

TEST_F(ProxyConnectTest, ConnectFailuresAreCode2AndCancelIs12) {
  utils::StreamSocketClient client;
  int status = 0;
  const RefusedPort refusedPort;
  EXPECT_EQ(Connect({"127.0.0.1", refusedPort.Port(), "", ""}, client, status), Code::kProxyConnectFailed);
  // A missing proxy host gets the same code as a proxy that refuses the connection.
  EXPECT_EQ(Connect({"", 3128, "", ""}, client, status), Code::kProxyConnectFailed);

  HttpTestServer silent;
  auto gate = std::make_shared<HttpTestGate>();
  HttpTestReply held = HttpTestReply::Raw("HTTP/1.1 200 OK\r\n\r\n");
  held.headGate = gate;
  // The handler keeps its own copy of the reply, but the gate is shared, so the wait below sees
  // the same gate that the server stops at.
  silent.SetHandler([held](const test_support::HttpTestRequest&) { return held; });
  utils::StreamSocketClient cancelled;
  int result = -1;
  std::thread worker([&] { result = Connect({"127.0.0.1", silent.Port(), "", ""}, cancelled, status); });
  // Waits until the server is holding its answer. The cancel then hits a client that has connected
  // and is waiting for the proxy's reply.
  ASSERT_TRUE(gate->WaitReached());
  cancelled.Cancel();
  worker.join();
  // result is written by the worker; reading it is correct only after the join.
  EXPECT_EQ(result, Code::kCanceled);
}

TEST(ConnectionModeTest, ReadsItsConfigurationTexts) {
  const struct {
    const char* text;
    utils::ConnectionMode expected;
  } cases[] = {
      {"ipv4", utils::kConnectionModeIpv4}, {" IPv6 ", utils::kConnectionModeIpv6},
      {"any", utils::kConnectionModeAny},   {"1", utils::kConnectionModeIpv4},
      {"", utils::kConnectionModeIpv6},     {"ip v4", utils::kConnectionModeIpv6},
      {"7", utils::kConnectionModeIpv6},
  };
  for (const auto& c : cases) {
    // The second argument is the fallback. An empty text, a space inside the word and the unknown
    // number 7 all give it back, while "1" is read as the number of a mode, here IPv4.
    EXPECT_EQ(utils::GetConnectionMode(c.text, utils::kConnectionModeIpv6), c.expected) << c.text;
  }
}

}  // namespace
