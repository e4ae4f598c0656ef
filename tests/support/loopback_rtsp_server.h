// An RTSP server on 127.0.0.1 that serves one clip file (MP4: H.264 and AAC)
// to every client from its start, in real time, as a camera would; optionally
// behind a Basic login. It runs on a thread of its own from the constructor to
// the destructor.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace test_support {

class LoopbackRtspServer {
 public:
  // How the server lets clients receive the media: RTP over UDP or inside
  // the RTSP connection (TCP). With kTcpOnly a client asking for UDP is
  // refused (461) and must fall back to TCP, as FFmpeg's automatic choice
  // does; nothing is lost however busy the machine is.
  enum Transports_t { kUdpOrTcp, kTcpOnly };

  // An empty user: no login. Port 0 takes a free one; another port lets a
  // camera come back where it was. Throws std::runtime_error when the server
  // cannot start.
  explicit LoopbackRtspServer(const std::string& clipPath, const std::string& user = std::string(),
                              const std::string& password = std::string(), Transports_t transports = kUdpOrTcp,
                              int port = 0);
  ~LoopbackRtspServer();
  LoopbackRtspServer(const LoopbackRtspServer&) = delete;
  LoopbackRtspServer& operator=(const LoopbackRtspServer&) = delete;

  int Port() const;
  // The wall clock (microseconds since the epoch) at which the latest
  // client's stream sent the clip's time 0, as the server's clock paces it:
  // a picture of the clip's time t leaves at this plus t. -1 before a client
  // played.
  std::int64_t ClipZeroWallUs() const;
  // rtsp://127.0.0.1:<port>/clip, with the login's user information when
  // user is not empty.
  std::string Url(const std::string& user = std::string(), const std::string& password = std::string()) const;
  // Sets the camera's clock by this much (back when negative), as its owner
  // would: from the next picture and the next piece of sound on, every
  // client's RTP times carry the step; the sender reports go on pairing the
  // times and the clock as the stream's session knew them, so that a client
  // that maps the times through them sees the step at once, in each stream
  // alike. The pace of sending and ClipZeroWallUs stay.
  void StepClock(std::int64_t us);
  // The camera sends nothing for this long from now, as one whose encoder
  // stalls: every client's streams leave out the frames that begin meanwhile,
  // and go on with whichever frame comes next (a key frame or not). The
  // camera's clock goes on meanwhile, and so does the pace of sending. Its
  // sender reports go on, 2-6 s apart as RTP draws them: a client's read
  // that waits 5 s for a packet may time out in a long silence, or not.
  void Silence(std::int64_t us);
  // The camera's network is cut for this long from now (0: joined again at
  // once): a silence without sender reports, in which a client's read that
  // waits 5 s for a packet times out.
  void Unplug(std::int64_t us);

 private:
  class Private;
  std::unique_ptr<Private> d_;
};

// The pipeline, as an RTSP media factory takes it, that serves a clip file
// (MP4: H.264, and AAC when it has sound) as the payloaders pay0 (video) and
// pay1 (sound);
// configInterval as rtph264pay takes it (-1: the parameter sets before every
// key frame).
std::string ClipLaunch(const std::string& clipPath, int configInterval);

// The clip the tests' set-up fixture "media_clip" makes (720p, six seconds of
// a moving box and a tone); empty until the fixture has run.
std::string TestClipPath();

}  // namespace test_support
