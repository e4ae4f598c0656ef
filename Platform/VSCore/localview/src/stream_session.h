// A stream the page watches over a WebSocket: a camera's live feed or the
// playback of its recording. Each session holds at most one chunk's
// messages: a live viewer that does not keep up is left behind by the hub
// (which skips it to the next key frame), playback reads only as far as the
// page asks. A client that sends nothing, not even the answer to a ping, for
// the request time-out is cut off. Beast answers the upgrade; the frames
// after it are the session's own (websocket_frames.h).
#pragma once

#include <json/json.h>

#include <array>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>

#include "answers.h"
#include "platform/vscore/streamer/archive_player.h"
#include "platform/vscore/streamer/live_hub.h"
#include "shared.h"
#include "websocket_frames.h"

namespace local_view {

// What a session streams, and the place it takes among the viewers.
struct StreamSource {
  ViewerLimits::Ticket ticket;
  // The connection's place among the descriptors, and the session that
  // opened the stream, kept from idling while it runs.
  ConnectionGate::Ticket place;
  std::shared_ptr<void> session;
  std::shared_ptr<Feed> feed;                       // live
  std::unique_ptr<streamer::ArchivePlayer> player;  // playback
};

namespace stream_detail {

// What a client may send: the playback's pace, nothing more.
constexpr std::size_t kMaxClientMessage = 4096;
// How often a live session looks whether its camera's stream broke.
constexpr std::chrono::seconds kHubCheck{1};
// How often playback that has reached what is recorded now looks for more:
// the recorder adds to it at least once a second.
constexpr std::chrono::milliseconds kFollowRecording{400};

// A frame goes out in one write where the socket takes it: Asio's own
// condition writes at most 64 KiB a call, two calls for a camera's segment.
struct WholeFrame {
  std::size_t operator()(const boost::system::error_code& ec, std::size_t) const {
    return ec ? 0 : std::numeric_limits<std::size_t>::max();
  }
};

inline std::string JsonText(const Json::Value& value) {
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  writer["emitUTF8"] = true;
  return Json::writeString(writer, value);
}

inline Json::Int64 Ms(std::int64_t us) { return static_cast<Json::Int64>(us / 1000); }

inline std::string TypeJson(const char* type) {
  Json::Value value(Json::objectValue);
  value["type"] = type;
  return JsonText(value);
}

inline std::string InitJson(const std::string& mime) {
  Json::Value value(Json::objectValue);
  value["type"] = "init";
  value["mime"] = mime;
  return JsonText(value);
}

inline std::string ErrorJson(const std::string& message) {
  Json::Value value(Json::objectValue);
  value["type"] = "error";
  value["message"] = message;
  return JsonText(value);
}

// The media time a client wants played to, in microseconds; false for any
// other message than {"want": <integer milliseconds>}.
inline bool ParseWant(const std::string& text, std::int64_t& wantUs) {
  Json::CharReaderBuilder builder;
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  Json::Value value;
  std::istringstream in(text);
  if (!Json::parseFromStream(builder, in, &value, nullptr) || !value.isObject() || !value["want"].isIntegral())
    return false;
  constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / 1000;
  const Json::Value& want = value["want"];
  if (want.isUInt64() && !want.isInt64()) {
    wantUs = std::numeric_limits<std::int64_t>::max();
    return true;
  }
  const std::int64_t ms = want.asInt64();
  wantUs = ms > kLimit ? std::numeric_limits<std::int64_t>::max() : ms < -kLimit ? -kLimit * 1000 : ms * 1000;
  return true;
}

}  // namespace stream_detail

template <class Stream>
class StreamSession : public std::enable_shared_from_this<StreamSession<Stream>> {
 public:
  StreamSession(Stream&& stream, std::shared_ptr<Shared> shared, StreamSource source)
      : ws_(std::move(stream)),
        shared_(std::move(shared)),
        source_(std::move(source)),
        hubCheck_(ws_.get_executor()),
        idle_(ws_.get_executor()),
        reader_(stream_detail::kMaxClientMessage) {}

  // Answers the upgrade, then streams.
  void Run(Request request) {
    namespace websocket = boost::beast::websocket;
    // Beast's time-out covers the handshake only: after it, the session
    // watches the client itself (WatchIdle).
    boost::beast::get_lowest_layer(ws_).expires_never();
    websocket::stream_base::timeout timeout;
    timeout.handshake_timeout = shared_->options.requestTimeout;
    timeout.idle_timeout = websocket::stream_base::none();
    timeout.keep_alive_pings = false;
    ws_.set_option(timeout);
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& response) { response.set(boost::beast::http::field::server, "localview"); }));
    request_ = std::move(request);
    ws_.async_accept(request_, [self = this->shared_from_this()](boost::beast::error_code ec) {
      if (!ec) self->OnAccepted();
    });
  }

 private:
  using Opcode_t = websocket_frames::Opcode_t;

  struct Message {
    Opcode_t opcode = websocket_frames::kText;
    std::string text;
    streamer::Bytes bytes;
  };

  Stream& Next() { return ws_.next_layer(); }

  bool Live() const { return source_.feed != nullptr; }

  void OnAccepted() {
    Read();
    WatchIdle();
    if (Live()) {
      std::weak_ptr<StreamSession> weak = this->shared_from_this();
      viewer_ = source_.feed->feed.hub->Join([gate = shared_->gate, weak, executor = ws_.get_executor()] {
        const std::lock_guard<std::mutex> lock(gate->mutex);
        if (!gate->open) return;
        boost::asio::post(executor, [weak] {
          if (auto self = weak.lock()) self->Pump();
        });
      });
      CheckHubLater();
    } else {
      Json::Value start(Json::objectValue);
      start["type"] = "start";
      start["start"] = stream_detail::Ms(source_.player->StartUs());
      start["offset"] = stream_detail::Ms(source_.player->OffsetUs());
      Queue(stream_detail::JsonText(start));
      Write();
    }
    Pump();
  }

  void Read() {
    Next().async_read_some(
        boost::asio::buffer(readBuffer_),
        [self = this->shared_from_this()](boost::beast::error_code ec, std::size_t size) { self->OnRead(ec, size); });
  }

  void OnRead(boost::beast::error_code ec, std::size_t size) {
    // Closed, or broken: nothing more is sent.
    if (ec) return Cut();
    if (done_) return;
    heard_ = true;
    // After a broken frame what the client sends is dropped until it goes:
    // closed with unread bytes, the socket would reset the connection and
    // could lose the close that says why.
    if (failed_) return Read();
    std::vector<websocket_frames::Event> events;
    const bool sound = reader_.Feed(readBuffer_.data(), size, events);
    for (websocket_frames::Event& event : events) {
      switch (event.kind) {
        case websocket_frames::Event::kMessage: OnMessage(event); break;
        case websocket_frames::Event::kPing: QueueControl(websocket_frames::kPong, std::move(event.payload)); break;
        case websocket_frames::Event::kPong: break;
        case websocket_frames::Event::kClose:
          // The client's close is answered with its code, and nothing else
          // is sent.
          closeReceived_ = true;
          finishing_ = true;
          hubCheck_.cancel();
          if (closeSent_) return TearDown();
          QueueClose(event.code);
          return Write();
      }
    }
    if (!sound) {
      failed_ = true;
      finishing_ = true;
      hubCheck_.cancel();
      QueueClose(reader_.FailCode());
      Write();
      return Read();
    }
    Read();
    Write();
    Pump();
  }

  // A live stream takes nothing from the client; playback takes its pace.
  void OnMessage(const websocket_frames::Event& message) {
    if (Live()) return;
    std::int64_t wantUs = 0;
    if (!message.text || !stream_detail::ParseWant(message.payload, wantUs)) {
      Finish(stream_detail::ErrorJson("The page sent what the server does not understand"));
    } else {
      wantUs_ = wantUs;
    }
  }

  // A client that sent nothing for half the time-out is pinged; one that
  // sent nothing for all of it, not even the pong, is cut off.
  void WatchIdle() {
    idle_.expires_after(shared_->options.requestTimeout / 2);
    idle_.async_wait([self = this->shared_from_this()](boost::beast::error_code ec) {
      if (ec || self->done_) return;
      if (self->heard_) {
        self->heard_ = false;
        self->pinged_ = false;
      } else if (!self->pinged_) {
        self->pinged_ = true;
        self->QueueControl(websocket_frames::kPing, std::string());
        self->Write();
      } else {
        return self->Cut();
      }
      self->WatchIdle();
    });
  }

  // Sends what comes next, when nothing waits to be sent.
  void Pump() {
    if (done_ || finishing_ || writing_ || !out_.empty() || !ViewerReady()) return;
    if (Live()) return PumpLive();
    PumpPlayback();
  }

  bool ViewerReady() const { return !Live() || viewer_ != nullptr; }

  void PumpLive() {
    streamer::LiveChunk chunk;
    if (!viewer_->Take(chunk)) {
      const std::string error = source_.feed->feed.hub->Error();
      if (!error.empty()) Finish(stream_detail::ErrorJson(error));
      return;
    }
    if (chunk.kind == streamer::LiveChunk::kInit) Queue(stream_detail::InitJson(chunk.mimeType));
    Queue(std::move(chunk.bytes));
    Write();
  }

  void CheckHubLater() {
    hubCheck_.expires_after(stream_detail::kHubCheck);
    hubCheck_.async_wait([self = this->shared_from_this()](boost::beast::error_code ec) {
      if (ec || self->done_ || self->finishing_) return;
      self->Pump();
      self->CheckHubLater();
    });
  }

  // Playback: after the start, the first init and the first media segment,
  // chunks are read while the last media segment sent starts before the
  // media time the page wants.
  void PumpPlayback() {
    if (fetching_ || following_ || (mediaSent_ && lastMediaUs_ >= wantUs_)) return;
    fetching_ = true;
    boost::asio::post(*shared_->workers, [self = this->shared_from_this()] {
      auto fetched = std::make_shared<Fetched>();
      try {
        fetched->more = self->source_.player->Next(fetched->chunk);
      } catch (const std::exception& e) {
        fetched->error = e.what();
      }
      boost::asio::post(self->ws_.get_executor(), [self, fetched] { self->OnFetched(*fetched); });
    });
  }

  struct Fetched {
    streamer::PlayerChunk chunk;
    bool more = false;
    std::string error;
  };

  void OnFetched(Fetched& fetched) {
    fetching_ = false;
    if (done_ || finishing_) return;
    if (!fetched.error.empty()) return Finish(stream_detail::ErrorJson(fetched.error));
    if (!fetched.more) return Finish(stream_detail::TypeJson("end"));
    streamer::PlayerChunk& chunk = fetched.chunk;
    Json::Value value(Json::objectValue);
    switch (chunk.kind) {
      case streamer::PlayerChunk::kInit:
        Queue(stream_detail::InitJson(chunk.mimeType));
        Queue(std::move(chunk.bytes));
        break;
      case streamer::PlayerChunk::kMedia:
        value["type"] = "media";
        value["wall"] = stream_detail::Ms(chunk.wallUs);
        value["media"] = stream_detail::Ms(chunk.mediaUs);
        Queue(stream_detail::JsonText(value));
        Queue(std::move(chunk.bytes));
        mediaSent_ = true;
        lastMediaUs_ = chunk.mediaUs;
        break;
      case streamer::PlayerChunk::kGap:
        value["type"] = "gap";
        value["wall"] = stream_detail::Ms(chunk.wallUs);
        value["end"] = stream_detail::Ms(chunk.gapEndUs);
        value["media"] = stream_detail::Ms(chunk.mediaUs);
        Queue(stream_detail::JsonText(value));
        break;
      case streamer::PlayerChunk::kLiveEdge:
        // The page learns once that it plays what is recorded now; the
        // recording is asked again for more in a moment.
        if (!liveTold_) Queue(stream_detail::TypeJson("live"));
        liveTold_ = true;
        FollowLater();
        return Write();
    }
    Write();
    Pump();
  }

  // The timer that watches a live feed waits here for the recording to grow.
  void FollowLater() {
    following_ = true;
    hubCheck_.expires_after(stream_detail::kFollowRecording);
    hubCheck_.async_wait([self = this->shared_from_this()](boost::beast::error_code ec) {
      self->following_ = false;
      if (ec || self->done_ || self->finishing_) return;
      self->Pump();
    });
  }

  void Queue(std::string text) {
    Message message;
    message.text = std::move(text);
    out_.push_back(std::move(message));
  }

  void Queue(streamer::Bytes bytes) {
    Message message;
    message.opcode = websocket_frames::kBinary;
    message.bytes = std::move(bytes);
    out_.push_back(std::move(message));
  }

  // A ping, a pong or the close: sent before the messages that wait.
  void QueueControl(Opcode_t opcode, std::string payload) {
    Message message;
    message.opcode = opcode;
    message.text = std::move(payload);
    control_.push_back(std::move(message));
  }

  void QueueClose(std::uint16_t code) {
    if (closeQueued_) return;
    closeQueued_ = true;
    QueueControl(websocket_frames::kClose, websocket_frames::ClosePayload(code));
  }

  // The last message, then the close.
  void Finish(std::string text) {
    if (finishing_) return;
    finishing_ = true;
    hubCheck_.cancel();
    Queue(std::move(text));
    Write();
  }

  void Write() {
    if (writing_ || done_ || closeSent_) return;
    std::deque<Message>* from = !control_.empty() ? &control_ : !closeQueued_ && !out_.empty() ? &out_ : nullptr;
    if (from == nullptr) {
      if (finishing_ && !closeQueued_) {
        QueueClose(websocket_frames::kCloseNormal);
        Write();
      }
      return;
    }
    writing_ = true;
    const Message& message = from->front();
    const bool bytes = message.opcode == websocket_frames::kBinary;
    const boost::asio::const_buffer payload = bytes
                                                  ? boost::asio::buffer(message.bytes ? message.bytes->data() : nullptr,
                                                                        message.bytes ? message.bytes->size() : 0)
                                                  : boost::asio::buffer(message.text);
    const std::array<boost::asio::const_buffer, 2> frame{
        boost::asio::buffer(header_, websocket_frames::WriteHeader(message.opcode, payload.size(), header_)), payload};
    boost::asio::async_write(Next(), frame, stream_detail::WholeFrame(),
                             [self = this->shared_from_this(), from](boost::beast::error_code ec, std::size_t) {
                               self->writing_ = false;
                               const bool close = from->front().opcode == websocket_frames::kClose;
                               from->pop_front();
                               if (ec) return self->Cut();
                               if (close) {
                                 // Then the client's close, or the idle watch, ends it.
                                 self->closeSent_ = true;
                                 if (self->closeReceived_) {
                                   self->TearDown();
                                 } else if (self->failed_) {
                                   self->EndSending();
                                 }
                                 return;
                               }
                               self->Write();
                               self->Pump();
                             });
  }

  // After both closes: TLS says its own goodbye before the socket closes
  // (the idle watch cuts a client that never answers it).
  void TearDown() {
    if constexpr (std::is_same<Stream, boost::beast::ssl_stream<boost::beast::tcp_stream>>::value) {
      Next().async_shutdown([self = this->shared_from_this()](boost::beast::error_code) { self->Cut(); });
    } else {
      Cut();
    }
  }

  // No close will come from a client whose frames broke: the end of what
  // the service sends tells it to go (over TLS the idle watch ends it).
  void EndSending() {
    if constexpr (std::is_same<Stream, boost::beast::tcp_stream>::value) {
      boost::beast::error_code ignored;
      boost::beast::get_lowest_layer(ws_).socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
    }
  }

  // The end: the connection is closed, whatever waits is dropped.
  void Cut() {
    if (done_) return;
    done_ = true;
    hubCheck_.cancel();
    idle_.cancel();
    boost::beast::error_code ignored;
    boost::beast::get_lowest_layer(ws_).socket().close(ignored);
  }

  boost::beast::websocket::stream<Stream> ws_;
  std::shared_ptr<Shared> shared_;
  StreamSource source_;
  // After the feed, so it leaves the hub first.
  std::unique_ptr<streamer::LiveHub::Viewer> viewer_;
  boost::asio::steady_timer hubCheck_;
  boost::asio::steady_timer idle_;
  Request request_;
  std::array<char, 4096> readBuffer_;
  websocket_frames::FrameReader reader_;
  std::deque<Message> out_;
  std::deque<Message> control_;
  std::uint8_t header_[websocket_frames::kMaxHeader];
  bool writing_ = false;
  bool finishing_ = false;
  bool closeQueued_ = false;
  bool closeSent_ = false;
  bool closeReceived_ = false;
  bool failed_ = false;
  bool heard_ = false;
  bool pinged_ = false;
  bool done_ = false;
  // Playback.
  bool fetching_ = false;
  bool following_ = false;
  bool liveTold_ = false;
  bool mediaSent_ = false;
  std::int64_t lastMediaUs_ = 0;
  std::int64_t wantUs_ = std::numeric_limits<std::int64_t>::min();
};

}  // namespace local_view
