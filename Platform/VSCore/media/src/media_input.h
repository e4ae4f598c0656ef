// One source of a running stream, read on the stream's thread: a camera or
// file through FFmpeg, or the core's own test pictures and tone (test://).
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/vscore/media/stream_sniffer.h"

struct AVFrame;

namespace vs_core {

// A source that cannot be opened or read.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The stop request of a stream's thread, which the input's waits and
// blocking reads give way to.
class StopSignal {
 public:
  void Request();
  bool Requested() const;
  // Waits until the time or the stop request; false when stopped.
  bool WaitUntil(std::chrono::steady_clock::time_point time) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool requested_ = false;
};

// What an input hands to its stream, one call at a time.
class InputListener {
 public:
  virtual ~InputListener() = default;
  // Pictures and sound are decoded only while someone takes them.
  virtual bool WantsPictures() const = 0;
  virtual bool WantsSound() const = 0;
  virtual void OnPacket(bool video, const vs_stream::MediaPacket& packet) = 0;
  virtual void OnPicture(const AVFrame& frame) = 0;
  virtual void OnSound(const AVFrame& frame) = 0;
};

class MediaInput {
 public:
  virtual ~MediaInput() = default;
  // Opens the source and describes it; InputError when it cannot.
  virtual vs_stream::StreamDescription Open() = 0;
  // Reads the next piece and hands what it gives to the listener; false at
  // the end of the source, InputError when reading fails. Once the stop is
  // asked it reads nothing new from the source, but what it read before
  // (what FFmpeg or the input itself still keeps) is handed over, one piece a
  // call; then false.
  virtual bool ReadNext(InputListener& listener) = 0;
};

// The input of a source URL: test:// for the core's own pictures and tone,
// webcam:// (V4L2) and audio-input:// (ALSA) for local devices, any other URL
// through FFmpeg (rtsp:// with the transport given: 0 automatic, 1 UDP, 2
// TCP). With `sound` false the source's sound is ignored.
std::unique_ptr<MediaInput> MakeMediaInput(const std::string& url, int rtspTransport, bool sound,
                                           const StopSignal& stop);

// The options FFmpeg opens a network source with, by the URL's lower-case
// scheme: rtsp (with the transport as MakeMediaInput takes it), http and
// https; none for any other.
std::vector<std::pair<std::string, std::string>> NetworkSourceOptions(const std::string& scheme, int rtspTransport);

// The threads a stream's decoder, and its scaler, may each use: half the
// machine's cores, at most 4. More would only wait for the cores that the
// other streams, the preview's taker of pictures and the rest of the machine
// need as well.
int PictureWorkThreads();

// The core's codes of FFmpeg's sample formats (AUDIO_FORMAT's), 0 for one it
// has no code for; and back, -1 (none) for a code it does not know.
int SampleFormatCode(int avSampleFormat);
int AvSampleFormat(int code);
// True for a code of a packed format (the channels' samples interleaved).
bool IsPackedSampleFormat(int code);

}  // namespace vs_core
