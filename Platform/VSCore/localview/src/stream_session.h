// A stream the page watches over a WebSocket: a camera's live feed or the
// playback of its recording. Beast answers the upgrade; the frames after it
// are the session's own (websocket_frames.h).
//
// What a client can make a session hold is bounded, whatever it sends: at
// most one chunk's messages (a live viewer that does not keep up is left
// behind by the hub, which skips it to the next key frame; playback reads
// only as far as the page asks), and one answer to its pings, the latest
// (RFC 6455 5.5.3). Within the request time-out a client must complete a
// frame (a ping answered, its own pings, the page's pace: a trickle of bytes
// that never makes one is no sign of life), and a write must make progress
// (a client that sends but never reads is cut off all the same). While an
// answer to it waits unsent, nothing more is read from it. A stream ends
// with the session that opened it: within a second of a logout, a new
// password or the session's end by time, with a close that says why; and
// with the service, whose stop closes it with 1001 ("going away").
#pragma once

#include <json/json.h>

#include <algorithm>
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
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>

#include "answers.h"
#include "platform/vscore/streamer/archive_player.h"
#include "platform/vscore/streamer/live_hub.h"
#include "platform/vscore/utils/stood_still.h"
#include "shared.h"
#include "websocket_frames.h"

namespace local_view {

// What a session streams, and the place it takes among the viewers.
struct StreamSource {
  ViewerLimits::Ticket ticket;
  // The connection's place among the descriptors, and the session that
  // opened the stream, kept from idling while it runs.
  ConnectionGate::Ticket place;
  std::shared_ptr<SessionHold> session;
  std::shared_ptr<Feed> feed;                       // live
  std::unique_ptr<streamer::ArchivePlayer> player;  // playback
};

namespace stream_detail {

// What a client may send: the playback's pace, nothing more.
constexpr std::size_t kMaxClientMessage = 4096;
// How often a session looks at its session, its client, its writes and (a
// live one) whether its camera's stream broke; more often when the request
// time-out is short. One wake a second per viewer: no more than the hub's
// check and the idle watch cost before together.
constexpr std::chrono::milliseconds kWatchEvery{1000};
// How long a client that broke the framing is still read from (and what it
// sends dropped) after the close that says so, so that no reset loses it.
constexpr std::chrono::seconds kLingerAfterRefusal{1};
// The close of a stream whose session ended.
constexpr std::uint16_t kClosePolicy = 1008;
// The close of a stream whose service stops, and what it says.
constexpr std::uint16_t kCloseGoingAway = 1001;
constexpr char kGoingAway[] = "going away";
// How often playback that has reached what is recorded now looks for more:
// the recorder adds to it at least once a second.
constexpr std::chrono::milliseconds kFollowRecording{400};

// A frame goes out in one write where the socket takes it: Asio's own
// condition writes at most 64 KiB a call, two calls for a camera's segment.
// Each step counts as progress.
struct WholeFrame {
  std::uint64_t* progress;
  std::size_t operator()(const boost::system::error_code& ec, std::size_t) const {
    ++*progress;
    return ec ? 0 : std::numeric_limits<std::size_t>::max();
  }
};

inline const char* EndReason(SessionEnd_t why) {
  switch (why) {
    case SessionEnd_t::kSignedOut: return "signed out";
    case SessionEnd_t::kPasswordChanged: return "password changed";
    case SessionEnd_t::kExpired:
    case SessionEnd_t::kOpen: break;
  }
  return "session expired";
}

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

// The recording of a camera that is still recorded stopped at wallUs: more
// comes when the recorder writes again.
inline std::string PausedJson(std::int64_t wallUs) {
  Json::Value value(Json::objectValue);
  value["type"] = "paused";
  value["wall"] = Ms(wallUs);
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
        watch_(ws_.get_executor()),
        follow_(ws_.get_executor()),
        reader_(stream_detail::kMaxClientMessage) {}
  ~StreamSession() { Ended(); }
  StreamSession(const StreamSession&) = delete;
  StreamSession& operator=(const StreamSession&) = delete;

  // Answers the upgrade, then streams.
  void Run(Request request) {
    namespace websocket = boost::beast::websocket;
    // Beast's time-out covers the handshake only: after it, the session
    // watches the client itself (Watch).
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
  using Clock = std::chrono::steady_clock;

  struct Message {
    Opcode_t opcode = websocket_frames::kText;
    std::string text;
    streamer::Bytes bytes;
  };

  Stream& Next() { return ws_.next_layer(); }

  bool Live() const { return source_.feed != nullptr; }

  Clock::duration Timeout() const { return shared_->options.requestTimeout; }

  void OnAccepted() {
    const Clock::time_point now = Clock::now();
    heardAt_ = now;
    progressAt_ = now;
    watchedAt_ = now;
    bool goingAway = false;
    {
      std::weak_ptr<StreamSession> weak = this->shared_from_this();
      streamId_ = shared_->streams.Add(
          [weak] {
            if (auto self = weak.lock()) self->GoAway();
          },
          goingAway);
      registered_ = true;
    }
    Read();
    Watch();
    // Begun as the service stops: it ends before it streams.
    if (goingAway) return GoAway();
    // A logout or a new password ends the stream at once, as a stop does.
    if (source_.session) {
      std::weak_ptr<StreamSession> weak = this->shared_from_this();
      shared_->WakeOnEnd(*source_.session, [gate = shared_->gate, weak, executor = ws_.get_executor()] {
        const std::lock_guard<std::mutex> lock(gate->mutex);
        if (!gate->open) return;
        boost::asio::post(executor, [weak] {
          auto self = weak.lock();
          if (!self || self->done_ || self->closeQueued_) return;
          const SessionEnd_t ended = self->shared_->CheckSession(*self->source_.session);
          if (ended != SessionEnd_t::kOpen) self->EndWithSession(ended);
        });
      });
    }
    if (Live()) {
      std::weak_ptr<StreamSession> weak = this->shared_from_this();
      viewer_ = source_.feed->feed.hub->Join([gate = shared_->gate, weak, executor = ws_.get_executor()] {
        const std::lock_guard<std::mutex> lock(gate->mutex);
        if (!gate->open) return;
        boost::asio::post(executor, [weak] {
          if (auto self = weak.lock()) self->Pump();
        });
      });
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
    reading_ = true;
    Next().async_read_some(
        boost::asio::buffer(readBuffer_),
        [self = this->shared_from_this()](boost::beast::error_code ec, std::size_t size) { self->OnRead(ec, size); });
  }

  void OnRead(boost::beast::error_code ec, std::size_t size) {
    reading_ = false;
    // Closed, or broken: nothing more is sent.
    if (ec) return Cut();
    if (done_) return;
    // After a broken frame what the client sends is dropped until it goes,
    // or the linger ends: closed with unread bytes, the socket would reset
    // the connection and could lose the close that says why.
    if (failed_) return Read();
    std::vector<websocket_frames::Event> events;
    const bool sound = reader_.Feed(readBuffer_.data(), size, events);
    for (websocket_frames::Event& event : events) {
      heard_ = true;
      switch (event.kind) {
        case websocket_frames::Event::kMessage:
          if (!closeQueued_) OnMessage(event);
          break;
        case websocket_frames::Event::kPing:
          // Only the latest ping is answered.
          if (!closeQueued_) pong_ = std::move(event.payload);
          break;
        case websocket_frames::Event::kPong: break;
        case websocket_frames::Event::kClose:
          // The client's close is answered with its code, and nothing else
          // is sent.
          closeReceived_ = true;
          finishing_ = true;
          if (closeSent_) return TearDown();
          QueueClose(websocket_frames::ClosePayload(event.code));
          return Write();
      }
    }
    if (!sound) {
      failed_ = true;
      finishing_ = true;
      QueueClose(websocket_frames::ClosePayload(reader_.FailCode()));
      Write();
      return Read();
    }
    Write();
    Pump();
    ResumeReading();
  }

  // Reads on, unless an answer to the client waits unsent: what it sends
  // meanwhile waits in its own buffers, not here.
  void ResumeReading() {
    if (done_ || reading_ || closeReceived_) return;
    if (pong_ && writing_) return;
    reading_ = true;
    Read();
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

  Clock::duration WatchPeriod() const { return std::min<Clock::duration>(stream_detail::kWatchEvery, Timeout() / 4); }

  void Watch() {
    watch_.expires_after(WatchPeriod());
    watch_.async_wait([self = this->shared_from_this()](boost::beast::error_code ec) {
      if (ec || self->done_) return;
      self->OnWatch();
      if (!self->done_) self->Watch();
    });
  }

  void OnWatch() {
    const Clock::time_point now = Clock::now();
    // A watch that comes late: the service stood still (a frozen or starved
    // server, a busy thread), and the client could not be heard nor written
    // to meanwhile. That time is not the client's.
    const Clock::duration stood = now - watchedAt_ - WatchPeriod();
    if (utils::StoodStill(stood, WatchPeriod())) {
      heardAt_ += stood;
      progressAt_ += stood;
      closeSentAt_ += stood;
    }
    watchedAt_ = now;
    if (!closeQueued_) {
      const SessionEnd_t ended = source_.session ? shared_->CheckSession(*source_.session) : SessionEnd_t::kExpired;
      if (ended != SessionEnd_t::kOpen) EndWithSession(ended);
    }
    // A live stream whose camera's stream broke says so.
    if (Live() && !finishing_) Pump();
    // A client that completed no frame for half the time-out is pinged; one
    // that completed none for all of it, not even the pong, is cut off.
    if (heard_) {
      heard_ = false;
      pinged_ = false;
      heardAt_ = now;
    } else if (now - heardAt_ >= Timeout()) {
      return Cut();
    } else if (now - heardAt_ >= Timeout() / 2 && !pinged_ && !closeQueued_) {
      pinged_ = true;
      pingQueued_ = true;
      Write();
    }
    // A write that made no progress for the time-out: the client does not read.
    if (!writing_ || progress_ != progressSeen_) {
      progressSeen_ = progress_;
      progressAt_ = now;
    } else if (now - progressAt_ >= Timeout()) {
      return Cut();
    }
    // After the service's close: the client's answer, or a short linger
    // after a refused frame.
    const Clock::duration closeWait =
        failed_ ? std::min<Clock::duration>(stream_detail::kLingerAfterRefusal, Timeout()) : Timeout();
    if (closeSent_ && now - closeSentAt_ >= closeWait) Cut();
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
      case streamer::PlayerChunk::kLiveEdge: {
        // The page learns where the recording stands when that changes:
        // written now, or stopped at its newest packet while the camera is
        // still recorded. It is asked again for more in a moment.
        std::string edge = chunk.paused ? stream_detail::PausedJson(chunk.wallUs) : stream_detail::TypeJson("live");
        if (edge != edgeTold_) {
          edgeTold_ = edge;
          Queue(std::move(edge));
        }
        FollowLater();
        return Write();
      }
    }
    Write();
    Pump();
  }

  // Playback that has reached what is recorded now waits a moment for the
  // recording to grow.
  void FollowLater() {
    following_ = true;
    follow_.expires_after(stream_detail::kFollowRecording);
    follow_.async_wait([self = this->shared_from_this()](boost::beast::error_code ec) {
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

  // The close goes next, before any message that waits, and nothing after it.
  void QueueClose(std::string payload) {
    if (closeQueued_) return;
    closeQueued_ = true;
    closePayload_ = std::move(payload);
  }

  // The last message, then the close.
  void Finish(std::string text) {
    if (finishing_) return;
    finishing_ = true;
    Queue(std::move(text));
    Write();
  }

  // The session that opened the stream ended: what waits is dropped, and
  // the close says why.
  void EndWithSession(SessionEnd_t why) {
    finishing_ = true;
    out_.clear();
    QueueClose(websocket_frames::ClosePayload(stream_detail::kClosePolicy) + stream_detail::EndReason(why));
    Write();
  }

  // The service stops: what waits is dropped, and the close says so. The
  // client's answer (or the service's deadline) ends the stream.
  void GoAway() {
    if (done_ || closeQueued_) return;
    finishing_ = true;
    out_.clear();
    QueueClose(websocket_frames::ClosePayload(stream_detail::kCloseGoingAway) + stream_detail::kGoingAway);
    Write();
  }

  // The next frame: the close once queued; else the answer to the latest
  // ping, the service's own ping, then the messages in order; the close
  // after the last of them when the stream finishes.
  bool TakeNext(Message& next) {
    if (!closeQueued_ && finishing_ && out_.empty())
      QueueClose(websocket_frames::ClosePayload(websocket_frames::kCloseNormal));
    if (closeQueued_) {
      next.opcode = websocket_frames::kClose;
      next.text = std::move(closePayload_);
    } else if (pong_) {
      next.opcode = websocket_frames::kPong;
      next.text = std::move(*pong_);
      pong_.reset();
    } else if (pingQueued_) {
      next.opcode = websocket_frames::kPing;
      next.text.clear();
      pingQueued_ = false;
    } else if (!out_.empty()) {
      next = std::move(out_.front());
      out_.pop_front();
    } else {
      return false;
    }
    return true;
  }

  void Write() {
    if (writing_ || done_ || closeSent_ || !TakeNext(sending_)) return;
    writing_ = true;
    ++progress_;
    const bool bytes = sending_.opcode == websocket_frames::kBinary;
    const boost::asio::const_buffer payload =
        bytes ? boost::asio::const_buffer(sending_.bytes ? sending_.bytes->data() : nullptr,
                                          sending_.bytes ? sending_.bytes->size() : 0)
              : boost::asio::const_buffer(sending_.text.data(), sending_.text.size());
    // Not a std::array: Asio keeps a written header in it as an empty first
    // buffer, and Beast's TLS stream then writes nothing of a payload larger
    // than a record, which ends the write with the header alone.
    const auto frame = boost::beast::buffers_cat(
        boost::asio::const_buffer(header_, websocket_frames::WriteHeader(sending_.opcode, payload.size(), header_)),
        payload);
    boost::asio::async_write(
        Next(), frame, stream_detail::WholeFrame{&progress_},
        [self = this->shared_from_this()](boost::beast::error_code ec, std::size_t) { self->OnWritten(ec); });
  }

  void OnWritten(boost::beast::error_code ec) {
    writing_ = false;
    const bool close = sending_.opcode == websocket_frames::kClose;
    sending_ = Message();
    if (ec) return Cut();
    ResumeReading();
    if (close) {
      // Then the client's close, or the watch, ends it.
      closeSent_ = true;
      closeSentAt_ = Clock::now();
      if (closeReceived_) {
        TearDown();
      } else if (failed_) {
        EndSending();
      }
      return;
    }
    Write();
    Pump();
  }

  // After both closes: TLS says its own goodbye before the socket closes
  // (the watch cuts a client that never answers it).
  void TearDown() {
    // Both sides have said goodbye: a service that stops waits no longer.
    Ended();
    if constexpr (std::is_same<Stream, boost::beast::ssl_stream<boost::beast::tcp_stream>>::value) {
      Next().async_shutdown([self = this->shared_from_this()](boost::beast::error_code) { self->Cut(); });
    } else {
      Cut();
    }
  }

  // No close will come from a client whose frames broke: the end of what
  // the service sends tells it to go (over TLS the linger ends it).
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
    Ended();
    watch_.cancel();
    follow_.cancel();
    boost::beast::error_code ignored;
    boost::beast::get_lowest_layer(ws_).socket().close(ignored);
  }

  // Leaves the service's open streams.
  void Ended() {
    if (!registered_) return;
    registered_ = false;
    shared_->streams.Remove(streamId_);
  }

  boost::beast::websocket::stream<Stream> ws_;
  std::shared_ptr<Shared> shared_;
  StreamSource source_;
  // After the feed, so it leaves the hub first.
  std::unique_ptr<streamer::LiveHub::Viewer> viewer_;
  boost::asio::steady_timer watch_;
  boost::asio::steady_timer follow_;  // playback that waits for the recording to grow
  Request request_;
  std::array<char, 4096> readBuffer_;
  websocket_frames::FrameReader reader_;
  std::deque<Message> out_;
  // The frame being written, and its header.
  Message sending_;
  std::uint8_t header_[websocket_frames::kMaxHeader];
  std::optional<std::string> pong_;
  std::string closePayload_;
  bool pingQueued_ = false;
  bool reading_ = false;
  bool writing_ = false;
  bool finishing_ = false;
  bool closeQueued_ = false;
  bool closeSent_ = false;
  bool closeReceived_ = false;
  bool failed_ = false;
  bool heard_ = false;
  bool pinged_ = false;
  bool done_ = false;
  // Its place among the service's open streams.
  bool registered_ = false;
  std::uint64_t streamId_ = 0;
  Clock::time_point heardAt_;
  Clock::time_point closeSentAt_;
  Clock::time_point watchedAt_;  // the watch's last run
  // Steps of writes, and when the watch last saw them move.
  std::uint64_t progress_ = 0;
  std::uint64_t progressSeen_ = 0;
  Clock::time_point progressAt_;
  // Playback.
  bool fetching_ = false;
  bool following_ = false;
  std::string edgeTold_;  // what the page was last told of the recording's end
  bool mediaSent_ = false;
  std::int64_t lastMediaUs_ = 0;
  std::int64_t wantUs_ = std::numeric_limits<std::int64_t>::min();
};

}  // namespace local_view
