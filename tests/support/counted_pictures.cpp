#include "counted_pictures.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <climits>
#include <memory>
#include <stdexcept>

#include "platform/local_arc/archive.h"

namespace test_support {

namespace {

// 16 blocks of 20 pixels across the top 40 rows, the most significant bit on
// the left, white for 1.
int NumberOf(const AVFrame& frame) {
  int number = 0;
  for (int bit = 0; bit < 16; ++bit) {
    const std::uint8_t luma = frame.data[0][20 * frame.linesize[0] + bit * 20 + 10];
    number = number * 2 + (luma > 128 ? 1 : 0);
  }
  return number;
}

struct Decoder {
  Decoder() {
    context = avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_H264));
    packet = av_packet_alloc();
    frame = av_frame_alloc();
    if (!context || !packet || !frame || avcodec_open2(context, nullptr, nullptr) != 0) {
      throw std::runtime_error("no H.264 decoder");
    }
  }
  ~Decoder() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
  }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;
  AVCodecContext* context = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
};

}  // namespace

std::vector<CountedPicture> CountedPictures(const std::string& folder, const std::string& camera, int quality) {
  local_arc::ArchiveLimits limits;
  limits.readOnly = true;
  local_arc::Archive archive(folder, limits);
  std::vector<CountedPicture> pictures;
  const std::vector<local_arc::FragmentInfo> rows = archive.Fragments(camera, quality, 0, INT64_MAX);
  for (std::size_t row = 0; row < rows.size(); ++row) {
    local_arc::FragmentReader reader(folder, rows[row].path);
    const local_arc::FragmentHead head = reader.Head();
    // Each fragment decodes on its own, as a player that opens it would.
    Decoder decoder;
    std::vector<std::int64_t> stored;  // by the decoder's packet number
    const auto receive = [&] {
      while (avcodec_receive_frame(decoder.context, decoder.frame) == 0) {
        pictures.push_back({stored.at(static_cast<std::size_t>(decoder.frame->pts)), NumberOf(*decoder.frame), row});
        av_frame_unref(decoder.frame);
      }
    };
    std::vector<std::uint8_t> data;
    local_arc::Packet read;
    while (reader.Next(read)) {
      if (!read.video) continue;
      data.assign(read.data, read.data + read.size);
      if (stored.empty()) data.insert(data.begin(), head.videoConfig.begin(), head.videoConfig.end());
      decoder.packet->data = data.data();
      decoder.packet->size = static_cast<int>(data.size());
      decoder.packet->pts = static_cast<std::int64_t>(stored.size());
      stored.push_back(local_arc::WallUsFromDecode(head, read.decodeUs));
      // A packet that is no whole picture (what a camera's stream left as
      // it ended) gives none; the pictures around it still count.
      avcodec_send_packet(decoder.context, decoder.packet);
      receive();
    }
    avcodec_send_packet(decoder.context, nullptr);
    receive();
  }
  return pictures;
}

}  // namespace test_support
