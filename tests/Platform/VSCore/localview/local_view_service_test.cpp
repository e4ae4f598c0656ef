// The local view's service on 127.0.0.1: login, sessions, the streams and
// downloads, their bounds and what a hostile client can try.
#include "platform/vscore/localview/local_view.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "allocation_tracker.h"
#include "clip_fragments.h"
#include "local_view_client.h"
#include "log_capture.h"
#include "loopback_rtsp_server.h"
#include "platform/vscore/localview/local_view_password.h"
#include "platform/vscore/streamer/archive_player.h"
#include "platform/vscore/streamer/live_hub.h"
#include "platform/vscore/utils/md5.h"
#include "sanitized_build.h"
#include "shared.h"
#include "socket_stall.h"
#include "spin_until.h"
#include "test_certificates.h"
#include "test_paths.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

constexpr char kPassword[] = "correct horse";

using Reply = test_support::LocalViewReply;

Reply Fetch(std::uint16_t port, http::verb method, const std::string& target, const std::string& body = "",
            const std::string& cookie = "") {
  return test_support::LocalViewClient(port).Fetch(method, target, body, cookie);
}

Reply FetchTls(std::uint16_t port, http::verb method, const std::string& target, const std::string& body = "",
               const std::string& cookie = "") {
  return test_support::LocalViewClient(port, test_support::TestCertificates::Shared().CaFile())
      .Fetch(method, target, body, cookie);
}

// A blocking socket to the service, bounded so that a fault cannot hang the
// test: what the service sends until it closes the connection.
struct RawClient {
  // From `source`, a loopback address, when it is given.
  explicit RawClient(std::uint16_t port, const std::string& source = "") : socket(io) {
    if (!source.empty()) {
      socket.open(tcp::v4());
      socket.bind(tcp::endpoint(asio::ip::make_address_v4(source), 0));
    }
    socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
    const timeval bound{20, 0};
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
  }
  // A service that closes early may refuse the rest: that is no failure here.
  void Send(const std::string& text) {
    beast::error_code ignored;
    asio::write(socket, asio::buffer(text), ignored);
  }
  // Everything until the service closes; "timed out" when it keeps it open.
  std::string ReadUntilClosed() {
    std::string all;
    char chunk[4096];
    for (;;) {
      beast::error_code ec;
      const std::size_t n = socket.read_some(asio::buffer(chunk), ec);
      all.append(chunk, n);
      if (ec == asio::error::would_block || ec == asio::error::try_again) return all + "timed out";
      if (ec) return all;
    }
  }
  // One answer on a connection that stays open; status 0 when none came.
  http::response<http::string_body> Answer(const std::string& request) {
    Send(request);
    http::response<http::string_body> response;
    beast::error_code ec;
    http::read(socket, buffer, response, ec);
    if (ec) response.result(0);
    return response;
  }
  int Exchange(const std::string& request) { return Answer(request).result_int(); }
  beast::flat_buffer buffer;
  asio::io_context io;
  tcp::socket socket;
};

class LocalViewService : public ::testing::Test {
 protected:
  LocalViewService() {
    options_.passwordHash = local_view::HashPassword(kPassword, 1000);
    options_.port = 0;
    options_.cameras = [] {
      return std::vector<local_view::CameraEntry>{{"1", "Front door", ""}, {"2", "Yard <b>", "recording"}};
    };
    options_.clock = [this] { return std::chrono::steady_clock::time_point() + now_.load(); };
  }
  ~LocalViewService() override {
    if (service_) service_->Stop();
    // Nothing the service logged carries the password or its stored form.
    for (const std::string& message : logs_.Messages()) {
      EXPECT_EQ(message.find(kPassword), std::string::npos) << message;
      EXPECT_EQ(message.find(options_.passwordHash), std::string::npos) << message;
    }
  }

  bool Start() {
    service_ = std::make_unique<local_view::Service>(options_);
    return service_->Start();
  }
  std::uint16_t Port() const { return service_->Port(); }
  std::string LogIn() {
    const Reply reply = Fetch(Port(), http::verb::post, "/login", std::string("password=correct+horse"));
    EXPECT_EQ(reply.status, 303);
    EXPECT_EQ(reply.Header("Location"), "/");
    return reply.Cookie();
  }

  test_support::LogCapture logs_;
  std::atomic<std::chrono::steady_clock::duration> now_{std::chrono::hours(1)};
  local_view::ServiceOptions options_;
  std::unique_ptr<local_view::Service> service_;
};

TEST_F(LocalViewService, WithoutPasswordItDoesNotStart) {
  for (const std::string& unset : {std::string(), std::string("d41d8cd98f00b204e9800998ecf8427e")}) {
    options_.passwordHash = unset;
    EXPECT_FALSE(Start());
    EXPECT_FALSE(service_->IsRunning());
  }
  EXPECT_TRUE(logs_.Contains("Local view is not started: no local-view password is set"));
}

TEST_F(LocalViewService, LoginSessionAndLogout) {
  ASSERT_TRUE(Start());
  EXPECT_TRUE(logs_.Contains("Local view listens on 127.0.0.1:" + std::to_string(Port()) + " (HTTP)"));
  const Reply first = Fetch(Port(), http::verb::get, "/");
  EXPECT_EQ(first.status, 303);
  EXPECT_EQ(first.Header("Location"), "/login");
  const Reply page = Fetch(Port(), http::verb::get, "/login");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("name=\"password\""), std::string::npos);

  const Reply wrong = Fetch(Port(), http::verb::post, "/login", "password=wrong");
  EXPECT_EQ(wrong.status, 401);
  EXPECT_NE(wrong.body.find("Wrong password."), std::string::npos);
  EXPECT_TRUE(wrong.Header("Set-Cookie").empty());

  const Reply login = Fetch(Port(), http::verb::post, "/login", "password=correct+horse");
  ASSERT_EQ(login.status, 303);
  EXPECT_NE(login.Header("Set-Cookie").find("HttpOnly"), std::string::npos);
  EXPECT_NE(login.Header("Set-Cookie").find("SameSite=Strict"), std::string::npos);
  EXPECT_EQ(login.Header("Set-Cookie").find("Secure"),
            std::string::npos);  // plain HTTP: a Secure cookie would not come back
  const std::string cookie = login.Cookie();

  const Reply cameras = Fetch(Port(), http::verb::get, "/api/cameras", "", cookie);
  ASSERT_EQ(cameras.status, 200);
  Json::Value list;
  std::istringstream in(cameras.body);
  ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &list, nullptr)) << cameras.body;
  ASSERT_EQ(list["cameras"].size(), 2u);
  EXPECT_EQ(list["cameras"][0]["name"].asString(), "Front door");
  EXPECT_TRUE(list["cameras"][0]["state"].isNull());
  EXPECT_EQ(list["cameras"][1]["name"].asString(), "Yard <b>");
  EXPECT_EQ(list["cameras"][1]["state"].asString(), "recording");
  EXPECT_EQ(Fetch(Port(), http::verb::get, "/", "", cookie).status, 200);
  EXPECT_EQ(Fetch(Port(), http::verb::get, "/app.js", "", cookie).status, 200);

  const Reply logout = Fetch(Port(), http::verb::post, "/logout", "", cookie);
  EXPECT_EQ(logout.status, 303);
  EXPECT_NE(logout.Header("Set-Cookie").find("Max-Age=0"), std::string::npos);
  EXPECT_EQ(Fetch(Port(), http::verb::get, "/api/cameras", "", cookie).status, 401);
}

TEST_F(LocalViewService, StopClosesEveryConnectionAndStartServesAgain) {
  ASSERT_TRUE(Start());
  const std::string cookie = LogIn();
  RawClient open(Port());
  service_->Stop();
  EXPECT_FALSE(service_->IsRunning());
  EXPECT_EQ(open.ReadUntilClosed(), "");
  EXPECT_THROW(service_->Limits(), std::runtime_error);
  ASSERT_TRUE(service_->Start());
  // Sessions belong to one run.
  EXPECT_EQ(Fetch(Port(), http::verb::get, "/api/cameras", "", cookie).status, 401);
  EXPECT_EQ(Fetch(Port(), http::verb::get, "/api/cameras", "", LogIn()).status, 200);
}

TEST_F(LocalViewService, ANewPasswordEndsEverySession) {
  ASSERT_TRUE(Start());
  const std::string cookie = LogIn();
  ASSERT_EQ(Fetch(Port(), http::verb::get, "/api/cameras", "", cookie).status, 200);
  service_->SetPasswordHash(local_view::HashPassword("another one", 1000));
  EXPECT_EQ(Fetch(Port(), http::verb::get, "/api/cameras", "", cookie).status, 401);
  EXPECT_EQ(Fetch(Port(), http::verb::post, "/login", "password=correct+horse").status, 401);
  EXPECT_EQ(Fetch(Port(), http::verb::post, "/login", "password=another+one").status, 303);
}

// A value in the file that no password can match (a number, a damaged
// text, a hash of no iterations) is a fault of the file: the change is
// refused naming the setting, and the password and sessions in use stay.
// A service started with one does not start.
TEST_F(LocalViewService, AnUnusablePasswordHashKeepsThePasswordInUse) {
  ASSERT_TRUE(Start());
  const std::string cookie = LogIn();
  const std::string good = local_view::HashPassword("another one", 1000);
  const std::string unusable[] = {"12345", "garbage$not$a$hash", "pbkdf2-sha256$0" + good.substr(good.find('$', 14))};
  for (const std::string& stored : unusable) {
    SCOPED_TRACE(stored);
    try {
      service_->SetPasswordHash(stored);
      ADD_FAILURE() << "taken as a new password";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("localView.passwordHash"), std::string::npos) << e.what();
    }
    EXPECT_EQ(Fetch(Port(), http::verb::get, "/api/cameras", "", cookie).status, 200);
    EXPECT_EQ(Fetch(Port(), http::verb::post, "/login", "password=correct+horse").status, 303);
  }
  service_->Stop();
  for (const std::string& stored : unusable) {
    SCOPED_TRACE(stored);
    options_.passwordHash = stored;
    EXPECT_FALSE(Start());
    EXPECT_TRUE(logs_.Contains("Local view is not started: the setting localView.passwordHash holds no password"));
  }
}

TEST_F(LocalViewService, OldUnsaltedHashLogsIn) {
  options_.passwordHash = utils::Md5Hash(kPassword, true);  // what an older desktop stored
  ASSERT_TRUE(Start());
  EXPECT_TRUE(logs_.Contains("Local view: the password is stored unsalted; set it again in the settings"));
  EXPECT_EQ(Fetch(Port(), http::verb::post, "/login", "password=wrong").status, 401);
  EXPECT_EQ(Fetch(Port(), http::verb::get, "/api/cameras", "", LogIn()).status, 200);
}

TEST_F(LocalViewService, EveryRouteButTheLoginPageNeedsASession) {
  ASSERT_TRUE(Start());
  const struct {
    http::verb method;
    const char* target;
    int status;
  } cases[] = {
      {http::verb::get, "/", 303},
      {http::verb::get, "/index.html", 303},
      {http::verb::get, "/app.js", 401},
      {http::verb::get, "/api/cameras", 401},
      {http::verb::get, "/api/cameras?all=1", 401},
      {http::verb::post, "/api/cameras", 401},
      {http::verb::post, "/logout", 401},
      {http::verb::get, "/login.html", 401},
      {http::verb::get, "/no/such/route", 401},
      {http::verb::delete_, "/api/cameras", 401},
      {http::verb::get, "/login", 200},
      {http::verb::get, "/style.css", 200},
  };
  for (const auto& c : cases) {
    const Reply reply = Fetch(Port(), c.method, c.target);
    EXPECT_EQ(reply.status, c.status) << c.target;
    EXPECT_EQ(reply.body.find("Front door"), std::string::npos) << c.target;
  }
  // A made-up or stale session is no session.
  EXPECT_EQ(Fetch(Port(), http::verb::get, "/api/cameras", "", "lv_session=" + std::string(64, 'a')).status, 401);
  EXPECT_EQ(Fetch(Port(), http::verb::get, "/api/cameras", "", "lv_session=").status, 401);
}

TEST_F(LocalViewService, PathsOutOfTheRootAreRefused) {
  ASSERT_TRUE(Start());
  const std::string cookie = LogIn();
  const char* const targets[] = {
      "/../../../../etc/passwd",
      "/%2e%2e/%2e%2e/etc/passwd",
      "/%2E%2E%2F%2E%2E%2Fetc%2Fpasswd",
      "/.%2e/.%2e/etc/passwd",
      "//etc/passwd",
      "/./app.js",
      "/..%5c..%5cetc%5cpasswd",
      "/app.js%00.html",
      "http://127.0.0.1/etc/passwd",
      "/etc/passwd",
      "/proc/self/environ",
  };
  for (const char* target : targets) {
    for (const std::string& session : {std::string(), cookie}) {
      const Reply reply = Fetch(Port(), http::verb::get, target, "", session);
      EXPECT_TRUE(reply.status == 400 || reply.status == 404 || reply.status == 401) << target << " " << reply.status;
      EXPECT_EQ(reply.body.find("root:"), std::string::npos) << target;
    }
  }
  EXPECT_EQ(Fetch(Port(), http::verb::get, "/api/cameras", "", cookie).status, 200);
}

TEST_F(LocalViewService, OversizedRequestsAreRefusedAndTheServiceGoesOn) {
  ASSERT_TRUE(Start());
  {
    RawClient client(Port());
    client.Send("GET /login HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Filler: " + std::string(16 * 1024, 'a') + "\r\n\r\n");
    EXPECT_EQ(client.ReadUntilClosed().rfind("HTTP/1.1 431", 0), 0u);
  }
  {
    RawClient client(Port());
    client.Send("POST /login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1000000\r\n\r\n" + std::string(8192, 'p'));
    EXPECT_EQ(client.ReadUntilClosed().rfind("HTTP/1.1 413", 0), 0u);
  }
  {
    RawClient client(Port());
    client.Send("GARBAGE\r\n\r\n");
    EXPECT_EQ(client.ReadUntilClosed().rfind("HTTP/1.1 400", 0), 0u);
  }
  EXPECT_EQ(Fetch(Port(), http::verb::get, "/login").status, 200);
}

TEST_F(LocalViewService, ASlowClientIsCutOff) {
  options_.requestTimeout = std::chrono::milliseconds(200);
  ASSERT_TRUE(Start());
  RawClient silent(Port());
  RawClient trickling(Port());
  trickling.Send("GET /login HTTP/1.1\r\nHost: 127.0.0.1\r\n");  // and never the end of the header
  EXPECT_EQ(silent.ReadUntilClosed(), "");
  EXPECT_EQ(trickling.ReadUntilClosed(), "");
  EXPECT_EQ(Fetch(Port(), http::verb::get, "/login").status, 200);
}

TEST_F(LocalViewService, ManyConnectionsAtOnce) {
  ASSERT_TRUE(Start());
  std::vector<std::unique_ptr<RawClient>> idle;
  // From many addresses: one address holds only a few before it logs in.
  for (int i = 0; i < 200; ++i)
    idle.push_back(std::make_unique<RawClient>(Port(), "127.0.2." + std::to_string(i / 4 + 1)));
  const std::string cookie = LogIn();
  EXPECT_EQ(Fetch(Port(), http::verb::get, "/api/cameras", "", cookie).status, 200);
}

std::string Request(const std::string& target, const std::string& cookie = "", bool keepAlive = false) {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + (cookie.empty() ? "" : "Cookie: " + cookie + "\r\n") +
         (keepAlive ? "" : "Connection: close\r\n") + "\r\n";
}

// Past the bound a newcomer takes the place of the oldest connection that
// showed no session; those signed in are never cut off, and when they hold
// every place a newcomer is closed.
TEST_F(LocalViewService, PastTheBoundTheOldestUnsignedConnectionMakesRoom) {
  options_.maxConnections = 4;
  ASSERT_TRUE(Start());
  // Logged in on a connection that stays: no other comes and goes meanwhile.
  RawClient signedIn(Port());
  const std::string form = "password=correct+horse";
  const auto login = signedIn.Answer(
      "POST /login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
      "application/x-www-form-urlencoded\r\nContent-Length: " +
      std::to_string(form.size()) + "\r\n\r\n" + form);
  ASSERT_EQ(login.result_int(), 303);
  const std::string setCookie(login[http::field::set_cookie]);
  const std::string cookie = setCookie.substr(0, setCookie.find(';'));
  std::vector<std::unique_ptr<RawClient>> idle;
  for (int i = 0; i < 3; ++i) idle.push_back(std::make_unique<RawClient>(Port()));
  // Every place is taken; the owner still gets in, in place of the first idle one.
  RawClient owner(Port());
  EXPECT_EQ(owner.Exchange(Request("/login", "", true)), 200);
  EXPECT_EQ(idle[0]->ReadUntilClosed(), "");
  EXPECT_EQ(signedIn.Exchange(Request("/api/cameras", cookie, true)), 200);
  EXPECT_EQ(owner.Exchange(Request("/api/cameras", cookie, true)), 200);

  // Two signed in, two idle: two newcomers take the idle ones' places, the
  // next finds none.
  RawClient third(Port());
  EXPECT_EQ(third.Exchange(Request("/api/cameras", cookie, true)), 200);
  RawClient last(Port());
  EXPECT_EQ(last.Exchange(Request("/api/cameras", cookie, true)), 200);
  RawClient refused(Port());
  refused.Send(Request("/login"));
  EXPECT_EQ(refused.ReadUntilClosed(), "");
  for (RawClient* client : {&signedIn, &owner, &third, &last})
    EXPECT_EQ(client->Exchange(Request("/api/cameras", cookie, true)), 200);
}

// An address that shows no session holds a few connections; another address
// is served meanwhile, and one with a session holds more.
TEST_F(LocalViewService, AnAddressWithoutASessionHoldsAFewConnections) {
  ASSERT_TRUE(Start());
  std::vector<std::unique_ptr<RawClient>> held;
  for (int i = 0; i < 8; ++i) held.push_back(std::make_unique<RawClient>(Port(), "127.0.0.2"));
  RawClient ninth(Port(), "127.0.0.2");
  ninth.Send(Request("/login"));
  EXPECT_EQ(ninth.ReadUntilClosed(), "");
  RawClient other(Port(), "127.0.0.3");
  EXPECT_EQ(other.Exchange(Request("/login")), 200);

  test_support::LocalViewClient client(Port());
  client.SetSourceAddress("127.0.0.4");
  const std::string cookie = client.LogIn(kPassword);
  ASSERT_FALSE(cookie.empty());
  std::vector<std::unique_ptr<RawClient>> browser;
  for (int i = 0; i < 12; ++i) browser.push_back(std::make_unique<RawClient>(Port(), "127.0.0.4"));
  for (auto& tab : browser) EXPECT_EQ(tab->Exchange(Request("/api/cameras", cookie, true)), 200);
}

TEST_F(LocalViewService, LoginGuessingWaits) {
  ASSERT_TRUE(Start());
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(Fetch(Port(), http::verb::post, "/login", "password=guess" + std::to_string(i)).status, 401);
  // Now even the right password waits.
  now_ = now_.load() + std::chrono::seconds(30);
  const Reply refused = Fetch(Port(), http::verb::post, "/login", "password=correct+horse");
  EXPECT_EQ(refused.status, 429);
  EXPECT_EQ(refused.Header("Retry-After"), "30");
  EXPECT_TRUE(refused.Header("Set-Cookie").empty());
  EXPECT_NE(refused.body.find("Too many failed logins. Try again in 30 seconds."), std::string::npos);
  now_ = now_.load() + std::chrono::seconds(29);
  EXPECT_EQ(Fetch(Port(), http::verb::post, "/login", "password=correct+horse").status, 429);
  now_ = now_.load() + std::chrono::seconds(1);
  const std::string cookie = LogIn();
  EXPECT_EQ(Fetch(Port(), http::verb::get, "/api/cameras", "", cookie).status, 200);
  EXPECT_TRUE(logs_.Contains("Local view: failed login from 127.0.0.1"));
}

TEST_F(LocalViewService, ASuccessfulLoginForgetsTheAddressesFailures) {
  ASSERT_TRUE(Start());
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Fetch(Port(), http::verb::post, "/login", "password=typo").status, 401);
  LogIn();
  // Five more mistakes before the address waits, not one.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Fetch(Port(), http::verb::post, "/login", "password=typo").status, 401) << i;
  EXPECT_EQ(Fetch(Port(), http::verb::post, "/login", "password=typo").status, 429);
}

// Guesses from 50 addresses keep the shared password checks busy and use up
// the server's pace of checks (its clock stands still here); the owner, from
// an address without failures, gets the check and the pace kept for such as
// them and is let in at once, not after the queue of guesses.
TEST_F(LocalViewService, AGuessingStormFromManyAddressesDoesNotKeepTheOwnerOut) {
  constexpr int kIterations = 200000;
  options_.passwordHash = local_view::HashPassword(kPassword, kIterations);
  // One check on this machine under its present load.
  const auto checkStart = std::chrono::steady_clock::now();
  ASSERT_TRUE(local_view::VerifyPassword(kPassword, options_.passwordHash));
  const auto oneCheck = std::chrono::steady_clock::now() - checkStart;
  ASSERT_TRUE(Start());

  // Each address guesses until it must wait; told the server is busy, it
  // guesses again as soon as some check has ended, so the checks never rest.
  constexpr int kAddresses = 50;
  struct Storm {
    std::mutex mutex;
    std::condition_variable ended;
    bool stop = false;
    int checks = 0;
    int failedAddresses = 0;
    int answeredAddresses = 0;
    int waiting = 0;
    int busy = 0;
    int busyWithoutRetryAfter = 0;
    std::vector<std::thread> threads;
    ~Storm() {
      {
        const std::lock_guard<std::mutex> lock(mutex);
        stop = true;
      }
      ended.notify_all();
      for (std::thread& thread : threads) thread.join();
    }
  } storm;
  for (int a = 0; a < kAddresses; ++a) {
    storm.threads.emplace_back([&storm, a, port = Port()] {
      test_support::LocalViewClient client(port);
      client.SetSourceAddress("127.0.1." + std::to_string(a + 1));
      bool failed = false;
      bool answered = false;
      for (;;) {
        Reply reply;
        try {
          reply = client.Fetch(http::verb::post, "/login", "password=guess");
        } catch (const std::exception&) {
          // Closed as the test ends.
        }
        std::unique_lock<std::mutex> lock(storm.mutex);
        if (!answered && (reply.status == 401 || reply.status == 503)) ++storm.answeredAddresses;
        answered = answered || reply.status == 401 || reply.status == 503;
        storm.ended.notify_all();
        if (reply.status == 429) ++storm.waiting;  // for good
        if (storm.stop || reply.status == 429) return;
        if (reply.status == 401) {
          ++storm.checks;
          if (!failed) ++storm.failedAddresses;
          failed = true;
          storm.ended.notify_all();
        } else if (reply.status == 503) {
          ++storm.busy;
          if (reply.Header("Retry-After").empty()) ++storm.busyWithoutRetryAfter;
          const int seen = storm.checks;
          ++storm.waiting;
          storm.ended.notify_all();
          storm.ended.wait(lock, [&] { return storm.stop || storm.checks != seen; });
          --storm.waiting;
        }
      }
    });
  }
  // Every address has failed or was put off, and the server's shared pace is
  // spent: every address waits, put off, for a check that will not come.
  {
    std::unique_lock<std::mutex> lock(storm.mutex);
    ASSERT_TRUE(storm.ended.wait_for(lock, std::chrono::seconds(120), [&] {
      return storm.answeredAddresses == kAddresses && storm.waiting == kAddresses;
    }));
    EXPECT_GT(storm.failedAddresses, 0);
    EXPECT_LT(storm.failedAddresses, kAddresses);
  }

  const auto loginStart = std::chrono::steady_clock::now();
  const Reply owner = Fetch(Port(), http::verb::post, "/login", "password=correct+horse");
  const auto loginTime = std::chrono::steady_clock::now() - loginStart;
  EXPECT_EQ(owner.status, 303);
  // Within a second, or, on a machine so loaded that one check takes more
  // than a quarter of that, within four checks' time.
  const auto bound = std::max<std::chrono::steady_clock::duration>(std::chrono::seconds(1), 4 * oneCheck);
  EXPECT_LT(loginTime, bound) << "one check took "
                              << std::chrono::duration_cast<std::chrono::milliseconds>(oneCheck).count() << " ms";
  const std::lock_guard<std::mutex> lock(storm.mutex);
  EXPECT_GT(storm.busy, 0);
  EXPECT_EQ(storm.busyWithoutRetryAfter, 0);
}

TEST_F(LocalViewService, ASessionEndsWhenIdleAndAfterItsLifetime) {
  ASSERT_TRUE(Start());
  const auto later = [this](std::chrono::steady_clock::duration step) { now_ = now_.load() + step; };
  {
    SCOPED_TRACE("idle");
    const std::string cookie = LogIn();
    later(std::chrono::minutes(29));
    EXPECT_EQ(Fetch(Port(), http::verb::get, "/api/cameras", "", cookie).status, 200);
    later(std::chrono::minutes(29));  // 58 minutes in, 29 idle
    EXPECT_EQ(Fetch(Port(), http::verb::get, "/api/cameras", "", cookie).status, 200);
    later(std::chrono::minutes(30));
    EXPECT_EQ(Fetch(Port(), http::verb::get, "/api/cameras", "", cookie).status, 401);
    later(-std::chrono::minutes(1));  // gone, not only asleep
    EXPECT_EQ(Fetch(Port(), http::verb::get, "/api/cameras", "", cookie).status, 401);
  }
  {
    SCOPED_TRACE("lifetime");
    const std::string cookie = LogIn();
    for (int i = 0; i < 47; ++i) {
      later(std::chrono::minutes(15));
      ASSERT_EQ(Fetch(Port(), http::verb::get, "/api/cameras", "", cookie).status, 200) << i;
    }
    later(std::chrono::minutes(15));  // 12 hours after the login, busy all along
    EXPECT_EQ(Fetch(Port(), http::verb::get, "/api/cameras", "", cookie).status, 401);
    EXPECT_EQ(Fetch(Port(), http::verb::get, "/api/cameras", "", LogIn()).status, 200);
  }
}

// With no descriptor left the accept waits instead of spinning, says so once,
// and serves the waiting client once descriptors are free again.
TEST_F(LocalViewService, OutOfDescriptorsTheAcceptWaitsAndSaysSoOnce) {
  // The sanitizers' run-time opens files of its own at moments of its
  // choosing (the first check of a thread, a report): with the process's
  // limit at its lowest it fails by itself, not the service.
  if (test_support::kSanitizedBuild) GTEST_SKIP() << "takes away the descriptors the sanitizers' run-time needs";
  ASSERT_TRUE(Start());
  const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(client, 0);
  const timeval bound{20, 0};
  ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  // The lowest free descriptor becomes the limit: nothing more can be opened.
  const int lowest = ::dup(client);
  ASSERT_GE(lowest, 0);
  ::close(lowest);
  rlimit tight = before;
  tight.rlim_cur = static_cast<rlim_t>(lowest);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  struct Restore {
    ~Restore() { ::setrlimit(RLIMIT_NOFILE, &limit); }
    rlimit limit;
  } restore{before};
  const std::string said = "Local view: no descriptor for a new connection";
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(Port());
  ASSERT_EQ(::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_TRUE(test_support::SpinUntil([&] { return logs_.Contains(said); }));
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
  asio::io_context io;
  tcp::socket waiting(io, tcp::v4(), client);
  asio::write(waiting, asio::buffer(Request("/login")));
  beast::flat_buffer buffer;
  http::response<http::string_body> answer;
  http::read(waiting, buffer, answer);
  EXPECT_EQ(answer.result_int(), 200);
  EXPECT_TRUE(logs_.Contains("Local view accepts connections again"));
  int times = 0;
  for (const std::string& message : logs_.Messages()) times += message.rfind(said, 0) == 0 ? 1 : 0;
  EXPECT_EQ(times, 1);
}

TEST_F(LocalViewService, HttpsWithTheCertificateAndKey) {
  const test_support::TestCertificates& certificates = test_support::TestCertificates::Shared();
  options_.certFile = certificates.ChainFile();
  options_.keyFile = certificates.KeyFile();
  ASSERT_TRUE(Start());
  EXPECT_TRUE(service_->UsesTls());
  const Reply login = FetchTls(Port(), http::verb::post, "/login", "password=correct+horse");
  ASSERT_EQ(login.status, 303);
  EXPECT_NE(login.Header("Set-Cookie").find("; Secure"), std::string::npos);
  EXPECT_EQ(FetchTls(Port(), http::verb::get, "/api/cameras", "", login.Cookie()).status, 200);
  // Plain HTTP gets no page from the HTTPS port.
  RawClient plain(Port());
  plain.Send("GET /login HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  EXPECT_EQ(plain.ReadUntilClosed().find("Local view"), std::string::npos);
}

TEST_F(LocalViewService, UnusableTlsFilesNeverFallBackToPlainHttp) {
  const test_support::TestCertificates& certificates = test_support::TestCertificates::Shared();
  const test_support::TempDir dir;
  const std::string garbage = dir.File("garbage.pem");
  std::ofstream(garbage) << "not a certificate\n";
  const struct {
    std::string cert;
    std::string key;
  } cases[] = {
      {dir.File("missing.pem"), certificates.KeyFile()},
      {certificates.ChainFile(), dir.File("missing.key")},
      {garbage, certificates.KeyFile()},
      {certificates.ChainFile(), garbage},
      {certificates.CaFile(), certificates.KeyFile()},  // the key of another certificate
      {certificates.ChainFile(), ""},
      {"", certificates.KeyFile()},
  };
  options_.networkEnabled = true;
  for (const auto& c : cases) {
    options_.certFile = c.cert;
    options_.keyFile = c.key;
    logs_.Clear();
    EXPECT_FALSE(Start()) << c.cert << " " << c.key;
    EXPECT_FALSE(service_->IsRunning());
    bool said = false;
    for (const std::string& message : logs_.Messages())
      said = said || message.rfind("Local view is not started: ", 0) == 0;
    EXPECT_TRUE(said) << c.cert << " " << c.key;
  }
}

TEST(LocalViewLimits, LiveAndAllStreamsAreBoundedWithoutCuttingAnyoneOff) {
  local_view::ViewerLimits limits(2, 3);
  auto live1 = limits.TryAcquire(local_view::StreamKind_t::kLive);
  auto live2 = limits.TryAcquire(local_view::StreamKind_t::kLive);
  EXPECT_TRUE(live1 && live2);
  EXPECT_FALSE(limits.TryAcquire(local_view::StreamKind_t::kLive));  // the live limit
  auto archive = limits.TryAcquire(local_view::StreamKind_t::kArchive);
  EXPECT_TRUE(archive);
  EXPECT_FALSE(limits.TryAcquire(local_view::StreamKind_t::kArchive));  // the limit of all streams
  EXPECT_EQ(limits.Live(), 2);
  EXPECT_EQ(limits.Total(), 3);
  live1 = local_view::ViewerLimits::Ticket();
  EXPECT_EQ(limits.Live(), 1);
  EXPECT_TRUE(limits.TryAcquire(local_view::StreamKind_t::kLive));  // given back when its ticket goes
  EXPECT_EQ(limits.Total(), 2);

  local_view::ViewerLimits unbounded(0, 0);
  std::vector<local_view::ViewerLimits::Ticket> many;
  for (int i = 0; i < 100; ++i) many.push_back(unbounded.TryAcquire(local_view::StreamKind_t::kLive));
  for (const auto& ticket : many) EXPECT_TRUE(ticket);
}

// ---------------------------------------------------------------------------
// The streams: live from a hub the test feeds, playback and downloads of the
// test clip recorded twice (a pause between) into an archive.

using Message = test_support::LocalViewSocket::Message;

// 2026-03-10 12:00:00 UTC: the minute after lies in one local day in every
// time zone.
constexpr std::int64_t kFirstUs = 1'773'144'000'000'000;
constexpr std::int64_t kSecondUs = kFirstUs + 20'000'000;
constexpr std::int64_t kClipUs = 6'000'000;

const test_support::SourceClip& Clip() {
  static const test_support::SourceClip clip = test_support::ReadSourceClip(test_support::TestClipPath());
  return clip;
}

std::string Ms(std::int64_t us) { return std::to_string(us / 1000); }

// The local date ("YYYY-MM-DD") of a wall-clock instant.
std::string LocalDay(std::int64_t wallUs) { return streamer::LocalTimeText(wallUs).substr(0, 10); }

Json::Value ParseJson(const std::string& text) {
  Json::Value value;
  std::istringstream in(text);
  EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &value, nullptr)) << text;
  return value;
}

// A text message of that type ("init", "media", ...); null otherwise.
Json::Value Typed(const Message& message, const std::string& type) {
  if (message.binary) return Json::Value();
  const Json::Value value = ParseJson(message.data);
  return value["type"].asString() == type ? value : Json::Value();
}

// The box a binary message starts with ("ftyp" for an init segment, "moof"
// for a media segment).
std::string FirstBox(const Message& message) { return message.binary ? message.data.substr(4, 4) : std::string(); }

// Writes the clip into a hub as a camera's thread would, round after round
// on a rising clock, as fast as the test asks.
class Feeder {
 public:
  explicit Feeder(std::shared_ptr<streamer::LiveHub> hub) : hub_(std::move(hub)) {}
  void Begin() { hub_->Begin(Clip().head); }
  void Send(std::size_t packets) {
    for (std::size_t i = 0; i < packets; ++i) {
      local_arc::Packet packet = Clip().packets[next_].View();
      packet.decodeUs += round_ * kClipUs;
      packet.presentUs += round_ * kClipUs;
      hub_->Write(packet);
      if (++next_ == Clip().packets.size()) {
        next_ = 0;
        ++round_;
      }
    }
  }
  void SendRound() { Send(Clip().packets.size()); }

 private:
  std::shared_ptr<streamer::LiveHub> hub_;
  std::size_t next_ = 0;
  std::int64_t round_ = 0;
};

class LocalViewStreams : public LocalViewService {
 protected:
  LocalViewStreams() {
    options_.cameras = [] {
      return std::vector<local_view::CameraEntry>{
          {"1", "Front door", "recording"}, {"2", "Yard", "off"}, {"3", "Gate", "source unreachable"}};
    };
    // Camera 1 is watched through the test's hub, camera 2 has no stream
    // (as for a camera that went away), camera 3 cannot be watched now.
    options_.live = [this](const std::string& camera) {
      ++liveCalls_;
      if (camera == "3") throw std::runtime_error("camera 3 is not reachable now");
      local_view::ServiceOptions::LiveFeed feed;
      if (camera != "1") return feed;
      feed.hub = hub_;
      feed.keep = std::shared_ptr<void>(new int(0), [this](void* kept) {
        delete static_cast<int*>(kept);
        ++released_;
      });
      return feed;
    };
    options_.archive = [this](const std::string& camera) {
      local_view::ServiceOptions::ArchiveSource source;
      if (camera == "1") source.archive = Recording();
      return source;
    };
    options_.exportRange = [this](const std::string& camera, std::int64_t fromUs, std::int64_t toUs,
                                  const std::string& path) {
      std::lock_guard<std::mutex> lock(exportMutex_);
      exports_.push_back({camera, fromUs, toUs, path});
      struct stat folder {};
      EXPECT_EQ(::stat(std::filesystem::path(path).parent_path().c_str(), &folder), 0);
      EXPECT_EQ(folder.st_mode & 0777, 0700u) << path;
      EXPECT_EQ(test_support::ReadFile(path), "");  // made for it, empty
      if (exportFailure_ && exportRefusal_ != 0) throw local_view::RequestRefused(exportRefusal_, exportFailure_);
      if (exportFailure_) throw std::runtime_error(exportFailure_);
      std::ofstream(path, std::ios::binary) << exportContent_;
    };
  }

  // Stopped while the hub, the archive and the counters its callbacks use
  // are still there.
  ~LocalViewStreams() override {
    if (service_) service_->Stop();
  }

  // The clip recorded twice, in fragments of two seconds, read as the
  // server reads it while recording: a read-only archive.
  std::shared_ptr<const local_arc::Archive> Recording() {
    std::call_once(recorded_, [this] {
      local_arc::ArchiveLimits limits;
      limits.maxFragmentDurationUs = 2'000'000;
      auto archive = std::make_shared<local_arc::Archive>(Folder(), limits);
      test_support::RecordClip(archive, "1", 1, Clip(), kFirstUs);
      test_support::RecordClip(archive, "1", 1, Clip(), kSecondUs);
    });
    local_arc::ArchiveLimits readOnly;
    readOnly.readOnly = true;
    return std::make_shared<const local_arc::Archive>(Folder(), readOnly);
  }
  std::string Folder() const { return dir_.File("archive"); }

  test_support::LocalViewClient Client() const { return test_support::LocalViewClient(Port()); }
  std::unique_ptr<test_support::LocalViewSocket> Open(const std::string& target, const std::string& cookie,
                                                      const test_support::LocalViewHeaders& headers = {}) {
    return std::make_unique<test_support::LocalViewSocket>(Client(), target, cookie, headers);
  }

  struct Export {
    std::string camera;
    std::int64_t fromUs;
    std::int64_t toUs;
    std::string path;
  };
  std::vector<Export> Exports() {
    std::lock_guard<std::mutex> lock(exportMutex_);
    return exports_;
  }

  test_support::TempDir dir_;
  std::once_flag recorded_;
  std::shared_ptr<streamer::LiveHub> hub_ = std::make_shared<streamer::LiveHub>();
  Feeder feeder_{hub_};
  std::atomic<int> liveCalls_{0};
  std::atomic<int> released_{0};
  std::mutex exportMutex_;
  std::vector<Export> exports_;
  const char* exportFailure_ = nullptr;
  int exportRefusal_ = 0;  // the status of a refusal; 0: exportFailure_ is a failure of the server's
  std::string exportContent_ = "exported";
};

TEST_F(LocalViewStreams, EveryNewRouteNeedsASession) {
  ASSERT_TRUE(Start());
  const std::string targets[] = {
      "/api/timeline?camera=1&day=2026-03-10",
      "/api/live?camera=1",
      "/api/play?camera=1&from=" + Ms(kFirstUs),
      "/api/download?camera=1&from=" + Ms(kFirstUs) + "&to=" + Ms(kFirstUs + 1'000'000),
  };
  for (const std::string& target : targets) {
    for (const std::string& cookie : {std::string(), "lv_session=" + std::string(64, 'a')}) {
      EXPECT_EQ(Client().Get(target, cookie).status, 401) << target;
      const auto socket = Open(target, cookie);
      EXPECT_EQ(socket->Status(), 401) << target;
      EXPECT_EQ(socket->Refusal(), "Log in first\n") << target;
    }
  }
  EXPECT_EQ(liveCalls_, 0);
  EXPECT_TRUE(Exports().empty());
}

TEST_F(LocalViewStreams, TargetsAndParametersThatTryToLeaveAreRefused) {
  ASSERT_TRUE(Start());
  const std::string cookie = LogIn();
  const std::string range = "&from=" + Ms(kFirstUs) + "&to=" + Ms(kFirstUs + 1'000'000);
  const struct {
    std::string target;
    int status;
  } cases[] = {
      {"/api/../api/timeline?camera=1&day=2026-03-10", 400},
      {"/api/%2e%2e/api/download?camera=1" + range, 400},
      {"/api/timeline/../../etc/passwd?camera=1&day=2026-03-10", 400},
      {"/api/timeline?camera=../../../etc/passwd&day=2026-03-10", 404},
      {"/api/timeline?camera=%2e%2e%2f%2e%2e%2fetc&day=2026-03-10", 404},
      {"/api/timeline?camera=/etc/passwd&day=2026-03-10", 404},
      {"/api/timeline?camera=1&day=../../etc/passwd", 400},
      {"/api/timeline?camera=1&day=%2e%2e%2f%2e%2e", 400},
      {"/api/timeline?camera=1&day=/etc/passwd", 400},
      {"/api/timeline?camera=1&day=2026-02-30", 400},
      {"/api/timeline?camera=1&day=2026-3-10", 400},
      {"/api/timeline?camera=1&day=", 400},
      {"/api/timeline?camera=1", 400},
      {"/api/timeline?day=2026-03-10", 400},
      {"/api/timeline?camera=9&day=2026-03-10", 404},
      {"/api/download?camera=../1" + range, 404},
      {"/api/download?camera=%2Fetc%2Fpasswd" + range, 404},
      {"/api/download?camera=1&from=/etc/passwd&to=1", 400},
      {"/api/download?camera=1&from=..&to=%2e%2e", 400},
      {"/api/download?camera=9" + range, 404},
      {"/api/download?" + range.substr(1), 400},
  };
  for (const auto& c : cases) {
    const Reply reply = Client().Get(c.target, cookie);
    EXPECT_EQ(reply.status, c.status) << c.target << ": " << reply.body;
    EXPECT_EQ(reply.body.find("root:"), std::string::npos) << c.target;
  }
  const std::string streams[] = {
      "/api/live?camera=../1",
      "/api/live?camera=%2e%2e",
      "/api/live?camera=/etc/passwd",
      "/api/live?camera=9",
      "/api/play?camera=../1&from=" + Ms(kFirstUs),
      "/api/play?camera=/etc/passwd&from=" + Ms(kFirstUs),
  };
  for (const std::string& target : streams) EXPECT_EQ(Open(target, cookie)->Status(), 404) << target;
  EXPECT_EQ(Open("/api/live", cookie)->Status(), 400);
  EXPECT_EQ(Open("/api/play?camera=1&from=%2e%2e", cookie)->Status(), 400);
  EXPECT_EQ(liveCalls_, 0);
  EXPECT_TRUE(Exports().empty());
}

TEST_F(LocalViewStreams, TimesThatAreNoWholeMillisecondsOrNoRangeAreRefused) {
  ASSERT_TRUE(Start());
  const std::string cookie = LogIn();
  const std::string from = Ms(kFirstUs);
  const struct {
    std::string from;
    std::string to;
    const char* text;
  } cases[] = {
      {from, Ms(kFirstUs - 1000), "The end must come after the start"},                             // reversed
      {from, from, "The end must come after the start"},                                            // empty
      {from, Ms(kFirstUs + 24LL * 3600 * 1'000'000 + 1000), "A download covers at most 24 hours"},  // a day and more
      {"-9223372036854775", "9223372036854775", "A download covers at most 24 hours"},  // the widest there is
      {from, "99999999999999999999", "Give to as milliseconds"},                        // beyond int64
      {from, "9223372036854776", "Give to as milliseconds"},                            // beyond microseconds
      {"abc", from, "Give from as milliseconds"},
      {"1.5e12", from, "Give from as milliseconds"},
      {from, "", "Give to as milliseconds"},
      {"", from, "Give from as milliseconds"},
      {"0x1f", from, "Give from as milliseconds"},
  };
  for (const auto& c : cases) {
    const Reply reply = Client().Get("/api/download?camera=1&from=" + c.from + "&to=" + c.to, cookie);
    EXPECT_EQ(reply.status, 400) << c.from << " " << c.to;
    EXPECT_EQ(reply.body.rfind(c.text, 0), 0u) << c.from << " " << c.to << ": " << reply.body;
  }
  for (const char* bad : {"", "abc", "1.5", "99999999999999999999", "-"}) {
    const auto socket = Open(std::string("/api/play?camera=1&from=") + bad, cookie);
    EXPECT_EQ(socket->Status(), 400) << bad;
    EXPECT_EQ(socket->Refusal().rfind("Give from as milliseconds", 0), 0u) << socket->Refusal();
  }
  EXPECT_TRUE(Exports().empty());
  // A whole day is fine.
  EXPECT_EQ(Client()
                .Get("/api/download?camera=1&from=" + from + "&to=" + Ms(kFirstUs + 24LL * 3600 * 1'000'000), cookie)
                .status,
            200);
}

TEST_F(LocalViewStreams, TheTimelineOfADay) {
  ASSERT_TRUE(Start());
  const std::string cookie = LogIn();
  const std::string day = LocalDay(kFirstUs);
  const Reply reply = Client().Get("/api/timeline?camera=1&day=" + day, cookie);
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.Header("Content-Type"), "application/json");
  const Json::Value timeline = ParseJson(reply.body);
  EXPECT_EQ(timeline["camera"].asString(), "1");
  EXPECT_EQ(timeline["day"].asString(), day);
  EXPECT_LE(timeline["from"].asInt64(), kFirstUs / 1000);
  EXPECT_GT(timeline["to"].asInt64(), kSecondUs / 1000);
  // The two recordings, the pause between them kept.
  ASSERT_EQ(timeline["spans"].size(), 2u) << reply.body;
  EXPECT_EQ(timeline["spans"][0]["start"].asInt64(), kFirstUs / 1000);
  EXPECT_GT(timeline["spans"][0]["end"].asInt64(), (kFirstUs + kClipUs) / 1000 - 100);
  EXPECT_LT(timeline["spans"][0]["end"].asInt64(), kSecondUs / 1000);
  EXPECT_EQ(timeline["spans"][1]["start"].asInt64(), kSecondUs / 1000);

  const Reply nothing = Client().Get("/api/timeline?camera=2&day=" + day, cookie);
  EXPECT_EQ(nothing.status, 404);
  EXPECT_EQ(nothing.body, "Nothing of camera 2 is recorded\n");
}

// A page that stays current asks for the spans since the newest it has:
// every span that ends at or after that moment, the one it lies in too.
TEST_F(LocalViewStreams, TheTimelineSinceAMomentHoldsTheSpansThatEndAfterIt) {
  ASSERT_TRUE(Start());
  const std::string cookie = LogIn();
  const std::string day = LocalDay(kFirstUs);
  const Json::Value whole = ParseJson(Client().Get("/api/timeline?camera=1&day=" + day, cookie).body);
  ASSERT_EQ(whole["spans"].size(), 2u);
  const std::int64_t firstEndMs = whole["spans"][0]["end"].asInt64();
  const std::int64_t secondStartMs = whole["spans"][1]["start"].asInt64();
  const std::int64_t secondEndMs = whole["spans"][1]["end"].asInt64();
  const struct {
    const char* name;
    std::int64_t sinceMs;
    std::vector<std::int64_t> starts;  // of the spans given
  } cases[] = {
      {"before both", kFirstUs / 1000 - 1000, {kFirstUs / 1000, secondStartMs}},
      {"the first's start", kFirstUs / 1000, {kFirstUs / 1000, secondStartMs}},
      {"inside the first", kFirstUs / 1000 + 1000, {kFirstUs / 1000, secondStartMs}},
      {"the first's end", firstEndMs, {kFirstUs / 1000, secondStartMs}},
      {"between them", firstEndMs + 1, {secondStartMs}},
      {"inside the second", secondStartMs + 1000, {secondStartMs}},
      {"after both", secondEndMs + 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Reply reply =
        Client().Get(std::string("/api/timeline?camera=1&day=") + day + "&since=" + std::to_string(c.sinceMs), cookie);
    ASSERT_EQ(reply.status, 200) << reply.body;
    const Json::Value timeline = ParseJson(reply.body);
    EXPECT_EQ(timeline["since"].asInt64(), c.sinceMs);
    EXPECT_EQ(timeline["day"].asString(), day);
    std::vector<std::int64_t> starts;
    for (const Json::Value& span : timeline["spans"]) starts.push_back(span["start"].asInt64());
    EXPECT_EQ(starts, c.starts) << reply.body;
  }
}

// The page asks for the camera list every few seconds with the tag of the
// list it has: unchanged, the answer is a bare 304; changed, the new list.
TEST_F(LocalViewStreams, AnUnchangedCameraListIsNotSentAgain) {
  std::atomic<bool> changed{false};
  options_.cameras = [&changed] {
    return std::vector<local_view::CameraEntry>{{"1", "Front door", changed ? "source unreachable" : "recording"}};
  };
  ASSERT_TRUE(Start());
  const std::string cookie = LogIn();
  const Reply first = Client().Get("/api/cameras", cookie);
  ASSERT_EQ(first.status, 200);
  const std::string tag = first.Header("ETag");
  ASSERT_FALSE(tag.empty());
  const auto ask = [&](const std::string& tagHeld) {
    return Client().Fetch(http::verb::get, "/api/cameras", "", cookie, {{"If-None-Match", tagHeld}});
  };
  const Reply same = ask(tag);
  EXPECT_EQ(same.status, 304);
  EXPECT_EQ(same.body, "");
  EXPECT_EQ(same.Header("ETag"), tag);
  // The tag of another list: the list.
  const Reply other = ask("\"0000000000000000\"");
  EXPECT_EQ(other.status, 200);
  EXPECT_EQ(other.body, first.body);
  changed = true;
  const Reply newer = ask(tag);
  ASSERT_EQ(newer.status, 200);
  EXPECT_NE(newer.body.find("source unreachable"), std::string::npos) << newer.body;
  EXPECT_NE(newer.Header("ETag"), tag);
  EXPECT_EQ(ask(newer.Header("ETag")).status, 304);
}

TEST_F(LocalViewStreams, LiveGivesTheInitThenMediaAndANewInitWhenTheSourceIsOpenedAnew) {
  ASSERT_TRUE(Start());
  const std::string cookie = LogIn();
  feeder_.Begin();
  feeder_.Send(40);
  const auto socket = Open("/api/live?camera=1", cookie);
  ASSERT_EQ(socket->Status(), 101) << socket->Refusal();
  std::vector<Message> messages;
  ASSERT_TRUE(socket->ReadUntil(messages, [](const Message& m) { return FirstBox(m) == "ftyp"; }));
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(Typed(messages[0], "init")["mime"].asString(), "video/mp4; codecs=\"avc1.64001f, mp4a.40.2\"");
  feeder_.SendRound();
  Message media;
  ASSERT_TRUE(socket->Read(media));
  EXPECT_EQ(FirstBox(media), "moof");

  // The camera's stream comes back: the page gets a new init segment.
  hub_->End();
  feeder_.Begin();
  feeder_.SendRound();
  messages.clear();
  ASSERT_TRUE(socket->ReadUntil(messages, [](const Message& m) { return !m.binary; }));
  EXPECT_FALSE(Typed(messages.back(), "init").isNull()) << messages.back().data;
  Message init;
  ASSERT_TRUE(socket->Read(init));
  EXPECT_EQ(FirstBox(init), "ftyp");
  ASSERT_TRUE(socket->Read(media));
  EXPECT_EQ(FirstBox(media), "moof");
  EXPECT_EQ(liveCalls_, 1);
}

TEST_F(LocalViewStreams, ViewersOfACameraShareOneFeedLetGoWithTheLast) {
  ASSERT_TRUE(Start());
  const std::string cookie = LogIn();
  feeder_.Begin();
  const auto first = Open("/api/live?camera=1", cookie);
  const auto second = Open("/api/live?camera=1", cookie);
  ASSERT_EQ(first->Status(), 101);
  ASSERT_EQ(second->Status(), 101);
  ASSERT_TRUE(test_support::SpinUntil([this] { return hub_->Viewers() == 2; }));
  EXPECT_EQ(liveCalls_, 1);
  feeder_.SendRound();
  for (test_support::LocalViewSocket* socket : {first.get(), second.get()}) {
    std::vector<Message> messages;
    ASSERT_TRUE(socket->ReadUntil(messages, [](const Message& m) { return FirstBox(m) == "moof"; }));
    EXPECT_FALSE(Typed(messages[0], "init").isNull());
  }
  first->Close();
  EXPECT_TRUE(test_support::SpinUntil([this] { return hub_->Viewers() == 1; }));
  EXPECT_EQ(released_, 0);
  second->Close();
  EXPECT_TRUE(test_support::SpinUntil([this] { return released_ == 1; }));
  EXPECT_EQ(hub_->Viewers(), 0u);
  // The next viewer asks for the feed again.
  const auto third = Open("/api/live?camera=1", cookie);
  EXPECT_EQ(third->Status(), 101);
  EXPECT_EQ(liveCalls_, 2);
}

// Someone watching makes no requests: the stream keeps the session in use,
// and its idle time starts when the stream ends.
TEST_F(LocalViewStreams, AnOpenStreamKeepsItsSessionFromIdling) {
  ASSERT_TRUE(Start());
  const std::string cookie = LogIn();
  auto live = Open("/api/live?camera=1", cookie);
  ASSERT_EQ(live->Status(), 101);
  now_ = now_.load() + std::chrono::hours(2);
  EXPECT_EQ(Fetch(Port(), http::verb::get, "/api/cameras", "", cookie).status, 200);
  live->Close();
  ASSERT_TRUE(test_support::SpinUntil([this] { return service_->Limits().Live() == 0; }));
  now_ = now_.load() + std::chrono::minutes(31);
  EXPECT_EQ(Fetch(Port(), http::verb::get, "/api/cameras", "", cookie).status, 401);
}

TEST_F(LocalViewStreams, ACameraThatCannotBeWatchedIsSaidSo) {
  ASSERT_TRUE(Start());
  const std::string cookie = LogIn();
  const auto unreachable = Open("/api/live?camera=3", cookie);
  EXPECT_EQ(unreachable->Status(), 503);
  EXPECT_EQ(unreachable->Refusal(), "camera 3 is not reachable now\n");
  EXPECT_EQ(Open("/api/live?camera=2", cookie)->Status(), 404);
  EXPECT_EQ(service_->Limits().Total(), 0);

  // A stream the browser cannot take: the hub's reason, then the close.
  local_arc::FragmentHead head = Clip().head;
  head.codecs.videoCodec = "mjpeg";
  EXPECT_THROW(hub_->Begin(head), std::runtime_error);
  const auto socket = Open("/api/live?camera=1", cookie);
  ASSERT_EQ(socket->Status(), 101);
  const std::vector<Message> messages = socket->ReadUntilClosed();
  ASSERT_EQ(messages.size(), 1u);
  const Json::Value error = Typed(messages[0], "error");
  EXPECT_EQ(error["message"].asString(), hub_->Error());
  EXPECT_FALSE(error["message"].asString().empty());
  EXPECT_EQ(socket->Ended(), "closed");
}

TEST_F(LocalViewStreams, AStreamFromAnotherOriginIsRefused) {
  ASSERT_TRUE(Start());
  const std::string cookie = LogIn();
  const std::string play = "/api/play?camera=1&from=" + Ms(kFirstUs);
  for (const std::string& target : {std::string("/api/live?camera=1"), play}) {
    for (const char* origin : {"http://evil.example", "null", "https://127.0.0.1", "http://127.0.0.1"}) {
      const auto socket = Open(target, cookie, {{"Origin", origin}});
      EXPECT_EQ(socket->Status(), 403) << target << " " << origin;
    }
    // A client that sends no Origin is no browser page of another site.
    EXPECT_EQ(Open(target, cookie, {{"Origin", ""}})->Status(), 101) << target;
  }
  EXPECT_TRUE(logs_.Contains("Local view: a stream asked for by a page of another site was refused"));
}

TEST_F(LocalViewStreams, ViewersPastTheLimitsAreRefusedAndNobodyIsCutOff) {
  options_.liveLimit = 1;
  options_.limit = 2;
  ASSERT_TRUE(Start());
  const std::string cookie = LogIn();
  feeder_.Begin();
  const auto live = Open("/api/live?camera=1", cookie);
  ASSERT_EQ(live->Status(), 101);
  const auto moreLive = Open("/api/live?camera=1", cookie);
  EXPECT_EQ(moreLive->Status(), 503);
  EXPECT_EQ(moreLive->Refusal(), "Too many viewers\n");
  const auto play = Open("/api/play?camera=1&from=" + Ms(kFirstUs), cookie);
  ASSERT_EQ(play->Status(), 101);
  EXPECT_EQ(Open("/api/play?camera=1&from=" + Ms(kFirstUs), cookie)->Status(), 503);
  const Reply download =
      Client().Get("/api/download?camera=1&from=" + Ms(kFirstUs) + "&to=" + Ms(kFirstUs + 1'000'000), cookie);
  EXPECT_EQ(download.status, 503);
  EXPECT_EQ(download.body, "Too many viewers\n");
  EXPECT_TRUE(Exports().empty());
  EXPECT_EQ(service_->Limits().Total(), 2);

  // Those watching go on.
  feeder_.SendRound();
  std::vector<Message> messages;
  EXPECT_TRUE(live->ReadUntil(messages, [](const Message& m) { return FirstBox(m) == "moof"; }));
  messages.clear();
  EXPECT_TRUE(play->ReadUntil(messages, [](const Message& m) { return FirstBox(m) == "moof"; }));
  // And their places are given back when they go.
  live->Close();
  play->Close();
  EXPECT_TRUE(test_support::SpinUntil([this] { return service_->Limits().Total() == 0; }));
  EXPECT_EQ(Open("/api/live?camera=1", cookie)->Status(), 101);
}

// Playback sends the start, the first init and media segment, then only as
// far as the page asks: the next message after what was asked for is the
// answer to the page's next message.
TEST_F(LocalViewStreams, PlaybackGoesAtThePagesPace) {
  ASSERT_TRUE(Start());
  const std::string cookie = LogIn();
  const std::int64_t momentUs = kFirstUs + 2'500'000;
  const auto socket = Open("/api/play?camera=1&from=" + Ms(momentUs), cookie);
  ASSERT_EQ(socket->Status(), 101) << socket->Refusal();
  std::vector<Message> messages;
  ASSERT_TRUE(socket->ReadUntil(messages, [](const Message& m) { return FirstBox(m) == "moof"; }));
  ASSERT_EQ(messages.size(), 5u);
  const Json::Value start = Typed(messages[0], "start");
  ASSERT_FALSE(start.isNull()) << messages[0].data;
  // From the key frame at or before the moment: a key frame every second.
  EXPECT_LE(start["start"].asInt64(), momentUs / 1000);
  EXPECT_GT(start["start"].asInt64(), momentUs / 1000 - 1100);
  EXPECT_EQ(start["start"].asInt64() + start["offset"].asInt64(), momentUs / 1000);
  EXPECT_FALSE(Typed(messages[1], "init").isNull());
  EXPECT_EQ(FirstBox(messages[2]), "ftyp");
  const Json::Value media = Typed(messages[3], "media");
  EXPECT_EQ(media["media"].asInt64(), 0);
  EXPECT_EQ(media["wall"].asInt64(), start["start"].asInt64());

  // One more segment asked for, one more given.
  socket->SendText("{\"want\": 1}");
  messages.clear();
  ASSERT_TRUE(socket->ReadUntil(messages, [](const Message& m) { return FirstBox(m) == "moof"; }));
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_GT(Typed(messages[0], "media")["media"].asInt64(), 0);
  // Not understood: said, and the stream ends.
  socket->SendText("play it all");
  messages = socket->ReadUntilClosed();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_FALSE(Typed(messages[0], "error").isNull()) << messages[0].data;
  EXPECT_EQ(socket->Ended(), "closed");
  EXPECT_TRUE(test_support::SpinUntil([this] { return service_->Limits().Total() == 0; }));
}

TEST_F(LocalViewStreams, PlaybackReportsTheGapAndEnds) {
  // No longer recorded: playback ends where the recording does.
  options_.cameras = [] { return std::vector<local_view::CameraEntry>{{"1", "Front door", "off"}}; };
  ASSERT_TRUE(Start());
  const std::string cookie = LogIn();
  const auto socket = Open("/api/play?camera=1&from=" + Ms(kFirstUs + 4'000'000), cookie);
  ASSERT_EQ(socket->Status(), 101) << socket->Refusal();
  std::vector<Message> messages;
  Message message;
  std::int64_t lastMedia = -1;
  while (socket->Read(message)) {
    messages.push_back(message);
    const Json::Value media = Typed(message, "media");
    if (!media.isNull()) {
      EXPECT_GT(media["media"].asInt64(), lastMedia);
      lastMedia = media["media"].asInt64();
      // The next segment, once this one is here.
      socket->SendText("{\"want\": " + std::to_string(lastMedia + 1) + "}");
    }
  }
  EXPECT_EQ(socket->Ended(), "closed");
  ASSERT_GE(messages.size(), 6u);
  EXPECT_FALSE(Typed(messages.back(), "end").isNull()) << messages.back().data;
  int gaps = 0;
  int inits = 0;
  for (std::size_t i = 0; i + 1 < messages.size(); ++i) {
    inits += Typed(messages[i], "init").isNull() ? 0 : 1;
    // Every init and media text comes with its segment.
    if (!Typed(messages[i], "init").isNull()) {
      EXPECT_EQ(FirstBox(messages[i + 1]), "ftyp");
    }
    if (!Typed(messages[i], "media").isNull()) {
      EXPECT_EQ(FirstBox(messages[i + 1]), "moof");
    }
    const Json::Value gap = Typed(messages[i], "gap");
    if (gap.isNull()) continue;
    ++gaps;
    EXPECT_GT(gap["wall"].asInt64(), (kFirstUs + kClipUs) / 1000 - 100);
    EXPECT_EQ(gap["end"].asInt64(), kSecondUs / 1000);
    // The media time line goes on without a hole: the next segment starts there.
    ASSERT_LT(i + 1, messages.size());
    const Json::Value next = Typed(messages[i + 1], "media");
    EXPECT_EQ(next["media"].asInt64(), gap["media"].asInt64());
    EXPECT_EQ(next["wall"].asInt64(), kSecondUs / 1000);
  }
  EXPECT_EQ(gaps, 1);
  EXPECT_EQ(inits, 1);
}

TEST_F(LocalViewStreams, PlaybackOfNothingRecordedIsRefused) {
  ASSERT_TRUE(Start());
  const std::string cookie = LogIn();
  const auto after = Open("/api/play?camera=1&from=" + Ms(kSecondUs + 25LL * 3600 * 1'000'000), cookie);
  EXPECT_EQ(after->Status(), 404);
  EXPECT_NE(after->Refusal().find("was recorded at or after"), std::string::npos) << after->Refusal();
  const auto unrecorded = Open("/api/play?camera=2&from=" + Ms(kFirstUs), cookie);
  EXPECT_EQ(unrecorded->Status(), 404);
  EXPECT_EQ(unrecorded->Refusal(), "Nothing of camera 2 is recorded\n");
  EXPECT_TRUE(test_support::SpinUntil([this] { return service_->Limits().Total() == 0; }));
}

// A fragment replaced by a link to a file outside the archive is not read:
// playback into it ends with the reason, playback from it is refused.
TEST_F(LocalViewStreams, AFragmentLinkedFromOutsideTheArchiveIsNotPlayed) {
  const std::vector<local_arc::FragmentInfo> rows = Recording()->Fragments("1", 1, kFirstUs, kFirstUs + kClipUs);
  ASSERT_GE(rows.size(), 3u);
  const std::string linked = rows[1].path;
  const std::string outside = dir_.File("outside.daxo");
  std::filesystem::rename(Folder() + "/" + linked, outside);
  std::filesystem::create_symlink(outside, Folder() + "/" + linked);
  ASSERT_TRUE(Start());
  const std::string cookie = LogIn();

  const auto into = Open("/api/play?camera=1&from=" + Ms(kFirstUs), cookie);
  ASSERT_EQ(into->Status(), 101);
  into->SendText("{\"want\": 60000}");
  const std::vector<Message> messages = into->ReadUntilClosed();
  ASSERT_FALSE(messages.empty());
  const Json::Value error = Typed(messages.back(), "error");
  EXPECT_NE(error["message"].asString().find("lies outside the archive's folder: " + linked), std::string::npos)
      << messages.back().data;
  // Nothing of the second fragment's time was sent.
  for (const Message& message : messages) {
    const Json::Value media = Typed(message, "media");
    if (!media.isNull()) {
      EXPECT_LT(media["wall"].asInt64(), rows[1].startUs / 1000);
    }
  }

  const auto from = Open("/api/play?camera=1&from=" + Ms(rows[1].startUs + 500'000), cookie);
  EXPECT_EQ(from->Status(), 404);
  EXPECT_NE(from->Refusal().find("lies outside the archive's folder"), std::string::npos) << from->Refusal();
}

TEST_F(LocalViewStreams, ADownloadIsTheExportOfTheRangeInAFileThatGoesAfterwards) {
  exportContent_ = std::string(3 << 20, 'v');  // more than one piece
  ASSERT_TRUE(Start());
  const std::string cookie = LogIn();
  const std::int64_t fromUs = kFirstUs + 1'000'000;
  const std::int64_t toUs = kFirstUs + 5'000'000;
  const Reply reply = Client().Get("/api/download?camera=1&from=" + Ms(fromUs) + "&to=" + Ms(toUs), cookie);
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.Header("Content-Type"), "video/mp4");
  const std::time_t seconds = static_cast<std::time_t>(fromUs / 1'000'000);
  std::tm local{};
  ASSERT_NE(localtime_r(&seconds, &local), nullptr);
  char name[64] = {};
  std::strftime(name, sizeof name, "attachment; filename=\"1-%Y%m%d-%H%M%S.mp4\"", &local);
  EXPECT_EQ(reply.Header("Content-Disposition"), name);
  EXPECT_EQ(reply.Header("Cache-Control"), "no-store");
  EXPECT_TRUE(reply.body == exportContent_);
  const std::vector<Export> exports = Exports();
  ASSERT_EQ(exports.size(), 1u);
  EXPECT_EQ(exports[0].camera, "1");
  EXPECT_EQ(exports[0].fromUs, fromUs);
  EXPECT_EQ(exports[0].toUs, toUs);
  const std::string folder = std::filesystem::path(exports[0].path).parent_path().string();
  EXPECT_TRUE(test_support::SpinUntil([&] { return !std::filesystem::exists(folder); }));
  EXPECT_TRUE(test_support::SpinUntil([this] { return service_->Limits().Total() == 0; }));
}

// A range the export refuses is answered with the refusal's status and
// text; a failure of the server's with 500 and a text that names none of its
// files. Either way nothing is left of the download.
TEST_F(LocalViewStreams, AFailedExportAnswersWithAFittingStatusAndLeavesNoFile) {
  const struct {
    int refusal;
    const char* failure;
    int status;
    std::string body;
  } cases[] = {
      {404, "nothing of camera 1's high stream is recorded from then to then", 404,
       "nothing of camera 1's high stream is recorded from then to then\n"},
      {422, "the camera's stream changed its format at then", 422, "the camera's stream changed its format at then\n"},
      {0, "cannot read the archive /srv/secret/archive: Permission denied", 500,
       "The server could not make the download\n"},
      {0, "cannot write /tmp/lv-download-1/download.mp4: No space left on device", 500,
       "The server could not make the download\n"},
  };
  ASSERT_TRUE(Start());
  const std::string cookie = LogIn();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failure);
    {
      std::lock_guard<std::mutex> lock(exportMutex_);
      exportFailure_ = c.failure;
      exportRefusal_ = c.refusal;
    }
    const std::size_t before = Exports().size();
    const Reply reply = Client().Get(
        "/api/download?camera=1&from=" + Ms(kFirstUs - 100'000'000) + "&to=" + Ms(kFirstUs - 50'000'000), cookie);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.body, c.body);
    ASSERT_EQ(Exports().size(), before + 1);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(Exports().back().path).parent_path()));
  }
  EXPECT_TRUE(test_support::SpinUntil([this] { return service_->Limits().Total() == 0; }));
}

TEST_F(LocalViewStreams, OversizedRequestsAndMessagesOnTheNewRoutes) {
  ASSERT_TRUE(Start());
  const std::string cookie = LogIn();
  const std::string play = "/api/play?camera=1&from=" + Ms(kFirstUs);
  for (const std::string& target : {std::string("/api/live?camera=1"), play,
                                    "/api/download?camera=1&from=" + Ms(kFirstUs) + "&to=" + Ms(kFirstUs + 1000)}) {
    RawClient client(Port());
    client.Send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + cookie +
                "\r\nX-Filler: " + std::string(16 * 1024, 'a') + "\r\n\r\n");
    EXPECT_EQ(client.ReadUntilClosed().rfind("HTTP/1.1 431", 0), 0u) << target;
  }
  {
    RawClient client(Port());
    client.Send("GET /api/timeline?camera=1&day=2026-03-10 HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + cookie +
                "\r\nContent-Length: 1000000\r\n\r\n" + std::string(8192, 'p'));
    EXPECT_EQ(client.ReadUntilClosed().rfind("HTTP/1.1 413", 0), 0u);
  }
  // A message larger than any the page sends closes the stream.
  const auto socket = Open(play, cookie);
  ASSERT_EQ(socket->Status(), 101);
  std::vector<Message> messages;
  ASSERT_TRUE(socket->ReadUntil(messages, [](const Message& m) { return FirstBox(m) == "moof"; }));
  socket->SendText("{\"want\": 1, \"pad\": \"" + std::string(64 * 1024, 'p') + "\"}");
  socket->ReadUntilClosed();
  EXPECT_EQ(socket->Ended(), "closed");
  EXPECT_EQ(socket->CloseCode(), 1009);  // too big
  EXPECT_TRUE(test_support::SpinUntil([this] { return service_->Limits().Total() == 0; }));
  EXPECT_EQ(Open(play, cookie)->Status(), 101);
  EXPECT_TRUE(Exports().empty());
}

// A client that stops answering is cut off, and its place, its feed and its
// download's file go with it.
TEST_F(LocalViewStreams, ASlowOrDeadClientOfAStreamOrDownloadIsCutOff) {
  options_.requestTimeout = std::chrono::milliseconds(300);
  exportContent_ = std::string(16 << 20, 'v');  // more than the sockets hold
  ASSERT_TRUE(Start());
  const std::string cookie = LogIn();
  {
    RawClient trickling(Port());
    trickling.Send("GET /api/play?camera=1&from=" + Ms(kFirstUs) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    EXPECT_EQ(trickling.ReadUntilClosed(), "");
  }
  feeder_.Begin();
  const auto live = Open("/api/live?camera=1", cookie);  // and never read: no pong comes back
  ASSERT_EQ(live->Status(), 101);
  const auto play = Open("/api/play?camera=1&from=" + Ms(kFirstUs), cookie);
  ASSERT_EQ(play->Status(), 101);
  RawClient download(Port());
  download.Send("GET /api/download?camera=1&from=" + Ms(kFirstUs) + "&to=" + Ms(kFirstUs + 1'000'000) +
                " HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + cookie + "\r\n\r\n");
  feeder_.SendRound();
  EXPECT_TRUE(test_support::SpinUntil([this] { return Exports().size() == 1; }));
  EXPECT_TRUE(test_support::SpinUntil([this] { return service_->Limits().Total() == 0; }));
  EXPECT_TRUE(test_support::SpinUntil([this] { return released_ == 1; }));
  const std::string folder = std::filesystem::path(Exports()[0].path).parent_path().string();
  EXPECT_TRUE(test_support::SpinUntil([&] { return !std::filesystem::exists(folder); }));
  live->ReadUntilClosed();
  EXPECT_NE(live->Ended(), "");
}

TEST_F(LocalViewStreams, StopEndsTheStreamsAndRemovesADownloadBeingSent) {
  exportContent_ = std::string(16 << 20, 'v');
  ASSERT_TRUE(Start());
  const std::string cookie = LogIn();
  feeder_.Begin();
  const auto live = Open("/api/live?camera=1", cookie);
  ASSERT_EQ(live->Status(), 101);
  const auto play = Open("/api/play?camera=1&from=" + Ms(kFirstUs), cookie);
  ASSERT_EQ(play->Status(), 101);
  RawClient download(Port());  // that does not read
  download.Send("GET /api/download?camera=1&from=" + Ms(kFirstUs) + "&to=" + Ms(kFirstUs + 1'000'000) +
                " HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + cookie + "\r\n\r\n");
  ASSERT_TRUE(test_support::SpinUntil([this] { return Exports().size() == 1; }));
  service_->Stop();
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(Exports()[0].path).parent_path()));
  EXPECT_EQ(released_, 1);
  EXPECT_EQ(hub_->Viewers(), 0u);
  live->ReadUntilClosed();
  play->ReadUntilClosed();
  EXPECT_NE(live->Ended(), "");
  EXPECT_NE(play->Ended(), "");
  // A camera's thread that goes on writing wakes no one.
  feeder_.SendRound();
}

// A service that stops says so to every stream, over HTTP and HTTPS: a close
// with 1001 that the client reads whole and answers.
TEST_F(LocalViewStreams, StopClosesEveryStreamSayingItGoesAway) {
  const test_support::TestCertificates& certificates = test_support::TestCertificates::Shared();
  feeder_.Begin();
  feeder_.Send(40);
  for (const bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "https" : "http");
    options_.certFile = tls ? certificates.ChainFile() : std::string();
    options_.keyFile = tls ? certificates.KeyFile() : std::string();
    ASSERT_TRUE(Start());
    const test_support::LocalViewClient client(Port(), tls ? certificates.CaFile() : std::string());
    const std::string cookie = client.LogIn(kPassword);
    ASSERT_FALSE(cookie.empty());
    test_support::LocalViewSocket live(client, "/api/live?camera=1", cookie);
    test_support::LocalViewSocket play(client, "/api/play?camera=1&from=" + Ms(kFirstUs), cookie);
    ASSERT_EQ(live.Status(), 101);
    ASSERT_EQ(play.Status(), 101);
    std::vector<Message> messages;
    ASSERT_TRUE(live.ReadUntil(messages, [](const Message& m) { return FirstBox(m) == "ftyp"; }));
    ASSERT_TRUE(play.ReadUntil(messages, [](const Message& m) { return FirstBox(m) == "moof"; }));
    std::thread stopping([this] { service_->Stop(); });
    for (test_support::LocalViewSocket* socket : {&live, &play}) {
      socket->ReadUntilClosed();
      EXPECT_EQ(socket->Ended(), "closed");
      EXPECT_EQ(socket->CloseCode(), 1001);
      EXPECT_EQ(socket->CloseReason(), "going away");
    }
    stopping.join();
    EXPECT_FALSE(service_->IsRunning());
  }
}

TEST_F(LocalViewStreams, StreamsOverHttps) {
  const test_support::TestCertificates& certificates = test_support::TestCertificates::Shared();
  options_.certFile = certificates.ChainFile();
  options_.keyFile = certificates.KeyFile();
  ASSERT_TRUE(Start());
  const test_support::LocalViewClient client(Port(), certificates.CaFile());
  const std::string cookie = client.LogIn(kPassword);
  ASSERT_FALSE(cookie.empty());
  feeder_.Begin();
  feeder_.Send(40);
  test_support::LocalViewSocket live(client, "/api/live?camera=1", cookie);
  ASSERT_EQ(live.Status(), 101) << live.Refusal();
  std::vector<Message> messages;
  EXPECT_TRUE(live.ReadUntil(messages, [](const Message& m) { return FirstBox(m) == "ftyp"; }));
  test_support::LocalViewSocket plain(client, "/api/play?camera=1&from=" + Ms(kFirstUs), cookie,
                                      {{"Origin", "http://" + client.Host()}});
  EXPECT_EQ(plain.Status(), 403);
  test_support::LocalViewSocket play(client, "/api/play?camera=1&from=" + Ms(kFirstUs), cookie);
  ASSERT_EQ(play.Status(), 101);
  messages.clear();
  EXPECT_TRUE(play.ReadUntil(messages, [](const Message& m) { return FirstBox(m) == "moof"; }));
  live.Close();
  play.Close();
  EXPECT_EQ(live.Ended(), "closed");
}

// ---------------------------------------------------------------------------
// Camera-sized media over TLS: segments of 64 KB and more (a key frame live,
// a group played back), far larger than a TLS record, arrive whole and in
// order, live and played back, at either version of TLS.

const test_support::SourceClip& CameraClip() {
  static const test_support::SourceClip clip = test_support::ReadSourceClip(TROVIX_TEST_CAMERA_CLIP);
  return clip;
}

// The binary messages, as the page would append them.
std::vector<std::string> Binaries(const std::vector<Message>& messages) {
  std::vector<std::string> binaries;
  for (const Message& message : messages) {
    if (message.binary) binaries.push_back(message.data);
  }
  return binaries;
}

struct TlsVersionCase {
  const char* name;
  int version;
};
void PrintTo(const TlsVersionCase& c, std::ostream* out) { *out << c.name; }

class LocalViewTlsMedia : public LocalViewStreams, public ::testing::WithParamInterface<TlsVersionCase> {
 protected:
  test_support::LocalViewClient TlsClient() {
    test_support::LocalViewClient client(Port(), test_support::TestCertificates::Shared().CaFile());
    client.SetTlsVersion(GetParam().version);
    return client;
  }
  void UseTls() {
    options_.certFile = test_support::TestCertificates::Shared().ChainFile();
    options_.keyFile = test_support::TestCertificates::Shared().KeyFile();
  }
};

TEST_P(LocalViewTlsMedia, LiveCameraSegmentsArriveWhole) {
  UseTls();
  ASSERT_TRUE(Start());
  const test_support::LocalViewClient client = TlsClient();
  const std::string cookie = client.LogIn(kPassword);
  ASSERT_FALSE(cookie.empty());
  hub_->Begin(CameraClip().head);
  test_support::LocalViewSocket live(client, "/api/live?camera=1", cookie);
  ASSERT_EQ(live.Status(), 101) << live.Refusal();
  ASSERT_TRUE(test_support::SpinUntil([this] { return hub_->Viewers() == 1; }));
  // What the hub hands a viewer: what the page must get, byte for byte.
  const auto reference = hub_->Join();
  for (const auto& packet : CameraClip().packets) hub_->Write(packet.View());
  hub_->Cut();
  std::vector<std::string> expected;
  std::size_t largest = 0;
  streamer::LiveChunk chunk;
  while (reference->Take(chunk)) {
    expected.emplace_back(chunk.bytes->begin(), chunk.bytes->end());
    largest = std::max(largest, chunk.bytes->size());
  }
  ASSERT_GT(largest, 64u * 1024) << "the clip must have segments of a camera's size";
  std::vector<Message> messages;
  std::size_t binaries = 0;
  live.ReadUntil(messages, [&](const Message& m) { return m.binary && ++binaries == expected.size(); });
  const std::vector<std::string> got = Binaries(messages);
  ASSERT_EQ(got.size(), expected.size()) << live.Ended();
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(got[i] == expected[i]) << "segment " << i;
}

TEST_P(LocalViewTlsMedia, PlayedCameraSegmentsArriveWhole) {
  UseTls();
  // No longer recorded: playback ends where the recording does.
  options_.cameras = [] { return std::vector<local_view::CameraEntry>{{"1", "Front door", "off"}}; };
  const auto camera = std::make_shared<local_arc::Archive>(dir_.File("camera"), local_arc::ArchiveLimits());
  test_support::RecordClip(camera, "1", 1, CameraClip(), kFirstUs);
  options_.archive = [camera](const std::string&) {
    local_view::ServiceOptions::ArchiveSource source;
    source.archive = camera;
    return source;
  };
  ASSERT_TRUE(Start());
  const test_support::LocalViewClient client = TlsClient();
  const std::string cookie = client.LogIn(kPassword);
  ASSERT_FALSE(cookie.empty());
  std::vector<std::string> expected;
  {
    streamer::ArchivePlayer player(camera, "1", 1, kFirstUs);
    streamer::PlayerChunk chunk;
    while (player.Next(chunk)) {
      if (chunk.bytes) expected.emplace_back(chunk.bytes->begin(), chunk.bytes->end());
    }
  }
  test_support::LocalViewSocket play(client, "/api/play?camera=1&from=" + Ms(kFirstUs), cookie);
  ASSERT_EQ(play.Status(), 101) << play.Refusal();
  play.SendText("{\"want\": " + Ms(kFirstUs + 3'600'000'000) + "}");
  std::vector<Message> messages;
  ASSERT_TRUE(play.ReadUntil(messages, [](const Message& m) { return !Typed(m, "end").isNull(); })) << play.Ended();
  const std::vector<std::string> got = Binaries(messages);
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(got[i] == expected[i]) << "segment " << i;
}

// A stream's bytes over TLS as they come off the wire, decrypted: frame by
// frame, each header and then its payload.
class TlsWire {
 public:
  TlsWire(std::uint16_t port, int version, const std::string& target, const std::string& cookie)
      : tls_(ClientContext(version)), stream_(io_, tls_) {
    stream_.next_layer().connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
    const timeval bound{20, 0};
    ::setsockopt(stream_.next_layer().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    stream_.handshake(asio::ssl::stream_base::client);
    const std::string upgrade = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nCookie: " + cookie +
                                "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    asio::write(stream_, asio::buffer(upgrade));
    beast::error_code ec;
    asio::read_until(stream_, asio::dynamic_buffer(received_), "\r\n\r\n", ec);
    if (!ec && received_.rfind("HTTP/1.1 101", 0) == 0) status_ = 101;
    received_.erase(0, received_.find("\r\n\r\n") + 4);
  }

  int Status() const { return status_; }

  struct Header {
    std::uint8_t first = 0;  // FIN and the opcode
    std::uint64_t size = 0;
  };
  // The next frame's header, taken off what came; false when the stream
  // ended first.
  bool NextHeader(Header& header) {
    if (!Have(2)) return false;
    const auto byte = [this](std::size_t i) { return static_cast<std::uint8_t>(received_[i]); };
    header.first = byte(0);
    std::size_t length = 2;
    header.size = byte(1) & 0x7F;
    if (header.size >= 126) {
      const std::size_t extra = header.size == 126 ? 2 : 8;
      if (!Have(2 + extra)) return false;
      header.size = 0;
      for (std::size_t i = 0; i < extra; ++i) header.size = header.size << 8 | byte(2 + i);
      length += extra;
    }
    received_.erase(0, length);
    return true;
  }
  // The next `size` bytes, taken off; false when the stream ended first.
  bool Next(std::size_t size, std::string& bytes) {
    if (!Have(size)) return false;
    bytes = received_.substr(0, size);
    received_.erase(0, size);
    return true;
  }
  // The bytes that came and were not taken, at most `size` of them.
  std::string Peek(std::size_t size) const { return received_.substr(0, size); }

 private:
  static asio::ssl::context ClientContext(int version) {
    asio::ssl::context context(asio::ssl::context::tls_client);
    context.load_verify_file(test_support::TestCertificates::Shared().CaFile());
    context.set_verify_mode(asio::ssl::verify_peer);
    ::SSL_CTX_set_min_proto_version(context.native_handle(), version);
    ::SSL_CTX_set_max_proto_version(context.native_handle(), version);
    return context;
  }
  bool Have(std::size_t size) {
    char chunk[16384];
    while (received_.size() < size) {
      beast::error_code ec;
      const std::size_t n = stream_.read_some(asio::buffer(chunk), ec);
      received_.append(chunk, n);
      if (ec) return received_.size() >= size;
    }
    return true;
  }

  asio::io_context io_;
  asio::ssl::context tls_;
  asio::ssl::stream<tcp::socket> stream_;
  std::string received_;
  int status_ = 0;
};

std::string Hex(const std::string& bytes) {
  std::string text;
  char digits[4];
  for (const char c : bytes) {
    std::snprintf(digits, sizeof digits, "%02x ", static_cast<unsigned char>(c));
    text += digits;
  }
  return text;
}

// Over TLS a frame's payload follows its header at once, whole, however far
// it exceeds a TLS record: a write that sent the header and left the payload
// behind shows as the next frame's header where the payload should start.
TEST_P(LocalViewTlsMedia, EachFramesPayloadFollowsItsHeaderOnTheWire) {
  UseTls();
  ASSERT_TRUE(Start());
  const std::string cookie = TlsClient().LogIn(kPassword);
  ASSERT_FALSE(cookie.empty());
  hub_->Begin(CameraClip().head);
  TlsWire wire(Port(), GetParam().version, "/api/live?camera=1", cookie);
  ASSERT_EQ(wire.Status(), 101);
  ASSERT_TRUE(test_support::SpinUntil([this] { return hub_->Viewers() == 1; }));
  const auto reference = hub_->Join();
  for (const auto& packet : CameraClip().packets) hub_->Write(packet.View());
  hub_->Cut();
  std::vector<std::string> expected;
  streamer::LiveChunk chunk;
  while (reference->Take(chunk)) expected.emplace_back(chunk.bytes->begin(), chunk.bytes->end());
  ASSERT_GT(std::max_element(expected.begin(), expected.end(),
                             [](const std::string& a, const std::string& b) { return a.size() < b.size(); })
                ->size(),
            64u * 1024)
      << "the clip must have segments larger than a TLS record";
  std::size_t binaries = 0;
  while (binaries < expected.size()) {
    TlsWire::Header header;
    ASSERT_TRUE(wire.NextHeader(header)) << "after " << binaries << " segments";
    std::string payload;
    if (header.first == 0x81) {  // the init's description
      ASSERT_TRUE(wire.Next(header.size, payload));
      continue;
    }
    ASSERT_EQ(header.first, 0x82) << "segment " << binaries;
    const std::string& want = expected[binaries];
    ASSERT_EQ(header.size, want.size()) << "segment " << binaries;
    // A segment starts with its first box's size and type.
    ASSERT_TRUE(wire.Next(8, payload)) << "segment " << binaries << ": no payload after the header";
    ASSERT_EQ(Hex(payload), Hex(want.substr(0, 8)))
        << "segment " << binaries << " of " << want.size() << " bytes: other bytes follow its header, then "
        << Hex(wire.Peek(16));
    std::string rest;
    ASSERT_TRUE(wire.Next(want.size() - 8, rest)) << "segment " << binaries;
    EXPECT_TRUE(payload + rest == want) << "segment " << binaries;
    ++binaries;
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, LocalViewTlsMedia,
                         ::testing::Values(TlsVersionCase{"Tls12", TLS1_2_VERSION},
                                           TlsVersionCase{"Tls13", TLS1_3_VERSION}),
                         [](const ::testing::TestParamInfo<TlsVersionCase>& param) { return param.param.name; });

// ---------------------------------------------------------------------------
// A stream ends with the session that opened it, and its close says why.

TEST_F(LocalViewStreams, AStreamEndsWithItsSession) {
  ASSERT_TRUE(Start());
  const struct {
    const char* name;
    std::function<void(const std::string& cookie)> end;
    const char* reason;
  } cases[] = {
      {"logout",
       [this](const std::string& cookie) {
         EXPECT_EQ(Fetch(Port(), http::verb::post, "/logout", "", cookie).status, 303);
       },
       "signed out"},
      // Watched all along: the stream keeps the session from idling, not
      // from its end 12 hours after the login.
      {"lifetime", [this](const std::string&) { now_ = now_.load() + std::chrono::hours(12); }, "session expired"},
      // Last: the test's password no longer logs in.
      {"new password",
       [this](const std::string&) { service_->SetPasswordHash(local_view::HashPassword("another one", 1000)); },
       "password changed"},
  };
  feeder_.Begin();
  feeder_.Send(40);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string cookie = LogIn();
    const auto live = Open("/api/live?camera=1", cookie);
    const auto play = Open("/api/play?camera=1&from=" + Ms(kFirstUs), cookie);
    ASSERT_EQ(live->Status(), 101);
    ASSERT_EQ(play->Status(), 101);
    std::vector<Message> messages;
    ASSERT_TRUE(live->ReadUntil(messages, [](const Message& m) { return FirstBox(m) == "ftyp"; }));
    ASSERT_TRUE(play->ReadUntil(messages, [](const Message& m) { return FirstBox(m) == "moof"; }));
    const auto ended = std::chrono::steady_clock::now();
    c.end(cookie);
    for (test_support::LocalViewSocket* socket : {live.get(), play.get()}) {
      socket->ReadUntilClosed();
      std::cout << c.name << ": closed "
                << std::chrono::duration<double>(std::chrono::steady_clock::now() - ended).count() << " s after\n";
      EXPECT_EQ(socket->Ended(), "closed");
      EXPECT_EQ(socket->CloseCode(), 1008);  // policy violation
      EXPECT_EQ(socket->CloseReason(), c.reason);
    }
    EXPECT_EQ(Fetch(Port(), http::verb::get, "/api/cameras", "", cookie).status, 401);
    EXPECT_TRUE(test_support::SpinUntil([this] { return service_->Limits().Total() == 0; }));
  }
}

// A session that ends (a logout, a new password) wakes each stream it holds
// at once, as a stop does, rather than at the stream's next look a second
// later; a stream that asks after its session ended is woken at once.
TEST(LocalViewSessions, AnEndedSessionWakesItsStreamsAtOnce) {
  local_view::ServiceOptions options;
  options.passwordHash = local_view::HashPassword(kPassword, 1000);
  local_view::Shared shared(options);
  const struct {
    const char* name;
    std::function<void(const std::string& id)> end;
  } cases[] = {
      {"logout", [&shared](const std::string& id) { shared.EndSession(id); }},
      {"new password",
       [&shared](const std::string&) { shared.ChangePassword(local_view::HashPassword("another one", 1000)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = shared.NewSession("127.0.0.1");
    const std::shared_ptr<local_view::SessionHold> live = shared.HoldSession(id);
    const std::shared_ptr<local_view::SessionHold> play = shared.HoldSession(id);
    ASSERT_TRUE(live && play);
    int liveWakes = 0;
    int playWakes = 0;
    shared.WakeOnEnd(*live, [&liveWakes] { ++liveWakes; });
    shared.WakeOnEnd(*play, [&playWakes] { ++playWakes; });
    EXPECT_EQ(liveWakes + playWakes, 0);
    c.end(id);
    EXPECT_EQ(liveWakes, 1);
    EXPECT_EQ(playWakes, 1);
    int late = 0;
    shared.WakeOnEnd(*live, [&late] { ++late; });
    EXPECT_EQ(late, 1);
  }
}

// ---------------------------------------------------------------------------
// No client can make the service hold more than a little, or hold a stream
// open for good.

// A live viewer that takes every segment on a thread of its own (and so
// answers the service's pings), as a browser does.
class BusyViewer {
 public:
  BusyViewer(const test_support::LocalViewClient& client, const std::string& cookie)
      : socket_(client, "/api/live?camera=1", cookie), thread_([this] {
          Message message;
          while (!stop_ && socket_.Read(message)) {
            if (FirstBox(message) == "moof") ++segments_;
          }
          ended_ = true;
        }) {}
  ~BusyViewer() {
    stop_ = true;
    thread_.join();
  }
  BusyViewer(const BusyViewer&) = delete;
  BusyViewer& operator=(const BusyViewer&) = delete;

  int Segments() const { return segments_; }
  bool Ended() const { return ended_; }

 private:
  test_support::LocalViewSocket socket_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> ended_{false};
  std::atomic<int> segments_{0};
  std::thread thread_;  // last: starts once the rest is made
};

class LocalViewViewers : public LocalViewStreams {
 protected:
  // Whether the viewer takes a new segment as the camera goes on. A round of
  // the clip is written at once, faster than a camera sends it: a viewer
  // that falls behind is skipped to the next key frame, which only the next
  // round brings, so rounds go on until the viewer has taken one.
  bool WatchesOn(const BusyViewer& viewer) {
    const int segments = viewer.Segments();
    for (int round = 0; round < 10; ++round) {
      feeder_.SendRound();
      if (test_support::SpinUntil([&] { return viewer.Segments() > segments || viewer.Ended(); },
                                  std::chrono::seconds(2)))
        return true;
    }
    return false;
  }
};

class LocalViewPingFlood : public LocalViewViewers, public ::testing::WithParamInterface<bool> {};

// A service that stood still (a frozen or starved server, a thread held up)
// cuts off no viewer for the time it could neither hear nor write to it.
TEST_F(LocalViewViewers, AServiceThatStoodStillCutsNoViewer) {
  // The time-out bounds every request too, the viewer's upgrade among them:
  // long enough that a loaded machine logs in and joins the viewer within
  // it, so that only the service's stillness can exceed it.
  options_.requestTimeout = std::chrono::seconds(2);
  std::atomic<bool> standStill{false};
  options_.cameras = [this, &standStill] {
    // The service's one thread held for more than twice the time-out, as a
    // server stopped with SIGSTOP is.
    if (standStill.exchange(false)) std::this_thread::sleep_for(5 * options_.requestTimeout / 2);
    return std::vector<local_view::CameraEntry>{{"1", "Front door", "recording"}};
  };
  ASSERT_TRUE(Start());
  const test_support::LocalViewClient client(Port());
  const std::string cookie = client.LogIn(kPassword);
  ASSERT_FALSE(cookie.empty());
  feeder_.Begin();
  BusyViewer viewer(client, cookie);
  ASSERT_TRUE(test_support::SpinUntil([this] { return hub_->Viewers() == 1; }));
  ASSERT_TRUE(WatchesOn(viewer));
  standStill = true;
  EXPECT_EQ(Fetch(Port(), http::verb::get, "/api/cameras", "", cookie).status, 200);
  EXPECT_TRUE(WatchesOn(viewer));
  EXPECT_FALSE(viewer.Ended());
}

// Playback at the end of what is recorded goes on while the camera is
// recorded, however long ago its newest packet came (the server stood
// still, the camera cannot be reached): the page is told "live" while the
// recorder writes, and where the recording stands while it writes nothing;
// once the camera is no longer recorded, the end. Each is told when it
// changes, not at every look.
TEST_F(LocalViewStreams, PlaybackAtTheRecordingsEndFollowsItWhileTheCameraIsRecorded) {
  std::mutex mutex;
  std::string state = "recording";
  options_.cameras = [&] {
    const std::lock_guard<std::mutex> lock(mutex);
    return std::vector<local_view::CameraEntry>{{"1", "Front door", state}};
  };
  const auto setState = [&](const char* to) {
    const std::lock_guard<std::mutex> lock(mutex);
    state = to;
  };
  ASSERT_TRUE(Start());
  const std::string cookie = LogIn();
  const auto socket = Open("/api/play?camera=1&from=" + Ms(kSecondUs), cookie);
  ASSERT_EQ(socket->Status(), 101) << socket->Refusal();
  socket->SendText("{\"want\": " + Ms(kClipUs * 1000) + "}");
  // The text messages up to the first that satisfies `last`; what a segment
  // is says its text.
  const auto textsUntil = [&](const std::function<bool(const Json::Value&)>& last) {
    std::vector<Json::Value> texts;
    std::vector<Message> messages;
    socket->ReadUntil(messages, [&](const Message& m) {
      if (m.binary) return false;
      texts.push_back(ParseJson(m.data));
      return last(texts.back());
    });
    return texts;
  };
  const auto typed = [](const char* type) {
    return [type](const Json::Value& text) { return text["type"].asString() == type; };
  };
  std::vector<Json::Value> texts = textsUntil(typed("live"));
  ASSERT_FALSE(texts.empty()) << socket->Ended();
  ASSERT_EQ(texts.back()["type"].asString(), "live") << socket->Ended();

  // The recording's newest packet: the clip's latest, recorded from kSecondUs.
  std::int64_t newestUs = 0;
  for (const auto& packet : Clip().packets) {
    newestUs = std::max(newestUs, kSecondUs + packet.decodeUs - Clip().packets.front().decodeUs);
  }
  const std::int64_t newestMs = newestUs / 1000;
  for (const char* paused : {"source unreachable", "waiting for detection", "connecting"}) {
    SCOPED_TRACE(paused);
    setState(paused);
    texts = textsUntil([](const Json::Value&) { return true; });
    ASSERT_EQ(texts.size(), 1u) << socket->Ended();
    EXPECT_EQ(texts[0]["type"].asString(), "paused") << texts[0].toStyledString();
    EXPECT_EQ(texts[0]["wall"].asInt64(), newestMs) << texts[0].toStyledString();
    setState("recording");
    texts = textsUntil([](const Json::Value&) { return true; });
    ASSERT_EQ(texts.size(), 1u) << socket->Ended();
    EXPECT_EQ(texts[0]["type"].asString(), "live") << texts[0].toStyledString();
  }
  setState("off");
  texts = textsUntil(typed("end"));
  ASSERT_FALSE(texts.empty()) << socket->Ended();
  EXPECT_EQ(texts.front()["type"].asString(), "paused") << "the recorder's last writes are looked for";
  EXPECT_EQ(texts.back()["type"].asString(), "end");
}

// Clients that ping as fast as they can and never read: the answers waiting
// for each are bounded, each is cut off once its writes make no progress,
// and a viewer that reads watches on.
TEST_P(LocalViewPingFlood, ClientsThatPingAndNeverReadAreCutOff) {
  // A flooder is cut off once the service's writes to it stall, which takes
  // as many answers as fill the socket's buffers: under the sanitizers, on a
  // busy machine, more than the test's bound allows.
  if (test_support::kSanitizedBuild) GTEST_SKIP() << "fills the socket buffers too slowly under the sanitizers";
  const bool tls = GetParam();
  const test_support::TestCertificates& certificates = test_support::TestCertificates::Shared();
  if (tls) {
    options_.certFile = certificates.ChainFile();
    options_.keyFile = certificates.KeyFile();
  }
  options_.requestTimeout = std::chrono::milliseconds(1000);
  ASSERT_TRUE(Start());
  const test_support::LocalViewClient client(Port(), tls ? certificates.CaFile() : std::string());
  const std::string cookie = client.LogIn(kPassword);
  ASSERT_FALSE(cookie.empty());
  feeder_.Begin();
  BusyViewer viewer(client, cookie);
  ASSERT_TRUE(test_support::SpinUntil([this] { return hub_->Viewers() == 1; }));
  const long long before = test_support::HeldBytes();
  long long most = 0;
  constexpr long long kBound = 50LL << 20;
  {
    std::vector<std::unique_ptr<test_support::LocalViewPinger>> pingers;
    for (int i = 0; i < 8; ++i) {
      pingers.push_back(
          std::make_unique<test_support::LocalViewPinger>(client, "/api/play?camera=1&from=" + Ms(kFirstUs), cookie));
      ASSERT_EQ(pingers.back()->Status(), 101);
    }
    const auto allCut = [&] {
      return std::all_of(pingers.begin(), pingers.end(), [](const auto& pinger) { return pinger->CutOff(); });
    };
    // The camera goes on meanwhile, a round at a time as the viewer takes it.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!allCut() && most < kBound && std::chrono::steady_clock::now() < giveUp) {
      EXPECT_TRUE(WatchesOn(viewer));
      most = std::max(most, test_support::HeldBytes() - before);
    }
    EXPECT_TRUE(allCut());
  }
  EXPECT_LT(most, kBound) << "the service held " << (most >> 20) << " MB more";
  EXPECT_TRUE(test_support::SpinUntil([this] { return service_->Limits().Total() == 1; }));
  // The viewer's picture goes on.
  EXPECT_TRUE(WatchesOn(viewer));
  EXPECT_FALSE(viewer.Ended());
}

INSTANTIATE_TEST_SUITE_P(Schemes, LocalViewPingFlood, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) { return param.param ? "Https" : "Http"; });

// A client that never reads but keeps sending frames that ask for no answer
// (pongs) is cut off once the service's writes to it make no progress.
TEST_F(LocalViewStreams, AClientWhoseWritesMakeNoProgressIsCutOff) {
  options_.requestTimeout = std::chrono::milliseconds(500);
  ASSERT_TRUE(Start());
  const std::string cookie = LogIn();
  feeder_.Begin();
  test_support::LocalViewPinger ponger(Client(), "/api/live?camera=1", cookie, true);
  ASSERT_EQ(ponger.Status(), 101);
  // Rounds of the camera until the sockets between are full and the writes stall.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!ponger.CutOff() && std::chrono::steady_clock::now() < giveUp) feeder_.SendRound();
  EXPECT_TRUE(ponger.CutOff());
  EXPECT_TRUE(test_support::SpinUntil([this] { return service_->Limits().Total() == 0; }));
}

// Reads what the service sends on a raw connection upgraded to a stream.
struct RawStream : RawClient {
  RawStream(std::uint16_t port, const std::string& target, const std::string& cookie, const std::string& source = "")
      : RawClient(port, source) {
    Send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nCookie: " + cookie +
         "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
         "Sec-WebSocket-Version: 13\r\n\r\n");
    beast::error_code ec;
    asio::read_until(socket, asio::dynamic_buffer(received), "\r\n\r\n", ec);
    status = received.rfind("HTTP/1.1 101", 0) == 0 ? 101 : 0;
    received.erase(0, received.find("\r\n\r\n") + 4);
  }
  // Waits for more; false once the service closed the connection.
  bool More() {
    char chunk[4096];
    beast::error_code ec;
    const std::size_t n = socket.read_some(asio::buffer(chunk), ec);
    received.append(chunk, n);
    return !ec;
  }
  int status = 0;
  std::string received;
};

// The service's end of the connection from a loopback address: the
// descriptor of this process's socket on the port whose peer it is; -1 when
// there is none.
int ServiceSocketOf(std::uint16_t port, const std::string& peer) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::atoi(entry.path().filename().c_str());
    sockaddr_in local{};
    sockaddr_in remote{};
    socklen_t localSize = sizeof local;
    socklen_t remoteSize = sizeof remote;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &remoteSize) != 0 || local.sin_family != AF_INET)
      continue;
    char address[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &remote.sin_addr, address, sizeof address);
    if (ntohs(local.sin_port) == port && peer == address) return fd;
  }
  return -1;
}

// The most the kernel lets a socket's buffers grow to: a client's send
// buffer and the service's receive buffer, what a client can put between
// itself and a service that does not read it.
std::uint64_t SocketBuffersBound() {
  const auto largest = [](const char* file) {
    std::ifstream in(file);
    std::uint64_t least = 0;
    std::uint64_t initial = 0;
    std::uint64_t most = 0;
    in >> least >> initial >> most;
    return most;
  };
  return largest("/proc/sys/net/ipv4/tcp_rmem") + largest("/proc/sys/net/ipv4/tcp_wmem") + (1u << 20);
}

// While the answer to a client's ping waits behind a write the client does
// not take, nothing more is read from it: what it sends on stays in the
// sockets' buffers until the stalled write cuts it off, however fast it sends.
TEST_F(LocalViewStreams, WhileAPongWaitsTheClientIsNotRead) {
  options_.requestTimeout = std::chrono::seconds(5);
  ASSERT_TRUE(Start());
  feeder_.Begin();
  RawStream stream(Port(), "/api/live?camera=1", LogIn(), "127.0.0.9");
  ASSERT_EQ(stream.status, 101) << stream.received;
  ASSERT_TRUE(test_support::SpinUntil([&] { return ServiceSocketOf(Port(), "127.0.0.9") >= 0; }));
  const int service = ServiceSocketOf(Port(), "127.0.0.9");
  // The service's send buffer as small as the kernel allows, as over a slow
  // link: its writes stall once a few KiB wait unsent, not megabytes, and
  // it has no room for more than a few answers meanwhile.
  const int smallest = 1;
  ASSERT_EQ(::setsockopt(service, SOL_SOCKET, SO_SNDBUF, &smallest, sizeof smallest), 0);
  // The camera goes on until the service's writes stall: the client reads nothing.
  int rounds = 0;
  while (rounds < 1000 && !local_view_test::WritesStall(service)) {
    feeder_.SendRound();
    ++rounds;
  }
  ASSERT_TRUE(local_view_test::WritesStall(service)) << rounds << " rounds";
  const timeval bound{60, 0};
  ::setsockopt(stream.socket.native_handle(), SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
  // Masked pings of the most a control frame carries, as fast as the
  // sockets take them, until the service cuts the client off.
  std::string frame = {static_cast<char>(0x89), static_cast<char>(0x80 | 125), 0x12, 0x34, 0x56, 0x78};
  for (int i = 0; i < 125; ++i) frame += static_cast<char>('p' ^ "\x12\x34\x56\x78"[i % 4]);
  std::string pings;
  while (pings.size() < 64 * 1024) pings += frame;
  const std::uint64_t buffers = SocketBuffersBound();
  std::uint64_t sent = 0;
  while (sent <= buffers) {
    const ssize_t n = ::send(stream.socket.native_handle(), pings.data(), pings.size(), MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::uint64_t>(n);
  }
  EXPECT_GT(sent, 0u);
  EXPECT_LE(sent, buffers) << "the service read on while its pong waited";
  std::cout << rounds << " rounds until the writes stalled, " << (sent >> 10) << " KiB of pings sent\n";
  EXPECT_TRUE(test_support::SpinUntil([this] { return service_->Limits().Total() == 0; }));
}

// A client that trickles a byte of a frame whenever the service pings it
// never completes a frame: it is cut off all the same.
TEST_F(LocalViewStreams, AFrameNotCompletedInTimeEndsTheStream) {
  options_.requestTimeout = std::chrono::milliseconds(300);
  ASSERT_TRUE(Start());
  RawStream stream(Port(), "/api/live?camera=1", LogIn());
  ASSERT_EQ(stream.status, 101) << stream.received;
  // A masked text frame of 100 bytes, a byte for each ping.
  const std::string frame = std::string("\x81\xE4\x01\x02\x03\x04", 6) + std::string(100, 'a');
  std::size_t sent = 0;
  std::size_t pings = 0;
  bool closed = false;
  while (!closed && sent < frame.size()) {
    closed = !stream.More();
    const std::string ping("\x89\x00", 2);
    for (std::size_t at = stream.received.find(ping); at != std::string::npos; at = stream.received.find(ping)) {
      stream.received.erase(at, 2);
      ++pings;
      stream.Send(frame.substr(sent++, 1));
    }
  }
  EXPECT_TRUE(closed) << pings << " pings, the whole frame sent";
  EXPECT_TRUE(test_support::SpinUntil([this] { return service_->Limits().Total() == 0; }));
}

// After the close that refuses a broken frame, the service reads on only
// briefly, whatever the client goes on sending.
TEST_F(LocalViewStreams, AfterARefusedFrameTheServiceStopsReading) {
  ASSERT_TRUE(Start());
  RawStream stream(Port(), "/api/live?camera=1", LogIn());
  ASSERT_EQ(stream.status, 101) << stream.received;
  stream.Send(std::string("\x81\x05hello", 7));    // not masked
  const std::string close("\x88\x02\x03\xEA", 4);  // 1002, protocol error
  while (stream.received.find(close) == std::string::npos) ASSERT_TRUE(stream.More()) << stream.received;
  const std::string junk(4096, 'j');
  EXPECT_TRUE(test_support::SpinUntil([&] {
    beast::error_code ec;
    asio::write(stream.socket, asio::buffer(junk), ec);
    return static_cast<bool>(ec);
  }));
  EXPECT_TRUE(test_support::SpinUntil([this] { return service_->Limits().Total() == 0; }));
}

}  // namespace
