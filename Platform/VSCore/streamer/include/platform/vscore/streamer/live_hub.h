// A camera's live stream to any number of viewers: remuxed once into
// fragmented MP4 and the same segments handed to every viewer, each picture
// the moment it comes (whatever the camera's pace). A viewer that
// joins gets the init segment and the current group of pictures, kept from
// its key frame, so its first picture comes at once; a viewer that does not
// keep up loses what it has not taken and goes on at the next key frame.
// Nothing a viewer does holds up the camera's thread or another viewer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/local_arc/archive.h"
#include "platform/vscore/media/stream_sniffer.h"
#include "platform/vscore/streamer/fmp4_muxer.h"

namespace streamer {

// What a viewer gets, in order.
struct LiveChunk {
  enum Kind_t {
    kInit,   // a (new) init segment: the codecs changed or the source was opened anew
    kMedia,  // a media segment
  };
  Kind_t kind = kMedia;
  Bytes bytes;
  std::string mimeType;      // kInit: the type for the Media Source Extensions
  bool keyFrame = false;     // kMedia: starts with a key frame
  std::int64_t startUs = 0;  // kMedia: on the hub's time line, which only rises
};

class LiveHub {
 public:
  struct Limits {
    // A picture goes out at once, in a segment with the sound since the
    // one before; sound between pictures waits at most this long.
    std::int64_t maxSegmentUs = 200'000;
    // What a viewer may have waiting; beyond it the viewer skips to the next key frame.
    std::size_t viewerBytes = 8u << 20;
    // The current group of pictures kept for viewers that join; a longer one
    // is let go, and those who join then wait for the next key frame.
    std::size_t groupBytes = 16u << 20;
  };

  class Viewer {
   public:
    // Leaves the hub.
    ~Viewer();
    Viewer(const Viewer&) = delete;
    Viewer& operator=(const Viewer&) = delete;
    // The next chunk; false when none waits. Any thread.
    bool Take(LiveChunk& chunk);
    std::size_t WaitingBytes() const;
    // How often it fell behind and skipped to a key frame.
    int Skips() const;

   private:
    friend class LiveHub;
    struct State;
    explicit Viewer(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
  };

  explicit LiveHub(Limits limits);
  LiveHub() : LiveHub(Limits()) {}
  ~LiveHub();
  LiveHub(const LiveHub&) = delete;
  LiveHub& operator=(const LiveHub&) = delete;

  // The camera's side: one thread at a time. Begin gives the stream's
  // description (again when the source was opened anew); Write a packet on
  // the source's clock (microseconds; the decode time rises while the source
  // stays open); End says the source is gone. A stream a browser cannot take
  // (other video than H.264/H.265) makes Begin throw std::runtime_error and
  // its packets are dropped until the next Begin. What waits at End (sound
  // not yet cut) is dropped: old by the time the loss is known.
  void Begin(const local_arc::FragmentHead& head);
  void Write(const local_arc::Packet& packet);
  // Lets what waits (the sound since the last picture) go out as a segment
  // now instead of when the camera's next picture comes: the end of the
  // group a stream handed over at once. The time line goes on unbroken.
  void Cut();
  void End();

  // A new viewer. `wake` is called on the camera's thread whenever chunks
  // came for the viewer; it must return at once (post to the viewer's own
  // thread) and must not call the hub. It may still be called once while
  // the Viewer is being destroyed on another thread.
  std::unique_ptr<Viewer> Join(std::function<void()> wake = nullptr);
  std::size_t Viewers() const;
  // The bytes kept for joining viewers.
  std::size_t KeptBytes() const;
  // The last failure of Begin or Write; empty when the stream goes.
  std::string Error() const;

 private:
  class Private;
  std::shared_ptr<Private> d_;
};

// Feeds a hub from a stream of the media core (the sniffer's sink of a
// camera's stream).
class LiveHubSink : public vs_stream::PacketSink {
 public:
  LiveHubSink(std::shared_ptr<LiveHub> hub, std::string camera, int quality);
  ~LiveHubSink() override;
  void OnStreamDescription(const vs_stream::StreamDescription& description) override;
  void OnVideoPacket(const vs_stream::MediaPacket& packet) override;
  void OnAudioPacket(const vs_stream::MediaPacket& packet) override;
  // The group handed over when the sink joined goes out at once.
  void OnCaughtUp() override;
  // Ends the hub's stream: those who join meanwhile wait, and the source
  // opened anew starts with a new init segment.
  void OnSourceLost() override;

 private:
  void Write(bool video, const vs_stream::MediaPacket& packet);

  std::shared_ptr<LiveHub> hub_;
  std::string camera_;
  int quality_;
};

}  // namespace streamer
