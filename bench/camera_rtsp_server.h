// A camera on 127.0.0.1 for the benchmarks: an RTSP server that plays one
// clip file (MP4: H.264 and AAC) in real time, once, to all its clients
// together, as a camera sends the same live pictures to every client; a
// client that joins gets the picture of the moment. RTP inside the RTSP
// connection only (TCP). Runs on a thread of its own from the constructor to
// the destructor.
#pragma once

#include <memory>
#include <string>

class CameraRtspServer {
 public:
  // Throws std::runtime_error when the server cannot start.
  explicit CameraRtspServer(const std::string& clipPath);
  ~CameraRtspServer();
  CameraRtspServer(const CameraRtspServer&) = delete;
  CameraRtspServer& operator=(const CameraRtspServer&) = delete;

  // rtsp://127.0.0.1:<port>/camera
  std::string Url() const;

 private:
  class Private;
  std::unique_ptr<Private> d_;
};
