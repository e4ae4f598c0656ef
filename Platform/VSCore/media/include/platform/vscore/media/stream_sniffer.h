// A stream sniffer: receives the packets of a stream as the source delivers
// them, before decoding. The core makes one sink per sniffer of a running
// stream through the factory its owner installs; what the sink does with the
// packets (a file, a connection) is the owner's.
#pragma once

#include <json/value.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/vscore/media/preview_stream.h"
#include "platform/vscore/utils/entity_id.h"

namespace vs_stream {

struct StreamDescription {
  VideoParams video;
  AudioParams audio;  // codec none: no sound
  // The codec configuration: for H.264 and H.265 the parameter sets in
  // Annex B form (start codes), for AAC the AudioSpecificConfig; empty when
  // the source gives none.
  std::vector<std::uint8_t> videoConfig;
  std::vector<std::uint8_t> audioConfig;
};

// One packet; valid only during the call, in decoding order. H.264 and H.265
// packets are in Annex B form. Times are microseconds on the source's clock:
// timestampUs is the presentation time (else the decoding time; a packet with
// neither has the last time of its stream, or before any the time one frame
// before the stream's first), decodeUs the decoding time, which rises from
// packet to packet of a stream while the source stays open (with B-frames
// the presentation times do not); kNoTime: as timestampUs. arrivalUs is the
// wall clock (microseconds since the epoch) at which the packet reached this
// machine, which may be well before the sink sees it (a source is probed
// before its first packets are handed on); kNoTime: not known, the sink's
// own clock stands for it. leftOver: the packet is handed on only because the
// source gave up (a read timed out, failed or reached the end): the reader had
// kept it (FFmpeg keeps a picture until the next one begins), so it reached
// this machine before and tells nothing of the source answering now.
struct MediaPacket {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::int64_t timestampUs = -1;
  bool keyFrame = false;  // video: the packet starts a picture that needs no other
  std::int64_t decodeUs = kNoTime;
  std::int64_t arrivalUs = kNoTime;
  bool leftOver = false;

  static constexpr std::int64_t kNoTime = INT64_MIN;
  std::int64_t DecodeTime() const { return decodeUs != kNoTime ? decodeUs : timestampUs; }
};

// Called on the thread that reads the stream, one call at a time: the
// description first, then packets; the description again when the source was
// opened anew. A sink that joins a stream already open gets, on the thread
// that adds it and before any new packet, its description and then the
// current group of pictures: the video and sound packets since the last key
// frame, in order, as they came (none when the group outgrew what the stream
// keeps, or the source was opened anew since), then OnCaughtUp. A sink whose
// call throws is let go. The core lets the sink go after the stream stopped,
// so its destructor may close what it wrote.
class PacketSink {
 public:
  virtual ~PacketSink() = default;
  virtual void OnStreamDescription(const StreamDescription& description) = 0;
  virtual void OnVideoPacket(const MediaPacket& packet) = 0;
  virtual void OnAudioPacket(const MediaPacket& packet) = 0;
  // An attempt to open the source began (a sink that joins during one hears
  // of it on joining); it ends with a description, or with OnSourceLost.
  virtual void OnSourceOpening() {}
  // The source failed or went silent; it is being opened again, and what
  // comes next starts with a description.
  virtual void OnSourceLost() {}
  // A sink that joined an open stream has been handed its description and
  // the current group (which may be empty): what follows comes as the source
  // gives it. A sink that holds back packets waiting for more (a muxer
  // cutting segments) can let the group go at once instead of waiting for
  // the camera's next packets.
  virtual void OnCaughtUp() {}
  // False: a sink that joins an open stream waits for the next key frame
  // instead of taking the current group, which came before it joined (a
  // writer that stamps each packet with the time it takes it).
  virtual bool WantsCurrentGroup() const { return true; }
};

// Makes the sink of one sniffer: the stream it sniffs (camera and quality)
// and the settings given to AddStreamSniffer. An empty pointer: the sniffer
// takes nothing. Called when the streams start; an exception it throws leaves
// StartOnlyStreams, and the streams started before it run until
// StopOnlyStreams.
using PacketSinkFactory =
    std::function<std::shared_ptr<PacketSink>(const utils::StreamId& stream, const Json::Value& settings)>;

}  // namespace vs_stream
