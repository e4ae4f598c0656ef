#include "platform/vscore/localview/local_view.h"

#include <json/json.h>
#include <openssl/ssl.h>

#include <sys/resource.h>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <map>
#include <optional>
#include <thread>
#include <type_traits>

#include "answers.h"
#include "http_rules.h"
#include "login_limiter.h"
#include "platform/vscore/localview/local_view_password.h"
#include "platform/vscore/streamer/archive_player.h"
#include "platform/vscore/streamer/timeline.h"
#include "platform/vscore/utils/utils_log.h"
#include "private_file.h"
#include "resources.h"
#include "shared.h"
#include "stream_session.h"

namespace local_view {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr char kCookieName[] = "lv_session";
// A request's header and body: the page sends small requests only, so these
// bound what a client can make the service hold.
constexpr std::uint32_t kMaxHeaderBytes = 8 * 1024;
constexpr std::uint64_t kMaxBodyBytes = 4 * 1024;
// One thread serves every connection, without strands: a camera's segment
// wakes it once for all the viewers, where with two each took its share of
// wake-ups and every hand-over went through a strand's lock. What is slow
// (password checks, reading and exporting recordings) runs elsewhere.
constexpr int kIoThreads = 1;
// Reading recordings and exporting them.
constexpr int kWorkerThreads = 2;
// The longest stretch a download covers.
constexpr std::int64_t kMaxDownloadUs = 24LL * 3600 * 1'000'000;
// How long a stopping service waits for the clients of its streams to answer
// its goodbye: a page answers at once, and a dead client holds up the stop
// no longer than this.
constexpr std::chrono::seconds kGoodbyeWait{1};
// The configuration's key is named: the fault is there, not in the login.
constexpr char kUnusableHash[] =
    "the setting localView.passwordHash holds no password hash this server can use; set the password again";

void Log(ulxlog::Severity severity, const std::string& message) {
  static ulxlog::Logger logger("localview", true);
  utils::LogOnChannel(logger, severity, message);
}

const Resource* FindResource(const std::string& path) {
  for (std::size_t i = 0; i < kResourceCount; ++i) {
    if (path == kResources[i].path) return &kResources[i];
  }
  return nullptr;
}

std::string ContentType(const std::string& path) {
  const auto endsWith = [&path](const char* suffix) {
    const std::string s(suffix);
    return path.size() >= s.size() && path.compare(path.size() - s.size(), s.size(), s) == 0;
  };
  if (endsWith(".html")) return "text/html; charset=utf-8";
  if (endsWith(".css")) return "text/css; charset=utf-8";
  if (endsWith(".js")) return "text/javascript; charset=utf-8";
  if (endsWith(".svg")) return "image/svg+xml";
  return "application/octet-stream";
}

std::string ResourceText(const char* path) {
  const Resource* resource = FindResource(path);
  return resource ? std::string(reinterpret_cast<const char*>(resource->data), resource->size) : std::string();
}

// The login page, with a line that says why the last try failed.
std::string LoginPage(const std::string& message) {
  std::string page = ResourceText("/login.html");
  const std::string marker = "<!--message-->";
  const std::size_t at = page.find(marker);
  if (at != std::string::npos && !message.empty())
    page.replace(at, marker.size(), "<p class=\"error\" role=\"alert\">" + message + "</p>");
  return page;
}

}  // namespace

// ---------------------------------------------------------------------------
// ViewerLimits

ViewerLimits::ViewerLimits(int liveLimit, int limit) : liveLimit_(liveLimit), limit_(limit) {}

ViewerLimits::Ticket ViewerLimits::TryAcquire(StreamKind_t kind) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (limit_ > 0 && total_ >= limit_) return Ticket();
  if (kind == StreamKind_t::kLive && liveLimit_ > 0 && live_ >= liveLimit_) return Ticket();
  ++total_;
  if (kind == StreamKind_t::kLive) ++live_;
  return Ticket(this, kind);
}

int ViewerLimits::Live() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return live_;
}

int ViewerLimits::Total() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return total_;
}

void ViewerLimits::Release(StreamKind_t kind) {
  const std::lock_guard<std::mutex> lock(mutex_);
  --total_;
  if (kind == StreamKind_t::kLive) --live_;
}

ViewerLimits::Ticket::Ticket(Ticket&& other) noexcept : owner_(other.owner_), kind_(other.kind_) {
  other.owner_ = nullptr;
}

ViewerLimits::Ticket& ViewerLimits::Ticket::operator=(Ticket&& other) noexcept {
  if (this != &other) {
    Release();
    owner_ = other.owner_;
    kind_ = other.kind_;
    other.owner_ = nullptr;
  }
  return *this;
}

ViewerLimits::Ticket::~Ticket() { Release(); }

void ViewerLimits::Ticket::Release() {
  if (owner_) owner_->Release(kind_);
  owner_ = nullptr;
}

// ---------------------------------------------------------------------------
// What every connection of one run shares.

namespace {

// "<camera>-<YYYYMMDD-HHMMSS local>.mp4", of characters that need no quoting.
std::string DownloadName(const std::string& camera, std::int64_t fromUs) {
  std::string name;
  for (const char c : camera) {
    const bool plain =
        (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_' || c == '.';
    name += plain ? c : '_';
  }
  std::int64_t seconds = fromUs / 1'000'000;
  if (fromUs % 1'000'000 < 0) --seconds;
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm local{};
  char text[32] = "00000000-000000";
  if (localtime_r(&time, &local) != nullptr) std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return name + "-" + text + ".mp4";
}

// Whether a text has the form of a day, YYYY-MM-DD (whether that day exists
// is the timeline's to say).
bool LooksLikeDay(const std::string& day) {
  if (day.size() != 10) return false;
  for (std::size_t i = 0; i < day.size(); ++i) {
    const bool dash = i == 4 || i == 7;
    if (dash ? day[i] != '-' : (day[i] < '0' || day[i] > '9')) return false;
  }
  return true;
}

std::string SessionCookie(const std::string& value, bool tls, bool expire) {
  std::string cookie = std::string(kCookieName) + "=" + value + "; Path=/; HttpOnly; SameSite=Strict";
  if (expire) cookie += "; Max-Age=0";
  if (tls) cookie += "; Secure";
  return cookie;
}

std::string CamerasJson(const Shared& shared) {
  Json::Value root(Json::objectValue);
  Json::Value& list = root["cameras"] = Json::Value(Json::arrayValue);
  if (shared.options.cameras) {
    for (const CameraEntry& camera : shared.options.cameras()) {
      Json::Value entry(Json::objectValue);
      entry["id"] = camera.id;
      entry["name"] = camera.name;
      // Null until the core reports what the camera does.
      entry["state"] = camera.state.empty() ? Json::Value() : Json::Value(camera.state);
      list.append(entry);
    }
  }
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  writer["emitUTF8"] = true;
  return Json::writeString(writer, root);
}

// A validator of an answer's body, the same for the same body within a run.
std::string EntityTag(const std::string& body) {
  std::uint64_t hash = 14695981039346656037ULL;  // FNV-1a
  for (const char c : body) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ULL;
  }
  static const char kHex[] = "0123456789abcdef";
  std::string tag = "\"";
  for (int shift = 60; shift >= 0; shift -= 4) tag += kHex[(hash >> shift) & 0xf];
  return tag + "\"";
}

// The JSON of the spans that end at or after sinceUs: what a page that
// holds the day's spans before them needs to be current.
std::string TimelineSinceJson(streamer::Timeline timeline, const std::string& camera, int quality,
                              std::int64_t sinceUs) {
  timeline.spans.erase(std::remove_if(timeline.spans.begin(), timeline.spans.end(),
                                      [sinceUs](const streamer::Span& span) { return span.endUs < sinceUs; }),
                       timeline.spans.end());
  std::string json = streamer::TimelineJson(timeline, camera, quality);
  // {"since": ms, ...the timeline's members}
  return "{\"since\":" + std::to_string(sinceUs / 1000) + "," + json.substr(1);
}

// The lowest layer of a stream: where the time-outs are set.
beast::tcp_stream& Lowest(beast::tcp_stream& stream) { return stream; }
beast::tcp_stream& Lowest(beast::ssl_stream<beast::tcp_stream>& stream) { return stream.next_layer(); }

template <class Stream>
class Connection : public std::enable_shared_from_this<Connection<Stream>> {
 public:
  static constexpr bool kTls = std::is_same<Stream, beast::ssl_stream<beast::tcp_stream>>::value;

  Connection(tcp::socket&& socket, std::shared_ptr<Shared> shared)
      : stream_(MakeStream(std::move(socket), *shared)), shared_(std::move(shared)) {
    beast::error_code ec;
    const tcp::endpoint remote = Lowest(stream_).socket().remote_endpoint(ec);
    address_ = ec ? std::string("unknown") : remote.address().to_string();
  }

  // Its place among the connections; false (and it goes unserved) when
  // there is none for it.
  bool Admit() {
    std::weak_ptr<Connection> weak = this->shared_from_this();
    place_ = shared_->admission->Admit(address_, shared_->AddressHasSession(address_), [weak] {
      if (auto self = weak.lock()) asio::post(self->stream_.get_executor(), [self] { self->Evict(); });
    });
    return static_cast<bool>(place_);
  }

  void Run() {
    if constexpr (kTls) {
      Lowest(stream_).expires_after(shared_->options.requestTimeout);
      stream_.async_handshake(asio::ssl::stream_base::server, [self = this->shared_from_this()](beast::error_code ec) {
        if (!ec) self->ReadRequest();
      });
    } else {
      asio::dispatch(stream_.get_executor(), [self = this->shared_from_this()] { self->ReadRequest(); });
    }
  }

 private:
  // Its place went to a newcomer: it ends now, whatever it was doing.
  void Evict() {
    evicted_ = true;
    beast::error_code ignored;
    Lowest(stream_).socket().close(ignored);
  }

  static Stream MakeStream(tcp::socket&& socket, Shared& shared) {
    if constexpr (kTls) {
      return Stream(std::move(socket), *shared.ssl);
    } else {
      (void)shared;
      return Stream(std::move(socket));
    }
  }

  void ReadRequest() {
    // What the last request read from the archive is done with.
    place_.Narrow();
    parser_.emplace();
    parser_->header_limit(kMaxHeaderBytes);
    parser_->body_limit(kMaxBodyBytes);
    // One deadline for the whole request: a client that trickles it byte by
    // byte is cut off as one that sends nothing.
    Lowest(stream_).expires_after(shared_->options.requestTimeout);
    http::async_read(stream_, buffer_, *parser_,
                     [self = this->shared_from_this()](beast::error_code ec, std::size_t) { self->OnRead(ec); });
  }

  void OnRead(beast::error_code ec) {
    if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == asio::error::operation_aborted)
      return Close();
    if (ec == http::error::header_limit || ec == http::error::buffer_overflow)
      return SendAndClose(http::status::request_header_fields_too_large, "Request header too large");
    if (ec == http::error::body_limit) return SendAndClose(http::status::payload_too_large, "Request body too large");
    if (ec.category() == http::make_error_code(http::error::bad_target).category())
      return SendAndClose(http::status::bad_request, "Bad request");
    if (ec) return Close();
    Handle(parser_->release());
  }

  void SendAndClose(http::status status, const std::string& text) {
    Request request;
    request.version(11);
    request.keep_alive(false);
    Send(Text(request, status, text));
  }

  void Handle(Request request) {
    std::string path;
    if (!CleanRequestPath(std::string(request.target()), path))
      return Send(Text(request, http::status::bad_request, "Bad request"));
    const http::verb method = request.method();
    if (path == "/login") {
      if (method == http::verb::get)
        return Send(MakeResponse(request, http::status::ok, "text/html; charset=utf-8", LoginPage(std::string())));
      if (method == http::verb::post) return Login(std::move(request));
      return Send(Text(request, http::status::method_not_allowed, "Method not allowed"));
    }
    // The login page's look: nothing in it depends on the user.
    if (path == "/style.css" && method == http::verb::get) return SendResource(request, path);

    const bool signedIn = shared_->HasSession(CookieValue(std::string(request[http::field::cookie]), kCookieName));
    if (signedIn) place_.SignedIn();
    if (!signedIn) {
      if (method == http::verb::get && (path == "/" || path == "/index.html")) return Send(Redirect(request, "/login"));
      return Send(Text(request, http::status::unauthorized, "Log in first"));
    }
    if (path == "/logout") {
      if (method != http::verb::post)
        return Send(Text(request, http::status::method_not_allowed, "Method not allowed"));
      shared_->EndSession(CookieValue(std::string(request[http::field::cookie]), kCookieName));
      Response response = Redirect(request, "/login");
      response.set(http::field::set_cookie, SessionCookie(std::string(), shared_->tls, true));
      return Send(std::move(response));
    }
    if (method != http::verb::get) return Send(Text(request, http::status::method_not_allowed, "Method not allowed"));
    if (path == "/api/cameras") return Cameras(request);
    if (path == "/api/timeline") return Timeline(std::move(request));
    if (path == "/api/live") return Live(std::move(request));
    if (path == "/api/play") return Play(std::move(request));
    if (path == "/api/download") return Download(std::move(request));
    if (path == "/") return SendResource(request, "/index.html");
    if (path == "/login.html") return Send(Text(request, http::status::not_found, "Not found"));
    return SendResource(request, path);
  }

  void SendResource(const Request& request, const std::string& path) {
    const Resource* resource = FindResource(path);
    if (!resource) return Send(Text(request, http::status::not_found, "Not found"));
    Send(MakeResponse(request, http::status::ok, ContentType(path),
                      std::string(reinterpret_cast<const char*>(resource->data), resource->size)));
  }

  void Login(Request request) {
    const LoginLimiter::Try attempt = shared_->limiter.TryBegin(address_);
    const std::chrono::seconds wait = attempt.wait;
    if (wait.count() > 0) {
      Log(ulxlog::kWarn, "Local view: login refused for " + address_ + ", too many failed logins; next try in " +
                             std::to_string(wait.count()) + " s");
      Response response =
          MakeResponse(request, http::status::too_many_requests, "text/html; charset=utf-8",
                       LoginPage("Too many failed logins. Try again in " + std::to_string(wait.count()) + " seconds."));
      response.set(http::field::retry_after, std::to_string(wait.count()));
      return Send(std::move(response));
    }
    // The server's pace of checks, whatever the addresses.
    const CheckRate::Share_t share = shared_->checkRate.TryTake(attempt.trusted);
    if (share == CheckRate::kNone) {
      shared_->limiter.Withdraw(address_);
      const std::chrono::seconds later = shared_->checkRate.Wait(attempt.trusted);
      Log(ulxlog::kWarn, "Local view: login from " + address_ + " put off, too many logins are being tried");
      Response response = MakeResponse(request, http::status::service_unavailable, "text/html; charset=utf-8",
                                       LoginPage("Too many logins are being tried on this server. Try again in " +
                                                 std::to_string(later.count()) + " seconds."));
      response.set(http::field::retry_after, std::to_string(later.count()));
      return Send(std::move(response));
    }
    // Never queued: a storm of guesses waits nowhere, and the owner is told
    // at once when even the place kept for such as them is taken.
    if (!shared_->checks.TryAcquire(attempt.clean || attempt.trusted)) {
      shared_->checkRate.GiveBack(share);
      shared_->limiter.Withdraw(address_);
      Log(ulxlog::kWarn, "Local view: login from " + address_ + " put off, other logins are being checked");
      Response response = MakeResponse(request, http::status::service_unavailable, "text/html; charset=utf-8",
                                       LoginPage("The server is busy checking other logins. Try again in a moment."));
      response.set(http::field::retry_after, "1");
      return Send(std::move(response));
    }
    std::string hash;
    std::uint64_t generation = 0;
    {
      const std::lock_guard<std::mutex> lock(shared_->mutex);
      hash = shared_->passwordHash;
      generation = shared_->passwordGeneration;
    }
    auto password = std::make_shared<std::string>(FormField(request.body(), "password"));
    auto held = std::make_shared<Request>(std::move(request));
    asio::post(*shared_->checker, [self = this->shared_from_this(), password, held, hash, generation] {
      bool ok = false;
      try {
        ok = VerifyPassword(*password, hash);
      } catch (const std::exception& e) {
        Log(ulxlog::kError, std::string("Local view: the password could not be checked: ") + e.what());
      }
      self->shared_->checks.Release();
      asio::post(self->stream_.get_executor(),
                 [self, ok, held, generation] { self->OnPasswordChecked(*held, ok, generation); });
    });
  }

  void OnPasswordChecked(const Request& request, bool ok, std::uint64_t generation) {
    {
      // A password changed while this one was checked: the old one no longer
      // opens a session.
      const std::lock_guard<std::mutex> lock(shared_->mutex);
      if (generation != shared_->passwordGeneration) ok = false;
    }
    if (!ok) {
      Log(ulxlog::kWarn, "Local view: failed login from " + address_);
      return Send(
          MakeResponse(request, http::status::unauthorized, "text/html; charset=utf-8", LoginPage("Wrong password.")));
    }
    shared_->limiter.Succeeded(address_);
    place_.SignedIn();
    Log(ulxlog::kInfo, "Local view: login from " + address_);
    Response response = Redirect(request, "/");
    response.set(http::field::set_cookie, SessionCookie(shared_->NewSession(address_), shared_->tls, false));
    Send(std::move(response));
  }

  template <class Body>
  void Send(http::response<Body> response) {
    auto held = std::make_shared<http::response<Body>>(std::move(response));
    Lowest(stream_).expires_after(shared_->options.requestTimeout);
    http::async_write(stream_, *held, [self = this->shared_from_this(), held](beast::error_code ec, std::size_t) {
      if (ec) return;
      if (held->need_eof()) return self->Close();
      self->ReadRequest();
    });
  }

  // An answer made on a worker thread, sent from the connection's own.
  void SendLater(Response response) {
    auto held = std::make_shared<Response>(std::move(response));
    asio::post(stream_.get_executor(), [self = this->shared_from_this(), held] { self->Send(std::move(*held)); });
  }

  // The camera a request names: false, with the answer sent, when it names
  // none (400) or one the page does not list (404).
  bool CameraOf(const Request& request, std::string& camera) {
    camera = QueryField(std::string(request.target()), "camera");
    if (camera.empty()) {
      Send(Text(request, http::status::bad_request, "Name a camera: camera=ID"));
      return false;
    }
    if (!shared_->HasCamera(camera)) {
      Send(Text(request, http::status::not_found, "No such camera"));
      return false;
    }
    return true;
  }

  // A time parameter: false, with a 400 sent, when it is missing or no
  // whole number of milliseconds.
  bool TimeOf(const Request& request, const char* name, std::int64_t& us) {
    if (ParseMilliseconds(QueryField(std::string(request.target()), name), us)) return true;
    Send(Text(request, http::status::bad_request,
              std::string("Give ") + name + " as milliseconds since the epoch (a whole number)"));
    return false;
  }

  // The checks before a stream's upgrade: a WebSocket, from this page.
  bool MayUpgrade(const Request& request) {
    if (!beast::websocket::is_upgrade(request)) {
      Send(Text(request, http::status::bad_request, "This stream is read with a WebSocket"));
      return false;
    }
    const auto origin = request.find(http::field::origin);
    if (origin != request.end() &&
        !OriginNamesHost(std::string(origin->value()), std::string(request[http::field::host]), shared_->tls)) {
      Log(ulxlog::kWarn, "Local view: a stream asked for by a page of another site was refused (" +
                             std::string(origin->value()) + ", from " + address_ + ")");
      Send(Text(request, http::status::forbidden, "Streams open only from the local view's own page"));
      return false;
    }
    return true;
  }

  void Upgrade(Request request, StreamSource source) {
    // The session may have ended while a playback was being opened.
    source.session = shared_->HoldSession(CookieValue(std::string(request[http::field::cookie]), kCookieName));
    if (!source.session) return Send(Text(request, http::status::unauthorized, "Log in first"));
    source.place = std::move(place_);
    std::make_shared<StreamSession<Stream>>(std::move(stream_), shared_, std::move(source))->Run(std::move(request));
  }

  // The list with each camera's state. A page asks again every few seconds
  // with the tag of what it has: unchanged, the answer is a bodiless 304.
  void Cameras(const Request& request) {
    const std::string json = CamerasJson(*shared_);
    const std::string tag = EntityTag(json);
    if (request[http::field::if_none_match] == tag) {
      Response response = MakeResponse(request, http::status::not_modified, "application/json", std::string());
      response.set(http::field::etag, tag);
      return Send(std::move(response));
    }
    Response response = MakeResponse(request, http::status::ok, "application/json", json);
    response.set(http::field::etag, tag);
    Send(std::move(response));
  }

  // The day's timeline; with since=MS only the spans that end at or after
  // it, from what the index said at most a second ago (a page that stays
  // current asks for that every few seconds).
  void Timeline(Request request) {
    std::string camera;
    if (!CameraOf(request, camera)) return;
    const std::string target(request.target());
    const std::string day = QueryField(target, "day");
    if (!LooksLikeDay(day)) return Send(Text(request, http::status::bad_request, "Give the day as day=YYYY-MM-DD"));
    const bool delta = !QueryField(target, "since").empty();
    std::int64_t sinceUs = 0;
    if (delta && !TimeOf(request, "since", sinceUs)) return;
    auto held = std::make_shared<Request>(std::move(request));
    asio::post(*shared_->workers, [self = this->shared_from_this(), held, camera, day, delta, sinceUs] {
      const Request& asked = *held;
      try {
        const ServiceOptions::ArchiveSource source = self->ArchiveOf(camera);
        if (!source.archive) return self->SendLater(NothingRecorded(asked, camera));
        streamer::Timeline timeline;
        const auto now = self->shared_->Now();
        if (!delta || !self->shared_->timelines.Find(camera, source.quality, day, now, timeline)) {
          try {
            timeline = streamer::DayTimeline(*source.archive, camera, source.quality, day);
          } catch (const local_arc::ArchiveError&) {
            throw;
          } catch (const std::runtime_error& e) {
            return self->SendLater(Text(asked, http::status::bad_request, e.what()));
          }
          self->shared_->timelines.Keep(camera, source.quality, day, now, timeline);
        }
        self->SendLater(MakeResponse(asked, http::status::ok, "application/json",
                                     delta ? TimelineSinceJson(timeline, camera, source.quality, sinceUs)
                                           : streamer::TimelineJson(timeline, camera, source.quality)));
      } catch (const std::exception& e) {
        self->SendLater(Unreadable(asked, camera, e));
      }
    });
  }

  void Live(Request request) {
    std::string camera;
    if (!CameraOf(request, camera)) return;
    StreamSource source;
    source.ticket = shared_->limits.TryAcquire(StreamKind_t::kLive);
    if (!source.ticket) return Send(TooManyViewers(request));
    // A refused viewer's place is free before the refusal reaches it.
    try {
      source.feed = shared_->Watch(camera);
    } catch (const std::runtime_error& e) {
      source.ticket = ViewerLimits::Ticket();
      return Send(Text(request, http::status::service_unavailable, e.what()));
    }
    if (!source.feed) {
      source.ticket = ViewerLimits::Ticket();
      return Send(Text(request, http::status::not_found, "No such camera"));
    }
    // Checked last, so that a plain request learns why a stream would be refused.
    if (!MayUpgrade(request)) return;
    Upgrade(std::move(request), std::move(source));
  }

  void Play(Request request) {
    std::string camera;
    std::int64_t fromUs = 0;
    if (!CameraOf(request, camera) || !TimeOf(request, "from", fromUs)) return;
    auto source = std::make_shared<StreamSource>();
    source->ticket = shared_->limits.TryAcquire(StreamKind_t::kArchive);
    if (!source->ticket) return Send(TooManyViewers(request));
    // A stream gives its room back with its connection; a refusal, when the
    // connection reads its next request.
    if (!place_.Widen(kDescriptorsPerArchiveStream)) {
      source->ticket = ViewerLimits::Ticket();
      return Send(TooManyViewers(request));
    }
    auto held = std::make_shared<Request>(std::move(request));
    asio::post(*shared_->workers, [self = this->shared_from_this(), held, source, camera, fromUs] {
      // A refused viewer's place is free before the refusal reaches it.
      const auto refuse = [&](Response response) {
        source->ticket = ViewerLimits::Ticket();
        self->SendLater(std::move(response));
      };
      try {
        const ServiceOptions::ArchiveSource archive = self->ArchiveOf(camera);
        if (!archive.archive) return refuse(NothingRecorded(*held, camera));
        try {
          // The recording is followed while the camera is recorded.
          std::weak_ptr<const Shared> shared = self->shared_;
          source->player = std::make_unique<streamer::ArchivePlayer>(
              archive.archive, camera, archive.quality, fromUs, [shared, camera] {
                const std::shared_ptr<const Shared> service = shared.lock();
                return service ? service->Recording(camera) : streamer::kNotRecorded;
              });
        } catch (const local_arc::ArchiveError&) {
          throw;
        } catch (const std::runtime_error& e) {
          return refuse(Text(*held, http::status::not_found, e.what()));
        }
      } catch (const std::exception& e) {
        return refuse(Unreadable(*held, camera, e));
      }
      asio::post(self->stream_.get_executor(), [self, held, source] {
        if (self->MayUpgrade(*held)) self->Upgrade(std::move(*held), std::move(*source));
      });
    });
  }

  void Download(Request request) {
    std::string camera;
    std::int64_t fromUs = 0;
    std::int64_t toUs = 0;
    if (!CameraOf(request, camera) || !TimeOf(request, "from", fromUs) || !TimeOf(request, "to", toUs)) return;
    if (toUs <= fromUs) return Send(Text(request, http::status::bad_request, "The end must come after the start"));
    // Both within microseconds' range: the difference of two such times
    // fits, however far apart they lie.
    if (toUs / 2 - fromUs / 2 > kMaxDownloadUs / 2)
      return Send(Text(request, http::status::bad_request, "A download covers at most 24 hours"));
    if (!shared_->options.exportRange)
      return Send(Text(request, http::status::service_unavailable, "Downloads are not available"));
    auto ticket = std::make_shared<ViewerLimits::Ticket>(shared_->limits.TryAcquire(StreamKind_t::kArchive));
    if (!*ticket) return Send(TooManyViewers(request));
    if (!place_.Widen(kDescriptorsPerArchiveStream)) {
      *ticket = ViewerLimits::Ticket();
      return Send(TooManyViewers(request));
    }
    auto held = std::make_shared<Request>(std::move(request));
    asio::post(*shared_->workers, [self = this->shared_from_this(), held, ticket, camera, fromUs, toUs] {
      std::shared_ptr<PrivateFile> file;
      http::file_body::value_type body;
      // Nothing is left of a failed download, and its place is free, before
      // the answer reaches the client.
      const auto refuse = [&](Response response) {
        body.close();
        file.reset();
        *ticket = ViewerLimits::Ticket();
        self->SendLater(std::move(response));
      };
      try {
        file = std::make_shared<PrivateFile>(".mp4");
      } catch (const std::exception& e) {
        Log(ulxlog::kError, std::string("Local view: ") + e.what());
        return refuse(
            Text(*held, http::status::internal_server_error, "The server cannot store the download for sending"));
      }
      try {
        self->shared_->options.exportRange(camera, fromUs, toUs, file->Path());
      } catch (const RequestRefused& e) {
        const bool clients = e.Status() >= 400 && e.Status() < 500;
        return refuse(Text(*held, clients ? static_cast<http::status>(e.Status()) : http::status::internal_server_error,
                           e.what()));
      } catch (const std::exception& e) {
        // What went wrong may name the server's files: the log says it, the
        // client learns only that it was not its fault.
        Log(ulxlog::kError, "Local view: the download of camera " + camera + " failed: " + e.what());
        return refuse(Text(*held, http::status::internal_server_error, "The server could not make the download"));
      }
      beast::error_code ec;
      body.open(file->Path().c_str(), beast::file_mode::read, ec);
      if (ec) {
        Log(ulxlog::kError, "Local view: the exported download cannot be read back: " + ec.message());
        return refuse(Text(*held, http::status::internal_server_error, "The server cannot read the download back"));
      }
      auto sending = std::make_shared<Sending>(*held, std::move(body), camera, fromUs);
      sending->file = std::move(file);
      sending->ticket = std::move(*ticket);
      asio::post(self->stream_.get_executor(), [self, sending] { self->SendFile(sending); });
    });
  }

  // A download on its way, its file and place among the viewers kept until
  // the last byte is sent or the connection goes.
  struct Sending {
    Sending(const Request& request, http::file_body::value_type body, const std::string& camera, std::int64_t fromUs)
        : response(http::status::ok, request.version()) {
      SetAnswerHeaders(response);
      response.set(http::field::content_type, "video/mp4");
      response.set(http::field::content_disposition, "attachment; filename=\"" + DownloadName(camera, fromUs) + "\"");
      response.keep_alive(request.keep_alive());
      response.body() = std::move(body);
      response.prepare_payload();
      serializer.emplace(response);
    }
    http::response<http::file_body> response;
    std::optional<http::response_serializer<http::file_body>> serializer;
    std::shared_ptr<PrivateFile> file;
    ViewerLimits::Ticket ticket;
  };

  // Piece by piece, each with the time-out: a large file takes as long as
  // it needs while the client reads, a client that stops reading is cut off.
  void SendFile(const std::shared_ptr<Sending>& sending) {
    Lowest(stream_).expires_after(shared_->options.requestTimeout);
    http::async_write_some(stream_, *sending->serializer,
                           [self = this->shared_from_this(), sending](beast::error_code ec, std::size_t) {
                             if (ec) return;
                             if (!sending->serializer->is_done()) return self->SendFile(sending);
                             if (sending->response.need_eof()) return self->Close();
                             self->ReadRequest();
                           });
  }

  ServiceOptions::ArchiveSource ArchiveOf(const std::string& camera) const {
    return shared_->options.archive ? shared_->options.archive(camera) : ServiceOptions::ArchiveSource();
  }

  static Response NothingRecorded(const Request& request, const std::string& camera) {
    return Text(request, http::status::not_found, "Nothing of camera " + camera + " is recorded");
  }

  static Response Unreadable(const Request& request, const std::string& camera, const std::exception& e) {
    Log(ulxlog::kError, "Local view: the recording of camera " + camera + " cannot be read: " + e.what());
    return Text(request, http::status::service_unavailable,
                "The recording of camera " + camera + " cannot be read now: " + e.what());
  }

  void Close() {
    // Nothing is left to close or to drain.
    if (evicted_) return;
    if constexpr (kTls) {
      Lowest(stream_).expires_after(shared_->options.requestTimeout);
      stream_.async_shutdown([self = this->shared_from_this()](beast::error_code) {
        beast::error_code ignored;
        Lowest(self->stream_).socket().shutdown(tcp::socket::shutdown_both, ignored);
      });
    } else {
      beast::error_code ignored;
      Lowest(stream_).socket().shutdown(tcp::socket::shutdown_send, ignored);
      // What the client still sends is read and dropped until it closes too:
      // closing with unread data would reset the connection and could take
      // the answer (a 413, say) with it. One deadline bounds the whole wait.
      Lowest(stream_).expires_after(shared_->options.requestTimeout);
      Drain();
    }
  }

  void Drain() {
    Lowest(stream_).async_read_some(asio::buffer(drain_),
                                    [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                                      if (!ec) self->Drain();
                                    });
  }

  // Before the stream: the socket is closed before its place is free.
  ConnectionGate::Ticket place_;
  Stream stream_;
  std::shared_ptr<Shared> shared_;
  std::string address_;
  beast::flat_buffer buffer_{2 * kMaxHeaderBytes};
  std::optional<http::request_parser<http::string_body>> parser_;
  char drain_[4096];
  bool evicted_ = false;
};

}  // namespace

// ---------------------------------------------------------------------------
// Service

class Service::Private {
 public:
  explicit Private(ServiceOptions o) : options(std::move(o)) {}

  void Accept() {
    acceptor->async_accept(io->get_executor(), [this](beast::error_code ec, tcp::socket socket) {
      if (ec == asio::error::operation_aborted || !acceptor->is_open()) return;
      if (OutOfDescriptors(ec)) return BackOff(ec);
      if (backOff.count() != 0) {
        backOff = std::chrono::milliseconds(0);
        Log(ulxlog::kInfo, "Local view accepts connections again");
      }
      if (!ec) {
        if (shared->tls) {
          Serve(std::make_shared<Connection<beast::ssl_stream<beast::tcp_stream>>>(std::move(socket), shared));
        } else {
          Serve(std::make_shared<Connection<beast::tcp_stream>>(std::move(socket), shared));
        }
      }
      Accept();
    });
  }

  template <class C>
  static void Serve(const std::shared_ptr<C>& connection) {
    // One without a place is closed as it goes.
    if (connection->Admit()) connection->Run();
  }

  static bool OutOfDescriptors(const beast::error_code& ec) {
    return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space || ec == asio::error::no_memory ||
           ec == beast::error_code(ENFILE, boost::system::system_category());
  }

  // The waiting connection stays in the queue and the listening socket stays
  // ready: accepting again at once would spin until a descriptor is free.
  // Said once per episode.
  void BackOff(const beast::error_code& ec) {
    if (backOff.count() == 0) {
      Log(ulxlog::kError, "Local view: no descriptor for a new connection (" + ec.message() +
                              "); connections wait until the server has some again");
    }
    backOff = std::clamp(backOff * 2, kFirstBackOff, kLongestBackOff);
    retry->expires_after(backOff);
    retry->async_wait([this](beast::error_code waited) {
      if (!waited && acceptor->is_open()) Accept();
    });
  }

  static constexpr std::chrono::milliseconds kFirstBackOff{50};
  static constexpr std::chrono::milliseconds kLongestBackOff{1000};

  ServiceOptions options;
  std::unique_ptr<asio::io_context> io;
  std::unique_ptr<tcp::acceptor> acceptor;
  std::unique_ptr<asio::steady_timer> retry;
  std::chrono::milliseconds backOff{0};
  std::shared_ptr<Shared> shared;
  std::vector<std::thread> threads;
  std::uint16_t port = 0;
};

Service::Service(ServiceOptions options) : d_(std::make_unique<Private>(std::move(options))) {}

Service::~Service() { Stop(); }

bool Service::Start() {
  if (d_->io) return true;
  if (IsPasswordUnset(d_->options.passwordHash)) {
    Log(ulxlog::kWarn, "Local view is not started: no local-view password is set");
    return false;
  }
  if (!IsUsablePasswordHash(d_->options.passwordHash)) {
    Log(ulxlog::kError, std::string("Local view is not started: ") + kUnusableHash);
    return false;
  }
  auto shared = std::make_shared<Shared>(d_->options);
  shared->passwordHash = d_->options.passwordHash;
  const bool wantsTls = !d_->options.certFile.empty() || !d_->options.keyFile.empty();
  if (wantsTls) {
    if (d_->options.certFile.empty() || d_->options.keyFile.empty()) {
      Log(ulxlog::kError, "Local view is not started: HTTPS needs both a certificate file and a key file");
      return false;
    }
    try {
      shared->ssl.emplace(asio::ssl::context::tls_server);
      shared->ssl->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                               asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                               asio::ssl::context::no_tlsv1_1);
      shared->ssl->use_certificate_chain_file(d_->options.certFile);
      shared->ssl->use_private_key_file(d_->options.keyFile, asio::ssl::context::pem);
      if (::SSL_CTX_check_private_key(shared->ssl->native_handle()) != 1)
        throw std::runtime_error("the key does not belong to the certificate");
    } catch (const std::exception& e) {
      Log(ulxlog::kError, "Local view is not started: the certificate \"" + d_->options.certFile + "\" or the key \"" +
                              d_->options.keyFile + "\" cannot be used (" + e.what() + ")");
      return false;
    }
    shared->tls = true;
  }
  auto io = std::make_unique<asio::io_context>(kIoThreads);
  auto acceptor = std::make_unique<tcp::acceptor>(*io);
  const tcp::endpoint endpoint(d_->options.networkEnabled ? asio::ip::address(asio::ip::address_v4::any())
                                                          : asio::ip::address(asio::ip::address_v4::loopback()),
                               d_->options.port);
  try {
    acceptor->open(endpoint.protocol());
    acceptor->set_option(asio::socket_base::reuse_address(true));
    acceptor->bind(endpoint);
    acceptor->listen(asio::socket_base::max_listen_connections);
  } catch (const std::exception& e) {
    Log(ulxlog::kError, "Local view is not started: cannot listen on " + endpoint.address().to_string() + ":" +
                            std::to_string(d_->options.port) + " (" + e.what() + ")");
    return false;
  }
  d_->port = acceptor->local_endpoint().port();
  shared->checker = std::make_unique<asio::thread_pool>(static_cast<std::size_t>(shared->checks.Size()));
  std::size_t budget = d_->options.maxConnections;
  if (budget == 0) {
    rlimit files{};
    const std::size_t limit = ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
                                  ? static_cast<std::size_t>(files.rlim_cur)
                                  : kMostConnections;
    budget = ConnectionBudget(limit, d_->options.recordingCameras);
    if (limit < kServerDescriptors + kDescriptorsPerCamera * d_->options.recordingCameras + kFewestConnections)
      Log(ulxlog::kWarn, "Local view: the open-file limit (" + std::to_string(limit) +
                             ") leaves the recording little room; raise it (LimitNOFILE)");
  }
  shared->admission = std::make_unique<ConnectionGate>(budget, kPendingPerAddress);
  Log(ulxlog::kInfo, "Local view: at most " + std::to_string(budget) + " connections at once");
  shared->workers = std::make_unique<asio::thread_pool>(kWorkerThreads);
  d_->shared = std::move(shared);
  d_->io = std::move(io);
  d_->acceptor = std::move(acceptor);
  d_->retry = std::make_unique<asio::steady_timer>(*d_->io);
  d_->backOff = std::chrono::milliseconds(0);
  d_->Accept();
  for (int i = 0; i < kIoThreads; ++i) d_->threads.emplace_back([io = d_->io.get()] { io->run(); });
  Log(ulxlog::kInfo, std::string("Local view listens on ") + endpoint.address().to_string() + ":" +
                         std::to_string(d_->port) + (d_->shared->tls ? " (HTTPS)" : " (HTTP)"));
  if (IsLegacyPasswordHash(d_->options.passwordHash))
    Log(ulxlog::kWarn, "Local view: the password is stored unsalted; set it again in the settings to store it safely");
  if (d_->options.networkEnabled && !d_->shared->tls)
    Log(ulxlog::kWarn, "Local view is open to the network without HTTPS: passwords cross it readable");
  return true;
}

void Service::Stop() {
  if (!d_->io) return;
  Shared& shared = *d_->shared;
  asio::post(*d_->io, [acceptor = d_->acceptor.get(), retry = d_->retry.get(), &shared] {
    beast::error_code ignored;
    acceptor->close(ignored);
    retry->cancel();
    shared.streams.GoAway();
  });
  // Each page learns that the server stops rather than that the connection
  // broke: its stream closes with 1001, and the close goes whole once the
  // page has answered it.
  const auto wait = std::min<std::chrono::steady_clock::duration>(kGoodbyeWait, d_->options.requestTimeout);
  shared.streams.WaitUntilEnded(std::chrono::steady_clock::now() + wait);
  d_->io->stop();
  for (std::thread& thread : d_->threads) thread.join();
  d_->threads.clear();
  {
    // From now on a camera's thread wakes no viewer of this run.
    const std::lock_guard<std::mutex> lock(d_->shared->gate->mutex);
    d_->shared->gate->open = false;
  }
  d_->shared->checker->stop();
  d_->shared->checker->join();
  // An export under way is not cut short: its file is removed when it ends.
  d_->shared->workers->stop();
  d_->shared->workers->join();
  // The connections still open go with the handlers that hold them, and
  // with them the temporary files of downloads and the live feeds.
  d_->shared->checker.reset();
  d_->shared->workers.reset();
  d_->retry.reset();
  d_->acceptor.reset();
  d_->io.reset();
  d_->shared.reset();
  d_->port = 0;
  Log(ulxlog::kInfo, "Local view stopped");
}

bool Service::IsRunning() const { return d_->io != nullptr; }

std::uint16_t Service::Port() const { return d_->port; }

bool Service::UsesTls() const { return d_->shared && d_->shared->tls; }

void Service::SetPasswordHash(const std::string& passwordHash) {
  // A value no password can match is a damaged file, not a new password:
  // the sessions and the password in use stay.
  if (!IsUsablePasswordHash(passwordHash)) throw std::runtime_error(kUnusableHash);
  d_->options.passwordHash = passwordHash;
  if (d_->shared) d_->shared->ChangePassword(passwordHash);
}

ViewerLimits& Service::Limits() {
  if (!d_->shared) throw std::runtime_error("the local view is not running");
  return d_->shared->limits;
}

}  // namespace local_view
