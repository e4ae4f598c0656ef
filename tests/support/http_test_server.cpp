/*
 * Answers HTTP or HTTPS requests on loopback with replies that a test sets up beforehand. For each
 * connection a worker reads requests in a loop, picks a reply by path or else from the handler,
 * records the request and sends the reply. Gates let the test hold a reply at a chosen point: the
 * worker blocks in Pass until the test opens the gate or the server goes. Routes, handler,
 * requests and known gates are shared under one mutex, which is not held while a handler runs or a
 * reply is sent.
 */
#include "http_test_server.h"

#include <openssl/ssl.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <stdexcept>

#include "http_test_io.h"
#include "test_certificates.h"

namespace test_support {

// Names match in any letter case and the first match wins. A missing header and an empty one both
// give an empty string; HasHttpHeader tells them apart.
std::string FindHttpHeader(const HttpTestHeaders& headers, const std::string& name) {
  for (const auto& h : headers) {
    if (::strcasecmp(h.first.c_str(), name.c_str()) == 0) return h.second;
  }
  return std::string();
}

bool HasHttpHeader(const HttpTestHeaders& headers, const std::string& name) {
  for (const auto& h : headers) {
    if (::strcasecmp(h.first.c_str(), name.c_str()) == 0) return true;
  }
  return false;
}

// ---------------------------------------------------------------- HttpTestGate

void HttpTestGate::Open() {
  std::lock_guard<std::mutex> lock(mutex_);
  open_ = true;
  cv_.notify_all();
}

bool HttpTestGate::WaitReached(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  // reached_ stays set, so a wait that begins after the worker arrived returns at once.
  return cv_.wait_for(lock, timeout, [this] { return reached_; });
}

bool HttpTestGate::IsReached() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return reached_;
}

// Announces the arrival before blocking, so that WaitReached can return while the reply is held.
// An open gate stays open and lets later replies through at once. False means the server is
// stopping, even if the gate was opened too.
bool HttpTestGate::Pass() {
  std::unique_lock<std::mutex> lock(mutex_);
  reached_ = true;
  cv_.notify_all();
  cv_.wait(lock, [this] { return open_ || aborted_; });
  return open_ && !aborted_;
}

void HttpTestGate::Abort() {
  std::lock_guard<std::mutex> lock(mutex_);
  aborted_ = true;
  cv_.notify_all();
}

// ---------------------------------------------------------------- HttpTestReply

HttpTestReply HttpTestReply::Text(int status, std::string body, std::string contentType) {
  HttpTestReply reply;
  reply.status = status;
  if (!contentType.empty()) reply.headers.emplace_back("Content-Type", std::move(contentType));
  // An empty body adds no part, so Send announces a length of 0 unless the reply is framed
  // otherwise.
  if (!body.empty()) reply.parts.push_back(std::move(body));
  return reply;
}

HttpTestReply HttpTestReply::Chunked(int status, std::vector<std::string> parts, std::string contentType) {
  HttpTestReply reply = Text(status, std::string(), std::move(contentType));
  reply.parts = std::move(parts);
  reply.chunked = true;
  return reply;
}

HttpTestReply HttpTestReply::Redirect(int status, std::string location) {
  HttpTestReply reply = Text(status, "moved");
  reply.headers.emplace_back("Location", std::move(location));
  return reply;
}

HttpTestReply HttpTestReply::Raw(std::string bytes) {
  HttpTestReply reply;
  // Non-empty raw bytes replace the whole answer: Send ignores the status, headers and parts, and
  // Serve closes the connection after them.
  reply.raw = std::move(bytes);
  return reply;
}

HttpTestReply HttpTestReply::HangUp() {
  HttpTestReply reply;
  reply.hangUp = true;
  return reply;
}

HttpTestReply& HttpTestReply::Header(std::string name, std::string value) {
  headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

// ---------------------------------------------------------------- HttpTestServer

namespace {

struct SslCtxFree {
  void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};

std::unique_ptr<SSL_CTX, SslCtxFree> MakeServerContext() {
  const TestCertificates& certs = TestCertificates::Shared();
  std::unique_ptr<SSL_CTX, SslCtxFree> ctx(SSL_CTX_new(TLS_server_method()));
  if (!ctx || SSL_CTX_use_certificate_chain_file(ctx.get(), certs.ChainFile().c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx.get(), certs.KeyFile().c_str(), SSL_FILETYPE_PEM) != 1) {
    throw std::runtime_error("loopback server: cannot load the test certificate");
  }
  return ctx;
}

}  // namespace

class HttpTestServer::Private {
 public:
  explicit Private(bool tls) {
    // Without TLS ctx_ stays null, which makes Stream treat the connection as plain.
    if (tls) ctx_ = MakeServerContext();
    acceptor_ = std::make_unique<http_io::Acceptor>([this](int fd) { OnAccept(fd); });
  }

  ~Private() {
    acceptor_->Stop();
    // Gates are aborted before the join because shutting a socket down does not wake a worker that
    // waits on a gate's condition variable; the join would wait for it forever.
    workers_.Stop([this] {
      std::lock_guard<std::mutex> lock(mutex_);
      for (auto& gate : gates_) gate->Abort();
    });
  }

  void OnAccept(int fd) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Counted on accept, before a TLS handshake or a request, so a connection that fails at
      // either still counts, while further requests on the same connection add nothing.
      ++connections_;
    }
    if (!workers_.Start([this, fd] { Serve(fd); })) ::close(fd);
  }

  void Serve(int fd) {
    http_io::Stream stream(fd, ctx_.get(), &workers_);
    if (!stream.Accept()) return;
    http_io::Reader reader(stream);
    for (;;) {
      HttpTestRequest request;
      const bool ok = reader.ReadRequest(request, [&stream] { stream.Write("HTTP/1.1 100 Continue\r\n\r\n"); });
      if (!ok) return;
      // Picked before the request is recorded and sent after it: once WaitForRequests returns, the
      // route has moved on to its next reply, and the test can see the request while a gate still
      // holds the answer.
      const HttpTestReply reply = Pick(request);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
        requestsCv_.notify_all();
      }
      const bool clientCloses =
          ::strcasecmp(request.Header("Connection").c_str(), "close") == 0 || request.version == "HTTP/1.0";
      // The connection serves another request unless sending failed, either side asked to close,
      // or the end of the reply is marked by the close itself.
      if (!Send(stream, request, reply) || clientCloses || reply.close || reply.closeDelimited || !reply.raw.empty()) {
        return;
      }
    }
  }

  HttpTestReply Pick(const HttpTestRequest& request) {
    std::unique_lock<std::mutex> lock(mutex_);
    HttpTestReply reply;
    const auto route = routes_.find(request.path);
    if (route != routes_.end()) {
      Route& r = route->second;
      // The last reply repeats once the list is used up: with two replies, next runs 0, 1, 2 and
      // picks 0, 1, 1. OnSequence refuses an empty list, so size() - 1 cannot wrap around.
      reply = r.replies[std::min(r.next, r.replies.size() - 1)];
      ++r.next;
    } else if (handler_) {
      // The handler is copied and runs without the lock, so it may call methods of the server that
      // take the same mutex, and a slow one does not hold up other connections.
      Handler handler = handler_;
      lock.unlock();
      reply = handler(request);
      lock.lock();
    } else {
      reply = HttpTestReply::Text(404, "not found");
    }
    // Gates in a handler's reply become known only here, and the destructor needs them to free the
    // worker. A route's gates are listed already; aborting one twice changes nothing.
    if (reply.headGate) gates_.push_back(reply.headGate);
    if (reply.bodyGate) gates_.push_back(reply.bodyGate);
    return reply;
  }

  static bool Send(http_io::Stream& stream, const HttpTestRequest& request, const HttpTestReply& reply) {
    // Comes before the hang-up and the raw bytes, so the gate can hold those replies as well.
    if (reply.headGate && !reply.headGate->Pass()) return false;
    if (reply.hangUp) return false;
    if (!reply.raw.empty()) return stream.Write(reply.raw);

    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " +
                       (reply.reason.empty() ? http_io::ReasonPhrase(reply.status) : reply.reason) + "\r\n";
    for (const auto& h : reply.headers) head += h.first + ": " + h.second + "\r\n";
    if (reply.chunked) {
      // Framing headers are added only where the reply has none of its own, so a test can send a
      // length that differs from the body.
      if (!HasHttpHeader(reply.headers, "Transfer-Encoding")) head += "Transfer-Encoding: chunked\r\n";
    } else if (!reply.closeDelimited && !HasHttpHeader(reply.headers, "Content-Length")) {
      std::size_t length = 0;
      for (const auto& part : reply.parts) length += part.size();
      head += "Content-Length: " + std::to_string(length) + "\r\n";
    }
    if (reply.close || reply.closeDelimited) head += "Connection: close\r\n";
    head += "\r\n";
    if (!stream.Write(head)) return false;
    // A HEAD answer carries the headers of the full reply, its length included, but no body. The
    // body gate is not waited for.
    if (request.method == "HEAD") return true;

    for (std::size_t i = 0; i < reply.parts.size(); ++i) {
      // The gate stands before the part with this index: with parts "ab" and "cd" and index 1,
      // "ab" goes out and "cd" waits.
      if (reply.bodyGate && reply.bodyGatePart == i && !reply.bodyGate->Pass()) return false;
      const std::string& part = reply.parts[i];
      if (reply.chunked) {
        if (part.empty()) continue;  // an empty chunk would end the body
        char size[32];
        // Chunk sizes are written in hexadecimal, so a part of 26 bytes starts with "1a".
        std::snprintf(size, sizeof size, "%zx\r\n", part.size());
        if (!stream.Write(size + part + "\r\n")) return false;
      } else if (!stream.Write(part)) {
        return false;
      }
    }
    // An index past the last part holds the reply after all its data; a chunked body then still
    // lacks its final chunk, so the client cannot take it as complete.
    if (reply.bodyGate && reply.bodyGatePart >= reply.parts.size() && !reply.bodyGate->Pass()) {
      return false;
    }
    if (reply.chunked && !stream.Write("0\r\n\r\n")) return false;
    return true;
  }

  struct Route {
    std::vector<HttpTestReply> replies;
    std::size_t next = 0;
  };

  std::unique_ptr<SSL_CTX, SslCtxFree> ctx_;
  mutable std::mutex mutex_;
  mutable std::condition_variable requestsCv_;
  std::map<std::string, Route> routes_;
  Handler handler_;
  std::vector<HttpTestRequest> requests_;
  std::vector<std::shared_ptr<HttpTestGate>> gates_;
  std::size_t connections_ = 0;
  http_io::Workers workers_;
  std::unique_ptr<http_io::Acceptor> acceptor_;  // last: stopped before the rest goes
};

HttpTestServer::HttpTestServer(bool tls) : d_(new Private(tls)), tls_(tls) { port_ = d_->acceptor_->Port(); }

HttpTestServer::~HttpTestServer() = default;

void HttpTestServer::On(const std::string& path, HttpTestReply reply) { OnSequence(path, {std::move(reply)}); }

void HttpTestServer::OnSequence(const std::string& path, std::vector<HttpTestReply> replies) {
  if (replies.empty()) throw std::invalid_argument("HttpTestServer::OnSequence: no replies");
  std::lock_guard<std::mutex> lock(d_->mutex_);
  for (const auto& reply : replies) {
    // Listed at setup, so that the destructor can abort these gates whether or not a request has
    // picked the reply.
    if (reply.headGate) d_->gates_.push_back(reply.headGate);
    if (reply.bodyGate) d_->gates_.push_back(reply.bodyGate);
  }
  // Setting a path again replaces its replies and starts over at the first.
  d_->routes_[path] = Private::Route{std::move(replies), 0};
}

void HttpTestServer::SetHandler(Handler handler) {
  std::lock_guard<std::mutex> lock(d_->mutex_);
  d_->handler_ = std::move(handler);
}

std::string HttpTestServer::Url(const std::string& path) const {
  // The path is appended as it stands, so it has to begin with a slash.
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<HttpTestRequest> HttpTestServer::Requests() const {
  std::lock_guard<std::mutex> lock(d_->mutex_);
  return d_->requests_;
}

bool HttpTestServer::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(d_->mutex_);
  // Counts the requests since the server started, not since this call, so it returns at once if
  // enough have already come.
  return d_->requestsCv_.wait_for(lock, timeout, [&] { return d_->requests_.size() >= count; });
}

std::size_t HttpTestServer::Connections() const {
  std::lock_guard<std::mutex> lock(d_->mutex_);
  return d_->connections_;
}

}  // namespace test_support
