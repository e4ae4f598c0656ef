// Which picture of the benchmark's camera arrived when, at each kind of
// client: the camera's pictures carry their number (make_camera_clip.sh), so
// the same picture can be found in what a plain RTSP client, the local view
// and a relay received, whatever times each gives it. The pictures are
// decoded after the run, from what was kept with its arrival time.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace bench_media {

using Clock = std::chrono::steady_clock;

// A picture's number (0..65535) and when it arrived.
struct NumberedArrival {
  int number = 0;
  Clock::time_point at;
};

// A WebSocket message of a live stream in fragmented MP4 and when it came.
struct TimedMessage {
  Clock::time_point at;
  std::string bytes;
};

// The pictures of an fMP4 live stream: `messages` start with the init
// segment, each next one holds whole fragments. A picture arrived with the
// message that holds its first byte. Throws std::runtime_error when the
// stream cannot be read.
std::vector<NumberedArrival> NumberedPictures(const std::vector<TimedMessage>& messages);

// How far behind the plain RTSP client each picture reached a viewer of the
// stream (init segment, then media segments), in milliseconds, for the
// pictures both had that the camera sent once the viewer watched (from its
// first media segment): those before it are what a joining viewer is handed
// at once, not the live picture. A clip that loops numbers its pictures
// again: a picture is matched with the plain client's within 20 s of it.
std::vector<double> DelaysBehind(const std::vector<NumberedArrival>& plain, const std::vector<TimedMessage>& stream);

// A plain RTSP client (libavformat, RTP over TCP, as `ffmpeg -i` reads a
// camera) on a thread of its own from the constructor to Stop; it keeps
// every video packet with the time av_read_frame gave it.
class PlainRtspClient {
 public:
  explicit PlainRtspClient(std::string url);
  ~PlainRtspClient();
  PlainRtspClient(const PlainRtspClient&) = delete;
  PlainRtspClient& operator=(const PlainRtspClient&) = delete;

  // Ends the reading; then the pictures can be had.
  void Stop();
  // Empty when it could not read the camera: Error says why.
  std::vector<NumberedArrival> NumberedPictures() const;
  std::string Error() const;

 private:
  class Private;
  std::unique_ptr<Private> d_;
};

// What a clip holds over its first `seconds`, measured from its packets.
struct ClipFacts {
  int width = 0;
  int height = 0;
  double videoKbitPerSecond = 0;
  double keyFrameSeconds = 0;  // the mean distance of its key frames
  std::string audioCodec;      // empty without sound
};
// Throws std::runtime_error when the clip cannot be read.
ClipFacts ReadClipFacts(const std::string& path, double seconds);

}  // namespace bench_media
