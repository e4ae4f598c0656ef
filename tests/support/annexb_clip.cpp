/*
 * Turns a media file into H.264 packets with start codes, raw AAC packets and a head describing
 * both, and separately gets per-packet hashes of a file from the ffmpeg program. ReadAnnexBClip
 * converts the avcC configuration before it touches a packet, because that step also proves the
 * configuration long enough to read the packets' length size from it. The chosen streams' packets
 * are then copied in file order. A clip that cannot be used throws, while a failed ffmpeg run is
 * reported in the returned errors.
 */
#include "annexb_clip.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "process.h"

namespace test_support {

namespace {

constexpr AVRational kMicroseconds{1, 1'000'000};

void AppendUnit(std::string& out, const std::uint8_t* data, std::size_t size) {
  // The count is explicit because the literal starts with zero bytes: without it, append would
  // stop at the first one and add nothing.
  out.append("\0\0\0\1", 4);
  out.append(reinterpret_cast<const char*>(data), size);
}

// avcC: version, profile, compatibility, level, length size, then the SPS
// and PPS, each with a two-byte length.
std::vector<std::uint8_t> AvccToAnnexB(const std::uint8_t* data, std::size_t size) {
  std::string out;
  if (size < 7 || data[0] != 1) throw std::runtime_error("the clip's H.264 has no avcC configuration");
  std::size_t at = 5;
  for (int kind = 0; kind < 2 && at < size; ++kind) {
    // The SPS count shares its byte with other bits, so the low five are masked out: 0xe1 gives 1.
    // The PPS count has its byte to itself.
    const int count = kind == 0 ? data[at++] & 0x1f : data[at++];
    for (int i = 0; i < count && at + 2 <= size; ++i) {
      const std::size_t length = static_cast<std::size_t>(data[at] << 8 | data[at + 1]);
      at += 2;
      // at is no greater than size here, so the unsigned subtraction cannot wrap.
      if (length > size - at) throw std::runtime_error("a damaged avcC");
      AppendUnit(out, data + at, length);
      at += length;
    }
  }
  return std::vector<std::uint8_t>(out.begin(), out.end());
}

std::string LengthPrefixedToAnnexB(const std::uint8_t* data, std::size_t size, int lengthBytes) {
  std::string out;
  for (std::size_t at = 0; at + lengthBytes <= size;) {
    std::size_t length = 0;
    // Big-endian, a byte at a time: with four length bytes, 00 00 01 2c gives 300.
    for (int i = 0; i < lengthBytes; ++i) length = length << 8 | data[at + i];
    at += lengthBytes;
    if (length > size - at) throw std::runtime_error("a damaged H.264 packet");
    AppendUnit(out, data + at, length);
    at += length;
  }
  return out;
}

}  // namespace

AnnexBClip ReadAnnexBClip(const std::string& path) {
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) throw std::runtime_error("cannot open " + path);
  // Owned from here on, so that each later throw still closes the file.
  std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> input(
      raw, [](AVFormatContext* c) { avformat_close_input(&c); });
  if (avformat_find_stream_info(input.get(), nullptr) < 0) throw std::runtime_error("cannot read " + path);
  const int video = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const int audio = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (video < 0 || input->streams[video]->codecpar->codec_id != AV_CODEC_ID_H264) {
    throw std::runtime_error(path + " has no H.264 video");
  }
  const AVCodecParameters* v = input->streams[video]->codecpar;
  AnnexBClip clip;
  clip.head.codecs.videoCodec = "h264";
  clip.head.width = v->width;
  clip.head.height = v->height;
  clip.head.videoConfig = AvccToAnnexB(v->extradata, static_cast<std::size_t>(v->extradata_size));
  // The low two bits hold the length size minus one, so 0xff gives 4. Index 4 exists because
  // AvccToAnnexB has already refused anything under 7 bytes.
  const int lengthBytes = (v->extradata[4] & 3) + 1;
  if (audio >= 0) {
    const AVCodecParameters* a = input->streams[audio]->codecpar;
    if (a->codec_id != AV_CODEC_ID_AAC) throw std::runtime_error(path + "'s sound is not AAC");
    clip.head.codecs.audioCodec = "aac";
    clip.head.codecs.sampleFormat = "fltp";
    clip.head.codecs.sampleRate = static_cast<std::uint32_t>(a->sample_rate);
    clip.head.codecs.channels = static_cast<std::uint32_t>(a->ch_layout.nb_channels);
    clip.head.audioConfig.assign(a->extradata, a->extradata + a->extradata_size);
  }
  std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(av_packet_alloc(), [](AVPacket* p) { av_packet_free(&p); });
  while (av_read_frame(input.get(), packet.get()) >= 0) {
    const AVRational base = input->streams[packet->stream_index]->time_base;
    if (packet->stream_index == video || packet->stream_index == audio) {
      RecordedPacket out;
      out.video = packet->stream_index == video;
      // Sound packets count as key frames here; ReadSourceClip clears the flag again.
      out.keyFrame = !out.video || (packet->flags & AV_PKT_FLAG_KEY) != 0;
      // With a time base of 1/12800, a dts of 512 becomes 40000 microseconds.
      out.decodeUs = av_rescale_q(packet->dts, base, kMicroseconds);
      out.presentUs = av_rescale_q(packet->pts, base, kMicroseconds);
      out.data = out.video ? LengthPrefixedToAnnexB(packet->data, static_cast<std::size_t>(packet->size), lengthBytes)
                           : std::string(reinterpret_cast<const char*>(packet->data), packet->size);
      clip.packets.push_back(std::move(out));
    }
    // The one packet is reused, so its buffer is released each round, for skipped streams too. The
    // bytes worth keeping have been copied into out by now.
    av_packet_unref(packet.get());
  }
  if (clip.packets.empty()) throw std::runtime_error(path + " has no packets");
  clip.head.originUs = clip.packets.front().decodeUs;
  // Takes the smallest decode time, which need not come first: 0 followed by -21333 gives an
  // origin of -21333.
  for (const RecordedPacket& p : clip.packets) clip.head.originUs = std::min(clip.head.originUs, p.decodeUs);
  return clip;
}

PacketHashes FramePacketHashes(const std::string& path) {
  const ProcessResult result =
      RunProcess("ffmpeg", {"-nostdin", "-v", "error", "-i", path, "-map", "0", "-c", "copy", "-f", "framemd5", "-"});
  PacketHashes hashes;
  hashes.errors = result.err;
  if (!result.exited || result.exit_code != 0) {
    hashes.errors += "\nffmpeg failed";
    return hashes;
  }
  std::istringstream lines(result.out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    // stream, dts, pts, duration, size, hash[, side data's count, size and hash]
    std::istringstream fields(line);
    std::string hash;
    // Each read overwrites hash, so after six reads it holds the sixth field, and side data
    // columns behind it stay unread.
    for (int i = 0; i < 6 && std::getline(fields, hash, ','); ++i) {
    }
    hash.erase(0, hash.find_first_not_of(' '));
    (line[0] == '0' ? hashes.video : hashes.audio).push_back(hash);
  }
  return hashes;
}

}  // namespace test_support
