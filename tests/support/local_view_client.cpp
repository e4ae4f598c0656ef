#include "local_view_client.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/system/system_error.hpp>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>

namespace test_support {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// Every call is asynchronous, bounded by the stream's expiry, and run to its
// end here: blocking calls would wait for ever on a service that hangs.
template <class Operation>
beast::error_code Await(asio::io_context& io, Operation operation) {
  // Stays in place when the handler never runs, so an operation that did not complete cannot pass
  // for a success.
  beast::error_code result = asio::error::operation_aborted;
  // The extra arguments swallow what some operations report besides the error, such as a byte
  // count. The reference to result holds because run() below returns only after the handler is
  // done.
  operation([&result](beast::error_code ec, auto&&...) { result = ec; });
  // A run() that ran out of work leaves the context stopped; without the restart, the next Await
  // on it would return at once.
  io.restart();
  io.run();
  return result;
}

void Check(beast::error_code ec, const char* what) {
  if (ec) throw boost::system::system_error(ec, what);
}

// Copies names and values, since the fields hand out views into the response. Repeated headers
// stay separate entries.
template <class Fields>
LocalViewHeaders HeadersOf(const Fields& fields) {
  LocalViewHeaders headers;
  for (const auto& field : fields) headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  return headers;
}

}  // namespace

// Ignores case and takes the first match; an absent header and an empty one both give an empty
// string.
std::string LocalViewReply::Header(const std::string& name) const {
  for (const auto& header : headers) {
    if (beast::iequals(header.first, name)) return header.second;
  }
  return std::string();
}

// Keeps the part to send back: "sid=abc; Path=/" gives "sid=abc". With no semicolon, find gives
// npos and the whole value is kept.
std::string LocalViewReply::Cookie() const {
  const std::string cookie = Header("Set-Cookie");
  return cookie.substr(0, cookie.find(';'));
}

// An empty caFile selects plain HTTP throughout; bound limits how long network steps may take.
LocalViewClient::LocalViewClient(std::uint16_t port, std::string caFile, std::chrono::seconds bound)
    : port_(port), caFile_(std::move(caFile)), bound_(bound) {}

std::string LocalViewClient::Host() const { return "127.0.0.1:" + std::to_string(port_); }

std::string LocalViewClient::Origin() const { return (caFile_.empty() ? "http://" : "https://") + Host(); }

// One request on a fresh connection. Failures to connect, shake hands, write or read throw; an
// HTTP status of any kind is returned, and redirects are not followed.
LocalViewReply LocalViewClient::Fetch(http::verb method, const std::string& target, const std::string& body,
                                      const std::string& cookie, const LocalViewHeaders& headers) const {
  http::request<http::string_body> request(method, target, 11);
  request.set(http::field::host, Host());
  request.keep_alive(false);
  if (!cookie.empty()) request.set(http::field::cookie, cookie);
  // A POST gets its payload headers even when the body is empty, so it still states a length of 0.
  if (!body.empty() || method == http::verb::post) {
    request.set(http::field::content_type, "application/x-www-form-urlencoded");
    request.body() = body;
    request.prepare_payload();
  }
  // Set last, so a caller's header replaces one of the same name from above.
  for (const auto& header : headers) request.set(header.first, header.second);

  asio::io_context io;
  beast::tcp_stream stream(io);
  // Set once, so connecting, the TLS handshake, the write and the read share a single deadline.
  stream.expires_after(bound_);
  Connect(io, stream);
  http::response_parser<http::string_body> parser;
  // Lifts Beast's default body limit, past which a long response would end in an error.
  parser.body_limit(std::numeric_limits<std::uint64_t>::max());
  beast::flat_buffer buffer;
  const auto exchange = [&](auto& next) {
    Check(Await(io, [&](auto handler) { http::async_write(next, request, handler); }), "write");
    Check(Await(io, [&](auto handler) { http::async_read(next, buffer, parser, handler); }), "read");
  };
  if (caFile_.empty()) {
    exchange(stream);
  } else {
    const std::unique_ptr<asio::ssl::context> context = TlsContext();
    // Wraps the stream by reference, so the deadline set on it above still applies under TLS.
    beast::ssl_stream<beast::tcp_stream&> tls(stream, *context);
    Check(Await(io, [&](auto handler) { tls.async_handshake(asio::ssl::stream_base::client, handler); }),
          "TLS handshake");
    exchange(tls);
  }
  const http::response<http::string_body>& response = parser.get();
  LocalViewReply reply;
  reply.status = static_cast<int>(response.result_int());
  reply.body = response.body();
  reply.headers = HeadersOf(response);
  return reply;
}

void LocalViewClient::Connect(asio::io_context& io, beast::tcp_stream& stream) const {
  // Binds to the source address, with port 0 for one the system picks. The socket must be opened
  // first for that; the connect then uses the open socket as it is.
  if (!source_.empty()) {
    beast::error_code ec;
    stream.socket().open(tcp::v4(), ec);
    Check(ec, "socket");
    stream.socket().bind(tcp::endpoint(asio::ip::make_address_v4(source_), 0), ec);
    Check(ec, "bind");
  }
  const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port_);
  Check(Await(io, [&](auto handler) { stream.async_connect(endpoint, handler); }), "connect");
}

std::unique_ptr<asio::ssl::context> LocalViewClient::TlsContext() const {
  auto context = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_client);
  context->load_verify_file(caFile_);
  // Without this mode the client would accept a certificate that the CA file does not vouch for.
  context->set_verify_mode(asio::ssl::verify_peer);
  // Equal minimum and maximum pin exactly one protocol version; 0 leaves the library's own range.
  if (tlsVersion_ != 0 && (::SSL_CTX_set_min_proto_version(context->native_handle(), tlsVersion_) != 1 ||
                           ::SSL_CTX_set_max_proto_version(context->native_handle(), tlsVersion_) != 1))
    throw std::runtime_error("this TLS version cannot be set");
  return context;
}

// Posts the password as a form and returns the session cookie. An answer other than 303 gives an
// empty string, while network failures throw out of Fetch.
std::string LocalViewClient::LogIn(const std::string& password) const {
  std::string form = "password=";
  static const char kHex[] = "0123456789ABCDEF";
  // Unsigned, so bytes above 0x7F index kHex correctly: 0xC3 gives 12 and 3, hence "%C3". A space
  // becomes "%20".
  for (const unsigned char c : password) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      form += static_cast<char>(c);
    } else {
      form += '%';
      form += kHex[c >> 4];
      form += kHex[c & 0xf];
    }
  }
  const LocalViewReply reply = Fetch(http::verb::post, "/login", form);
  return reply.status == 303 ? reply.Cookie() : std::string();
}

// ---------------------------------------------------------------------------

namespace {

// One WebSocket, over TCP or TLS.
class Channel {
 public:
  virtual ~Channel() = default;
  virtual beast::error_code Handshake(const std::string& host, const std::string& target,
                                      const LocalViewHeaders& headers, websocket::response_type& response) = 0;
  virtual beast::error_code Read(beast::flat_buffer& buffer) = 0;
  // Tells the kind of the message read last, so ask after Read.
  virtual bool GotText() const = 0;
  virtual beast::error_code Write(const std::string& text) = 0;
  virtual beast::error_code Close() = 0;
  virtual int CloseCode() const = 0;
  virtual std::string CloseReason() const = 0;
};

// Next is the transport under the WebSocket, a TCP stream or a TLS stream over one. The io_context
// is held by reference and must outlive the channel.
template <class Next>
class ChannelOver : public Channel {
 public:
  template <class... Args>
  ChannelOver(asio::io_context& io, std::chrono::seconds bound, Args&&... args)
      : io_(io), bound_(bound), ws_(std::forward<Args>(args)...) {}

  beast::error_code Handshake(const std::string& host, const std::string& target, const LocalViewHeaders& headers,
                              websocket::response_type& response) override {
    // The decorator runs after Beast has filled in the upgrade request, so it can replace those
    // fields too. An empty value removes the header, which is how a test sends no Origin or
    // Cookie.
    ws_.set_option(websocket::stream_base::decorator([headers](websocket::request_type& request) {
      for (const auto& header : headers) {
        if (header.second.empty()) {
          request.erase(header.first);
        } else {
          request.set(header.first, header.second);
        }
      }
    }));
    // Asynchronous also because only then does a refusal keep the
    // service's answer.
    return Await([&](auto handler) { ws_.async_handshake(response, host, target, handler); });
  }
  beast::error_code Read(beast::flat_buffer& buffer) override {
    return Await([&](auto handler) { ws_.async_read(buffer, handler); });
  }
  bool GotText() const override { return ws_.got_text(); }
  beast::error_code Write(const std::string& text) override {
    ws_.text(true);
    return Await([&](auto handler) { ws_.async_write(asio::buffer(text), handler); });
  }
  beast::error_code Close() override {
    return Await([&](auto handler) { ws_.async_close(websocket::close_code::normal, handler); });
  }
  int CloseCode() const override { return static_cast<int>(ws_.reason().code); }
  std::string CloseReason() const override { return std::string(ws_.reason().reason.c_str()); }
  // Exposes the layers below, for the TLS handshake that must come first and for raw writes.
  websocket::stream<Next>& Stream() { return ws_; }

 private:
  template <class Operation>
  beast::error_code Await(Operation operation) {
    // Renews the deadline for each operation, so a long session lasts as long as its single steps
    // stay within the bound.
    beast::get_lowest_layer(ws_).expires_after(bound_);
    return test_support::Await(io_, operation);
  }

  asio::io_context& io_;
  std::chrono::seconds bound_;
  websocket::stream<Next> ws_;
};

}  // namespace

// Members are destroyed in reverse order: the channel goes before the TLS context and the
// io_context it uses.
class LocalViewSocket::Private {
 public:
  asio::io_context io;
  std::unique_ptr<asio::ssl::context> tls;
  std::unique_ptr<Channel> channel;
};

// A failed connection or TLS handshake throws; a failed WebSocket handshake is only recorded in
// the status, refusal and end text.
LocalViewSocket::LocalViewSocket(const LocalViewClient& client, const std::string& target, const std::string& cookie,
                                 const LocalViewHeaders& headers)
    : d_(std::make_unique<Private>()) {
  beast::tcp_stream stream(d_->io);
  stream.expires_after(client.bound_);
  client.Connect(d_->io, stream);
  LocalViewHeaders all = {{"Cookie", cookie}, {"Origin", client.Origin()}};
  // A caller's header overrides a default whatever its case: "origin" changes the Origin entry
  // instead of adding a second.
  for (const auto& header : headers) {
    bool replaced = false;
    for (auto& have : all) {
      if (beast::iequals(have.first, header.first)) {
        have.second = header.second;
        replaced = true;
      }
    }
    if (!replaced) all.push_back(header);
  }
  if (client.caFile_.empty()) {
    d_->channel = std::make_unique<ChannelOver<beast::tcp_stream>>(d_->io, client.bound_, std::move(stream));
  } else {
    d_->tls = client.TlsContext();
    // Kept under its concrete type until TLS is up, because Channel gives no access to the stream.
    auto channel = std::make_unique<ChannelOver<beast::ssl_stream<beast::tcp_stream>>>(d_->io, client.bound_,
                                                                                       std::move(stream), *d_->tls);
    auto& tls = channel->Stream().next_layer();
    Check(Await(d_->io, [&](auto handler) { tls.async_handshake(asio::ssl::stream_base::client, handler); }),
          "TLS handshake");
    d_->channel = std::move(channel);
  }
  websocket::response_type response;
  const beast::error_code ec = d_->channel->Handshake(client.Host(), target, all, response);
  status_ = static_cast<int>(response.result_int());
  if (ec) {
    // Only a declined upgrade carries the service's answer. For other errors the status is reset
    // to 0, since a response that was never filled in reports 200.
    if (ec != websocket::error::upgrade_declined) status_ = 0;
    refusal_ = status_ == 0 ? ec.message() : response.body();
    // A non-empty ended_ turns later reads, sends and closes into no-ops.
    ended_ = ec.message();
  }
}

LocalViewSocket::~LocalViewSocket() = default;

// False means the connection has ended, for good. After a close frame ended_ is "closed" and the
// code and reason are set; otherwise, a timeout included, it holds the error's text.
bool LocalViewSocket::Read(Message& message) {
  if (!ended_.empty()) return false;
  beast::flat_buffer buffer;
  const beast::error_code ec = d_->channel->Read(buffer);
  if (ec == websocket::error::closed) {
    ended_ = "closed";
    closeCode_ = d_->channel->CloseCode();
    closeReason_ = d_->channel->CloseReason();
    return false;
  }
  if (ec) {
    ended_ = ec.message();
    return false;
  }
  message.binary = !d_->channel->GotText();
  message.data = beast::buffers_to_string(buffer.data());
  return true;
}

// Also stops on an error or when the service stays silent past the bound.
std::vector<LocalViewSocket::Message> LocalViewSocket::ReadUntilClosed() {
  std::vector<Message> messages;
  Message message;
  while (Read(message)) messages.push_back(message);
  return messages;
}

// A failure does not throw; it shows in ended_, and later texts are dropped.
void LocalViewSocket::SendText(const std::string& text) {
  if (!ended_.empty()) return;
  const beast::error_code ec = d_->channel->Write(text);
  if (ec) ended_ = ec.message();
}

void LocalViewSocket::Close() {
  if (!ended_.empty()) return;
  const beast::error_code ec = d_->channel->Close();
  ended_ = ec ? ec.message() : "closed";
}

// ---------------------------------------------------------------------------

class LocalViewPinger::Private {
 public:
  // The close is posted so that the socket is touched only on the thread running io. It fails the
  // pending write, Flood starts no other, run() is out of work and the join returns. No thread
  // exists when the upgrade was refused.
  ~Private() {
    if (thread.joinable()) {
      asio::post(io, [this] {
        beast::error_code ignored;
        beast::get_lowest_layer(*channel).socket().close(ignored);
      });
      thread.join();
    }
  }

  // Pings, masked as a client's must be, of the largest payload a control
  // frame may carry: many in each write.
  static std::string Pings(bool pongs) {
    // Final-frame bit with the pong or ping opcode, mask bit with length 125, then the four mask
    // bytes.
    std::string frame = {static_cast<char>(pongs ? 0x8A : 0x89), static_cast<char>(0x80 | 125), 0x12, 0x34, 0x56, 0x78};
    for (int i = 0; i < 125; ++i) frame += static_cast<char>('p' ^ "\x12\x34\x56\x78"[i % 4]);
    // Whole frames only, so writes can follow each other: a frame is 2 + 4 + 125 = 131 bytes, and
    // 500 of them make 65500 of the 65536 allowed.
    std::string pings;
    while (pings.size() + frame.size() <= 64 * 1024) pings += frame;
    return pings;
  }

  // Each completed write starts the next, so one is outstanding at a time and pings must not
  // change meanwhile. The first error ends the chain. Nothing is read.
  template <class Next>
  void Flood(Next& next) {
    asio::async_write(next, asio::buffer(pings), [this, &next](beast::error_code ec, std::size_t) {
      if (ec) {
        cutOff = true;
        return;
      }
      Flood(next);
    });
  }

  asio::io_context io;
  std::unique_ptr<asio::ssl::context> tls;
  std::unique_ptr<ChannelOver<beast::tcp_stream>> plain;
  std::unique_ptr<ChannelOver<beast::ssl_stream<beast::tcp_stream>>> secure;
  // Points into plain or secure, so the destructor can close the socket without knowing which is
  // in use.
  beast::tcp_stream* channel = nullptr;
  std::string pings;
  // Atomic because the flooding thread sets it while the test reads it.
  std::atomic<bool> cutOff{false};
  std::thread thread;
};

LocalViewPinger::LocalViewPinger(const LocalViewClient& client, const std::string& target, const std::string& cookie,
                                 bool pongs)
    : d_(std::make_unique<Private>()) {
  d_->pings = Private::Pings(pongs);
  beast::tcp_stream stream(d_->io);
  stream.expires_after(client.bound_);
  client.Connect(d_->io, stream);
  const LocalViewHeaders headers = {{"Cookie", cookie}, {"Origin", client.Origin()}};
  websocket::response_type response;
  if (client.caFile_.empty()) {
    d_->plain = std::make_unique<ChannelOver<beast::tcp_stream>>(d_->io, client.bound_, std::move(stream));
    d_->plain->Handshake(client.Host(), target, headers, response);
    d_->channel = &beast::get_lowest_layer(d_->plain->Stream());
  } else {
    d_->tls = client.TlsContext();
    d_->secure = std::make_unique<ChannelOver<beast::ssl_stream<beast::tcp_stream>>>(d_->io, client.bound_,
                                                                                     std::move(stream), *d_->tls);
    auto& tls = d_->secure->Stream().next_layer();
    Check(Await(d_->io, [&](auto handler) { tls.async_handshake(asio::ssl::stream_base::client, handler); }),
          "TLS handshake");
    d_->secure->Handshake(client.Host(), target, headers, response);
    d_->channel = &beast::get_lowest_layer(d_->secure->Stream());
  }
  status_ = static_cast<int>(response.result_int());
  if (status_ != 101) return;
  // Its writes wait as long as the service lets them.
  d_->channel->expires_never();
  // Starts the first write before the thread, so that run() finds work. Going to the layer below
  // the WebSocket stream sends the prepared frames unwrapped.
  if (d_->plain) {
    d_->Flood(d_->plain->Stream().next_layer());
  } else {
    d_->Flood(d_->secure->Stream().next_layer());
  }
  // From here on the stream belongs to this thread. The restart undoes the stop left by the
  // handshake's last run.
  d_->thread = std::thread([this] {
    d_->io.restart();
    d_->io.run();
  });
}

LocalViewPinger::~LocalViewPinger() = default;

bool LocalViewPinger::CutOff() const { return d_->cutOff; }

}  // namespace test_support
