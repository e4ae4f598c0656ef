/*
 * Serves one proxy request per connection, on a worker thread of its own. Serve reads and records
 * the request, checks the credentials, and then either opens a tunnel for CONNECT or forwards an
 * absolute-form request; both connect to loopback hosts alone. A tunnel copies raw bytes both
 * ways, while a forwarded request is rebuilt with new framing and its answer copied back until the
 * server closes. The recorded requests and the counters are shared with the test's thread under
 * one mutex.
 */
#include "http_test_proxy.h"

#include <openssl/evp.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "http_test_io.h"

namespace test_support {
namespace {

std::string Base64(const std::string& text) {
  // Base64 turns each started group of 3 bytes into 4 characters, and EVP_EncodeBlock adds a
  // terminating zero. "user:pw" has 7 bytes, so 13 are reserved, 12 are returned, and the resize
  // cuts the zero off.
  std::string out(4 * ((text.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return out;
}

// "host:port" or "[v6]:port".
bool SplitAuthority(const std::string& authority, std::string& host, std::uint16_t& port) {
  // The last colon splits, so an IPv6 address keeps its own: "[::1]:8080" gives "::1" and 8080. An
  // empty port reads as 0 and is refused like one above 65535 or one with text after it.
  const auto colon = authority.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  host = authority.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  char* end = nullptr;
  const unsigned long value = std::strtoul(authority.c_str() + colon + 1, &end, 10);
  if (end == nullptr || *end != '\0' || value == 0 || value > 65535) return false;
  port = static_cast<std::uint16_t>(value);
  return true;
}

// Each line in extraHeaders must bring its own CRLF, as the next header follows directly.
std::string Reply(int status, const std::string& extraHeaders = std::string()) {
  return "HTTP/1.1 " + std::to_string(status) + " " + http_io::ReasonPhrase(status) + "\r\n" + extraHeaders +
         "Content-Length: 0\r\nConnection: close\r\n\r\n";
}

bool SendAllFd(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Copies bytes both ways until either side ends.
void Relay(int a, int b) {
  char buffer[16 * 1024];
  for (;;) {
    pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, hang-ups and errors included: recv still hands over data that
      // is left, and reports the end or the error once there is none.
      if (fds[i].revents == 0) continue;
      const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      if (!SendAllFd(fds[1 - i].fd, std::string(buffer, static_cast<std::size_t>(n)))) return;
    }
  }
}

}  // namespace

class HttpTestProxy::Private {
 public:
  Private(std::string user, std::string password) {
    // An empty expected_ switches the check in Serve off. Otherwise the whole header value has to
    // match, the word "Basic" included.
    if (!user.empty()) expected_ = "Basic " + Base64(user + ":" + password);
    // Created last, because its thread may call back at once and Serve uses the other members. If
    // the workers refuse, no Stream will own the descriptor, so it is closed here.
    acceptor_ = std::make_unique<http_io::Acceptor>([this](int fd) {
      if (!workers_.Start([this, fd] { Serve(fd); })) ::close(fd);
    });
  }

  ~Private() {
    // Accepting ends first, so that no connection arrives while the workers are shut down and
    // joined.
    acceptor_->Stop();
    workers_.Stop();
  }

  void Serve(int fd) {
    http_io::Stream client(fd, nullptr, &workers_);
    http_io::Reader reader(client);
    HttpTestRequest request;
    if (!reader.ReadRequest(request)) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Recorded before the credentials are checked, so Requests() also holds those that get a
      // 407.
      requests_.push_back(request);
    }
    if (!expected_.empty() && request.Header("Proxy-Authorization") != expected_) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ++refused_;
      }
      client.Write(Reply(407, "Proxy-Authenticate: Basic realm=\"trovix-test\"\r\n"));
      return;
    }
    if (request.method == "CONNECT") {
      Tunnel(client, reader, request);
    } else {
      Forward(client, request);
    }
  }

  void Tunnel(http_io::Stream& client, http_io::Reader& reader, const HttpTestRequest& request) {
    std::string host;
    std::uint16_t port = 0;
    if (!SplitAuthority(request.target, host, port)) {
      client.Write(Reply(400));
      return;
    }
    if (!http_io::IsLoopbackHost(host)) {
      client.Write(Reply(403));
      return;
    }
    const int upstream = http_io::ConnectLoopback(host, port);
    if (upstream < 0) {
      client.Write(Reply(502));
      return;
    }
    // Registered with the workers as the client's socket is, so stopping ends a Relay waiting on
    // the two.
    http_io::Stream target(upstream, nullptr, &workers_);
    if (!client.Write("HTTP/1.1 200 Connection established\r\n\r\n")) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Counted only once the 200 has been written; refused targets and failed connects do not
      // count.
      ++tunnels_;
    }
    // A client may send its first bytes right behind the CONNECT head, and the reader has then
    // buffered them. Relay reads from the sockets directly and would miss them, so they go out
    // first.
    const std::string early = reader.TakeBuffered();
    if (!early.empty() && !target.Write(early)) return;
    Relay(client.Fd(), target.Fd());
  }

  void Forward(http_io::Stream& client, const HttpTestRequest& request) {
    const std::string scheme = "http://";
    if (request.target.compare(0, scheme.size(), scheme) != 0) {
      client.Write(Reply(400));
      return;
    }
    const auto slash = request.target.find('/', scheme.size());
    const std::string authority =
        request.target.substr(scheme.size(), slash == std::string::npos ? std::string::npos : slash - scheme.size());
    const std::string path = slash == std::string::npos ? "/" : request.target.substr(slash);
    std::string host;
    std::uint16_t port = 80;
    if (authority.find(':') != std::string::npos) {
      if (!SplitAuthority(authority, host, port)) {
        client.Write(Reply(400));
        return;
      }
    } else {
      host = authority;
    }
    if (!http_io::IsLoopbackHost(host)) {
      client.Write(Reply(403));
      return;
    }
    const int upstream = http_io::ConnectLoopback(host, port);
    if (upstream < 0) {
      client.Write(Reply(502));
      return;
    }
    http_io::Stream target(upstream, nullptr, &workers_);

    std::string out = request.method + " " + path + " " + request.version + "\r\n";
    // Headers that concern only the client's connection to the proxy are dropped. The two framing
    // headers go as well, because the reader has already decoded the body, and a chunked one is
    // sent on unchunked.
    for (const auto& h : request.headers) {
      const char* name = h.first.c_str();
      if (::strcasecmp(name, "Proxy-Authorization") == 0 || ::strcasecmp(name, "Proxy-Connection") == 0 ||
          ::strcasecmp(name, "Connection") == 0 || ::strcasecmp(name, "Keep-Alive") == 0 ||
          ::strcasecmp(name, "Transfer-Encoding") == 0 || ::strcasecmp(name, "Content-Length") == 0) {
        continue;
      }
      out += h.first + ": " + h.second + "\r\n";
    }
    // An empty body still gets "Content-Length: 0" if the client declared a body; a plain GET gets
    // no such header.
    if (!request.body.empty() || request.HasHeader("Content-Length") || request.HasHeader("Transfer-Encoding")) {
      out += "Content-Length: " + std::to_string(request.body.size()) + "\r\n";
    }
    // Asking the server to close gives the copy loop below its end, as it does not parse the
    // answer for a length.
    out += "Connection: close\r\n\r\n" + request.body;
    if (!target.Write(out)) return;

    // The server closes after its answer; the client sees the end of the
    // answer when this side closes too.
    char buffer[16 * 1024];
    for (;;) {
      const std::size_t n = target.Read(buffer, sizeof buffer);
      if (n == 0) break;
      if (!client.Write(std::string(buffer, n))) break;
    }
  }

  std::string expected_;
  // Guards requests_, refused_ and tunnels_. expected_ needs no lock: it is set before the
  // acceptor's thread exists and only read afterwards.
  mutable std::mutex mutex_;
  std::vector<HttpTestRequest> requests_;
  std::size_t refused_ = 0;
  std::size_t tunnels_ = 0;
  http_io::Workers workers_;
  std::unique_ptr<http_io::Acceptor> acceptor_;
};

HttpTestProxy::HttpTestProxy(std::string user, std::string password)
    : d_(new Private(std::move(user), std::move(password))) {
  port_ = d_->acceptor_->Port();
}

HttpTestProxy::~HttpTestProxy() = default;

std::vector<HttpTestRequest> HttpTestProxy::Requests() const {
  std::lock_guard<std::mutex> lock(d_->mutex_);
  return d_->requests_;
}

std::size_t HttpTestProxy::Refused() const {
  std::lock_guard<std::mutex> lock(d_->mutex_);
  return d_->refused_;
}

std::size_t HttpTestProxy::Tunnels() const {
  std::lock_guard<std::mutex> lock(d_->mutex_);
  return d_->tunnels_;
}

}  // namespace test_support
