// The stream sniffers of the adapter's cores. A sniffer whose settings name a
// "daxoFile" writes the stream it sniffs into that file as daxo packets: the
// stream description, then the video packets from the first key frame on and
// the sound that comes with them. The core delivers the packets; the adapter
// gives it the sinks, since the core knows nothing of the daxo format.
#pragma once

#include <json/value.h>

#include <memory>
#include <string>

#include "platform/vscore/media/stream_sniffer.h"
#include "platform/vscore/utils/entity_id.h"

class CMainApp;

namespace video_server_lite {

// The sniffer settings' key naming the file to write.
extern const char kDaxoFileKey[];

// Writes one stream into a daxo file, created (or emptied) by the
// constructor. Every packet is written whole: a failed write takes the file
// back to its last whole packet, is logged once and ends the writing.
class DaxoFileSink : public vs_stream::PacketSink {
 public:
  // Throws std::runtime_error when the file cannot be created.
  explicit DaxoFileSink(const std::string& path);
  ~DaxoFileSink() override;
  DaxoFileSink(const DaxoFileSink&) = delete;
  DaxoFileSink& operator=(const DaxoFileSink&) = delete;

  // A description naming the codecs, with the AAC decoder configuration
  // ("audio"."config", hexadecimal) when the source gave one. The video
  // packets before the next key frame, and the sound before it, are left out,
  // so that the recording starts where a decoder can; each key frame is
  // written with the codec configuration of the description in front of it.
  // Packets carry their decoding time, which rises.
  void OnStreamDescription(const vs_stream::StreamDescription& description) override;
  void OnVideoPacket(const vs_stream::MediaPacket& packet) override;
  void OnAudioPacket(const vs_stream::MediaPacket& packet) override;

 private:
  class Private;
  std::unique_ptr<Private> d_;
};

// The sink of a sniffer: a DaxoFileSink for settings whose "daxoFile" is a
// non-empty text, else none. Throws what the sink's constructor throws.
std::shared_ptr<vs_stream::PacketSink> MakeSnifferSink(const utils::StreamId& stream, const Json::Value& settings);

// Makes the core's sniffers take their sinks from MakeSnifferSink.
void InstallSnifferSinks(CMainApp& core);

}  // namespace video_server_lite
