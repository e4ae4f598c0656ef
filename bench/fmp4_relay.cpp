// The reference the local view's live stream is measured against: a plain
// FFmpeg relay. One ffmpeg per camera remuxes its RTSP stream into fragmented
// MP4 (`-c copy -f mp4 -movflags frag_keyframe+empty_moov+default_base_moof`,
// a fragment per group of pictures) on a pipe; this program fans it out over
// WebSocket to every client, as a small relay of its kind would: the init
// segment (ftyp and moov) first, then each fragment (moof and mdat) from the
// next one on, one binary message each. A client more than kViewerBytes
// behind is dropped.
//
// Usage: fmp4_relay FFMPEG RTSP_URL PORT
// Listens on 127.0.0.1:PORT until SIGTERM or SIGINT, or until ffmpeg ends.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using Bytes = std::shared_ptr<const std::vector<std::uint8_t>>;

constexpr std::size_t kViewerBytes = 32u << 20;
constexpr std::size_t kPipeRead = 64 * 1024;

class Viewer : public std::enable_shared_from_this<Viewer> {
 public:
  explicit Viewer(asio::ip::tcp::socket socket) : ws_(std::move(socket)) {}

  void Start(std::function<void(std::shared_ptr<Viewer>)> accepted) {
    // A message is one frame, as the local view sends its segments.
    ws_.auto_fragment(false);
    ws_.binary(true);
    ws_.async_accept([self = shared_from_this(), accepted](beast::error_code ec) {
      if (ec) return;
      accepted(self);
      self->Read();
    });
  }

  void Send(const Bytes& bytes) {
    if (done_) return;
    if (waiting_ + bytes->size() > kViewerBytes) {
      done_ = true;
      beast::get_lowest_layer(ws_).close();
      return;
    }
    out_.push_back(bytes);
    waiting_ += bytes->size();
    if (out_.size() == 1) Write();
  }

  bool Done() const { return done_; }

 private:
  void Read() {
    ws_.async_read(in_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) {
        self->done_ = true;
        return;
      }
      self->in_.clear();
      self->Read();
    });
  }

  void Write() {
    ws_.async_write(asio::buffer(*out_.front()), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->waiting_ -= self->out_.front()->size();
      self->out_.pop_front();
      if (ec) {
        self->done_ = true;
        self->out_.clear();
        return;
      }
      if (!self->out_.empty()) self->Write();
    });
  }

  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer in_;
  std::deque<Bytes> out_;
  std::size_t waiting_ = 0;
  bool done_ = false;
};

// ffmpeg's output cut into top-level boxes: the init segment, then fragments.
class Relay {
 public:
  Relay(asio::io_context& io, int pipe, std::uint16_t port)
      : io_(io), pipe_(io, pipe), acceptor_(io, {asio::ip::make_address("127.0.0.1"), port}) {
    Accept();
    ReadPipe();
  }

  bool Ended() const { return ended_; }
  // The pipe's end, no longer the relay's, blocking again.
  int ReleasePipe() {
    const int fd = pipe_.release();
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
  }

 private:
  void Accept() {
    acceptor_.async_accept([this](beast::error_code ec, asio::ip::tcp::socket socket) {
      if (ec) return;
      std::make_shared<Viewer>(std::move(socket))->Start([this](std::shared_ptr<Viewer> viewer) {
        if (init_) viewer->Send(init_);
        viewers_.push_back(std::move(viewer));
      });
      Accept();
    });
  }

  void ReadPipe() {
    const std::size_t had = pending_.size();
    pending_.resize(had + kPipeRead);
    pipe_.async_read_some(asio::buffer(pending_.data() + had, kPipeRead),
                          [this, had](beast::error_code ec, std::size_t n) {
                            pending_.resize(had + n);
                            if (ec) {
                              ended_ = true;
                              io_.stop();
                              return;
                            }
                            TakeBoxes();
                            ReadPipe();
                          });
  }

  // Each whole box: ftyp and moov make the init segment, a moof waits for
  // its mdat.
  void TakeBoxes() {
    std::size_t at = 0;
    for (;;) {
      if (pending_.size() - at < 8) break;
      const std::uint8_t* box = pending_.data() + at;
      std::uint64_t size = static_cast<std::uint64_t>(box[0]) << 24 | box[1] << 16 | box[2] << 8 | box[3];
      if (size == 1) {
        if (pending_.size() - at < 16) break;
        size = 0;
        for (int i = 8; i < 16; ++i) size = size << 8 | box[i];
      }
      if (size < 8 || pending_.size() - at < size) break;
      const std::string type(reinterpret_cast<const char*>(box + 4), 4);
      if (type == "ftyp" || type == "moov") {
        head_.insert(head_.end(), box, box + size);
        if (type == "moov") {
          init_ = std::make_shared<const std::vector<std::uint8_t>>(std::move(head_));
          head_.clear();
          Broadcast(init_);
        }
      } else if (type == "moof") {
        fragment_.assign(box, box + size);
      } else if (type == "mdat" && !fragment_.empty()) {
        fragment_.insert(fragment_.end(), box, box + size);
        Broadcast(std::make_shared<const std::vector<std::uint8_t>>(std::move(fragment_)));
        fragment_.clear();
      }
      at += size;
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at));
  }

  void Broadcast(const Bytes& bytes) {
    for (auto it = viewers_.begin(); it != viewers_.end();) {
      if ((*it)->Done()) {
        it = viewers_.erase(it);
        continue;
      }
      (*it)->Send(bytes);
      ++it;
    }
  }

  asio::io_context& io_;
  asio::posix::stream_descriptor pipe_;
  asio::ip::tcp::acceptor acceptor_;
  std::vector<std::uint8_t> pending_;
  std::vector<std::uint8_t> head_;
  std::vector<std::uint8_t> fragment_;
  Bytes init_;
  std::list<std::shared_ptr<Viewer>> viewers_;
  bool ended_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s FFMPEG RTSP_URL PORT\n", argv[0]);
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return 1;
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  ::posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  ::posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
  std::vector<std::string> arguments = {argv[1], "-nostdin",  "-hide_banner",
                                        "-v",    "error",     "-rtsp_transport",
                                        "tcp",   "-i",        argv[2],
                                        "-c",    "copy",      "-f",
                                        "mp4",   "-movflags", "frag_keyframe+empty_moov+default_base_moof",
                                        "pipe:1"};
  std::vector<char*> args;
  for (auto& argument : arguments) args.push_back(argument.data());
  args.push_back(nullptr);
  char* environment[] = {nullptr};
  pid_t ffmpeg = -1;
  const int spawned = ::posix_spawn(&ffmpeg, args[0], &actions, nullptr, args.data(), environment);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  if (spawned != 0) {
    std::fprintf(stderr, "cannot start %s\n", argv[1]);
    return 1;
  }
  int status = 1;
  int output = -1;
  {
    asio::io_context io(1);
    Relay relay(io, pipeEnds[0], static_cast<std::uint16_t>(std::atoi(argv[3])));
    asio::signal_set stop(io, SIGTERM, SIGINT);
    stop.async_wait([&io](beast::error_code, int) { io.stop(); });
    io.run();
    if (!relay.Ended()) status = 0;
    output = relay.ReleasePipe();
  }
  // ffmpeg ends its file on the way out: what it still writes is taken.
  ::kill(ffmpeg, SIGTERM);
  char drain[kPipeRead];
  for (;;) {
    const ssize_t n = ::read(output, drain, sizeof(drain));
    if (n == 0 || (n < 0 && errno != EINTR)) break;
  }
  ::close(output);
  while (::waitpid(ffmpeg, nullptr, 0) < 0 && errno == EINTR) {
  }
  return status;
}
