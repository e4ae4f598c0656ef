// The local view's service on 127.0.0.1: login, sessions, its bounds and what
// a hostile client can try.
#include "platform/vscore/local_view.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "log_capture.h"
#include "platform/vscore/local_view_password.h"
#include "platform/vscore/md5.h"
#include "test_certificates.h"
#include "test_paths.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

constexpr char kPassword[] = "correct horse";

struct Reply {
  int status = 0;
  std::string body;
  std::string location;
  std::string setCookie;
  std::string retryAfter;
  // The session cookie's "name=value", for the next request.
  std::string Cookie() const { return setCookie.substr(0, setCookie.find(';')); }
};

http::request<http::string_body> MakeRequest(http::verb method, const std::string& target, const std::string& body,
                                             const std::string& cookie) {
  http::request<http::string_body> request(method, target, 11);
  request.set(http::field::host, "127.0.0.1");
  request.keep_alive(false);
  if (!cookie.empty()) request.set(http::field::cookie, cookie);
  if (!body.empty() || method == http::verb::post) {
    request.set(http::field::content_type, "application/x-www-form-urlencoded");
    request.body() = body;
    request.prepare_payload();
  }
  return request;
}

template <class Stream>
Reply Exchange(Stream& stream, const http::request<http::string_body>& request) {
  http::write(stream, request);
  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  http::read(stream, buffer, response);
  Reply reply;
  reply.status = static_cast<int>(response.result_int());
  reply.body = response.body();
  reply.location = std::string(response[http::field::location]);
  reply.setCookie = std::string(response[http::field::set_cookie]);
  reply.retryAfter = std::string(response[http::field::retry_after]);
  return reply;
}

Reply Fetch(std::uint16_t port, http::verb method, const std::string& target, const std::string& body = "",
            const std::string& cookie = "") {
  asio::io_context io;
  beast::tcp_stream stream(io);
  stream.expires_after(std::chrono::seconds(30));
  stream.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
  return Exchange(stream, MakeRequest(method, target, body, cookie));
}

Reply FetchTls(std::uint16_t port, http::verb method, const std::string& target, const std::string& body = "",
               const std::string& cookie = "") {
  asio::io_context io;
  asio::ssl::context context(asio::ssl::context::tls_client);
  context.load_verify_file(test_support::TestCertificates::Shared().CaFile());
  context.set_verify_mode(asio::ssl::verify_peer);
  beast::ssl_stream<beast::tcp_stream> stream(io, context);
  beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(30));
  beast::get_lowest_layer(stream).connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
  stream.handshake(asio::ssl::stream_base::client);
  return Exchange(stream, MakeRequest(method, target, body, cookie));
}

// A blocking socket to the service, bounded so that a fault cannot hang the
// test: what the service sends until it closes the connection.
struct RawClient {
  explicit RawClient(std::uint16_t port) : socket(io) {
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
    EXPECT_EQ(reply.location, "/");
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
  EXPECT_EQ(first.location, "/login");
  const Reply page = Fetch(Port(), http::verb::get, "/login");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("name=\"password\""), std::string::npos);

  const Reply wrong = Fetch(Port(), http::verb::post, "/login", "password=wrong");
  EXPECT_EQ(wrong.status, 401);
  EXPECT_NE(wrong.body.find("Wrong password."), std::string::npos);
  EXPECT_TRUE(wrong.setCookie.empty());

  const Reply login = Fetch(Port(), http::verb::post, "/login", "password=correct+horse");
  ASSERT_EQ(login.status, 303);
  EXPECT_NE(login.setCookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(login.setCookie.find("SameSite=Strict"), std::string::npos);
  EXPECT_EQ(login.setCookie.find("Secure"), std::string::npos);  // plain HTTP: a Secure cookie would not come back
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
  EXPECT_NE(logout.setCookie.find("Max-Age=0"), std::string::npos);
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
  for (int i = 0; i < 200; ++i) idle.push_back(std::make_unique<RawClient>(Port()));
  const std::string cookie = LogIn();
  EXPECT_EQ(Fetch(Port(), http::verb::get, "/api/cameras", "", cookie).status, 200);
}

TEST_F(LocalViewService, ConnectionsPastTheBoundAreClosed) {
  options_.maxConnections = 3;
  ASSERT_TRUE(Start());
  std::vector<std::unique_ptr<RawClient>> held;
  for (int i = 0; i < 3; ++i) held.push_back(std::make_unique<RawClient>(Port()));
  RawClient extra(Port());
  extra.Send("GET /login HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  EXPECT_EQ(extra.ReadUntilClosed(), "");
  // Those admitted are still served.
  held[0]->Send("GET /login HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(held[0]->ReadUntilClosed().rfind("HTTP/1.1 200", 0), 0u);
}

TEST_F(LocalViewService, LoginGuessingWaits) {
  ASSERT_TRUE(Start());
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(Fetch(Port(), http::verb::post, "/login", "password=guess" + std::to_string(i)).status, 401);
  // Now even the right password waits.
  now_ = now_.load() + std::chrono::seconds(30);
  const Reply refused = Fetch(Port(), http::verb::post, "/login", "password=correct+horse");
  EXPECT_EQ(refused.status, 429);
  EXPECT_EQ(refused.retryAfter, "30");
  EXPECT_TRUE(refused.setCookie.empty());
  EXPECT_NE(refused.body.find("Too many failed logins. Try again in 30 seconds."), std::string::npos);
  now_ = now_.load() + std::chrono::seconds(29);
  EXPECT_EQ(Fetch(Port(), http::verb::post, "/login", "password=correct+horse").status, 429);
  now_ = now_.load() + std::chrono::seconds(1);
  const std::string cookie = LogIn();
  EXPECT_EQ(Fetch(Port(), http::verb::get, "/api/cameras", "", cookie).status, 200);
  EXPECT_TRUE(logs_.Contains("Local view: failed login from 127.0.0.1"));
}

TEST_F(LocalViewService, HttpsWithTheCertificateAndKey) {
  const test_support::TestCertificates& certificates = test_support::TestCertificates::Shared();
  options_.certFile = certificates.ChainFile();
  options_.keyFile = certificates.KeyFile();
  ASSERT_TRUE(Start());
  EXPECT_TRUE(service_->UsesTls());
  const Reply login = FetchTls(Port(), http::verb::post, "/login", "password=correct+horse");
  ASSERT_EQ(login.status, 303);
  EXPECT_NE(login.setCookie.find("; Secure"), std::string::npos);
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

}  // namespace
