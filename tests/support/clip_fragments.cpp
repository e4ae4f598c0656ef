/*
 * Trims a clip to what a recording would hold and writes it into an archive, with each packet's
 * arrival time worked out from its decode time.
 */
#include "clip_fragments.h"

#include <algorithm>
#include <stdexcept>

namespace test_support {

SourceClip ReadSourceClip(const std::string& path) {
  SourceClip clip = ReadAnnexBClip(path);
  if (clip.head.codecs.audioCodec.empty()) throw std::runtime_error(path + " lacks pictures or sound");
  const auto firstKey = std::find_if(clip.packets.begin(), clip.packets.end(),
                                     [](const SourcePacket& packet) { return packet.video && packet.keyFrame; });
  // Without a key picture firstKey is the end, and the clip becomes empty.
  clip.packets.erase(clip.packets.begin(), firstKey);
  for (SourcePacket& packet : clip.packets) packet.keyFrame = packet.video && packet.keyFrame;
  return clip;
}

void RecordClip(const std::shared_ptr<local_arc::Archive>& archive, const std::string& camera, int quality,
                const SourceClip& clip, std::int64_t wallStartUs) {
  local_arc::StreamWriter writer(archive, camera, quality);
  local_arc::FragmentHead head = clip.head;
  head.camera = camera;
  head.quality = quality;
  head.startUs = wallStartUs;
  // Trimming may have dropped the packet behind the clip's own origin, so it is taken anew: from
  // 80000, a packet at 120000 arrives 40000 after wallStartUs.
  head.originUs = clip.packets.empty() ? 0 : clip.packets.front().decodeUs;
  writer.Begin(head);
  for (const SourcePacket& source : clip.packets)
    writer.Write(source.View(), wallStartUs + source.decodeUs - head.originUs);
  writer.End();
}

}  // namespace test_support
