// The local view: a small web service that lets a browser on this machine (or,
// when allowed, on the network) log in with the local-view password, watch
// the cameras live and their recordings, and download stretches of them. The
// media core starts it with the server and stops it with the server; it never
// links Qt.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/local_arc/archive.h"
#include "platform/vscore/streamer/live_hub.h"

namespace local_view {

// One camera as the page lists it.
struct CameraEntry {
  std::string id;
  std::string name;
  // What the camera does now (recording, waiting for detection,
  // unreachable); empty while the core does not report it, sent as null.
  std::string state;
};

enum class StreamKind_t { kLive, kArchive };

// Thrown by a callback for a request that cannot be served as asked (nothing
// recorded in the range, say): the answer's status, 4xx, and a text for the
// user that names no file of the server. Any other exception is a failure of
// the server's: it is logged and answered 500 without its text.
class RequestRefused : public std::runtime_error {
 public:
  RequestRefused(int status, const std::string& text) : std::runtime_error(text), status_(status) {}
  int Status() const { return status_; }

 private:
  int status_;
};

// Counts the streams being watched against the configured limits: `limit`
// bounds all streams together, `liveLimit` the live ones among them; 0 is no
// bound. A viewer over a limit is refused; nobody already watching is cut
// off.
class ViewerLimits {
 public:
  ViewerLimits(int liveLimit, int limit);

  // A place for one stream, given back when the ticket goes.
  class Ticket {
   public:
    Ticket() = default;
    Ticket(Ticket&& other) noexcept;
    Ticket& operator=(Ticket&& other) noexcept;
    ~Ticket();
    explicit operator bool() const { return owner_ != nullptr; }

   private:
    friend class ViewerLimits;
    Ticket(ViewerLimits* owner, StreamKind_t kind) : owner_(owner), kind_(kind) {}
    void Release();
    ViewerLimits* owner_ = nullptr;
    StreamKind_t kind_ = StreamKind_t::kLive;
  };

  // An empty ticket when a limit is reached.
  Ticket TryAcquire(StreamKind_t kind);
  int Live() const;
  int Total() const;

 private:
  void Release(StreamKind_t kind);

  const int liveLimit_;
  const int limit_;
  mutable std::mutex mutex_;
  int live_ = 0;
  int total_ = 0;
};

struct ServiceOptions {
  // The stored local-view password (see local_view_password.h); without one
  // the service does not start.
  std::string passwordHash;
  // Listen on every address; otherwise on loopback only.
  bool networkEnabled = false;
  // 0 takes any free port (see Service::Port).
  std::uint16_t port = 8080;
  // HTTPS with these PEM files when either is set.
  std::string certFile;
  std::string keyFile;
  int liveLimit = 0;
  int limit = 0;
  // The cameras the page lists, asked for each time the page reads them, on
  // one of the service's threads; a playback at the end of what is recorded
  // asks for its camera's state, to follow the recording while it is
  // recorded.
  std::function<std::vector<CameraEntry>()> cameras;
  // How long a client may take to send one request (or to finish the TLS
  // handshake, or to take one piece of an answer) before the connection is
  // closed.
  std::chrono::milliseconds requestTimeout{std::chrono::seconds(10)};
  // The cameras the server records: each keeps its share of the open-file
  // limit from the service.
  std::size_t recordingCameras = 0;
  // Connections held at once. 0: what the open-file limit leaves after the
  // server and its cameras (the limit less 128, less 32 per recorded camera;
  // at least 16, at most 16,384). An address that shows no session holds at
  // most 8 of them; past the bound a newcomer takes the place of the oldest
  // connection that shows none, and when all show one it is closed.
  std::size_t maxConnections = 0;
  // The time the login wait and the sessions' ends are measured in.
  std::function<std::chrono::steady_clock::time_point()> clock;

  // A camera's live stream while someone watches it: the hub that remuxes it,
  // and what keeps the server feeding the hub (let go when the last viewer of
  // the camera leaves). The service shares one feed among all viewers of a
  // camera, so `live` is called only for the first viewer. A null hub: no
  // such camera (404). std::runtime_error: it cannot be watched now (503, its
  // text shown).
  struct LiveFeed {
    std::shared_ptr<streamer::LiveHub> hub;
    std::shared_ptr<void> keep;
  };
  std::function<LiveFeed(const std::string& camera)> live;
  // Where a camera's recording is read: a read-only archive and the stream's
  // quality. A null archive: no such camera or nothing recorded (404). Called
  // per request, on a service thread.
  struct ArchiveSource {
    std::shared_ptr<const local_arc::Archive> archive;
    int quality = 1;
  };
  std::function<ArchiveSource(const std::string& camera)> archive;
  // Writes [fromUs, toUs) of a camera's recording to an MP4 file at
  // outputPath (the export's rules); throws RequestRefused for a range it
  // cannot export (nothing recorded, ...), another exception when it fails.
  // Runs off the IO threads.
  std::function<void(const std::string& camera, std::int64_t fromUs, std::int64_t toUs, const std::string& outputPath)>
      exportRange;
};

class Service {
 public:
  explicit Service(ServiceOptions options);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Listens and serves on threads of its own. False, with a log line saying
  // why, when it cannot: no password, unusable certificate or key, the port
  // taken. Never serves plain HTTP when TLS files are set.
  bool Start();
  // Closes every connection and joins the threads; Start may follow.
  void Stop();
  bool IsRunning() const;
  // The port listened on while running.
  std::uint16_t Port() const;
  bool UsesTls() const;

  // A session ends on logout, 30 minutes after its last request (an open
  // stream keeps it in use) and 12 hours after its login. A new password:
  // every session ends.
  void SetPasswordHash(const std::string& passwordHash);
  // The stream counters of this run (std::runtime_error when not running);
  // their tickets must go before Stop.
  ViewerLimits& Limits();

 private:
  class Private;
  std::unique_ptr<Private> d_;
};

}  // namespace local_view
